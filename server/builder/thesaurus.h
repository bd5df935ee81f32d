// The thesaurus of the corpus builder: synonyms, similar terms, antonyms and related terms of
// headwords, read from a MyThes data file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zirna::halvik {

// Kind of link between a headword and a word of its entry.
enum class Relation : std::uint8_t { Synonym, Similar, Antonym, Related };

// One headword and its related words in the order of the file, all in Windows-1251.
struct ThesaurusEntry {
  std::string headword;  // lower case, as the file writes it
  std::vector<std::pair<Relation, std::string>> words;
};

// Entries by headword; a headword that the file lists twice has one entry with both lists.
class Thesaurus final {
 public:
  // The thesaurus of a file, or nothing and a Russian message (UTF-8) when the file cannot be
  // read or is of an encoding other than UTF-8 or Windows-1251. Malformed blocks are skipped
  // and named in warnings().
  static std::optional<Thesaurus> read(const std::string& path, std::string& error);

  // The same for the text of a file.
  static std::optional<Thesaurus> parse(std::string_view fileText, std::string& error);

  // The entry of a headword given in lower-case Windows-1251, or nullptr.
  const ThesaurusEntry* find(std::string_view lowerHeadwordCp1251) const;

  // Number of distinct headwords.
  std::size_t size() const { return m_entries.size(); }

  // Every entry, in byte order of the headwords.
  const std::vector<ThesaurusEntry>& entries() const { return m_entries; }

  // What was skipped while reading, in Russian (UTF-8), with line numbers.
  const std::vector<std::string>& warnings() const { return m_warnings; }

  // Number of well-formed headword blocks read, a repeated headword counted each time.
  std::size_t blockCount() const { return m_blocks; }

 private:
  std::vector<ThesaurusEntry> m_entries;
  std::vector<std::string> m_warnings;
  std::size_t m_blocks = 0;
};

}  // namespace zirna::halvik
