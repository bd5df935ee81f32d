// Fuzzes the FictionBook reader on arbitrary bytes: it accepts a book with trimmed lines or
// refuses it with a reason, whatever the markup, entities or declared encoding.
#include "tests/fuzz/book_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  zirna::halvik::BookText book;
  std::string error;
  const bool ok = zirna::halvik::readFb2(bytes, book, error);
  zirna::fuzz::checkBook(ok, book, error);
  return 0;
}
