// Fuzzes the HTML reader on arbitrary bytes: any encoding, declared or not, and any markup
// give a page with trimmed lines or a refusal with a reason.
#include "tests/fuzz/book_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  zirna::halvik::BookText book;
  std::string error;
  const bool ok = zirna::halvik::readHtml(bytes, book, error);
  zirna::fuzz::checkBook(ok, book, error);
  return 0;
}
