// Reads configuration files in the Windows profile-file form: [sections] of key=value lines.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zirna {

// The sections and keys of one profile file. Section and key names are compared without regard
// to letter case; values lose their leading and trailing blanks and tabs and are otherwise kept
// byte for byte (commas and quotes mean nothing here; the caller decides the encoding). When a
// section or a key within one section occurs twice, the first one counts.
class IniFile final {
 public:
  // Reads and parses a file; nothing, with a message in error, when it cannot be read.
  static std::optional<IniFile> load(const std::string& path, std::string& error);

  // Parses the text of a file. Every line is taken: "[name]" opens a section, "key=value" adds a
  // key to the section open at that point (keys before any section belong to the section ""),
  // lines whose first non-blank byte is ';' or '#' are comments, and lines that are neither are
  // ignored. Lines end in LF or CRLF; a UTF-8 byte-order mark at the start is skipped.
  static IniFile parse(std::string_view text);

  // The text of a file with one key of a named section set: the line of the key in the section (as
  // parse finds it) gets the new value and every other line stays as it was; a key the section
  // lacks is added at the section's end, a missing section at the end of the text. New lines end as
  // the text's first line does (CRLF for an empty text).
  static std::string withValue(std::string_view text, std::string_view section,
                               std::string_view key, std::string_view value);

  // The value of a key, or fallback when the section or the key is missing.
  std::string value(std::string_view section, std::string_view key,
                    std::string_view fallback = {}) const;

  // Whether the section holds the key (even with an empty value).
  bool has(std::string_view section, std::string_view key) const;

  // Whether the file has the section.
  bool hasSection(std::string_view section) const;

  // The keys of a section in file order, each once, as first spelt.
  std::vector<std::string> keys(std::string_view section) const;

 private:
  struct Entry {
    std::string key;
    std::string value;
  };
  struct Section {
    std::string name;
    std::vector<Entry> entries;
  };

  const Section* findSection(std::string_view name) const;
  const Entry* findEntry(std::string_view section, std::string_view key) const;

  std::vector<Section> m_sections;
};

}  // namespace zirna
