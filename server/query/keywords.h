// Keywords and clusters: the words unusually frequent (or rare) in one part of the corpus
// against another, and the recurring word sequences of a concordance or of a part of the
// corpus.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "server/query/corpus_tables.h"

namespace zirna::halvik {

// ---- Keywords

// The measures a keyword table is sorted by, in the order of its columns.
enum class KwMeasure {
  TargetFreq,
  ReferenceFreq,
  LogLikelihood,
  LogRatio,
  PercentDiff,
  SimpleMaths
};
inline constexpr std::size_t kKwMeasures = 6;
// Their names in the "KwSort" parameter.
inline constexpr std::array<std::string_view, kKwMeasures> kKwMeasureNames = {"FT", "FR",   "G2",
                                                                              "LR", "DIFF", "SM"};
std::optional<KwMeasure> kwMeasureOf(std::string_view name);

// The frequency that stands for a zero in Log Ratio and %DIFF, so that a word absent from one
// side gets a finite figure.
inline constexpr double kZeroFrequency = 0.5;

// One word's counts: a in the target of c words, b in the reference of d words.
struct KwFigures {
  std::uint64_t target = 0;         // a
  std::uint64_t reference = 0;      // b
  std::uint64_t targetSize = 0;     // c
  std::uint64_t referenceSize = 0;  // d
};

struct KwScores {
  double perMillionTarget = 0, perMillionReference = 0;
  double g2 = 0;           // signed: negative when the word is rarer in the target
  double logRatio = 0;     // log2 of the ratio of relative frequencies
  double percentDiff = 0;  // 100 (fpm_t - fpm_r) / fpm_r
  double simpleMaths = 0;  // (fpm_t + N) / (fpm_r + N)
};

// The measures of one word (formulas with their sources at the definition); `smoothing` is the
// constant N of the simple-maths score.
KwScores kwScores(const KwFigures& f, double smoothing);

// The G2 a significance level asks for (one degree of freedom): 3.84 for 0.05, 6.63 for 0.01,
// 10.83 for 0.001, 15.13 for 0.0001; 0 for "ALL" and any other text.
double kwCritical(std::string_view level);

// A part of the corpus as token ranges [first, one past last), ascending and apart.
using TokenRanges = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// The units (quotations or texts) that hold the usages, each once.
TokenRanges unitsOf(const CorpusTables& tables, std::vector<std::uint32_t> usages,
                    ContextUnit unit);

// The word counts of characteristic `code` in a part of the corpus.
struct PartCounts {
  std::vector<std::uint32_t> counts;  // by value
  std::uint64_t words = 0;
  std::uint64_t units = 0;
};
PartCounts countPart(const CorpusTables& tables, const TokenRanges& part, std::int32_t code);

struct KeywordRow {
  std::uint32_t value = 0;
  KwFigures figures;
  KwScores scores;
};

struct KwSelection {
  KwMeasure sort = KwMeasure::LogLikelihood;
  bool negative = false;  // the words unusually rare in the target instead
  bool restOnly = true;   // the reference is the rest of the corpus, else all of it
  // Another index as the reference: each value's usages there, and its words; null for this
  // index's own.
  const std::vector<std::uint64_t>* referenceCounts = nullptr;
  std::uint64_t referenceWords = 0;
  double critical = 6.63;  // |G2| at least this
  std::uint64_t minTarget = 0, minReference = 0;
  double smoothing = 1;
};

// The whole corpus as the target.
PartCounts countWhole(const CorpusTables& tables, std::int32_t code);

// Per value of this index's word forms (code 0) or lemmas (code 1), its usages in another
// index, matched by text; made once per code.
class ReferenceCounts final {
 public:
  const std::vector<std::uint64_t>& of(const CorpusTables& tables, const CorpusIndex& reference,
                                       std::int32_t code) const;

 private:
  mutable std::array<std::once_flag, 2> m_once;
  mutable std::array<std::vector<std::uint64_t>, 2> m_counts;
};

// The keyword rows of a part against the reference the selection names, best first by its
// measure (ties by the target frequency, then by value); only the first `needed` in order.
// A positive keyword is relatively more frequent in the target, a negative one less.
std::vector<KeywordRow> rankKeywords(const CorpusTables& tables, const PartCounts& part,
                                     std::int32_t code, const KwSelection& s, std::size_t needed);

// ---- Clusters and n-grams

inline constexpr int kMaxGram = 5;
using Gram = std::array<std::uint32_t, kMaxGram>;

// Where the key word stands in the clusters of a concordance.
enum class KeyPlace { Start, End, Anywhere };

struct GramCount {
  Gram values{};
  std::uint32_t frequency = 0;
  std::uint32_t range = 0;  // texts it occurs in
};

struct GramCounts {
  std::vector<GramCount> grams;  // in no order
  int length = 0;
};

// The n-grams of `length` consecutive words of characteristic `code` that hold a usage at the
// key's place; an n-gram never crosses punctuation or the end of a quotation. Each usage counts
// each n-gram once.
GramCounts countClusters(const CorpusTables& tables, const std::vector<std::uint32_t>& usages,
                         std::int32_t code, int length, KeyPlace place);

// Every n-gram of a part of the corpus (all of it when `part` is null), under the same rules;
// counted in `chunks` parts of whole texts at once, or as many as its size asks for with 0.
GramCounts countGrams(const CorpusTables& tables, const TokenRanges* part, std::int32_t code,
                      int length, std::size_t chunks = 0);

// The rows with at least `minFrequency` and `minRange`, best first by frequency (or by range),
// ties by the other, then by values; only the first `needed` in order.
std::vector<GramCount> rankGrams(const GramCounts& counts, bool byRange, std::uint64_t minFrequency,
                                 std::uint64_t minRange, std::size_t needed);

// What the keyword and n-gram requests keep of a concordance: the counts, and the usage counts
// the concordance set, which a kept reply gives back.
struct KeywordPart {
  PartCounts counts;
  std::array<std::int32_t, 6> occurrences{};
};
struct KeptGrams {
  GramCounts counts;
  std::array<std::int32_t, 6> occurrences{};
};

// Recent keyword counts and n-gram counts, most recently used first.
template <class Counts>
class RecentCounts final {
 public:
  std::shared_ptr<const Counts> find(const std::string& signature) const {
    const std::lock_guard lock(m_mutex);
    for (std::size_t i = 0; i < m_kept.size(); ++i) {
      if (m_kept[i].first != signature) continue;
      auto found = m_kept[i].second;
      std::rotate(m_kept.begin(), m_kept.begin() + static_cast<std::ptrdiff_t>(i),
                  m_kept.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      return found;
    }
    return nullptr;
  }
  void keep(const std::string& signature, std::shared_ptr<const Counts> counts) const {
    const std::lock_guard lock(m_mutex);
    m_kept.insert(m_kept.begin(), {signature, std::move(counts)});
    if (m_kept.size() > kKept) m_kept.pop_back();
  }

 private:
  static constexpr std::size_t kKept = 16;
  mutable std::mutex m_mutex;
  mutable std::vector<std::pair<std::string, std::shared_ptr<const Counts>>> m_kept;
};

}  // namespace zirna::halvik
