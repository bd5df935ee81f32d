// Formats by file name, the dispatch to their readers, and the HTML reader.
#include "server/sources/book.h"

#include "platform/cp1251.h"
#include "server/sources/markup.h"

namespace zirna::halvik {
namespace {

// Only `s` is lowered, and only its ASCII letters, so `suffix` must be given in lower case: ".FB2"
// matches ".fb2", but a suffix ".FB2" would match nothing.
bool endsWithNoCase(std::string_view s, std::string_view suffix) {
  if (s.size() < suffix.size()) return false;
  s = s.substr(s.size() - suffix.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

}  // namespace

// ".xhtml" needs its own test because "page.xhtml" does not end in ".html". A bare ".zip" falls
// through to plain text.
BookFormat bookFormatOf(std::string_view fileName) {
  if (endsWithNoCase(fileName, ".fb2")) return BookFormat::Fb2;
  if (endsWithNoCase(fileName, ".fb2.zip")) return BookFormat::Fb2Zip;
  if (endsWithNoCase(fileName, ".epub")) return BookFormat::Epub;
  if (endsWithNoCase(fileName, ".html") || endsWithNoCase(fileName, ".htm") ||
      endsWithNoCase(fileName, ".xhtml"))
    return BookFormat::Html;
  return BookFormat::Text;
}

std::string_view bookFormatName(BookFormat format) {
  switch (format) {
    case BookFormat::Fb2:
      return "FB2";
    case BookFormat::Fb2Zip:
      return "FB2 в ZIP";
    case BookFormat::Epub:
      return "EPUB";
    case BookFormat::Html:
      return "HTML";
    case BookFormat::Text:
      break;
  }
  return "текст";
}

std::string yearOfDate(std::string_view date) {
  std::size_t run = 0;
  // The run must be exactly four digits long: "12.05.1830" counts 2, 2, then 4 and gives "1830",
  // while "18305" is passed over because a digit follows its fourth.
  for (std::size_t i = 0; i < date.size(); ++i) {
    if (date[i] >= '0' && date[i] <= '9') {
      ++run;
      const bool ends = i + 1 == date.size() || date[i + 1] < '0' || date[i + 1] > '9';
      if (run == 4 && ends) return std::string(date.substr(i - 3, 4));
    } else {
      run = 0;
    }
  }
  return {};
}

// The book is reset first, so nothing of an earlier call remains. After a failure the title and
// authors may already be filled, so the result counts only when true is returned.
bool readHtml(std::string_view bytes, BookText& book, std::string& error) {
  book = BookText{};
  markup::Doc doc = markup::parseHtml(bytes, error);
  if (!doc) return false;
  book.name = utf8ToCp1251(markup::htmlTitle(doc.get()));
  // <meta name="author" content="...">
  const xmlNode* head = markup::child(xmlDocGetRootElement(doc.get()), "head");
  // A page without a head runs this loop zero times and simply has no authors. Each matching meta
  // adds one author, in page order.
  for (const xmlNode* n = head ? head->children : nullptr; n != nullptr; n = n->next) {
    if (!markup::is(n, "meta")) continue;
    const std::string name = markup::attribute(n, "name");
    const std::string content = markup::collapse(markup::attribute(n, "content"));
    if (content.empty()) continue;
    if (name == "author" || name == "Author") book.authors.push_back(utf8ToCp1251(content));
  }
  markup::Paragraphs paragraphs;
  markup::htmlParagraphs(markup::htmlBody(doc.get()), paragraphs);
  book.paragraphs = paragraphs.take();
  // Text that overfills the collector fails the whole page, and the paragraphs are cleared so that
  // no cut text is left behind.
  if (paragraphs.full()) {
    book.paragraphs.clear();
    error = markup::Paragraphs::fullText();
    return false;
  }
  if (book.paragraphs.empty()) {
    error = "в HTML нет текста";
    return false;
  }
  return true;
}

bool readBook(BookFormat format, std::string_view bytes, BookText& book, std::string& error) {
  switch (format) {
    case BookFormat::Fb2:
      return readFb2(bytes, book, error);
    case BookFormat::Fb2Zip:
      return readFb2Zip(bytes, book, error);
    case BookFormat::Epub:
      return readEpub(bytes, book, error);
    case BookFormat::Html:
      return readHtml(bytes, book, error);
    case BookFormat::Text:
      break;
  }
  // Plain text has no reader in this dispatch: the call fails and leaves `book` as it was.
  error = "простой текст читается не здесь";
  return false;
}

}  // namespace zirna::halvik
