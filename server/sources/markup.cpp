// libxml2 documents and the running text inside them.
#include "server/sources/markup.h"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/xmlstring.h>

#include <climits>
#include <cstring>

#include "platform/cp1251.h"

namespace zirna::halvik::markup {
namespace {

// Frees the parser context only. The document it built is not freed with it and is owned
// separately through Doc.
struct CtxtFree {
  void operator()(xmlParserCtxt* c) const { xmlFreeParserCtxt(c); }
};
struct HtmlCtxtFree {
  void operator()(htmlParserCtxt* c) const { htmlFreeParserCtxt(c); }
};

std::string_view nameOf(const xmlNode* node) {
  return node->name ? std::string_view(reinterpret_cast<const char*>(node->name)) : "";
}

// Folds only the ASCII letters and compares other bytes exactly, so the result does not depend on
// the locale.
bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool validUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    // len goes in as the bytes available, at most 4, and comes back as the length of the character
    // read. Capping it at what is left makes a sequence cut off at the end fail instead of reading
    // past the buffer.
    int len = static_cast<int>(std::min<std::size_t>(s.size() - i, 4));
    if (xmlGetUTF8Char(reinterpret_cast<const unsigned char*>(s.data() + i), &len) < 0 || len <= 0)
      return false;
    i += static_cast<std::size_t>(len);
  }
  return true;
}

std::string lastError(const xmlParserCtxt* ctxt, std::string_view what) {
  std::string out = std::string(what);
  if (ctxt->lastError.message != nullptr) {
    // libxml2 ends its messages with a line break, which is trimmed so that the closing
    // parenthesis stays on the same line.
    std::string message = ctxt->lastError.message;
    while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
      message.pop_back();
    out += " (строка " + std::to_string(ctxt->lastError.line) + ": " + message + ")";
  }
  return out;
}

bool isSpace(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Elements whose content is no running text of the page.
bool isHidden(std::string_view name) {
  for (std::string_view n : {"script", "style", "noscript", "template", "head", "svg", "math",
                             "object", "iframe", "select", "textarea", "button", "nav"}) {
    if (sameName(name, n)) return true;
  }
  return false;
}

bool isBlock(std::string_view name) {
  for (std::string_view n :
       {"p",       "div",     "h1",      "h2",     "h3",       "h4",     "h5",         "h6",
        "li",      "ul",      "ol",      "dl",     "dt",       "dd",     "table",      "tr",
        "td",      "th",      "caption", "thead",  "tbody",    "tfoot",  "blockquote", "section",
        "article", "aside",   "header",  "footer", "nav",      "main",   "figure",     "figcaption",
        "hr",      "address", "center",  "form",   "fieldset", "legend", "body",       "html",
        "pre",     "details", "summary", "menu"}) {
    if (sameName(name, n)) return true;
  }
  return false;
}

// Whether an element says it is not shown: the attribute hidden, aria-hidden="true", or
// display:none in its own style.
bool hiddenByAttributes(const xmlNode* node) {
  for (const xmlAttr* a = node->properties; a != nullptr; a = a->next) {
    if (a->name == nullptr) continue;
    const std::string_view name = reinterpret_cast<const char*>(a->name);
    if (sameName(name, "hidden")) return true;
    if (!sameName(name, "aria-hidden") && !sameName(name, "style")) continue;
    // libxml2 allocates this string and may return null, so the loop below reads null as empty and
    // the string is freed before any of the returns that follow.
    xmlChar* raw = xmlNodeListGetString(node->doc, a->children, 1);
    std::string value;
    // Dropping whitespace and lowering letters brings the spellings together: "Display : None"
    // becomes "display:none".
    for (const char* c = raw ? reinterpret_cast<const char*>(raw) : ""; *c != 0; ++c) {
      if (!isSpace(static_cast<unsigned char>(*c)))
        value += (*c >= 'A' && *c <= 'Z') ? static_cast<char>(*c - 'A' + 'a') : *c;
    }
    xmlFree(raw);
    if (sameName(name, "aria-hidden") && value == "true") return true;
    // The added ';' lets the first declaration match like a later one while still requiring the
    // start of a property: "color:red;display:none" is found, "x-display:none" is not.
    if (sameName(name, "style") && (";" + value).find(";display:none") != std::string::npos)
      return true;
  }
  return false;
}

// Elements without text of their own that a browser shows between words, so that the words
// on either side stay apart.
bool separatesWords(std::string_view name) {
  for (std::string_view n : {"img", "input", "embed", "video", "audio", "canvas", "picture"}) {
    if (sameName(name, n)) return true;
  }
  return false;
}

// Walks the tree in document order and turns its structure into calls on Paragraphs. verbatim,
// once set by a pre element, holds for everything nested in it.
void walkHtml(const xmlNode* node, Paragraphs& out, bool verbatim) {
  for (const xmlNode* n = node->children; n != nullptr; n = n->next) {
    if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
      if (n->content) out.text(reinterpret_cast<const char*>(n->content), verbatim);
      continue;
    }
    if (n->type != XML_ELEMENT_NODE) continue;
    const std::string_view name = nameOf(n);
    // This test comes before the block test, so nav, which is in both lists, is dropped with its
    // content and ends no paragraph.
    if (isHidden(name) || hiddenByAttributes(n)) continue;
    if (separatesWords(name)) {
      // The blank merges with those around it when the line is collapsed, so "a<img>b" gives "a b"
      // and never a double space.
      out.text(" ");
      continue;
    }
    if (sameName(name, "br")) {
      out.lineBreak();
      continue;
    }
    const bool block = isBlock(name);
    // Ending before and after the block also separates loose text beside it: "one<p>two</p>three"
    // makes three paragraphs. Nested blocks call end() several times in a row, which does nothing
    // when no text is waiting.
    if (block) out.end();
    walkHtml(n, out, verbatim || sameName(name, "pre"));
    if (block) out.end();
  }
}

