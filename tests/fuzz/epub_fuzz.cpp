// Fuzzes the EPUB reader: the input as an archive as it stands, and, by its first byte, a
// book whose container, package document and two pages are parts of the rest split at
// "\n--\n" (an empty container part names OEBPS/content.opf), so that the package's metadata,
// manifest, spine and links inside the archive are reached.
#include "tests/fuzz/book_check.h"

namespace {

constexpr std::string_view kContainer =
    "<?xml version=\"1.0\"?><container xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">"
    "<rootfiles><rootfile full-path=\"OEBPS/content.opf\"/></rootfiles></container>";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zirna;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  halvik::BookText book;
  std::string error;
  bool ok = halvik::readEpub(bytes, book, error);
  fuzz::checkBook(ok, book, error);
  if (size == 0 || data[0] > 3) return 0;
  const std::vector<std::string> p = fuzz::parts(bytes.substr(1), 4);
  const std::string archive =
      fuzz::makeZip({{"mimetype", "application/epub+zip"},
                     {"META-INF/container.xml", p[0].empty() ? std::string(kContainer) : p[0]},
                     {"OEBPS/content.opf", p[1]},
                     {"OEBPS/a.xhtml", p[2]},
                     {"OEBPS/text/b c.html", p[3]}},
                    data[0] & 1);
  error.clear();
  ok = halvik::readEpub(archive, book, error);
  fuzz::checkBook(ok, book, error);
  return 0;
}
