// Builds the dictionary from the corpus tables: headwords in the order the client's typing
// search needs, letters and letter pairs, and the ready reply bodies of every list and entry.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "server/index/corpus_index.h"

namespace zirna::halvik {

// Thesaurus relations of a lemma (lower case, Windows-1251), grouped by kind in this order:
// synonyms, similar terms, antonyms, related terms.
using RelationLookup = std::function<std::vector<std::pair<int, std::string>>(std::string_view)>;

// The Russian heading of each relation kind of RelationLookup.
inline constexpr int kRelationKinds = 4;

// The usage counts a dictionary is made from, gathered token by token in corpus order (the
// texts one after another), so that the tokens themselves need not be at hand: per headword
// (the lemmas that differ only in letter case share one) its forms, tags and texts, and of
// the texts only the number and the few with most usages.
class DictionaryCounts final {
 public:
  explicit DictionaryCounts(const std::vector<std::string>& lemmas);
  // One usage: its lemma, word form value, tag and text; texts never go back.
  void add(std::uint32_t lemma, std::uint32_t form, std::uint32_t tag, std::uint32_t text);

 private:
  friend void buildDictionary(CorpusData&, DictionaryCounts&&, const std::vector<std::string>&,
                              const RelationLookup&);
  // The counts of the text being read go to its headwords.
  void endText();

  struct Headword {
    std::string word;                              // capitals
    std::map<std::uint32_t, std::uint64_t> forms;  // word form (letter case folded) -> count
    std::map<std::uint32_t, std::uint64_t> tags;   // tag -> count
    std::uint64_t usages = 0;
    std::uint64_t texts = 0;
    // The texts with most usages, most first, of equal counts the earlier text first.
    std::vector<std::pair<std::uint32_t, std::uint64_t>> topTexts;
  };
  std::vector<std::uint64_t> m_lemmaUsages;
  std::vector<std::uint32_t> m_headwordOf;  // lemma -> into m_headwords; kNone for none
  std::vector<Headword> m_headwords;
  std::uint32_t m_text = 0xFFFFFFFF;
  std::unordered_map<std::uint32_t, std::uint64_t> m_inText;  // headword -> usages in m_text
};

// Fills the dictionary members of data from its token, lemma and tag tables and its word form
// characteristic. tagPosNames gives the readable part of speech of each tag (by tag id); a
// headword shows the one most of its usages have.
void buildDictionary(CorpusData& data, const std::vector<std::string>& tagPosNames,
                     const RelationLookup& relations);
// The same from counts gathered beforehand, for a corpus whose tokens are not in data.
void buildDictionary(CorpusData& data, DictionaryCounts&& counts,
                     const std::vector<std::string>& tagPosNames, const RelationLookup& relations);

// The order of headwords: by letter pair alphabetically (the Russian alphabet with Ё right
// after Е, the other Cyrillic letters, then Latin, then other signs), and within one pair in
// byte order, which the client's typing search relies on.
bool headwordBefore(std::string_view a, std::string_view b);

// The text of the letters reply's first element: the numbers of headwords and of word usages,
// each with its noun in the form the number asks for (Windows-1251).
std::string dictionarySummary(std::uint64_t headwords, std::uint64_t usages);

// The letter pair a headword belongs to: its first two letters, or the single letter of a
// one-letter word.
std::string pairOf(std::string_view headword);

}  // namespace zirna::halvik
