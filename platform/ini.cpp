// Parsing of profile files: sections, keys, comments and the first-wins rule for repeats.
#include "platform/ini.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/cp1251.h"

namespace zirna {
namespace {

// Reads profile text into sections and entries, and separately edits one value in raw text. load
// reads the whole file and passes it to parse, which fills m_sections in file order and keeps the
// first of repeated names. The lookups go through findSection and findEntry, comparing names
// without regard to Windows-1251 letter case. withValue doesn't use the parsed sections: it walks
// the text itself so that comments and the order of lines survive, and must therefore recognise
// sections and keys as parse does.
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<IniFile> IniFile::load(const std::string& path, std::string& error) {
  std::error_code ec;
  // With ec the check doesn't throw; a path that can't be examined counts as no directory, and
  // opening it then reports the error. On Linux a directory can open as a stream, so it is refused
  // here.
  if (std::filesystem::is_directory(path, ec)) {
    error = "cannot read " + path + ": it is a directory";
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  std::ostringstream text;
  // An empty file sets failbit on text, not on in, and so parses to an IniFile without sections.
  text << in.rdbuf();
  if (in.bad()) {
    error = "cannot read " + path;
    return std::nullopt;
  }
  return parse(text.str());
}

IniFile IniFile::parse(std::string_view text) {
  IniFile ini;
  if (text.substr(0, kUtf8Bom.size()) == kUtf8Bom) text.remove_prefix(kUtf8Bom.size());

  // Upper-cased names of the sections and keys already met, so that repeats cost no search.
  std::map<std::string, std::size_t> sectionIndex;
  // Runs parallel to m_sections: openSection adds to both, so one index serves both. Only the
  // presence of a key counts, not the number stored with it.
  std::vector<std::map<std::string, std::size_t>> keyIndex;
  // Index of the section that takes the following keys; none while a repeated section is open.
  std::optional<std::size_t> current;

  const auto openSection = [&](std::string_view name) {
    // The size is taken before the push below, so it is the index the new section will get.
    const auto [it, added] = sectionIndex.emplace(upperCase1251(name), ini.m_sections.size());
    if (!added) {
      current.reset();
      return;
    }
    ini.m_sections.push_back(Section{std::string(name), {}});
    keyIndex.emplace_back();
    current = it->second;
  };

  bool keysBeforeSections = true;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trimBlanks(line);
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;

    if (line.front() == '[') {
      keysBeforeSections = false;
      // The last ']' closes the name, and text after it is ignored. Without one, the rest of the
      // line is the name: "[Main" has size 5 and gives "Main".
      const std::size_t close = line.rfind(']');
      const std::size_t nameEnd =
          close == std::string_view::npos || close == 0 ? line.size() : close;
      openSection(trimBlanks(line.substr(1, nameEnd - 1)));
      continue;
    }
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = trimBlanks(line.substr(0, equals));
    if (key.empty()) continue;
    // Keys above the first header go to a section with an empty name, which is created only when
    // such a key exists.
    if (keysBeforeSections) {
      keysBeforeSections = false;
      openSection("");
    }
    if (!current) continue;
    const auto [it, added] = keyIndex[*current].emplace(upperCase1251(key), 0);
    if (!added) continue;
    // Only the first '=' divides the line, so "a=b=c" gives key "a" and value "b=c".
    ini.m_sections[*current].entries.push_back(
        Entry{std::string(key), std::string(trimBlanks(line.substr(equals + 1)))});
  }
  return ini;
}

std::string IniFile::withValue(std::string_view text, std::string_view section,
                               std::string_view key, std::string_view value) {
  const std::size_t firstEnd = text.find('\n');
  // The first line decides the line ending for added text; a text without a line break gets CRLF.
  const bool crlf =
      firstEnd == std::string_view::npos ? true : firstEnd > 0 && text[firstEnd - 1] == '\r';
  const std::string eol = crlf ? "\r\n" : "\n";
  std::string out;
  out.reserve(text.size() + key.size() + value.size() + 16);
  bool inSection = false;
  bool sectionSeen = false;
  bool done = false;
  // Where a key the section lacks goes: after its last key line.
  std::size_t insertAt = std::string::npos;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view raw =
        text.substr(0, end == std::string_view::npos ? text.size() : end + 1);
    text.remove_prefix(raw.size());
    std::string_view line = raw;
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string_view trimmed = trimBlanks(line);
    // An empty out marks the first line. The byte order mark is dropped only for matching; raw
    // still carries it to the output.
    if (out.empty() && trimmed.substr(0, kUtf8Bom.size()) == kUtf8Bom)
      trimmed = trimBlanks(trimmed.substr(kUtf8Bom.size()));
    if (!done && !trimmed.empty() && trimmed.front() == '[') {
      const std::size_t close = trimmed.rfind(']');
      const std::size_t nameEnd =
          close == std::string_view::npos || close == 0 ? trimmed.size() : close;
      const bool named = equalsIgnoreCase1251(trimBlanks(trimmed.substr(1, nameEnd - 1)), section);
      // Only the first section of the name counts, as parse reads it.
      inSection = named && !sectionSeen;
      if (inSection) {
        sectionSeen = true;
        out += raw;
        // A last line without a line break gets one, or an inserted key would run into it.
        if (raw.back() != '\n') out += eol;
        insertAt = out.size();
        continue;
      }
    } else if (!done && !trimmed.empty() && trimmed.front() != ';' && trimmed.front() != '#') {
      const std::size_t equals = trimmed.find('=');
      if (inSection && equals != std::string_view::npos) {
        const std::string_view lineKey = trimBlanks(trimmed.substr(0, equals));
        if (equalsIgnoreCase1251(lineKey, key)) {
          // Keeps the key's spelling from the file, but drops blanks around the key and the old
          // line ending.
          out += std::string(lineKey) + "=" + std::string(value) + eol;
          // From here on lines are copied unchanged, repeats of the key included; parse ignores
          // those.
          done = true;
          continue;
        }
        out += raw;
        if (raw.back() != '\n') out += eol;
        // Moves past each key line, so blank lines and comments after the last key stay below the
        // new one. Adding y=2 to "[A]", "x=1", an empty line and "[B]" puts it right after "x=1".
        insertAt = out.size();
        continue;
      }
    }
    out += raw;
  }
  if (done) return out;
  const std::string added = std::string(key) + "=" + std::string(value) + eol;
  if (insertAt != std::string::npos) {
    out.insert(insertAt, added);
    return out;
  }
  // The section wasn't found, so it is added at the end, on a line of its own.
  if (!out.empty() && out.back() != '\n') out += eol;
  out += "[" + std::string(section) + "]" + eol + added;
  return out;
}

// The pointer leads into m_sections, so it is valid only while this IniFile lives and its sections
// stay unchanged.
const IniFile::Section* IniFile::findSection(std::string_view name) const {
  for (const Section& section : m_sections) {
    if (equalsIgnoreCase1251(section.name, name)) return &section;
  }
  return nullptr;
}

const IniFile::Entry* IniFile::findEntry(std::string_view section, std::string_view key) const {
  const Section* found = findSection(section);
  if (!found) return nullptr;
  for (const Entry& entry : found->entries) {
    if (equalsIgnoreCase1251(entry.key, key)) return &entry;
  }
  return nullptr;
}

std::string IniFile::value(std::string_view section, std::string_view key,
                           std::string_view fallback) const {
  const Entry* entry = findEntry(section, key);
  // The fallback is for a missing key only; a key with an empty value returns the empty text.
  return std::string(entry ? std::string_view(entry->value) : fallback);
}

bool IniFile::has(std::string_view section, std::string_view key) const {
  return findEntry(section, key) != nullptr;
}

bool IniFile::hasSection(std::string_view section) const { return findSection(section) != nullptr; }

// Keys come in file order and as spelled there; an unknown section gives an empty list.
std::vector<std::string> IniFile::keys(std::string_view section) const {
  std::vector<std::string> out;
  if (const Section* found = findSection(section)) {
    for (const Entry& entry : found->entries) out.push_back(entry.key);
  }
  return out;
}

}  // namespace zirna
