// EPUB 2 and 3: META-INF/container.xml names the package document, whose Dublin Core
// metadata gives the fields and whose spine the order of the XHTML documents.
#include <map>

#include "platform/cp1251.h"
#include "server/sources/book.h"
#include "server/sources/markup.h"
#include "server/sources/zip_archive.h"

namespace zirna::halvik {
namespace {

using markup::is;

// Returns -1 for a character that is no hex digit; callers must test for it before doing
// arithmetic with the result.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An href of the package resolved against the package's folder: %XX decoded, the fragment
// dropped, "." and ".." segments taken out. "" when it leaves the archive.
std::string resolve(std::string_view base, std::string_view href) {
  // The fragment is cut before decoding, so an encoded "%23" stays part of the file name instead
  // of starting a fragment.
  if (const std::size_t hash = href.find('#'); hash != std::string_view::npos)
    href = href.substr(0, hash);
  std::string decoded;
  for (std::size_t i = 0; i < href.size(); ++i) {
    // "%20" becomes 2 * 16 + 0 = 32, a space. A '%' without two hex digits after it is kept as
    // written.
    if (href[i] == '%' && i + 2 < href.size() && hexDigit(href[i + 1]) >= 0 &&
        hexDigit(href[i + 2]) >= 0) {
      decoded += static_cast<char>(hexDigit(href[i + 1]) * 16 + hexDigit(href[i + 2]));
      i += 2;
    } else {
      decoded += href[i];
    }
  }
  // A leading '/' means the root of the archive. Otherwise `base` is put in front, and it must be
  // empty or end in '/'.
  std::string path = decoded.starts_with('/') ? decoded.substr(1) : std::string(base) + decoded;
  std::vector<std::string> parts;
  std::size_t start = 0;
  // With base "OEBPS/text/" and href "../ch1.xhtml#n2" the parts go OEBPS, text, then back to
  // OEBPS, then ch1.xhtml, giving "OEBPS/ch1.xhtml". The last segment ends at the path's size,
  // which puts `start` one past it and stops the loop.
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string part = path.substr(start, end - start);
    if (part == "..") {
      if (parts.empty()) return {};
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : "/") + p;
  return out;
}

bool isHtmlType(std::string_view type) {
  return type == "application/xhtml+xml" || type == "text/html";
}

}  // namespace

// Each step finds the next by name: container, package document, manifest, spine, pages. A failure
// before the spine ends the reading with `error`; a failure of a single page only adds to
// `book.problems`, and the book is still read if other pages give text.
bool readEpub(std::string_view bytes, BookText& book, std::string& error) {
  book = BookText{};
  std::unique_ptr<ZipArchive> zip = ZipArchive::open(bytes, error);
  if (!zip) return false;
  std::string containerBytes;
  if (!zip->read("META-INF/container.xml", containerBytes, error)) return false;
  markup::Doc container = markup::parseXml(containerBytes, error);
  if (!container) {
    error = "META-INF/container.xml: " + error;
    return false;
  }
  std::string opfPath;
  const xmlNode* rootfiles = markup::child(xmlDocGetRootElement(container.get()), "rootfiles");
  // The first rootfile with a path wins; further renditions of the book are ignored.
  for (const xmlNode* n = rootfiles ? rootfiles->children : nullptr; n; n = n->next) {
    if (is(n, "rootfile")) {
      opfPath = markup::attribute(n, "full-path");
      if (!opfPath.empty()) break;
    }
  }
  if (opfPath.empty()) {
    error = "META-INF/container.xml не называет описание книги (rootfile)";
    return false;
  }
  std::string opfBytes;
  if (!zip->read(opfPath, opfBytes, error)) return false;
  markup::Doc opf = markup::parseXml(opfBytes, error);
  if (!opf) {
    error = opfPath + ": " + error;
    return false;
  }
  const xmlNode* package = xmlDocGetRootElement(opf.get());
  // The folder keeps its trailing slash, as `resolve` expects: "OEBPS/content.opf" gives "OEBPS/",
  // and "content.opf" gives "".
  const std::string base = opfPath.find('/') == std::string::npos
                               ? std::string()
                               : opfPath.substr(0, opfPath.rfind('/') + 1);

  const xmlNode* metadata = markup::child(package, "metadata");
  // Creators with their role: opf:role in EPUB 2, a <meta refines> of MARC relator codes in
  // EPUB 3; one without a role is an author.
  struct Creator {
    std::string id, name, role;
  };
  std::vector<Creator> creators;
  // All creators are gathered before any refining meta is applied, since a meta may stand before
  // the creator it refers to. A package without metadata skips these loops and leaves the fields
  // empty.
  for (const xmlNode* n = metadata ? metadata->children : nullptr; n; n = n->next) {
    if (!is(n, "creator") && !is(n, "contributor")) continue;
    const std::string text = markup::textOf(n);
    if (text.empty()) continue;
    std::string role = markup::attribute(n, "role");
    // "oth" keeps a contributor without a role from being taken for an author; unless a meta below
    // gives another role, the name is dropped.
    if (role.empty() && is(n, "contributor")) role = "oth";
    creators.push_back({markup::attribute(n, "id"), text, role});
  }
  for (const xmlNode* n = metadata ? metadata->children : nullptr; n; n = n->next) {
    if (!is(n, "meta") || markup::attribute(n, "property") != "role") continue;
    const std::string refines = markup::attribute(n, "refines");
    for (Creator& c : creators) {
      // `refines` holds '#' and the id, so "#c1" sets the role of the creator with id "c1". It
      // replaces a role taken from the attribute.
      if (!c.id.empty() && refines == "#" + c.id) c.role = markup::textOf(n);
    }
  }
  // Names with roles other than these four go into no list.
  for (const Creator& c : creators) {
    const std::string name = utf8ToCp1251(c.name);
    if (c.role.empty() || c.role == "aut") {
      book.authors.push_back(name);
    } else if (c.role == "trl") {
      book.translators.push_back(name);
    } else if (c.role == "ill") {
      book.illustrators.push_back(name);
    } else if (c.role == "edt") {
      book.editors.push_back(name);
    }
  }
  // The first title and language with text win. A date without a four-digit year leaves `year`
  // empty, so the next date is tried. Every subject goes into `genres`, the first also into
  // `genre`.
  for (const xmlNode* n = metadata ? metadata->children : nullptr; n; n = n->next) {
    const std::string text = markup::textOf(n);
    if (text.empty()) continue;
    if (is(n, "title") && book.name.empty()) {
      book.name = utf8ToCp1251(text);
    } else if (is(n, "subject")) {
      if (book.genre.empty()) book.genre = utf8ToCp1251(text);
      book.genres.push_back(utf8ToCp1251(text));
    } else if (is(n, "date") && book.year.empty()) {
      book.year = yearOfDate(text);
    } else if (is(n, "language") && book.language.empty()) {
      book.language = utf8ToCp1251(text);
    }
  }

  // The spine names documents by id only, so the map must be complete before the spine is walked.
  // A repeated id keeps its last item.
  std::map<std::string, std::pair<std::string, std::string>> manifest;  // id -> href, type
  const xmlNode* items = markup::child(package, "manifest");
  for (const xmlNode* n = items ? items->children : nullptr; n; n = n->next) {
    if (is(n, "item"))
      manifest[markup::attribute(n, "id")] = {markup::attribute(n, "href"),
                                              markup::attribute(n, "media-type")};
  }
  const xmlNode* spine = markup::child(package, "spine");
  if (spine == nullptr) {
    error = opfPath + ": нет порядка чтения (spine)";
    return false;
  }
  // One collector takes the paragraphs of all documents, so its limit applies to the whole book.
  markup::Paragraphs out;
  std::size_t documents = 0;
  for (const xmlNode* n = spine->children; n; n = n->next) {
    if (!is(n, "itemref")) continue;
    // Documents outside the reading order (notes, covers) are not read.
    if (markup::attribute(n, "linear") == "no") continue;
    const std::string id = markup::attribute(n, "idref");
    const auto item = manifest.find(id);
    if (item == manifest.end()) {
      book.problems.push_back("в описании нет документа " + id);
      continue;
    }
    // Spine items of other types, such as images, are passed over without a note.
    if (!isHtmlType(item->second.second)) continue;
    const std::string path = resolve(base, item->second.first);
    std::string page;
    std::string problem;
    // Errors of one page go to `problem`, not `error`, so they do not end the reading. An empty
    // path means the href led out of the archive or named nothing.
    if (path.empty() || !zip->read(path, page, problem)) {
      book.problems.push_back(path.empty() ? "ссылка за пределы книги: " + item->second.first
                                           : problem);
      continue;
    }
    // XHTML is XML; a document that is not well-formed is read as HTML, as readers do.
    markup::Doc doc = markup::parseXml(page, problem);
    if (!doc) {
      // The note is kept even when the HTML reading then succeeds, so the report shows which pages
      // were malformed.
      book.problems.push_back(path + ": " + problem + ", прочитан как HTML");
      doc = markup::parseHtml(page, problem);
    }
    if (!doc) {
      book.problems.push_back(path + ": " + problem);
      continue;
    }
    // Counted only once parsed, so that the message at the end can tell a book with no readable
    // document from one whose documents hold no text.
    ++documents;
    markup::htmlParagraphs(markup::htmlBody(doc.get()), out);
    if (out.full()) break;
  }
  book.paragraphs = out.take();
  // A book over the limit is refused whole, not returned cut short.
  if (out.full()) {
    book.paragraphs.clear();
    error = markup::Paragraphs::fullText();
    return false;
  }
  if (book.paragraphs.empty()) {
    error = documents == 0 ? "ни один документ книги не прочитан" : "в книге нет текста";
    // The first problem is added to the message because it often explains why nothing was read.
    if (!book.problems.empty()) error += " (" + book.problems.front() + ")";
    return false;
  }
  return true;
}

}  // namespace zirna::halvik
