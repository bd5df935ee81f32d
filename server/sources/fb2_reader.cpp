// FictionBook 2: the description's title-info for the fields, the bodies (notes and comments
// aside) for the text; the zipped form holds one such file.
#include <algorithm>

#include "platform/cp1251.h"
#include "server/sources/book.h"
#include "server/sources/markup.h"
#include "server/sources/zip_archive.h"

namespace zirna::halvik {
namespace {

using markup::is;

// Joins the parts in the fixed order first, middle, last, whatever their order in the document. A
// missing or empty part is skipped before the space is added, so a first and a last name alone are
// parted by exactly one space. The nickname counts only when all three parts are empty.
std::string personName(const xmlNode* author) {
  std::string out;
  for (std::string_view part : {"first-name", "middle-name", "last-name"}) {
    const std::string text = markup::textOf(markup::child(author, part));
    if (text.empty()) continue;
    if (!out.empty()) out += ' ';
    out += text;
  }
  if (out.empty()) out = markup::textOf(markup::child(author, "nickname"));
  return out;
}

// The text of a paragraph without the note references in it ("[1]", "*"), which point at the
// notes body left out of the text.
void inlineText(const xmlNode* node, std::string& out) {
  // Nested inline elements add no blanks of their own, so "wo<strong>rd</strong>" comes out as
  // "word". Whitespace is left as it stands here; Paragraphs collapses it when the line ends.
  for (const xmlNode* n = node->children; n != nullptr; n = n->next) {
    if ((n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) && n->content) {
      out += reinterpret_cast<const char*>(n->content);
    } else if (n->type == XML_ELEMENT_NODE) {
      // Skipping the element drops its whole subtree, the reference mark included. A link of
      // another type falls through to the recursion and keeps its text.
      if (is(n, "a") && markup::attribute(n, "type") == "note") continue;
      if (is(n, "image")) continue;
      inlineText(n, out);
    }
  }
}

void paragraph(const xmlNode* node, markup::Paragraphs& out) {
  std::string text;
  inlineText(node, text);
  // The text is gathered first and handed over in one piece; end() then closes the paragraph, and
  // one without visible text leaves nothing behind.
  out.text(text);
  out.end();
}

// Sections, titles, epigraphs, citations, poems and tables, in reading order.
void flow(const xmlNode* node, markup::Paragraphs& out, int depth) {
  // Nesting deeper than any book has is not followed (the parser bounds it too).
  if (depth > 200) return;
  for (const xmlNode* n = node->children; n != nullptr; n = n->next) {
    if (n->type != XML_ELEMENT_NODE) continue;
    // These elements hold the text itself, so they are not walked by flow(): each one, table cells
    // included, becomes a paragraph of its own.
    if (is(n, "p") || is(n, "subtitle") || is(n, "text-author") || is(n, "td") || is(n, "th")) {
      paragraph(n, out);
    } else if (is(n, "stanza")) {
      // A stanza is one paragraph, a verse line one of its lines.
      for (const xmlNode* part = n->children; part != nullptr; part = part->next) {
        if (is(part, "title") || is(part, "subtitle")) {
          // Closes the verse lines gathered so far, so that a heading inside the stanza does not
          // join them in one paragraph.
          out.end();
          flow(part, out, depth + 1);
          // flow() looks only at child elements and passes over bare text, which is where a
          // subtitle keeps its words; a title has them in its p children, which flow() finds.
          if (is(part, "subtitle")) paragraph(part, out);
        } else if (is(part, "v")) {
          std::string line;
          inlineText(part, line);
          out.text(line);
          out.lineBreak();
        }
      }
      out.end();
    } else if (is(n, "section") || is(n, "title") || is(n, "epigraph") || is(n, "cite") ||
               is(n, "poem") || is(n, "annotation") || is(n, "table") || is(n, "tr")) {
      flow(n, out, depth + 1);
    }
  }
}

bool readFb2Doc(const xmlDoc* doc, BookText& book, std::string& error) {
  const xmlNode* root = xmlDocGetRootElement(doc);
  if (!is(root, "FictionBook")) {
    error = "не FictionBook: корневой элемент " +
            std::string(root && root->name ? reinterpret_cast<const char*>(root->name) : "");
    return false;
  }
  // child() accepts null, so a book without a description or title-info is no error: info is null,
  // the loop below does not run and the fields stay empty.
  const xmlNode* info = markup::child(markup::child(root, "description"), "title-info");
  book.name = utf8ToCp1251(markup::textOf(markup::child(info, "book-title")));
  for (const xmlNode* n = info ? info->children : nullptr; n != nullptr; n = n->next) {
    if (is(n, "author")) {
      const std::string name = personName(n);
      if (!name.empty()) book.authors.push_back(utf8ToCp1251(name));
    } else if (is(n, "genre")) {
      const std::string code = markup::textOf(n);
      const std::string_view name = fb2GenreName(code);
      // When the code has no name, the code itself stands as the genre. The first genre goes to
      // book.genre, and two codes with the same name are listed once in book.genres.
      const std::string genre = utf8ToCp1251(name.empty() ? std::string_view(code) : name);
      if (genre.empty()) continue;
      if (book.genre.empty()) book.genre = genre;
      if (std::find(book.genres.begin(), book.genres.end(), genre) == book.genres.end())
        book.genres.push_back(genre);
    } else if (is(n, "date") && book.year.empty()) {
      // The value attribute is preferred to the element's text. While the year is still empty, a
      // later date element gets its turn.
      const std::string value = markup::attribute(n, "value");
      book.year = yearOfDate(!value.empty() ? value : markup::textOf(n));
    } else if (is(n, "lang")) {
      book.language = utf8ToCp1251(markup::textOf(n));
    }
  }
  markup::Paragraphs out;
  for (const xmlNode* n = root->children; n != nullptr; n = n->next) {
    if (!is(n, "body")) continue;
    const std::string name = markup::attribute(n, "name");
    if (name == "notes" || name == "comments" || name == "footnotes") continue;
    flow(n, out, 0);
  }
  // take() has to come before full(): it closes the last paragraph, and that very step can pass
  // the bound.
  book.paragraphs = out.take();
  if (out.full()) {
    // Paragraphs finished before the bound was reached are still in the result, so they are
    // cleared rather than passed on as a truncated book.
    book.paragraphs.clear();
    error = markup::Paragraphs::fullText();
    return false;
  }
  if (book.paragraphs.empty()) {
    error = "в книге нет текста";
    return false;
  }
  return true;
}

bool endsWithFb2(std::string_view name) {
  if (name.size() < 4) return false;
  std::string tail(name.substr(name.size() - 4));
  // Only ASCII letters are lowered, so "Book.FB2" matches whatever the locale.
  std::transform(tail.begin(), tail.end(), tail.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
  return tail == ".fb2";
}

}  // namespace

bool readFb2(std::string_view bytes, BookText& book, std::string& error) {
  // The reset comes before parsing, so a failure does not leave the fields of an earlier book in
  // place.
  book = BookText{};
  markup::Doc doc = markup::parseXml(bytes, error);
  return doc && readFb2Doc(doc.get(), book, error);
}

bool readFb2Zip(std::string_view bytes, BookText& book, std::string& error) {
  book = BookText{};
  std::unique_ptr<ZipArchive> zip = ZipArchive::open(bytes, error);
  if (!zip) return false;
  const std::vector<std::string> names = zip->names();
  std::string entry;
  for (const std::string& name : names) {
    if (endsWithFb2(name)) {
      entry = name;
      break;
    }
  }
  // With no .fb2 name, an archive's single entry is tried whatever it is called, unless its name
  // ends in '/', which marks a folder. With two or more entries there is no guessing.
  if (entry.empty() && names.size() == 1 && !names.front().ends_with('/')) entry = names.front();
  if (entry.empty()) {
    error = "в архиве нет файла .fb2";
    return false;
  }
  std::string fb2;
  if (!zip->read(entry, fb2, error)) return false;
  if (!readFb2(fb2, book, error)) {
    // readFb2() has set the message; the entry name goes in front of it to tell which file in the
    // archive failed.
    error = entry + ": " + error;
    return false;
  }
  return true;
}

}  // namespace zirna::halvik
