// Turns source texts into the corpus tables: tokens with their analyses, quotation and text
// boundaries, and the characteristics with an inverted list per value.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "server/index/corpus_index.h"

namespace zirna::halvik {

// One reading of a word form. Texts are Windows-1251; grammeme names are OpenCorpora's.
struct Reading {
  std::string lemma;  // lower case
  std::string tag;
  std::string pos;
  std::vector<std::string> grammemes;
};

// What the builder asks of a morphological dictionary.
class WordAnalyzer {
 public:
  virtual ~WordAnalyzer() = default;
  // The best reading of a word as it stands in the text (letter case kept); nothing if unknown.
  virtual std::optional<Reading> analyse(std::string_view word) const = 0;
  // The top-level category of a grammeme, e.g. "CAse" for "nomn".
  virtual std::string category(std::string_view grammeme) const = 0;
  // A readable Russian name of a grammeme (Windows-1251), e.g. "именительный падеж".
  virtual std::string describe(std::string_view grammeme) const = 0;
};

// One quotation of a source text, Windows-1251, line breaks as '\n'.
struct QuoteInput {
  std::string body;
  std::string author;
};

class CorpusBuilder final {
 public:
  explicit CorpusBuilder(const WordAnalyzer& analyzer);

  void addText(std::string_view name, const std::vector<QuoteInput>& quotes);
  // Distinct word forms analysed so far, for progress lines.
  std::size_t distinctForms() const { return m_analysis.size(); }
  std::size_t tokenCount() const { return m_data.tokenSurface.size(); }

  // The finished tables, characteristics included; the dictionary is not built here.
  CorpusData finish();

  // The grammeme categories that become characteristics, with their Russian names.
  static const std::vector<std::pair<std::string, std::string>>& categories();

 private:
  struct Analysis {
    std::uint32_t lemma;
    std::uint32_t tag;
    bool known;
  };
  std::uint32_t intern(std::unordered_map<std::string, std::uint32_t>& map,
                       std::vector<std::string>& table, std::string_view text);
  const Analysis& analyse(const std::string& surface);
  std::uint32_t tagId(const std::optional<Reading>& reading);

  const WordAnalyzer& m_analyzer;
  CorpusData m_data;
  std::unordered_map<std::string, std::uint32_t> m_surfaces, m_lemmas, m_tags, m_authors, m_forms;
  std::vector<std::string> m_formValues;
  std::vector<std::string> m_posValues;
  std::unordered_map<std::string, std::uint32_t> m_posIds;
  std::vector<std::vector<std::string>> m_categoryValues;
  std::vector<std::unordered_map<std::string, std::uint32_t>> m_categoryIds;
  std::unordered_map<std::string, Analysis> m_analysis;
};

}  // namespace zirna::halvik
