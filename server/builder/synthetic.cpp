// The fit of Heaps' and Zipf–Mandelbrot's laws on real usages, and a corpus drawn to them.
#include "server/builder/synthetic.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <unordered_map>
#include <unordered_set>

#include "platform/cp1251.h"
#include "platform/numbers.h"
#include "server/builder/tokenizer.h"

namespace zirna::halvik {
namespace {

// Walker's alias method: draws rank r with probability w_r / sum w in constant time.
class AliasTable final {
 public:
  explicit AliasTable(const std::vector<double>& weights) {
    const std::size_t n = weights.size();
    m_probability.assign(n, 0);
    m_alias.assign(n, 0);
    const double total = std::accumulate(weights.begin(), weights.end(), 0.0);
    std::vector<double> scaled(n);
    std::vector<std::uint32_t> small, large;
    for (std::size_t i = 0; i < n; ++i) {
      scaled[i] = weights[i] * static_cast<double>(n) / total;
      (scaled[i] < 1 ? small : large).push_back(static_cast<std::uint32_t>(i));
    }
    while (!small.empty() && !large.empty()) {
      const std::uint32_t s = small.back();
      small.pop_back();
      const std::uint32_t l = large.back();
      m_probability[s] = scaled[s];
      m_alias[s] = l;
      scaled[l] -= 1 - scaled[s];
      if (scaled[l] < 1) {
        large.pop_back();
        small.push_back(l);
      }
    }
    for (const std::uint32_t i : large) m_probability[i] = 1;
    for (const std::uint32_t i : small) m_probability[i] = 1;
  }

  template <class Random>
  std::uint32_t draw(Random& random) {
    const auto i = static_cast<std::uint32_t>(random() % m_probability.size());
    return m_unit(random) < m_probability[i] ? i : m_alias[i];
  }

