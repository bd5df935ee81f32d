// String list with comma text and name=value access.
#include "platform/stringlist.h"

#include "platform/cp1251.h"

namespace zirna {
namespace {

// The cast matters where char is signed: Cyrillic bytes lie above 0x7F, would compare as negative
// and be taken for blanks.
bool isBlankOrControl(char c) { return static_cast<unsigned char>(c) <= ' '; }

// An empty entry needs no quotes by this test; commaText handles the one case where it does.
bool needsQuotes(std::string_view entry) {
  for (char c : entry) {
    if (isBlankOrControl(c) || c == ',' || c == '"') return true;
  }
  return false;
}

// Doubling inner quotes lets readQuoted tell them from the closing one: a"b is written "a""b".
void appendQuoted(std::string& out, std::string_view entry) {
  out += '"';
  for (char c : entry) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

// Reads a quoted entry starting at the quote at text[i]; moves i past the closing quote, or
// to the end of the text when the quote is never closed.
std::string readQuoted(std::string_view text, std::size_t& i) {
  std::string entry;
  ++i;
  while (i < text.size()) {
    if (text[i] == '"') {
      // Two quotes in a row stand for one quote inside the entry; a single one ends it.
      if (i + 1 < text.size() && text[i + 1] == '"') {
        entry += '"';
        i += 2;
        continue;
      }
      ++i;
      return entry;
    }
    entry += text[i++];
  }
  return entry;
}

}  // namespace

StringList::StringList(std::initializer_list<std::string_view> texts) {
  for (std::string_view t : texts) add(std::string(t));
}

std::vector<std::string> StringList::texts() const {
  std::vector<std::string> out;
  out.reserve(m_items.size());
  for (const Item& item : m_items) out.push_back(item.text);
  return out;
}

void StringList::add(std::string text, std::int64_t number, std::unique_ptr<ListObject> object) {
  m_items.push_back(Item{std::move(text), number, std::move(object)});
}

void StringList::insert(std::size_t i, std::string text, std::int64_t number,
                        std::unique_ptr<ListObject> object) {
  // An index past the end appends instead of failing.
  if (i > m_items.size()) i = m_items.size();
  m_items.insert(m_items.begin() + static_cast<std::ptrdiff_t>(i),
                 Item{std::move(text), number, std::move(object)});
}

void StringList::remove(std::size_t i) {
  if (i < m_items.size()) m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(i));
}

void StringList::truncate(std::size_t count) {
  // The guard keeps this a pure cut, since resize with a larger count would add empty items.
  if (count < m_items.size()) m_items.resize(count);
}

// An index out of range throws std::out_of_range. An item "=x" and an item without '=' both give
// an empty name.
std::string StringList::name(std::size_t i) const {
  const std::string& text = m_items.at(i).text;
  const std::size_t eq = text.find('=');
  return eq == std::string::npos ? std::string() : text.substr(0, eq);
}

std::string StringList::valueAt(std::size_t i) const {
  const std::string& text = m_items.at(i).text;
  const std::size_t eq = text.find('=');
  return eq == std::string::npos ? std::string() : text.substr(eq + 1);
}

// Items without '=' are passed over, so a search for the empty name finds "=x" but not "x".
int StringList::indexOfName(std::string_view name) const {
  for (std::size_t i = 0; i < m_items.size(); ++i) {
    const std::string& text = m_items[i].text;
    const std::size_t eq = text.find('=');
    if (eq != std::string::npos && equalsIgnoreCase1251(std::string_view(text).substr(0, eq), name))
      return static_cast<int>(i);
  }
  return -1;
}

std::string StringList::value(std::string_view name) const {
  const int i = indexOfName(name);
  return i < 0 ? std::string() : valueAt(static_cast<std::size_t>(i));
}

void StringList::setValue(std::string_view name, std::string_view value) {
  const int i = indexOfName(name);
  // An empty value is not stored as "name="; it deletes the item together with its number and
  // object.
  if (value.empty()) {
    if (i >= 0) remove(static_cast<std::size_t>(i));
    return;
  }
  std::string line = std::string(name) + "=" + std::string(value);
  if (i < 0) {
    add(std::move(line));
    return;
  }
  // Only the text changes; the item keeps its place, its number and its object.
  m_items[static_cast<std::size_t>(i)].text = std::move(line);
}

std::string StringList::commaText() const {
  // Without the quotes a list of one empty entry would read the same as an empty list, whose comma
  // text is empty.
  if (m_items.size() == 1 && m_items[0].text.empty()) return "\"\"";
  std::string out;
  for (std::size_t i = 0; i < m_items.size(); ++i) {
    if (i > 0) out += ',';
    const std::string& entry = m_items[i].text;
    if (needsQuotes(entry)) {
      appendQuoted(out, entry);
    } else {
      out += entry;
    }
  }
  return out;
}

// Both blanks and commas part entries: "a b,,c," gives a, b, an empty entry, c and another empty
// entry. New items have the number 0 and no object. The text must not be a view of this list's own
// strings, because clear frees them before the reading starts.
void StringList::setCommaText(std::string_view text) {
  clear();
  std::size_t i = 0;
  while (i < text.size() && isBlankOrControl(text[i])) ++i;
  while (i < text.size()) {
    if (text[i] == '"') {
      add(readQuoted(text, i));
    } else {
      const std::size_t start = i;
      while (i < text.size() && !isBlankOrControl(text[i]) && text[i] != ',') ++i;
      // The entry is empty only when the text stands at a comma. That comma is consumed below, so
      // every pass moves forward.
      add(std::string(text.substr(start, i - start)));
    }
    while (i < text.size() && isBlankOrControl(text[i])) ++i;
    if (i < text.size() && text[i] == ',') {
      // A comma as the very last byte announces one more, empty entry, which the loop would not
      // see once the text has run out. This lets the list a, "" survive being written as "a," and
      // read back.
      if (i + 1 == text.size()) add(std::string());
      ++i;
      while (i < text.size() && isBlankOrControl(text[i])) ++i;
    }
  }
}

StringList StringList::fromCommaText(std::string_view text) {
  StringList list;
  list.setCommaText(text);
  return list;
}

}  // namespace zirna
