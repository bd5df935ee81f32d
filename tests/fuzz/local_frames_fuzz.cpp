// Fuzzes the local conversation: the frame reader in arbitrary cuts against one whole feed,
// and the server's session fed arbitrary frames.
#include "link/local_frames.h"
#include "server/net/local_server.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

class NullService final : public zirna::halvik::Service {
 public:
  std::string welcomeMessage(std::string_view) const override { return "hi"; }
  bool knows(std::string_view code) const override { return code == "DC_C"; }
  std::string handle(std::string_view code, std::string_view) const override {
    return "$" + std::string(code) + "=";
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  zirna::LocalFrameReader whole;
  whole.feed(bytes);
  std::vector<zirna::LocalFrame> expected;
  while (auto f = whole.next()) expected.push_back(*f);

  zirna::LocalFrameReader cut;
  std::size_t i = 0;
  for (std::size_t at = 0; at < bytes.size(); at += 7) {
    cut.feed(bytes.substr(at, 7));
    while (auto f = cut.next()) {
      FUZZ_CHECK(i < expected.size());
      FUZZ_CHECK(f->kind == expected[i].kind && f->payload == expected[i].payload);
      ++i;
    }
  }
  FUZZ_CHECK(i == expected.size());
  FUZZ_CHECK(cut.failed() == whole.failed());

  NullService service;
  zirna::halvik::ServerPolicy policy;
  zirna::halvik::LocalSession session(service, policy);
  std::string out;
  session.feed(bytes, out);
  // Whatever the session sends is a stream of whole server frames.
  zirna::LocalFrameReader replies;
  replies.feed(out);
  while (auto f = replies.next()) FUZZ_CHECK(f->kind == 'A' || f->kind == 'V');
  FUZZ_CHECK(!replies.failed() && replies.buffered() == 0);
  return 0;
}