// Unlike gatherInline(), puts a blank on both sides of each child element, so words in
// neighbouring elements stay apart. The surplus blanks are left for collapse() to remove.
void gatherText(const xmlNode* node, std::string& out) {
  for (const xmlNode* n = node->children; n != nullptr; n = n->next) {
    if ((n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) && n->content) {
      out += reinterpret_cast<const char*>(n->content);
    } else if (n->type == XML_ELEMENT_NODE) {
      out += ' ';
      gatherText(n, out);
      out += ' ';
    }
  }
}

// Inline elements glue to their neighbours: only the text's own blanks separate words.
void gatherInline(const xmlNode* node, std::string& out) {
  for (const xmlNode* n = node->children; n != nullptr; n = n->next) {
    if ((n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) && n->content) {
      out += reinterpret_cast<const char*>(n->content);
    } else if (n->type == XML_ELEMENT_NODE) {
      gatherInline(n, out);
    }
  }
}

}  // namespace

Doc parseXml(std::string_view bytes, std::string& error) {
  // libxml2 takes the length as an int; a larger size would not survive the cast below.
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) {
    error = "файл слишком велик для разбора";
    return nullptr;
  }
  std::unique_ptr<xmlParserCtxt, CtxtFree> ctxt(xmlNewParserCtxt());
  if (!ctxt) {
    error = "нет памяти для разбора XML";
    return nullptr;
  }
  Doc doc(xmlCtxtReadMemory(ctxt.get(), bytes.data(), static_cast<int>(bytes.size()), nullptr,
                            nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  if (!doc || !ctxt->wellFormed) {
    // The message belongs to the parser context, so it is copied into error while ctxt is still
    // alive.
    error = lastError(ctxt.get(), "повреждённый XML");
    return nullptr;
  }
  if (xmlDocGetRootElement(doc.get()) == nullptr) {
    error = "в XML нет корневого элемента";
    return nullptr;
  }
  return doc;
}

Doc parseHtml(std::string_view bytes, std::string& error) {
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) {
    error = "файл слишком велик для разбора";
    return nullptr;
  }
  // NOIMPLIED keeps libxml2 from adding html and body elements the page lacks. That is why
  // htmlBody() and htmlTitle() fall back to the root.
  const int options = HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                      HTML_PARSE_RECOVER | HTML_PARSE_NOIMPLIED;
  // Each attempt gets a fresh context, so a second reading in another encoding carries nothing
  // over from the first.
  const auto read = [&](const char* encoding) {
    std::unique_ptr<htmlParserCtxt, HtmlCtxtFree> ctxt(htmlNewParserCtxt());
    if (!ctxt) return Doc();
    return Doc(htmlCtxtReadMemory(ctxt.get(), bytes.data(), static_cast<int>(bytes.size()), nullptr,
                                  encoding, options));
  };
  // Bytes that are valid UTF-8 are read as such at once. Otherwise null leaves libxml2 to look for
  // a declared encoding, and the document's encoding field shows whether it found one.
  Doc doc = read(validUtf8(bytes) ? "UTF-8" : nullptr);
  // Neither valid UTF-8 nor declared: the Russian single-byte encoding of our texts.
  if (doc && doc->encoding == nullptr && !validUtf8(bytes)) doc = read("windows-1251");
  if (!doc || xmlDocGetRootElement(doc.get()) == nullptr) {
    error = "в HTML нет ни одного элемента";
    return nullptr;
  }
  return doc;
}

bool is(const xmlNode* node, std::string_view localName) {
  // Null is simply no match, so callers can pass the result of child() or of a root lookup without
  // testing it first.
  return node != nullptr && node->type == XML_ELEMENT_NODE && sameName(nameOf(node), localName);
}

xmlNode* child(const xmlNode* node, std::string_view localName) {
  if (node == nullptr) return nullptr;
  // Looks at direct children only; a deeper element is reached by chaining calls, which works
  // because a null node gives null.
  for (xmlNode* n = node->children; n != nullptr; n = n->next) {
    if (is(n, localName)) return n;
  }
  return nullptr;
}

