// Fuzzes comma text: any text reads without harm and reads the same after a write, and any
// list written reads back to the same list.
#include "platform/stringlist.h"
#include "tests/fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  const zirna::StringList read = zirna::StringList::fromCommaText(bytes);
  const zirna::StringList again = zirna::StringList::fromCommaText(read.commaText());
  FUZZ_CHECK(again.texts() == read.texts());

  // The input as a list of lines, one per newline.
  zirna::StringList lines;
  std::size_t start = 0;
  for (std::size_t nl; (nl = bytes.find('\n', start)) != std::string_view::npos; start = nl + 1)
    lines.add(std::string(bytes.substr(start, nl - start)));
  if (start < bytes.size() || !bytes.empty()) lines.add(std::string(bytes.substr(start)));
  FUZZ_CHECK(zirna::StringList::fromCommaText(lines.commaText()).texts() == lines.texts());

  // Name=value access agrees with a first-match search.
  if (!lines.empty()) {
    const std::string name = lines.name(0);
    const int at = lines.indexOfName(name);
    if (lines[0].find('=') != std::string::npos) FUZZ_CHECK(at == 0);
  }
  return 0;
}
