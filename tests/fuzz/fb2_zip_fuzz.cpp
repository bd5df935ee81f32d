// Fuzzes the zipped FictionBook reader: the input is read as an archive as it stands, and its
// first byte chooses an archive made of the rest (its name and book split at "\n--\n"), so that
// the reader's way through libzip to the book is reached with real archives too.
#include "tests/fuzz/book_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zirna;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  halvik::BookText book;
  std::string error;
  bool ok = halvik::readFb2Zip(bytes, book, error);
  fuzz::checkBook(ok, book, error);
  if (size == 0 || data[0] > 3) return 0;
  const std::vector<std::string> p = fuzz::parts(bytes.substr(1), 2);
  const std::string archive = fuzz::makeZip({{p[0].empty() ? "b.fb2" : p[0], p[1]}}, data[0] & 1);
  error.clear();
  ok = halvik::readFb2Zip(archive, book, error);
  fuzz::checkBook(ok, book, error);
  return 0;
}
