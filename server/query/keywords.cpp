// The keyword measures, the counts of a part of the corpus, and the counting of clusters and
// n-grams in open-addressing tables, split over threads by whole texts.
#include "server/query/keywords.h"

#include <cmath>
#include <numeric>
#include <unordered_map>

#include "server/query/parallel_chunks.h"

namespace zirna::halvik {
namespace {

double perMillion(double count, double size) { return size <= 0 ? 0 : count * 1e6 / size; }

// O ln(O / E), 0 for an empty cell.
double cellTerm(double observed, double expected) {
  if (observed <= 0 || expected <= 0) return 0;
  return observed * std::log(observed / expected);
}

// An open-addressing table of n-grams: each slot holds the index of its row plus one.
class GramTable final {
 public:
  GramTable() { m_slots.assign(1u << 12, 0); }

  // The row of a gram, made when it is new.
  GramCount& row(const Gram& g) {
    if ((m_rows.size() + 1) * 2 > m_slots.size()) grow();
    std::size_t i = hashOf(g) & (m_slots.size() - 1);
    while (m_slots[i] != 0) {
      GramCount& r = m_rows[m_slots[i] - 1];
      if (r.values == g) return r;
      i = (i + 1) & (m_slots.size() - 1);
    }
    m_rows.push_back({g, 0, 0});
    m_lastText.push_back(kNone);
    m_lastUsage.push_back(kNone);
    m_slots[i] = static_cast<std::uint32_t>(m_rows.size());
    return m_rows.back();
  }

  // Counts one occurrence in `text`; `usage` keeps one usage from counting a gram twice.
  void count(const Gram& g, std::uint32_t text, std::uint32_t usage) {
    GramCount& r = row(g);
    const auto at = static_cast<std::size_t>(&r - m_rows.data());
    if (usage != kNone && m_lastUsage[at] == usage) return;
    m_lastUsage[at] = usage;
    ++r.frequency;
    if (m_lastText[at] != text) {
      m_lastText[at] = text;
      ++r.range;
    }
  }

  // Adds the rows of a table whose texts are all after this one's.
  void add(const GramTable& other) {
    for (const GramCount& o : other.m_rows) {
      GramCount& r = row(o.values);
      r.frequency += o.frequency;
      r.range += o.range;
    }
  }

  std::vector<GramCount> take() { return std::move(m_rows); }

 private:
  static std::size_t hashOf(const Gram& g) {
    std::uint64_t h = 0x9E3779B97F4A7C15ull;
    for (const std::uint32_t v : g) {
      h ^= v;
      h *= 0xBF58476D1CE4E5B9ull;
      h ^= h >> 31;
    }
    return static_cast<std::size_t>(h);
  }

  void grow() {
    std::vector<std::uint32_t> slots(m_slots.size() * 2, 0);
    for (std::uint32_t k = 0; k < m_rows.size(); ++k) {
      std::size_t i = hashOf(m_rows[k].values) & (slots.size() - 1);
      while (slots[i] != 0) i = (i + 1) & (slots.size() - 1);
      slots[i] = k + 1;
    }
    m_slots = std::move(slots);
  }