std::string attribute(const xmlNode* node, std::string_view localName) {
  if (node == nullptr || node->type != XML_ELEMENT_NODE) return {};
  for (const xmlAttr* a = node->properties; a != nullptr; a = a->next) {
    if (a->name == nullptr || !sameName(reinterpret_cast<const char*>(a->name), localName))
      continue;
    // The final 1 asks for entity references in the value to be replaced by their text. The string
    // returned is the caller's to free, hence the copy into out before xmlFree().
    xmlChar* value = xmlNodeListGetString(node->doc, a->children, 1);
    std::string out = value ? reinterpret_cast<const char*>(value) : "";
    xmlFree(value);
    return out;
  }
  return {};
}

std::string textOf(const xmlNode* node) {
  if (node == nullptr) return {};
  std::string raw;
  // Goes through gatherInline(), so markup inside a word does not split it, unlike in htmlTitle().
  gatherInline(node, raw);
  return collapse(raw);
}

std::string collapse(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  // A blank is only noted here and written when the next visible character comes. Leading blanks
  // are not noted because out is still empty, and trailing ones are never written: "  a \n b "
  // becomes "a b".
  bool blank = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    bool space = isSpace(c);
    // U+00A0, the no-break space.
    if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xA0) {
      space = true;
      // Steps over the second byte of the no-break space, which would otherwise be copied alone
      // and break the UTF-8.
      ++i;
    }
    if (space) {
      blank = !out.empty();
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out += static_cast<char>(c);
  }
  return out;
}

void Paragraphs::count(std::size_t bytes) {
  m_bytes += bytes;
  // A total of exactly kMaxBookBytes still fits. Past it the unfinished line and paragraph are
  // released, while finished paragraphs stay in m_done. m_full is never reset, so later text is
  // ignored.
  if (m_bytes <= kMaxBookBytes) return;
  m_full = true;
  m_line.clear();
  m_lines.clear();
}

std::string Paragraphs::fullText() {
  return "книга разворачивается больше чем в " + std::to_string(kMaxBookBytes >> 20) + " МБ текста";
}

void Paragraphs::text(std::string_view utf8, bool verbatim) {
  if (m_full) return;
  // Checks the raw size before appending, so that the line buffer itself cannot outgrow the bound,
  // even with blanks that would collapse later. The sum passed to count() is already over the
  // limit, so that call is certain to set m_full.
  if (m_line.size() + utf8.size() > kMaxBookBytes) {
    count(m_line.size() + utf8.size());
    return;
  }
  if (!verbatim) {
    // Line breaks inside ordinary text stay in the buffer as whitespace and become single spaces
    // in lineBreak().
    m_line.append(utf8);
    return;
  }
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = utf8.find('\n', start);
    // Each '\n' ends a line, and what follows the last one stays open: "a\nb" finishes "a" and
    // leaves "b" as the current line for the text still to come.
    m_line.append(utf8.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) break;
    lineBreak();
    start = end + 1;
  }
}

void Paragraphs::lineBreak() {
  if (m_full) return;
  std::string line = collapse(m_line);
  m_line.clear();
  // A blank line is dropped before anything is counted, so repeated breaks cost nothing and add no
  // empty lines.
  if (line.empty()) return;
  // The cost is taken from the UTF-8 text before conversion. Ten Cyrillic letters are 20 bytes, so
  // with kLineCost the line counts as 36.
  count(line.size() + kLineCost);
  if (!m_full) m_lines.push_back(utf8ToCp1251(line));
}

void Paragraphs::end() {
  lineBreak();
  if (m_full || m_lines.empty()) return;
  count(kParagraphCost);
  // Counting the paragraph may itself pass the bound and clear m_lines; without this second test
  // an empty paragraph would be added.
  if (m_full) return;
  std::string paragraph;
  for (const std::string& l : m_lines) {
    if (!paragraph.empty()) paragraph += '\n';
    paragraph += l;
  }
  m_lines.clear();
  m_done.push_back(std::move(paragraph));
}

std::vector<std::string> Paragraphs::take() {
  // Text still waiting becomes the last paragraph. The finished list is then moved out, while
  // m_full keeps its value for the caller to ask.
  end();
  return std::move(m_done);
}

void htmlParagraphs(const xmlNode* node, Paragraphs& out) {
  if (node == nullptr) return;
  walkHtml(node, out, false);
  // Closes text that stands outside any block element, which walkHtml() leaves open.
  out.end();
}

const xmlNode* htmlBody(const xmlDoc* doc) {
  const xmlNode* root = xmlDocGetRootElement(doc);
  if (const xmlNode* body = child(root, "body")) return body;
  return root;
}

std::string htmlTitle(const xmlDoc* doc) {
  const xmlNode* root = xmlDocGetRootElement(doc);
  const xmlNode* head = child(root, "head");
  // The title is looked for in head or, in a page without one, directly under the root.
  const xmlNode* title = child(head != nullptr ? head : root, "title");
  if (title == nullptr) return {};
  std::string raw;
  gatherText(title, raw);
  return collapse(raw);
}

}  // namespace zirna::halvik::markup
