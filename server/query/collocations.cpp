// Counting the windows of a concordance, the association measures, and the distribution of a
// concordance over texts and authors with its dispersion.
#include "server/query/collocations.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zirna::halvik {
namespace {

// Counts of windows kept at most.
constexpr std::size_t kKeptCounts = 32;

// O ln(O / E), 0 for an empty cell.
double cellTerm(double observed, double expected) {
  if (observed <= 0 || expected <= 0) return 0;
  return observed * std::log(observed / expected);
}

}  // namespace

std::optional<CollMeasure> collMeasureOf(std::string_view name) {
  for (std::size_t i = 0; i < kCollMeasureNames.size(); ++i) {
    if (kCollMeasureNames[i] == name) return static_cast<CollMeasure>(i);
  }
  return std::nullopt;
}

// The windows are surface co-occurrence (Evert, "Corpora and collocations", 2008, section 5):
// the observed frequency O = f(xy), the number of the key's usages with y in their window; the
// expected frequency of y in windows that hold S words together, y having f(y) usages among N,
//   E = S f(y) / N,
// that is k f(x) f(y) / N for windows of k words each (shorter at the edges of a unit).
//   frequency  O
//   MI         log2(O / E)                                  (Church, Hanks 1990)
//   MI3        log2(O^3 / E)                                (Daille 1994)
//   T-score    (O - E) / sqrt(O)                            (Church, Gale, Hanks, Hindle 1991)
//   G2         2 sum_ij O_ij ln(O_ij / E_ij)                (Dunning 1993)
//              over the table O11 = O, O12 = S - O, O21 = f(y) - O, O22 = N - S - f(y) + O,
//              E_ij = R_i C_j / N with the row sums S, N - S and the column sums f(y),
//              N - f(y); negative when O < E, so that
//              attraction ranks before repulsion (Evert 2008)
//   logDice    14 + log2(2 O / (f(x) + f(y)))               (Rychly 2008)
CollScores collScores(const CollFigures& f) {
  CollScores s;
  const double o = static_cast<double>(f.together);
  const double n = static_cast<double>(std::max<std::uint64_t>(f.corpus, 1));
  const double window = static_cast<double>(f.window);
  const double fy = static_cast<double>(f.collocate);
  const double fx = static_cast<double>(f.key);
  const double e = window * fy / n;
  auto at = [&](CollMeasure m) -> double& { return s.values[static_cast<std::size_t>(m)]; };
  at(CollMeasure::Frequency) = o;
  if (o > 0 && e > 0) {
    at(CollMeasure::MI) = std::log2(o / e);
    at(CollMeasure::MI3) = std::log2(o * o * o / e);
    at(CollMeasure::TScore) = (o - e) / std::sqrt(o);
  }
  // Margins from the figures themselves; a cell that the windows' overlap makes negative (a
  // usage of y in the windows of several keys) adds nothing.
  const double cells[4] = {o, window - o, fy - o, n - window - fy + o};
  const double rowSums[2] = {window, n - window};
  const double columnSums[2] = {fy, n - fy};
  double g2 = 0;
  for (int i = 0; i < 4; ++i) g2 += 2 * cellTerm(cells[i], rowSums[i / 2] * columnSums[i % 2] / n);
  at(CollMeasure::LogLikelihood) = o < e ? -g2 : g2;
  if (o > 0 && fx + fy > 0) at(CollMeasure::LogDice) = 14 + std::log2(2 * o / (fx + fy));
  return s;
}

CollocationCounts countCollocates(const CorpusTables& tables,
                                  const std::vector<std::uint32_t>& keys, std::int32_t code,
                                  int left, int right, ContextUnit unit) {
  CollocationCounts out;
  out.keys = keys.size();
  const CharacteristicView* c = tables.characteristic(code);
  if (c == nullptr) return out;
  left = std::clamp(left, 0, kMaxCollWindow);
  right = std::clamp(right, 0, kMaxCollWindow);
  std::vector<std::uint32_t> counts(c->values.size(), 0);
  std::vector<std::uint32_t> seen;
  seen.reserve(static_cast<std::size_t>(left) + static_cast<std::size_t>(right));
  auto take = [&](std::uint32_t word) {
    ++out.windowWords;
    const std::uint32_t v = tables.valueAt(code, word);
    if (v >= counts.size() || std::find(seen.begin(), seen.end(), v) != seen.end()) return;
    seen.push_back(v);
    ++counts[v];
  };
  for (const std::uint32_t key : keys) {
    const auto [b, e] = tables.unitAround(unit, key);
    seen.clear();
    std::uint32_t t = key;
    for (int words = 0; words < left && t > b;) {
      --t;
      if (!tables.isWord(t)) continue;
      ++words;
      take(t);
    }
    t = key + 1;
    for (int words = 0; words < right && t < e; ++t) {
      if (!tables.isWord(t)) continue;
      ++words;
      take(t);
    }
  }
  for (std::uint32_t v = 0; v < counts.size(); ++v) {
    if (counts[v] > 0) out.collocates.push_back({v, counts[v]});
  }
  return out;
}