  std::vector<std::uint32_t> m_slots;
  std::vector<GramCount> m_rows;
  std::vector<std::uint32_t> m_lastText;
  std::vector<std::uint32_t> m_lastUsage;
};

// The values of the `length` words from `first` on, when they are words of one run inside
// [begin, end) that no punctuation breaks.
bool gramAt(const CorpusTables& tables, std::uint32_t first, int length, std::uint32_t begin,
            std::uint32_t end, std::int32_t code, Gram& out) {
  out.fill(kNone);
  if (first < begin) return false;
  for (int k = 0; k < length; ++k) {
    const std::uint32_t t = first + static_cast<std::uint32_t>(k);
    if (t >= end || !tables.isWord(t)) return false;
    const std::uint32_t v = tables.valueAt(code, t);
    if (v == kNone) return false;
    out[static_cast<std::size_t>(k)] = v;
  }
  return true;
}

}  // namespace

std::optional<KwMeasure> kwMeasureOf(std::string_view name) {
  for (std::size_t i = 0; i < kKwMeasureNames.size(); ++i) {
    if (kKwMeasureNames[i] == name) return static_cast<KwMeasure>(i);
  }
  return std::nullopt;
}

// With a the word's frequency in the target of c words and b in the reference of d words:
//   G2         2 (a ln(a / E1) + b ln(b / E2)), E1 = c (a + b) / (c + d),
//              E2 = d (a + b) / (c + d)                       (Rayson, Garside 2000);
//              negative when a / c < b / d
//   Log Ratio  log2((a / c) / (b / d))                        (Hardie 2014)
//   %DIFF      100 (fpm_t - fpm_r) / fpm_r                    (Gabrielatos, Marchi 2012)
//   simple     (fpm_t + N) / (fpm_r + N)                      (Kilgarriff 2009)
// where fpm is the frequency per million words. In Log Ratio and %DIFF a zero frequency counts
// as 0.5, so that a word missing on one side still gets a finite figure.
KwScores kwScores(const KwFigures& f, double smoothing) {
  KwScores s;
  const double a = static_cast<double>(f.target);
  const double b = static_cast<double>(f.reference);
  const double c = static_cast<double>(f.targetSize);
  const double d = static_cast<double>(f.referenceSize);
  s.perMillionTarget = perMillion(a, c);
  s.perMillionReference = perMillion(b, d);
  if (c <= 0 || d <= 0) return s;
  const double e1 = c * (a + b) / (c + d);
  const double e2 = d * (a + b) / (c + d);
  const double g2 = 2 * (cellTerm(a, e1) + cellTerm(b, e2));
  s.g2 = a / c < b / d ? -g2 : g2;
  const double a0 = a > 0 ? a : kZeroFrequency;
  const double b0 = b > 0 ? b : kZeroFrequency;
  s.logRatio = std::log2((a0 / c) / (b0 / d));
  const double fpmT = perMillion(a, c);
  const double fpmR0 = perMillion(b0, d);
  s.percentDiff = 100 * (fpmT - perMillion(b, d)) / fpmR0;
  s.simpleMaths = (s.perMillionTarget + smoothing) / (s.perMillionReference + smoothing);
  return s;
}

double kwCritical(std::string_view level) {
  if (level == "0.05") return 3.84;
  if (level == "0.01") return 6.63;
  if (level == "0.001") return 10.83;
  if (level == "0.0001") return 15.13;
  return 0;
}

TokenRanges unitsOf(const CorpusTables& tables, std::vector<std::uint32_t> usages,
                    ContextUnit unit) {
  TokenRanges out;
  std::sort(usages.begin(), usages.end());
  for (const std::uint32_t u : usages) {
    if (!out.empty() && u < out.back().second) continue;
    out.push_back(
        tables.unitAround(unit == ContextUnit::Text ? ContextUnit::Text : ContextUnit::Quote, u));
  }
  return out;
}

PartCounts countPart(const CorpusTables& tables, const TokenRanges& part, std::int32_t code) {
  PartCounts out;
  const CharacteristicView* c = tables.characteristic(code);
  if (c == nullptr) return out;
  out.counts.assign(c->values.size(), 0);
  out.units = part.size();
  for (const auto& [b, e] : part) {
    for (std::uint32_t t = b; t < e; ++t) {
      if (!tables.isWord(t)) continue;
      ++out.words;
      const std::uint32_t v = tables.valueAt(code, t);
      if (v < out.counts.size()) ++out.counts[v];
    }
  }
  return out;
}

PartCounts countWhole(const CorpusTables& tables, std::int32_t code) {
  PartCounts out;
  const CharacteristicView* c = tables.characteristic(code);
  if (c == nullptr) return out;
  out.counts.resize(c->values.size());
  for (std::uint32_t v = 0; v < c->values.size(); ++v)
    out.counts[v] = static_cast<std::uint32_t>(c->postingsOf(v).size());
  out.words = tables.index().summary().words;
  out.units = tables.index().summary().texts;
  return out;
}

const std::vector<std::uint64_t>& ReferenceCounts::of(const CorpusTables& tables,
                                                      const CorpusIndex& reference,
                                                      std::int32_t code) const {
  const auto at = static_cast<std::size_t>(code == static_cast<std::int32_t>(kCharForm) ? 0 : 1);
  std::call_once(m_once[at], [&] {
    const auto characteristic = at == 0 ? kCharForm : kCharLemma;
    const CharacteristicView& theirs = reference.characteristics[characteristic];
    std::unordered_map<std::string_view, std::uint64_t> byText;
    byText.reserve(theirs.values.size());
    for (std::uint32_t v = 0; v < theirs.values.size(); ++v)
      byText.emplace(theirs.values[v], theirs.postingsOf(v).size());
    const CharacteristicView* ours =
        tables.characteristic(static_cast<std::int32_t>(characteristic));
    if (ours == nullptr) return;
    m_counts[at].assign(ours->values.size(), 0);
    for (std::uint32_t v = 0; v < ours->values.size(); ++v) {
      const auto found = byText.find(ours->values[v]);
      if (found != byText.end()) m_counts[at][v] = found->second;
    }
  });
  return m_counts[at];
}

std::vector<KeywordRow> rankKeywords(const CorpusTables& tables, const PartCounts& part,
                                     std::int32_t code, const KwSelection& s, std::size_t needed) {
  std::vector<KeywordRow> rows;
  const CharacteristicView* ch = tables.characteristic(code);
  if (ch == nullptr) return rows;
  const std::uint64_t corpus = tables.index().summary().words;
  const std::uint64_t referenceSize = s.referenceCounts != nullptr ? s.referenceWords
                                      : s.restOnly ? corpus - std::min(corpus, part.words)
                                                   : corpus;
  if (part.words == 0 || referenceSize == 0) return rows;
  for (std::uint32_t v = 0; v < part.counts.size(); ++v) {
    const std::uint64_t all = ch->postingsOf(v).size();
    KwFigures f;
    f.target = part.counts[v];
    if (s.referenceCounts != nullptr)
      f.reference = v < s.referenceCounts->size() ? (*s.referenceCounts)[v] : 0;
    else
      f.reference = s.restOnly ? all - std::min<std::uint64_t>(all, f.target) : all;
    f.targetSize = part.words;
    f.referenceSize = referenceSize;
    if (f.target < s.minTarget || f.reference < s.minReference) continue;
    if (f.target == 0 && f.reference == 0) continue;
    const KwScores scores = kwScores(f, s.smoothing);
    if (std::abs(scores.g2) < s.critical || scores.g2 == 0) continue;
    if ((scores.g2 < 0) != s.negative) continue;
    rows.push_back({v, f, scores});
  }
  const auto measure = [&s](const KeywordRow& r) {
    switch (s.sort) {
      case KwMeasure::TargetFreq:
        return static_cast<double>(r.figures.target);
      case KwMeasure::ReferenceFreq:
        return static_cast<double>(r.figures.reference);
      case KwMeasure::LogLikelihood:
        return r.scores.g2;
      case KwMeasure::LogRatio:
        return r.scores.logRatio;
      case KwMeasure::PercentDiff:
        return r.scores.percentDiff;
      case KwMeasure::SimpleMaths:
        return r.scores.simpleMaths;
    }
    return 0.0;
  };
  // The negative keywords read best from the rarest in the target: the lowest figure first,
  // except for the frequencies, which still read from the most frequent.
  const bool ascending =
      s.negative && s.sort != KwMeasure::TargetFreq && s.sort != KwMeasure::ReferenceFreq;
  const auto better = [&](const KeywordRow& a, const KeywordRow& b) {
    const double x = measure(a);
    const double y = measure(b);
    if (x != y) return ascending ? x < y : x > y;
    if (a.figures.target != b.figures.target) return a.figures.target > b.figures.target;
    return a.value < b.value;
  };
  const auto middle = rows.begin() + static_cast<std::ptrdiff_t>(std::min(needed, rows.size()));
  std::partial_sort(rows.begin(), middle, rows.end(), better);
  return rows;
}

GramCounts countClusters(const CorpusTables& tables, const std::vector<std::uint32_t>& usages,
                         std::int32_t code, int length, KeyPlace place) {
  GramCounts out;
  length = std::clamp(length, 2, kMaxGram);
  out.length = length;
  GramTable table;
  const CorpusIndex& x = tables.index();
  std::vector<std::uint32_t> sorted = usages;
  std::sort(sorted.begin(), sorted.end());
  Gram g;
  for (const std::uint32_t u : sorted) {
    if (!tables.isWord(u)) continue;
    const auto [b, e] = tables.unitAround(ContextUnit::Quote, u);
    const std::uint32_t text = x.quoteText[tables.quoteOf(u)];
    const int firstPlace = place == KeyPlace::End ? length - 1 : 0;
    const int lastPlace = place == KeyPlace::Start ? 0 : length - 1;
    for (int k = firstPlace; k <= lastPlace; ++k) {
      if (u < b + static_cast<std::uint32_t>(k)) break;
      if (gramAt(tables, u - static_cast<std::uint32_t>(k), length, b, e, code, g))
        table.count(g, text, u);
    }
  }
  out.grams = table.take();
  return out;
}

GramCounts countGrams(const CorpusTables& tables, const TokenRanges* part, std::int32_t code,
                      int length, std::size_t chunks) {
  GramCounts out;
  length = std::clamp(length, 2, kMaxGram);
  out.length = length;
  const CorpusIndex& x = tables.index();
  const auto quotes = static_cast<std::uint32_t>(x.quoteText.size());
  // The quotations to read, in order: all, or those of the part.
  std::vector<std::uint32_t> chosen;
  if (part == nullptr) {
    chosen.resize(quotes);
    std::iota(chosen.begin(), chosen.end(), 0u);
  } else {
    for (const auto& [b, e] : *part) {
      if (b >= e) continue;
      for (std::uint32_t q = tables.quoteOf(b); q < quotes && x.quoteBegin[q] < e; ++q)
        chosen.push_back(q);
    }
  }
  // Chunks of about equal words that end where a text ends, so that each text is counted in
  // one chunk and the ranges of the chunks add up.
  const std::uint64_t words = chosen.empty()
                                  ? 0
                                  : static_cast<std::uint64_t>(x.quoteBegin[chosen.back() + 1]) -
                                        x.quoteBegin[chosen.front()];
  if (chunks == 0) chunks = chunksFor(words / 8);
  std::vector<std::size_t> cuts{0};
  for (std::size_t c = 1; c < chunks; ++c) {
    std::size_t i = chosen.size() * c / chunks;
    while (i < chosen.size() && i > cuts.back() &&
           x.quoteText[chosen[i]] == x.quoteText[chosen[i - 1]])
      ++i;
    if (i > cuts.back() && i < chosen.size()) cuts.push_back(i);
  }
  cuts.push_back(chosen.size());
  std::vector<GramTable> parts(cuts.size() - 1);
  inChunks(parts.size(), parts.size(), [&](std::size_t from, std::size_t to) {
    Gram g;
    g.fill(kNone);
    std::vector<std::uint32_t> values;
    for (std::size_t c = from; c < to; ++c) {
      for (std::size_t i = cuts[c]; i < cuts[c + 1]; ++i) {
        const std::uint32_t q = chosen[i];
        const std::uint32_t b = x.quoteBegin[q];
        const std::uint32_t e = x.quoteBegin[q + 1];
        const std::uint32_t text = x.quoteText[q];
        // Each token's value read once; a gram ends at every token that closes a run of
        // `length` words.
        values.clear();
        int run = 0;
        for (std::uint32_t t = b; t < e; ++t) {
          const std::uint32_t v = tables.isWord(t) ? tables.valueAt(code, t) : kNone;
          values.push_back(v);
          run = v == kNone ? 0 : run + 1;
          if (run < length) continue;
          const std::size_t end = values.size();
          for (int k = 0; k < length; ++k)
            g[static_cast<std::size_t>(k)] = values[end - static_cast<std::size_t>(length - k)];
          parts[c].count(g, text, kNone);
        }
      }
    }
  });
  for (std::size_t c = 1; c < parts.size(); ++c) parts[0].add(parts[c]);
  if (!parts.empty()) out.grams = parts[0].take();
  return out;
}

std::vector<GramCount> rankGrams(const GramCounts& counts, bool byRange, std::uint64_t minFrequency,
                                 std::uint64_t minRange, std::size_t needed) {
  std::vector<GramCount> rows;
  for (const GramCount& g : counts.grams) {
    if (g.frequency >= minFrequency && g.range >= minRange) rows.push_back(g);
  }
  const auto better = [byRange](const GramCount& a, const GramCount& b) {
    const auto ka = byRange ? std::pair(a.range, a.frequency) : std::pair(a.frequency, a.range);
    const auto kb = byRange ? std::pair(b.range, b.frequency) : std::pair(b.frequency, b.range);
    if (ka != kb) return ka > kb;
    return a.values < b.values;
  };
  const auto middle = rows.begin() + static_cast<std::ptrdiff_t>(std::min(needed, rows.size()));
  std::partial_sort(rows.begin(), middle, rows.end(), better);
  return rows;
}

}  // namespace zirna::halvik