 private:
  std::vector<double> m_probability;
  std::vector<std::uint32_t> m_alias;
  std::uniform_real_distribution<double> m_unit{0.0, 1.0};
};

// Genres of the generated texts.
const char* const kGenres[] = {"роман"_cp1251,   "повесть"_cp1251,      "рассказ"_cp1251,
                               "поэзия"_cp1251,  "драма"_cp1251,        "очерк"_cp1251,
                               "мемуары"_cp1251, "публицистика"_cp1251, "сказка"_cp1251,
                               "басня"_cp1251,   "детектив"_cp1251,     "фантастика"_cp1251};

std::string capitalised(std::string word) {
  if (!word.empty()) word[0] = upperCase1251(word[0]);
  return word;
}

}  // namespace

UsageStream usagesOf(const std::vector<SourceCorpus>& sources, std::vector<std::uint64_t>& sizes) {
  UsageStream out;
  for (const SourceCorpus& s : sources) {
    for (const SourceText& text : s.texts) {
      std::uint64_t words = 0;
      for (const SourceQuote& q : text.quotes) {
        for (Token& t : tokenize(q.body)) {
          if (t.kind != TokenKind::Word) continue;
          out.push_back(lowerCase1251(t.text));
          ++words;
        }
      }
      if (words > 0) sizes.push_back(words);
    }
  }
  return out;
}

std::pair<double, double> lineThrough(const std::vector<std::pair<double, double>>& points) {
  const auto n = static_cast<double>(points.size());
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (const auto& [x, y] : points) {
    sx += x;
    sy += y;
    sxx += x * x;
    sxy += x * y;
  }
  const double d = n * sxx - sx * sx;
  if (points.size() < 2 || d == 0) return {points.empty() ? 0 : sy / n, 0};
  const double q = (n * sxy - sx * sy) / d;
  return {(sy - q * sx) / n, q};
}

// Heaps: log V = log K + beta log N over the points where N doubles along the stream.
// Zipf–Mandelbrot: for each b of a grid, log f = log C - a log(r + b) by least squares over the
// ranks of the forms met at least twice (the forms met once sit on a plateau that no power law
// draws), taken at evenly spaced logarithms, keeping the b with the smallest squared error.
VocabularyFit fitVocabulary(const UsageStream& usages, const std::vector<std::uint64_t>& sizes) {
  VocabularyFit fit;
  std::unordered_map<std::string_view, std::uint64_t> counts;
  std::vector<std::pair<double, double>> growth;
  std::uint64_t next = 64;
  for (std::uint64_t i = 0; i < usages.size(); ++i) {
    ++counts[usages[i]];
    if (i + 1 == next) {
      growth.emplace_back(std::log(static_cast<double>(i + 1)),
                          std::log(static_cast<double>(counts.size())));
      next *= 2;
    }
  }
  growth.emplace_back(std::log(static_cast<double>(std::max<std::size_t>(usages.size(), 1))),
                      std::log(static_cast<double>(std::max<std::size_t>(counts.size(), 1))));
  const auto [logK, beta] = lineThrough(growth);
  fit.heapsK = std::exp(logK);
  fit.heapsBeta = beta;

  std::vector<std::uint64_t> ranked;
  ranked.reserve(counts.size());
  for (const auto& [form, n] : counts) ranked.push_back(n);
  std::sort(ranked.rbegin(), ranked.rend());
  double bestError = -1;
  for (const double b : {0.0, 0.5, 1.0, 1.5, 2.0, 3.0, 5.0, 8.0, 12.0, 20.0, 40.0}) {
    // Ranks spaced evenly on the logarithmic scale, so that the few frequent forms weigh as
    // much as the many rare ones.
    std::vector<std::pair<double, double>> points;
    for (double at = 1; static_cast<std::size_t>(at) <= ranked.size(); at *= 1.05) {
      const auto r = static_cast<std::size_t>(at) - 1;
      if (ranked[r] < 2) break;
      if (!points.empty() && points.back().first == std::log(static_cast<double>(r + 1) + b))
        continue;
      points.emplace_back(std::log(static_cast<double>(r + 1) + b),
                          std::log(static_cast<double>(ranked[r])));
    }
    if (points.size() < 3) break;
    const auto [logC, slope] = lineThrough(points);
    double error = 0;
    for (const auto& [x, y] : points) error += (logC + slope * x - y) * (logC + slope * x - y);
    if (bestError < 0 || error < bestError) {
      bestError = error;
      fit.zipfC = std::exp(logC);
      fit.zipfA = -slope;
      fit.zipfB = b;
    }
  }

  double sum = 0, squares = 0;
  for (const std::uint64_t s : sizes) {
    const double l = std::log(static_cast<double>(s));
    sum += l;
    squares += l * l;
  }
  if (!sizes.empty()) {
    const auto n = static_cast<double>(sizes.size());
    fit.textLogMean = sum / n;
    fit.textLogDeviation =
        std::sqrt(std::max(0.0, squares / n - fit.textLogMean * fit.textLogMean));
  }
  return fit;
}

VocabularyFigures figuresOf(const std::vector<std::uint64_t>& counts) {
  VocabularyFigures f;
  std::vector<std::uint64_t> sorted;
  for (const std::uint64_t c : counts) {
    if (c == 0) continue;
    sorted.push_back(c);
    f.usages += c;
    f.hapaxShare += c == 1 ? 1 : 0;
  }
  f.forms = sorted.size();
  if (f.usages == 0) return f;
  std::sort(sorted.rbegin(), sorted.rend());
  std::uint64_t top = 0;
  for (std::size_t i = 0; i < sorted.size() && i < 100; ++i) top += sorted[i];
  f.formsPerMillion = static_cast<double>(f.forms) * 1e6 / static_cast<double>(f.usages);
  f.hapaxShare /= static_cast<double>(f.forms);
  f.topHundredShare = static_cast<double>(top) / static_cast<double>(f.usages);
  return f;
}

std::vector<std::uint64_t> generateCorpus(const SyntheticPlan& plan, const VocabularyFit& fit,
                                          const std::vector<std::string>& realRanked,
                                          const std::vector<std::string>& lexicon,
                                          const std::function<void(SourceText&&)>& take) {
  // The ranks: the real forms first, then the dictionary's others, up to four times the forms
  // Heaps' law gives the corpus.
  std::vector<const std::string*> forms;
  std::unordered_set<std::string_view> taken;
  for (const std::string& f : realRanked) {
    forms.push_back(&f);
    taken.insert(f);
  }
  const double expected =
      fit.heapsK *
      std::pow(static_cast<double>(std::max<std::uint64_t>(plan.usages, 1)), fit.heapsBeta);
  const auto wanted = static_cast<std::size_t>(std::max(expected * 4, 1000.0));
  std::vector<std::size_t> order(lexicon.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::mt19937_64 random(plan.seed);
  std::shuffle(order.begin(), order.end(), random);
  for (std::size_t i = 0; i < order.size() && forms.size() < wanted; ++i) {
    const std::string& f = lexicon[order[i]];
    if (taken.insert(f).second) forms.push_back(&f);
  }
  // The ranks drawn from: as many as make the expected number of distinct forms after all the
  // usages, sum over r of 1 - (1 - p_r)^N, what Heaps' law predicts; found by bisection, as
  // more ranks give more distinct forms.
  const auto n = static_cast<double>(plan.usages);
  const auto distinctFrom = [&](std::size_t ranksUsed) {
    double total = 0;
    for (std::size_t r = 0; r < ranksUsed; ++r)
      total += std::pow(static_cast<double>(r + 1) + fit.zipfB, -fit.zipfA);
    double distinct = 0;
    for (std::size_t r = 0; r < ranksUsed; ++r) {
      const double p = std::pow(static_cast<double>(r + 1) + fit.zipfB, -fit.zipfA) / total;
      distinct += -std::expm1(n * std::log1p(-p));
    }
    return distinct;
  };
  std::size_t low = std::min<std::size_t>(forms.size(), 100);
  std::size_t high = forms.size();
  while (high - low > std::max<std::size_t>(1, high / 1000)) {
    const std::size_t middle = low + (high - low) / 2;
    (distinctFrom(middle) < expected ? low : high) = middle;
  }
  forms.resize(high);
  std::vector<double> weights(forms.size());
  for (std::size_t r = 0; r < forms.size(); ++r)
    weights[r] = std::pow(static_cast<double>(r + 1) + fit.zipfB, -fit.zipfA);
  AliasTable ranks(weights);
  std::vector<std::uint64_t> counts(forms.size(), 0);

  std::lognormal_distribution<double> textSize(fit.textLogMean,
                                               std::max(fit.textLogDeviation, 0.1));
  std::geometric_distribution<int> sentence(1.0 / 14);
  std::uniform_int_distribution<int> comma(0, 6);
  std::uniform_int_distribution<int> year(1850, 2020);
  const std::uint64_t texts = std::max<std::uint64_t>(
      1, static_cast<std::uint64_t>(
             static_cast<double>(plan.usages) /
             std::exp(fit.textLogMean + 0.5 * fit.textLogDeviation * fit.textLogDeviation)));
  // Authors: about one for every four texts, the prolific ones first (a Zipf law of exponent 1).
  const std::size_t authors = std::max<std::size_t>(1, static_cast<std::size_t>(texts / 4));
  std::vector<double> authorWeights(authors);
  for (std::size_t a = 0; a < authors; ++a) authorWeights[a] = 1.0 / static_cast<double>(a + 1);
  AliasTable authorOf(authorWeights);

  std::uint64_t made = 0;
  for (std::uint64_t t = 0; made < plan.usages; ++t) {
    SourceText text;
    text.name = "Текст "_cp1251 + toDecimal(static_cast<std::int64_t>(t + 1));
    text.file = text.name;
    text.genre = kGenres[random() % std::size(kGenres)];
    text.year = toDecimal(year(random));
    const std::string author =
        "Автор "_cp1251 + toDecimal(static_cast<std::int64_t>(authorOf.draw(random)) + 1);
    const auto size = std::min<std::uint64_t>(
        plan.usages - made,
        std::max<std::uint64_t>(1, static_cast<std::uint64_t>(textSize(random))));
    std::uint64_t inText = 0;
    // A quotation a paragraph of a few sentences, each ended by a full stop.
    while (inText < size) {
      SourceQuote quote;
      quote.author = author;
      for (int s = 0; s < 4 && inText < size; ++s) {
        const auto words = std::min<std::uint64_t>(
            size - inText, static_cast<std::uint64_t>(sentence(random) + 2));
        for (std::uint64_t w = 0; w < words; ++w) {
          const std::uint32_t r = ranks.draw(random);
          ++counts[r];
          if (!quote.body.empty()) quote.body += w == 0 || comma(random) != 0 ? " " : ", ";
          quote.body += w == 0 ? capitalised(*forms[r]) : *forms[r];
        }
        quote.body += '.';
        inText += words;
      }
      text.quotes.push_back(std::move(quote));
    }
    made += inText;
    take(std::move(text));
  }
  return counts;
}

}  // namespace zirna::halvik