std::vector<CollocationRow> rankCollocates(const CorpusTables& tables, const CollocationCounts& c,
                                           std::int32_t code, CollMeasure sort,
                                           std::uint64_t minimum, std::size_t needed) {
  std::vector<CollocationRow> rows;
  const CharacteristicView* ch = tables.characteristic(code);
  if (ch == nullptr) return rows;
  const std::uint64_t corpus = tables.index().summary().words;
  for (const CollocateCount& k : c.collocates) {
    if (k.together < minimum) continue;
    CollocationRow row;
    row.value = k.value;
    row.together = k.together;
    row.collocate = ch->postingsOf(k.value).size();
    row.scores = collScores({k.together, c.keys, row.collocate, c.windowWords, corpus});
    rows.push_back(row);
  }
  const auto better = [sort](const CollocationRow& a, const CollocationRow& b) {
    const double x = a.scores.of(sort);
    const double y = b.scores.of(sort);
    if (x != y) return x > y;
    if (a.together != b.together) return a.together > b.together;
    return a.value < b.value;
  };
  const auto middle = rows.begin() + static_cast<std::ptrdiff_t>(std::min(needed, rows.size()));
  std::partial_sort(rows.begin(), middle, rows.end(), better);
  return rows;
}

std::shared_ptr<const CollocationCounts> CollocationCache::find(
    const std::string& signature) const {
  std::lock_guard lock(m_mutex);
  for (std::size_t i = 0; i < m_kept.size(); ++i) {
    if (m_kept[i].first != signature) continue;
    auto found = m_kept[i];
    m_kept.erase(m_kept.begin() + static_cast<std::ptrdiff_t>(i));
    m_kept.insert(m_kept.begin(), found);
    return found.second;
  }
  return nullptr;
}

void CollocationCache::keep(const std::string& signature,
                            std::shared_ptr<const CollocationCounts> counts) const {
  std::lock_guard lock(m_mutex);
  m_kept.insert(m_kept.begin(), {signature, std::move(counts)});
  if (m_kept.size() > kKeptCounts) m_kept.resize(kKeptCounts);
}

const std::vector<std::uint64_t>& UnitSizes::of(DistUnit unit) const {
  std::call_once(m_once, [this] {
    const CorpusIndex& x = m_tables.index();
    auto& texts = m_sizes[0];
    auto& authors = m_sizes[1];
    texts.assign(x.textNames.size(), 0);
    // The quotations without an author make one unit after the authors.
    authors.assign(x.authors.size() + 1, 0);
    const std::int32_t author = m_tables.authorCode();
    const bool several = m_tables.mayHoldSeveral(author);
    for (std::uint32_t q = 0; q + 1 < x.quoteBegin.size(); ++q) {
      std::uint64_t words = 0;
      for (std::uint32_t t = x.quoteBegin[q]; t < x.quoteBegin[q + 1]; ++t)
        words += m_tables.isWord(t) ? 1 : 0;
      texts[x.quoteText[q]] += words;
      const std::uint32_t a = x.quoteAuthor[q];
      authors[a == kNone ? x.authors.size() : a] += words;
      // A quotation of two authors is part of each one's words.
      if (several && words > 0) {
        std::uint32_t word = x.quoteBegin[q];
        while (!m_tables.isWord(word)) ++word;
        for (const std::uint32_t more : m_tables.moreValuesAt(author, word)) authors[more] += words;
      }
    }
  });
  return m_sizes[unit == DistUnit::Text ? 0 : 1];
}

