// Fuzzes the decoding of state records at the front of a body, and record framing: a framed
// payload reads back whole, and decoding only ever removes a prefix of the body.
#include "state/CS_Clss.h"
#include "state/QueryParams.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  zirna::tCConcPos conc;
  zirna::tCDictPos dict;
  auto params = zirna::newQueryParams();
  std::string body(bytes);
  zirna::decodeReplyState(body, conc, dict, params);
  FUZZ_CHECK(params != nullptr);
  FUZZ_CHECK(body.size() <= bytes.size());
  FUZZ_CHECK(bytes.substr(bytes.size() - body.size()) == body);
  FUZZ_CHECK(conc.SearchText[0] == zirna::kClientVersion);
  // What is left starts with no state record that could still be read.
  if (!body.empty()) {
    const auto type = static_cast<unsigned char>(body[0]);
    FUZZ_CHECK(type != 0);
    FUZZ_CHECK(!((type == 2 || type == 3 || type == 5) && body.size() >= 2));
  }

  std::string argument(bytes);
  zirna::decodeReplayState(argument, conc, dict, params);

  // Framing round trip, short and long form, followed by other bytes.
  for (unsigned char type : {2, 3, 5}) {
    auto record = zirna::frameRecord(type, bytes);
    if (!record) {
      FUZZ_CHECK(bytes.size() > zirna::kMaxRecordPayload);
      continue;
    }
    std::string text = *record + "tail";
    const auto payload = zirna::takeRecord(type, text);
    FUZZ_CHECK(payload.has_value() && *payload == bytes);
    FUZZ_CHECK(text == "tail");
  }
  return 0;
}
