// Usages analysed by hand in their context, and how far an index's analyses agree with them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "server/index/corpus_index.h"

namespace zirna::halvik {

// One usage of the hand-made standard. Texts are Windows-1251.
struct GoldUsage {
  std::string group;      // the hard case it stands for, or "random"
  std::string context;    // a run of whole tokens of one quotation
  std::size_t place = 0;  // the word's offset in the context, in characters
  std::string word;
  std::string lemma;
  std::string pos;    // OpenCorpora's part of speech; "?" for a word the dictionary lacks
  std::string gcase;  // OpenCorpora's case; "-" for a word without case
};

// Reads the tab-separated standard (UTF-8; lines starting with '#' are comments): group,
// context, place, word, lemma, part of speech, case. Empty and a Russian message on a bad line.
std::vector<GoldUsage> readGoldStandard(const std::string& path, std::string& error);

// Right answers out of those asked.
struct GoldShare {
  std::size_t right = 0;
  std::size_t total = 0;
  double percent() const { return total == 0 ? 0.0 : 100.0 * static_cast<double>(right) / total; }
};

struct GoldScore {
  std::size_t usages = 0;
  std::size_t found = 0;                   // usages whose context the index holds
  GoldShare lemma, pos, gcase;             // all usages found; case where the standard gives one
  GoldShare hardLemma, hardPos, hardCase;  // the hard cases alone
  std::vector<std::string> misses;         // "word: lemma POS case instead of ...", UTF-8
};

// Finds each usage's context among the index's tokens (those of a corpus built by parts read
// back from its work files) and compares the analysis there: lemmas
// with ё and е alike, the second genitive, accusative and locative as the first.
GoldScore scoreGoldStandard(const CorpusData& data, const std::vector<GoldUsage>& gold);

}  // namespace zirna::halvik
