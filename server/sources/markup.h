// What the format readers share: documents parsed by libxml2 (XML strictly, HTML as browsers
// read it), element names without their namespace, and running text gathered into
// paragraphs with its whitespace collapsed.
#pragma once

#include <libxml/tree.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zirna::halvik::markup {

struct DocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using Doc = std::unique_ptr<xmlDoc, DocFree>;

// A well-formed XML document, its encoding taken from its declaration (UTF-8 by default).
// The network, external entities and the DTD are never loaded, and entities are not
// substituted. Null with a message naming the line when the document is not well-formed.
Doc parseXml(std::string_view bytes, std::string& error);

// An HTML document in the encoding its <meta> names; without one, UTF-8 when the bytes are
// valid UTF-8, else Windows-1251. Null only when nothing could be read.
Doc parseHtml(std::string_view bytes, std::string& error);

// Whether a node is an element of that local name, without regard to letter case.
bool is(const xmlNode* node, std::string_view localName);
// The first child element of that name; nullptr when there is none.
xmlNode* child(const xmlNode* node, std::string_view localName);
// The value of an attribute by its local name, in any namespace; "" when absent.
std::string attribute(const xmlNode* node, std::string_view localName);

// The text of a node and everything inside it, whitespace collapsed and trimmed (UTF-8).
std::string textOf(const xmlNode* node);

// Whitespace (ASCII blanks, line ends, no-break spaces) collapsed to single spaces, trimmed.
std::string collapse(std::string_view utf8);

// Paragraphs of running text, each line's whitespace collapsed; empty ones are dropped. What one
// book may expand to is bounded: past kMaxBookBytes (its text, each line and paragraph counted
// with what holding it costs) nothing more is taken and full() tells so.
class Paragraphs final {
 public:
  static constexpr std::size_t kMaxBookBytes = std::size_t{64} << 20;
  static constexpr std::size_t kLineCost = 16;
  static constexpr std::size_t kParagraphCost = 32;

  // Text of the current line; `verbatim` keeps its line breaks as line ends (pre-formatted).
  void text(std::string_view utf8, bool verbatim = false);
  // Ends the current line; the paragraph goes on.
  void lineBreak();
  // Ends the current paragraph.
  void end();
  // The paragraphs in Windows-1251.
  std::vector<std::string> take();
  // Whether the bound was reached: the book is larger than it may be.
  bool full() const { return m_full; }
  // The message of a full book (UTF-8).
  static std::string fullText();

 private:
  void count(std::size_t bytes);

  std::size_t m_bytes = 0;
  bool m_full = false;
  std::string m_line;
  std::vector<std::string> m_lines;
  std::vector<std::string> m_done;
};

// The text of an HTML or XHTML body as paragraphs: block elements (p, div, headings, list
// items, table cells, ...) end paragraphs, <br> ends a line, <pre> keeps its lines; scripts,
// styles and other content that is not text are left out.
void htmlParagraphs(const xmlNode* node, Paragraphs& out);

// The <title> of an HTML or XHTML document (UTF-8); "" when it has none.
std::string htmlTitle(const xmlDoc* doc);

// The <body> element, or the root when the document has none.
const xmlNode* htmlBody(const xmlDoc* doc);

}  // namespace zirna::halvik::markup
