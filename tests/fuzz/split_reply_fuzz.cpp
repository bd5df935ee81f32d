// Fuzzes the split of a reply text at its code, and the request line parser: the split must
// agree with the plain reading of its rule, and request lines read back to what made them.
#include "link/reply_frame.h"
#include "link/request_line.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zirna::fuzz::Input input(data, size);
  const std::string list = input.text(40);
  const std::string_view text = input.rest();

  for (std::string_view codes : {std::string_view(zirna::kReplyCodeList), std::string_view(list)}) {
    const zirna::SplitResult r = zirna::SplitReply(text, codes);
    if (!r.found) {
      FUZZ_CHECK(r.code.empty() && r.flag.empty() && r.body.empty());
      continue;
    }
    const std::string key = "$" + r.code + "=";
    const std::size_t at = text.find(key);
    FUZZ_CHECK(at != std::string_view::npos);
    FUZZ_CHECK(r.body == text.substr(at + key.size()));
    FUZZ_CHECK(r.flag.size() == 1);
    FUZZ_CHECK(r.flag[0] == (at == 0 ? ' ' : text[at - 1]));
    // No code listed before the found one may occur in the text.
    // Only the list's last character may be ";"; inside it, ";" is part of a name.
    std::string model(codes);
    if (model.back() != ';' && model.back() != ',') model += ',';
    model.back() = ',';
    std::string_view names = model;
    while (!names.empty()) {
      const std::size_t end = names.find(',');
      const std::string_view name = names.substr(0, end);
      if (name == r.code) break;
      if (!name.empty())
        FUZZ_CHECK(text.find("$" + std::string(name) + "=") == std::string_view::npos);
      names.remove_prefix(end == std::string_view::npos ? names.size() : end + 1);
    }
  }

  if (const auto parsed = zirna::parseRequestLine(text)) {
    FUZZ_CHECK(!parsed->code.empty());
    FUZZ_CHECK(parsed->code.find('=') == std::string::npos);
    FUZZ_CHECK(zirna::requestLine(parsed->code, parsed->argument) == text);
  }
  return 0;
}