Distribution distributionOf(const CorpusTables& tables, const UnitSizes& sizes,
                            const std::vector<std::uint32_t>& usages, DistUnit unit) {
  const CorpusIndex& x = tables.index();
  const std::vector<std::uint64_t>& words = sizes.of(unit);
  std::vector<std::uint64_t> counts(words.size(), 0);
  const std::int32_t author = tables.authorCode();
  const bool several = unit == DistUnit::Author && tables.mayHoldSeveral(author);
  Distribution d;
  for (const std::uint32_t t : usages) {
    const std::uint32_t q = tables.quoteOf(t);
    const std::uint32_t a = x.quoteAuthor[q];
    ++counts[unit == DistUnit::Text ? x.quoteText[q] : a == kNone ? x.authors.size() : a];
    // A usage in a text of two authors counts under each.
    if (several) {
      const auto more = tables.moreValuesAt(author, t);
      for (const std::uint32_t m : more) ++counts[m];
      d.shared += more.empty() ? 0 : 1;
    }
  }
  d.distinct = usages.size();
  std::vector<std::uint64_t> partUsages, partWords;
  for (std::size_t i = 0; i < words.size(); ++i) {
    // The unit of quotations without an author exists only when some quotation has none.
    if (words[i] == 0 && counts[i] == 0) continue;
    const bool unattributed = unit == DistUnit::Author && i == x.authors.size();
    d.rows.push_back({unattributed ? kNone : static_cast<std::uint32_t>(i), counts[i], words[i]});
    d.usages += counts[i];
    d.words += words[i];
    partUsages.push_back(counts[i]);
    partWords.push_back(words[i]);
  }
  std::stable_sort(d.rows.begin(), d.rows.end(),
                   [](const DistRow& a, const DistRow& b) { return a.usages > b.usages; });
  d.juillandD = juillandD(partUsages, partWords);
  d.griesDP = griesDP(partUsages, partWords);
  return d;
}

// Juilland's D (Juilland, Chang-Rodriguez 1964) over parts of unequal size, on the relative
// frequencies p_i = v_i / s_i (Gries, "Dispersions and adjusted frequencies in corpora", 2008):
//   D = 1 - V / sqrt(n - 1),  V = sd(p) / mean(p),  sd the population standard deviation;
// 1 for usages spread evenly, 0 for all of them in one part. Parts without words are left out.
std::optional<double> juillandD(const std::vector<std::uint64_t>& usages,
                                const std::vector<std::uint64_t>& sizes) {
  std::vector<double> p;
  for (std::size_t i = 0; i < usages.size() && i < sizes.size(); ++i) {
    if (sizes[i] > 0) p.push_back(static_cast<double>(usages[i]) / static_cast<double>(sizes[i]));
  }
  if (p.size() < 2) return std::nullopt;
  double mean = 0;
  for (double v : p) mean += v;
  mean /= static_cast<double>(p.size());
  if (mean <= 0) return std::nullopt;
  double var = 0;
  for (double v : p) var += (v - mean) * (v - mean);
  var /= static_cast<double>(p.size());
  const double d = 1 - std::sqrt(var) / mean / std::sqrt(static_cast<double>(p.size() - 1));
  return std::clamp(d, 0.0, 1.0);
}

// Gries' DP (Gries 2008): with f usages in all and S words in all,
//   DP = 1/2 sum_i |v_i / f - s_i / S|;
// 0 for usages spread as the parts' sizes are, near 1 for all of them in one small part.
std::optional<double> griesDP(const std::vector<std::uint64_t>& usages,
                              const std::vector<std::uint64_t>& sizes) {
  const std::size_t n = std::min(usages.size(), sizes.size());
  if (n < 2) return std::nullopt;
  double f = 0, s = 0;
  for (std::size_t i = 0; i < n; ++i) {
    f += static_cast<double>(usages[i]);
    s += static_cast<double>(sizes[i]);
  }
  if (f <= 0 || s <= 0) return std::nullopt;
  double dp = 0;
  for (std::size_t i = 0; i < n; ++i)
    dp += std::abs(static_cast<double>(usages[i]) / f - static_cast<double>(sizes[i]) / s);
  return dp / 2;
}

std::string decimalComma(double value, int decimals) {
  if (!std::isfinite(value)) return "-";
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  std::string out(buffer);
  // A value that rounds to zero is shown without a sign.
  if (out.starts_with('-') && out.find_first_not_of("-0.") == std::string::npos) out.erase(0, 1);
  std::replace(out.begin(), out.end(), '.', ',');
  return out;
}

}  // namespace zirna::halvik
