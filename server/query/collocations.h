// Collocations and distribution of a concordance: the words that keep company with its key
// within a window, ranked by association measures, and how its usages spread over the texts or
// the authors of the corpus, with the dispersion of the whole.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/query/corpus_tables.h"

namespace zirna::halvik {

// The association measures a collocation table is sorted by, in the order of its columns.
enum class CollMeasure { Frequency, MI, MI3, TScore, LogLikelihood, LogDice };
inline constexpr std::size_t kCollMeasures = 6;
// Their names in the "CollSort" parameter: "FREQ", "MI", "MI3", "T", "LL", "DICE".
inline constexpr std::array<std::string_view, kCollMeasures> kCollMeasureNames = {
    "FREQ", "MI", "MI3", "T", "LL", "DICE"};
// The measure a name stands for; nothing for any other text.
std::optional<CollMeasure> collMeasureOf(std::string_view name);

// The largest window on either side of a key.
inline constexpr int kMaxCollWindow = 10;

// The measures of one pair: key x, collocate y.
struct CollScores {
  std::array<double, kCollMeasures> values{};
  double of(CollMeasure m) const { return values[static_cast<std::size_t>(m)]; }
};

// The figures the measures are computed from.
struct CollFigures {
  std::uint64_t together = 0;   // f(xy): usages of the key with y in their window
  std::uint64_t key = 0;        // f(x): usages of the key
  std::uint64_t collocate = 0;  // f(y): usages of y in the corpus
  std::uint64_t window = 0;     // words in all the key's windows together
  std::uint64_t corpus = 0;     // N: words in the corpus
};

// The six measures of a pair (formulas with their sources at the definition).
CollScores collScores(const CollFigures& f);

// One collocate: its value and f(xy).
struct CollocateCount {
  std::uint32_t value = 0;
  std::uint32_t together = 0;
};

// What one count of a concordance's windows gives.
struct CollocationCounts {
  std::vector<CollocateCount> collocates;     // every value met in a window, by value
  std::uint64_t keys = 0;                     // f(x)
  std::uint64_t windowWords = 0;              // words in all windows together
  std::array<std::int32_t, 6> occurrences{};  // the usage counts the concordance set
};

// Counts the values of characteristic `code` among the words within `left` words before and
// `right` words after each key, inside the key's unit; each value once per key. Punctuation
// and numbers are never counted and never count as words of the window.
CollocationCounts countCollocates(const CorpusTables& tables,
                                  const std::vector<std::uint32_t>& keys, std::int32_t code,
                                  int left, int right, ContextUnit unit);

// A collocation row: the collocate with its figures and measures.
struct CollocationRow {
  std::uint32_t value = 0;
  std::uint64_t together = 0, collocate = 0;
  CollScores scores;
};

// The rows of collocates with f(xy) >= minimum, best first by `sort` (ties by f(xy), then by
// value); only the first `needed` rows are put in order, the rest follow in no order.
std::vector<CollocationRow> rankCollocates(const CorpusTables& tables, const CollocationCounts& c,
                                           std::int32_t code, CollMeasure sort,
                                           std::uint64_t minimum, std::size_t needed);

// Recent counts of concordance windows, most recently used first.
class CollocationCache final {
 public:
  std::shared_ptr<const CollocationCounts> find(const std::string& signature) const;
  void keep(const std::string& signature, std::shared_ptr<const CollocationCounts> counts) const;

 private:
  mutable std::mutex m_mutex;
  mutable std::vector<std::pair<std::string, std::shared_ptr<const CollocationCounts>>> m_kept;
};

// The units a distribution is taken over.
enum class DistUnit { Text, Author };

// One unit of a distribution: its value code (kNone for the quotations without an author),
// the usages in it and its size in words.
struct DistRow {
  std::uint32_t value = 0;
  std::uint64_t usages = 0;
  std::uint64_t words = 0;
};

struct Distribution {
  std::vector<DistRow> rows;  // every unit of the corpus, by usages (most first), then by value
  // The sums of the rows: a usage, or a word, of a text of two authors counts under each.
  std::uint64_t usages = 0;
  std::uint64_t words = 0;
  std::uint64_t distinct = 0;  // the usages distributed, each once
  std::uint64_t shared = 0;    // of them, those counted under more than one author
  // Juilland's D and Gries' DP over all units; nothing with fewer than two units or no usage.
  std::optional<double> juillandD;
  std::optional<double> griesDP;
};

// The words of each text and of each author (the quotations without one last), counted once;
// the words of a text of two authors are part of each one's.
class UnitSizes final {
 public:
  explicit UnitSizes(const CorpusTables& tables) : m_tables(tables) {}
  const std::vector<std::uint64_t>& of(DistUnit unit) const;

 private:
  const CorpusTables& m_tables;
  mutable std::once_flag m_once;
  mutable std::array<std::vector<std::uint64_t>, 2> m_sizes;
};

// The distribution of the usages (in any order) over the units.
Distribution distributionOf(const CorpusTables& tables, const UnitSizes& sizes,
                            const std::vector<std::uint32_t>& usages, DistUnit unit);

// Juilland's D and Gries' DP of usages v_i over parts of s_i words (formulas at the
// definition); nothing with fewer than two parts, no usage or no words.
std::optional<double> juillandD(const std::vector<std::uint64_t>& usages,
                                const std::vector<std::uint64_t>& sizes);
std::optional<double> griesDP(const std::vector<std::uint64_t>& usages,
                              const std::vector<std::uint64_t>& sizes);

// A figure as the replies show it: `decimals` digits after a decimal comma.
std::string decimalComma(double value, int decimals);

}  // namespace zirna::halvik
