// The fit of Heaps' and Zipf–Mandelbrot's laws on real usages, of the spread of a lemma's
// usages over its forms and of the unknown words, and a corpus drawn to them.
#include "server/builder/synthetic.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>
#include <optional>
#include <random>
#include <tuple>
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

// Zipf–Mandelbrot's (r + b)^-a over the ranks 1..n, drawn by rejection-inversion (Hörmann and
// Derflinger), in constant memory whatever n.
class ZipfSampler final {
 public:
  ZipfSampler(std::uint64_t n, double a, double b)
      : m_n(std::max<std::uint64_t>(n, 1)), m_a(a), m_b(b) {
    m_low = integral(1.5) - weight(1);
    m_high = integral(static_cast<double>(m_n) + 0.5);
  }

  template <class Random>
  std::uint64_t draw(Random& random) {
    for (;;) {
      const double u = m_low + m_unit(random) * (m_high - m_low);
      const double x = inverse(u);
      auto k = static_cast<std::uint64_t>(std::clamp(x + 0.5, 1.0, static_cast<double>(m_n)));
      if (u >= integral(static_cast<double>(k) + 0.5) - weight(static_cast<double>(k)))
        return k - 1;
    }
  }

 private:
  double weight(double k) const { return std::pow(k + m_b, -m_a); }
  // The integral of the weight, up to a constant.
  double integral(double x) const {
    const double y = x + m_b;
    if (std::abs(1 - m_a) < 1e-9) return std::log(y);
    return (std::pow(y, 1 - m_a) - 1) / (1 - m_a);
  }
  double inverse(double u) const {
    if (std::abs(1 - m_a) < 1e-9) return std::exp(u) - m_b;
    return std::pow(std::max(u * (1 - m_a) + 1, 1e-300), 1 / (1 - m_a)) - m_b;
  }

  std::uint64_t m_n;
  double m_a, m_b, m_low = 0, m_high = 0;
  std::uniform_real_distribution<double> m_unit{0.0, 1.0};
};

// Heaps' law over a stream: log V = log K + beta log N at the points where N doubles; {K, beta}.
template <class Stream, class Keep>
std::pair<double, double> heapsOf(const Stream& usages, const Keep& keep) {
  std::unordered_set<std::string_view> seen;
  std::vector<std::pair<double, double>> growth;
  std::uint64_t n = 0, next = 64;
  for (const std::string& u : usages) {
    if (!keep(u)) continue;
    seen.insert(u);
    if (++n == next) {
      growth.emplace_back(std::log(static_cast<double>(n)),
                          std::log(static_cast<double>(seen.size())));
      next *= 2;
    }
  }
  if (n == 0) return {0, 0};
  growth.emplace_back(std::log(static_cast<double>(n)),
                      std::log(static_cast<double>(std::max<std::size_t>(seen.size(), 1))));
  const auto [logK, beta] = lineThrough(growth);
  return {std::exp(logK), beta};
}

// Zipf–Mandelbrot over a frequency list sorted down: for each b of a grid, log f = log C -
// a log(r + b) by least squares over the ranks of the items met at least twice (those met once
// sit on a plateau that no power law draws), taken at evenly spaced logarithms, keeping the b
// with the smallest squared error; {C, a, b}.
std::array<double, 3> zipfOf(const std::vector<std::uint64_t>& ranked) {
  std::array<double, 3> best{0, 0, 0};
  double bestError = -1;
  for (const double b : {0.0, 0.5, 1.0, 1.5, 2.0, 3.0, 5.0, 8.0, 12.0, 20.0, 40.0}) {
    // Ranks spaced evenly on the logarithmic scale, so that the few frequent items weigh as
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
      best = {std::exp(logC), -slope, b};
    }
  }
  return best;
}

bool hasLatin(std::string_view form) {
  return std::any_of(form.begin(), form.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// A well-mixed 64-bit hash of a number, for the choices a rank fixes once.
std::uint64_t mixed(std::uint64_t x) {
  x += 0x9e3779b97f4a7c15ull;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

// Syllables and endings of the names made up for the unknown ranks.
const char* const kSyllables[] = {
    "ба"_cp1251, "ва"_cp1251, "га"_cp1251, "да"_cp1251, "за"_cp1251, "ка"_cp1251, "ла"_cp1251,
    "ма"_cp1251, "на"_cp1251, "ра"_cp1251, "са"_cp1251, "та"_cp1251, "бо"_cp1251, "во"_cp1251,
    "го"_cp1251, "до"_cp1251, "ко"_cp1251, "ло"_cp1251, "мо"_cp1251, "но"_cp1251, "ро"_cp1251,
    "со"_cp1251, "то"_cp1251, "ми"_cp1251, "ли"_cp1251, "ни"_cp1251, "ри"_cp1251, "ти"_cp1251,
    "зе"_cp1251, "ле"_cp1251, "ме"_cp1251, "ре"_cp1251};
const char* const kNameEndings[] = {"ов"_cp1251,   "ин"_cp1251,  "ский"_cp1251, "енко"_cp1251,
                                    "ия"_cp1251,   "ск"_cp1251,  "ова"_cp1251,  "ина"_cp1251,
                                    "ович"_cp1251, "ани"_cp1251, "ель"_cp1251,  "ян"_cp1251};

// The digits of n in base `base`, bijective (every string of digits stands for one number),
// at least `least` of them.
std::vector<std::size_t> bijectiveDigits(std::uint64_t n, std::size_t base, std::size_t least) {
  std::vector<std::size_t> digits;
  std::uint64_t m = n + 1;
  std::uint64_t power = 1;
  for (std::size_t i = 1; i < least; ++i) m += power *= base;  // past the shorter strings
  while (m > 0) {
    --m;
    digits.push_back(static_cast<std::size_t>(m % base));
    m /= base;
  }
  return digits;
}

// The made-up unknown form of a rank: its kind drawn by the kinds' shares, the rank spelt into
// it so that ranks give distinct forms (a compound or misspelling of dictionary words, rarely
// equal to another).
std::string madeUpForm(std::uint64_t rank, const std::array<double, kUnknownKinds>& kinds,
                       const ParadigmList& lexemes, bool& name) {
  const std::uint64_t h = mixed(rank);
  const double total = std::accumulate(kinds.begin(), kinds.end(), 0.0);
  double at = static_cast<double>(h >> 11) / 9007199254740992.0 * (total > 0 ? total : 1);
  std::size_t kind = 0;
  while (kind + 1 < kUnknownKinds && at >= kinds[kind]) at -= kinds[kind++];
  if (total <= 0) kind = static_cast<std::size_t>(UnknownKind::Name);
  name = false;
  const auto anyForm = [&](std::uint64_t key) {
    const std::size_t lexeme = mixed(key) % lexemes.size();
    return std::string(lexemes.form(lexeme, mixed(key + 1) % lexemes.formsOf(lexeme)));
  };
  switch (static_cast<UnknownKind>(kind)) {
    case UnknownKind::Compound:
      if (!lexemes.compoundable().empty()) {
        const auto& c = lexemes.compoundable();
        const std::uint32_t first = c[mixed(h) % c.size()];
        const std::uint32_t second = c[mixed(h + 7) % c.size()];
        return std::string(lexemes.form(first, 0)) + "-" +
               std::string(lexemes.form(second, mixed(h + 3) % lexemes.formsOf(second)));
      }
      break;
    case UnknownKind::Latin: {
      std::string out;
      for (const std::size_t d : bijectiveDigits(rank, 26, 3)) out += static_cast<char>('a' + d);
      return out;
    }
    case UnknownKind::Other:
      if (lexemes.size() > 0) {
        // A misspelling: a letter doubled or two letters swapped, past the first letter (a
        // letter dropped would often spell another form of the word).
        std::string w = anyForm(h);
        const std::size_t i = w.size() < 3 ? 0 : 1 + mixed(h + 5) % (w.size() - 2);
        if (w.size() < 3 || mixed(h + 9) % 2 == 0 || w[i] == w[i + 1]) {
          w.insert(i, 1, w[i]);
        } else {
          std::swap(w[i], w[i + 1]);
        }
        return w;
      }
      break;
    case UnknownKind::Name:
      break;
  }
  name = true;
  std::string out;
  for (const std::size_t d :
       bijectiveDigits(rank / std::size(kNameEndings), std::size(kSyllables), 2))
    out += kSyllables[d];
  return out + kNameEndings[rank % std::size(kNameEndings)];
}

}  // namespace

UsageStream usagesOf(const std::vector<const SourceText*>& texts, std::vector<std::uint64_t>& sizes,
                     std::unordered_set<std::string>* capitalised) {
  UsageStream out;
  std::unordered_set<std::string> lower;
  for (const SourceText* text : texts) {
    std::uint64_t words = 0;
    for (const SourceQuote& q : text->quotes) {
      for (Token& t : tokenize(q.body)) {
        if (t.kind != TokenKind::Word) continue;
        std::string form = lowerCase1251(t.text);
        if (capitalised != nullptr) {
          if (form[0] == t.text[0]) {
            lower.insert(form);
          } else {
            capitalised->insert(form);
          }
        }
        out.push_back(std::move(form));
        ++words;
      }
    }
    if (words > 0) sizes.push_back(words);
  }
  if (capitalised != nullptr) {
    for (const std::string& f : lower) capitalised->erase(f);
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

VocabularyFit fitVocabulary(const UsageStream& usages, const std::vector<std::uint64_t>& sizes) {
  VocabularyFit fit;
  std::tie(fit.heapsK, fit.heapsBeta) = heapsOf(usages, [](const std::string&) { return true; });
  std::unordered_map<std::string_view, std::uint64_t> counts;
  for (const std::string& u : usages) ++counts[u];
  std::vector<std::uint64_t> ranked;
  ranked.reserve(counts.size());
  for (const auto& [form, n] : counts) ranked.push_back(n);
  std::sort(ranked.rbegin(), ranked.rend());
  const auto [c, a, b] = zipfOf(ranked);
  fit.zipfC = c;
  fit.zipfA = a;
  fit.zipfB = b;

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

RealLexicon lexiconOf(const UsageStream& usages, const std::unordered_set<std::string>& capitalised,
                      const FormLookup& lookup) {
  std::unordered_map<std::string_view, std::uint64_t> counts;
  for (const std::string& u : usages) ++counts[u];
  std::vector<std::pair<std::string_view, std::uint64_t>> ranked(counts.begin(), counts.end());
  std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  });
  RealLexicon out;
  std::unordered_map<std::string, std::size_t> lemmaAt;
  for (const auto& [form, n] : ranked) {
    const FormFacts facts = lookup(std::string(form));
    if (!facts.known) {
      out.unknown.emplace_back(form, n);
      out.unknownIsName.push_back(capitalised.count(std::string(form)) > 0);
      continue;
    }
    const auto [it, added] = lemmaAt.try_emplace(facts.lemma, out.known.size());
    if (added) out.known.push_back(RealLemma{facts.lemma, facts.pos, 0, {}});
    RealLemma& lemma = out.known[it->second];
    lemma.usages += n;
    lemma.forms.emplace_back(form, n);
  }
  std::stable_sort(out.known.begin(), out.known.end(),
                   [](const RealLemma& a, const RealLemma& b) { return a.usages > b.usages; });
  return out;
}

UnknownKind unknownKindOf(std::string_view form, bool name) {
  if (hasLatin(form)) return UnknownKind::Latin;
  if (form.find('-') != std::string_view::npos) return UnknownKind::Compound;
  return name ? UnknownKind::Name : UnknownKind::Other;
}

// The lemma law over the lemmas' usages (unknown forms their own lemmas). The law within a
// lemma: over the lemmas of at least kSpreadUsages usages and two forms met, the mean share of
// the k-th most frequent form among those with k forms met, for the k that at least three such
// lemmas have, fitted as log share = c - gamma log k.
std::uint64_t fitParadigms(const UsageStream& usages, const RealLexicon& lexicon,
                           VocabularyFit& fit) {
  constexpr std::uint64_t kSpreadUsages = 50;
  constexpr std::size_t kSpreadRanks = 12;
  std::vector<std::uint64_t> lemmaCounts;
  std::uint64_t unknownUsages = 0, rich = 0;
  std::array<double, kSpreadRanks> shareSum{};
  std::array<std::size_t, kSpreadRanks> shareLemmas{};
  for (const RealLemma& l : lexicon.known) {
    lemmaCounts.push_back(l.usages);
    if (l.forms.size() >= 10 && l.usages >= 100) ++rich;
    if (l.usages < kSpreadUsages || l.forms.size() < 2) continue;
    for (std::size_t k = 0; k < l.forms.size() && k < kSpreadRanks; ++k) {
      shareSum[k] += static_cast<double>(l.forms[k].second) / static_cast<double>(l.usages);
      ++shareLemmas[k];
    }
  }
  std::array<double, kUnknownKinds> kinds{};
  std::unordered_set<std::string_view> unknownForms;
  for (std::size_t i = 0; i < lexicon.unknown.size(); ++i) {
    const auto& [form, n] = lexicon.unknown[i];
    lemmaCounts.push_back(n);
    unknownUsages += n;
    unknownForms.insert(form);
    kinds[static_cast<std::size_t>(unknownKindOf(form, lexicon.unknownIsName[i]))] += 1;
  }
  std::sort(lemmaCounts.rbegin(), lemmaCounts.rend());
  const auto [c, a, b] = zipfOf(lemmaCounts);
  fit.lemmaC = c;
  fit.lemmaA = a;
  fit.lemmaB = b;
  std::vector<std::pair<double, double>> spread;
  for (std::size_t k = 0; k < kSpreadRanks; ++k) {
    if (shareLemmas[k] < 3) break;
    spread.emplace_back(std::log(static_cast<double>(k + 1)),
                        std::log(shareSum[k] / static_cast<double>(shareLemmas[k])));
  }
  fit.paradigmGamma = spread.size() >= 2 ? -lineThrough(spread).second : 1.0;
  fit.unknownShare =
      usages.empty() ? 0 : static_cast<double>(unknownUsages) / static_cast<double>(usages.size());
  std::tie(fit.unknownHeapsK, fit.unknownHeapsBeta) =
      heapsOf(usages, [&](const std::string& u) { return unknownForms.count(u) > 0; });
  std::vector<std::uint64_t> unknownCounts;
  unknownCounts.reserve(lexicon.unknown.size());
  for (const auto& u : lexicon.unknown) unknownCounts.push_back(u.second);
  const auto unknownLaw = zipfOf(unknownCounts);
  fit.unknownZipfC = unknownLaw[0];
  fit.unknownZipfA = unknownLaw[1];
  fit.unknownZipfB = unknownLaw[2];
  const double unknownTotal = static_cast<double>(lexicon.unknown.size());
  for (double& k : kinds) k = unknownTotal > 0 ? k / unknownTotal : 0;
  fit.unknownKinds = kinds;
  return rich;
}

namespace {

template <class Count>
VocabularyFigures figuresOfCounts(const std::vector<Count>& counts) {
  VocabularyFigures f;
  std::vector<Count> sorted;
  for (const Count c : counts) {
    if (c == 0) continue;
    sorted.push_back(c);
    f.usages += c;
    f.hapaxShare += c == 1 ? 1 : 0;
  }
  f.forms = sorted.size();
  if (f.usages == 0) return f;
  const std::size_t top = std::min<std::size_t>(100, sorted.size());
  std::partial_sort(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(top), sorted.end(),
                    std::greater<>());
  std::uint64_t topUsages = 0;
  for (std::size_t i = 0; i < top; ++i) topUsages += sorted[i];
  f.formsPerMillion = static_cast<double>(f.forms) * 1e6 / static_cast<double>(f.usages);
  f.hapaxShare /= static_cast<double>(f.forms);
  f.topHundredShare = static_cast<double>(topUsages) / static_cast<double>(f.usages);
  return f;
}

}  // namespace

VocabularyFigures figuresOf(const std::vector<std::uint64_t>& counts) {
  return figuresOfCounts(counts);
}
VocabularyFigures figuresOf(const std::vector<std::uint32_t>& counts) {
  return figuresOfCounts(counts);
}

void ParadigmList::add(const std::vector<std::string>& forms, bool compoundable) {
  if (forms.empty()) return;
  if (compoundable) m_compoundable.push_back(static_cast<std::uint32_t>(size()));
  for (const std::string& f : forms) {
    m_text += f;
    m_formEnds.push_back(m_text.size());
  }
  m_lexemeEnds.push_back(static_cast<std::uint32_t>(m_formEnds.size()));
}

SyntheticOutcome generateCorpus(const SyntheticPlan& plan, const VocabularyFit& fit,
                                const ParadigmList& lexemes, const RealHead& real,
                                const std::function<void(SourceText&&)>& take) {
  SyntheticOutcome outcome;
  const auto n = static_cast<double>(std::max<std::uint64_t>(plan.usages, 1));
  const double unknownShare = lexemes.size() == 0 ? 1.0 : std::clamp(fit.unknownShare, 0.0, 1.0);
  const double unknownUsages = n * unknownShare;
  const double knownUsages = n - unknownUsages;
  outcome.expectedForms = fit.heapsK * std::pow(n, fit.heapsBeta);
  const double expectedUnknown =
      unknownUsages < 1 ? 0 : fit.unknownHeapsK * std::pow(unknownUsages, fit.unknownHeapsBeta);

  // The law within a lemma of m forms: the cumulative shares of its forms, by m.
  std::size_t mostForms = 0;
  for (std::size_t l = 0; l < lexemes.size(); ++l)
    mostForms = std::max(mostForms, lexemes.formsOf(l));
  std::vector<std::vector<double>> spread(mostForms + 1);
  const auto spreadOf = [&](std::size_t m) -> const std::vector<double>& {
    std::vector<double>& c = spread[m];
    if (c.empty()) {
      double total = 0;
      for (std::size_t k = 0; k < m; ++k)
        c.push_back(total += std::pow(static_cast<double>(k + 1), -fit.paradigmGamma));
      for (double& x : c) x /= total;
    }
    return c;
  };
  // A rank's weight: its usages in the real corpus, or beyond its lemmas, those the law gives
  // it at the real corpus's size.
  const std::size_t realLemmas = std::min(real.lemmaForms.size(), lexemes.size());
  std::vector<double> realUsages(realLemmas, 0);
  for (std::size_t i = 0; i < realLemmas; ++i) {
    for (const std::uint64_t n : real.lemmaForms[i]) realUsages[i] += static_cast<double>(n);
  }
  const double lemmaC = fit.lemmaC > 0 ? fit.lemmaC : 1.0;
  const auto lemmaWeight = [&](std::size_t i) {
    if (i < realLemmas) return realUsages[i];
    return lemmaC * std::pow(static_cast<double>(i + 1) + fit.lemmaB, -fit.lemmaA);
  };
  // A real lemma's forms: those met keep their real shares, the others of its paradigm take
  // the shares the law within a lemma gives their places, so that they appear as the corpus
  // grows.
  std::vector<std::vector<double>> realSpread(realLemmas);
  for (std::size_t i = 0; i < realLemmas; ++i) {
    const std::size_t m = lexemes.formsOf(i);
    const std::vector<std::uint64_t>& met = real.lemmaForms[i];
    const std::vector<double>& law = spreadOf(m);
    const std::size_t seen = std::min(met.size(), m);
    const double unseen = seen == 0 ? 1.0 : 1.0 - law[seen - 1];
    std::vector<double>& c = realSpread[i];
    double total = 0;
    for (std::size_t k = 0; k < m; ++k) {
      total += k < seen ? (1 - unseen) * static_cast<double>(met[k]) / std::max(realUsages[i], 1.0)
                        : law[k] - (k == 0 ? 0.0 : law[k - 1]);
      c.push_back(total);
    }
    for (double& x : c) x /= total;
  }
  const auto sharesOf = [&](std::size_t lexeme) -> const std::vector<double>& {
    return lexeme < realLemmas ? realSpread[lexeme] : spreadOf(lexemes.formsOf(lexeme));
  };
  // The distinct forms expected from the first `used` lexemes, sum over their forms of
  // 1 - (1 - p)^N: more lexemes give more forms, so the number to draw from is found by
  // bisection.
  std::vector<double> prefix(lexemes.size() + 1, 0);
  for (std::size_t i = 0; i < lexemes.size(); ++i) prefix[i + 1] = prefix[i] + lemmaWeight(i);
  const auto knownFrom = [&](std::size_t used) {
    double distinct = 0;
    for (std::size_t i = 0; i < used; ++i) {
      const double p = lemmaWeight(i) / prefix[used];
      const std::vector<double>& c = sharesOf(i);
      double before = 0;
      for (const double upTo : c) {
        distinct +=
            -std::expm1(knownUsages * std::log1p(-std::min(p * (upTo - before), 1.0 - 1e-15)));
        before = upTo;
      }
    }
    return distinct;
  };
  std::size_t used = lexemes.size();
  double knownForms = lexemes.size() == 0 ? 0 : knownFrom(used);
  const double knownWanted = std::max(outcome.expectedForms - expectedUnknown, 1.0);
  if (knownForms > knownWanted) {
    std::size_t low = std::min<std::size_t>(used, 1), high = used;
    while (high - low > std::max<std::size_t>(1, high / 1000)) {
      const std::size_t middle = low + (high - low) / 2;
      (knownFrom(middle) < knownWanted ? low : high) = middle;
    }
    used = high;
    knownForms = knownFrom(used);
  }
  outcome.lexemesUsed = used;
  // The unknown ranks: as many as give the rest of Heaps' forms (the forms no dictionary
  // lexeme is left to give, once they run out), under the unknown forms' law (the forms' law
  // where too few were met to fit one).
  const double unknownWanted = std::max(outcome.expectedForms - knownForms, expectedUnknown);
  const bool unknownLaw = fit.unknownZipfA > 0;
  const double unknownA = unknownLaw ? fit.unknownZipfA : fit.zipfA > 0 ? fit.zipfA : 1.0;
  const double unknownB = unknownLaw ? fit.unknownZipfB : 0.0;
  const double unknownC = unknownLaw && fit.unknownZipfC > 0 ? fit.unknownZipfC : 1.0;
  const auto lawWeight = [&](double r) { return unknownC * std::pow(r + 1 + unknownB, -unknownA); };
  const auto unknownWeight = [&](std::uint64_t r) {
    if (r < real.unknown.size()) return static_cast<double>(real.unknown[r].usages);
    return lawWeight(static_cast<double>(r));
  };
  // A sum over the ranks [0, count): term by term over the real ones and the first 65,536, the
  // rest (the law's, smooth in the rank) by the integral over a logarithmic grid, so that the
  // bisection's cost does not grow with the ranks.
  const std::uint64_t exactRanks =
      std::max<std::uint64_t>(std::uint64_t{1} << 16, real.unknown.size());
  const auto sumOver = [&](std::uint64_t count, const auto& term, const auto& smooth) {
    double sum = 0;
    const std::uint64_t exact = std::min(count, exactRanks);
    for (std::uint64_t r = 0; r < exact; ++r) sum += term(r);
    if (count > exact) {
      constexpr int kSteps = 4096;
      const double from = std::log(static_cast<double>(exact) - 0.5);
      const double step = (std::log(static_cast<double>(count) - 0.5) - from) / kSteps;
      for (int k = 0; k < kSteps; ++k) {
        const double x = std::exp(from + (k + 0.5) * step);
        sum += smooth(x) * x * step;
      }
    }
    return sum;
  };
  std::uint64_t ranks = 0;
  if (unknownUsages >= 1 && unknownWanted >= 1) {
    const auto unknownFrom = [&](std::uint64_t count) {
      const double total = sumOver(count, unknownWeight, lawWeight);
      const auto seenOnce = [&](double p) {
        return -std::expm1(unknownUsages * std::log1p(-std::min(p / total, 1.0 - 1e-15)));
      };
      return sumOver(
          count, [&](std::uint64_t r) { return seenOnce(unknownWeight(r)); },
          [&](double x) { return seenOnce(lawWeight(x)); });
    };
    std::uint64_t low = 1;
    std::uint64_t high = static_cast<std::uint64_t>(unknownWanted) + 1;
    while (unknownFrom(high) < unknownWanted &&
           high < static_cast<std::uint64_t>(unknownUsages) * 4)
      high *= 2;
    while (high - low > std::max<std::uint64_t>(1, high / 1000)) {
      const std::uint64_t middle = low + (high - low) / 2;
      (unknownFrom(middle) < unknownWanted ? low : high) = middle;
    }
    ranks = high;
  }
  outcome.unknownRanks = ranks;

  std::mt19937_64 random(plan.seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  // Each draw: a real rank by its share (Walker's table) or a rank beyond under the law.
  const std::size_t headLemmas = std::min(realLemmas, used);
  std::vector<double> head(headLemmas);
  for (std::size_t i = 0; i < headLemmas; ++i) head[i] = lemmaWeight(i);
  const double headMass = prefix[headLemmas];
  const double lemmaMass = prefix[used];
  std::optional<AliasTable> lemmaHead;
  if (headLemmas > 0) lemmaHead.emplace(head);
  ZipfSampler lemmaTail(used - headLemmas, fit.lemmaA,
                        fit.lemmaB + static_cast<double>(headLemmas));
  const std::uint64_t headUnknown = std::min<std::uint64_t>(real.unknown.size(), ranks);
  double unknownHeadMass = 0, unknownMass = 0;
  head.assign(headUnknown, 0);
  for (std::uint64_t r = 0; r < headUnknown; ++r) {
    head[r] = unknownWeight(r);
    unknownHeadMass += head[r];
  }
  unknownMass = sumOver(ranks, unknownWeight, lawWeight);
  std::optional<AliasTable> unknownHead;
  if (headUnknown > 0) unknownHead.emplace(head);
  head = {};
  ZipfSampler unknownTail(std::max<std::uint64_t>(ranks - headUnknown, 1), unknownA,
                          unknownB + static_cast<double>(headUnknown));
  const auto drawLemma = [&]() -> std::uint64_t {
    if (lemmaHead && unit(random) * lemmaMass < headMass) return lemmaHead->draw(random);
    return headLemmas + lemmaTail.draw(random);
  };
  const auto drawUnknown = [&]() -> std::uint64_t {
    if (unknownHead && (headUnknown == ranks || unit(random) * unknownMass < unknownHeadMass))
      return unknownHead->draw(random);
    return headUnknown + unknownTail.draw(random);
  };
  std::bernoulli_distribution isUnknown(ranks > 0 ? unknownShare : 0.0);
  // Usages by form: the same form in two lexemes counts once.
  std::vector<std::uint32_t> formOfSlot(lexemes.formCount());
  std::uint32_t distinctForms = 0;
  {
    std::unordered_map<std::string_view, std::uint32_t> ids;
    ids.reserve(lexemes.formCount());
    for (std::size_t s = 0; s < lexemes.formCount(); ++s)
      formOfSlot[s] = ids.try_emplace(lexemes.slot(s), distinctForms).first->second,
      distinctForms += formOfSlot[s] == distinctForms ? 1 : 0;
  }
  // Usages of the lexemes' forms and of the real unknown ones counted exactly; of the made-up
  // ones beyond, whether met once or more, in two bits a rank.
  std::vector<std::uint32_t> counts(distinctForms + headUnknown, 0);
  std::vector<std::uint8_t> madeUpSeen((ranks - headUnknown + 3) / 4, 0);
  std::uint64_t madeUpUsages = 0;
  std::vector<std::uint32_t> slotCounts(lexemes.formCount(), 0);
  std::string madeUp;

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

  // The next usage's form, and whether it is spelt with a capital letter wherever it stands.
  const auto nextForm = [&](bool& name) -> std::string_view {
    name = false;
    if (isUnknown(random)) {
      const std::uint64_t r = drawUnknown();
      if (r < headUnknown) {
        ++counts[distinctForms + r];
      } else {
        ++madeUpUsages;
        std::uint8_t& cell = madeUpSeen[(r - headUnknown) / 4];
        const int shift = static_cast<int>((r - headUnknown) % 4) * 2;
        if (((cell >> shift) & 3) < 2) cell = static_cast<std::uint8_t>(cell + (1 << shift));
      }
      if (r < real.unknown.size()) {
        name = real.unknown[r].name;
        return real.unknown[r].form;
      }
      madeUp = madeUpForm(r, fit.unknownKinds, lexemes, name);
      return madeUp;
    }
    const std::uint64_t lexeme = drawLemma();
    const std::vector<double>& c = sharesOf(lexeme);
    const auto k = static_cast<std::size_t>(
        std::min<std::ptrdiff_t>(std::upper_bound(c.begin(), c.end(), unit(random)) - c.begin(),
                                 static_cast<std::ptrdiff_t>(c.size()) - 1));
    const std::size_t s = lexemes.firstSlot(lexeme) + k;
    ++counts[formOfSlot[s]];
    ++slotCounts[s];
    return lexemes.slot(s);
  };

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
          bool name = false;
          const std::string_view form = nextForm(name);
          if (!quote.body.empty()) quote.body += w == 0 || comma(random) != 0 ? " " : ", ";
          const std::size_t at = quote.body.size();
          quote.body += form;
          if (w == 0 || name) quote.body[at] = upperCase1251(quote.body[at]);
        }
        quote.body += '.';
        inText += words;
      }
      text.quotes.push_back(std::move(quote));
    }
    made += inText;
    take(std::move(text));
  }
  // The made-up forms are too rare to be among the hundred most frequent.
  VocabularyFigures& f = outcome.figures;
  f = figuresOf(counts);
  double hapax = f.hapaxShare * static_cast<double>(f.forms);
  const double top = f.topHundredShare * static_cast<double>(f.usages);
  for (std::uint64_t r = 0; r < headUnknown; ++r)
    outcome.unknownForms += counts[distinctForms + r] > 0;
  for (std::uint64_t r = 0; r + headUnknown < ranks; ++r) {
    const int seen = (madeUpSeen[r / 4] >> static_cast<int>(r % 4) * 2) & 3;
    outcome.unknownForms += seen > 0;
    f.forms += seen > 0;
    hapax += seen == 1;
  }
  f.usages += madeUpUsages;
  if (f.forms > 0 && f.usages > 0) {
    f.formsPerMillion = static_cast<double>(f.forms) * 1e6 / static_cast<double>(f.usages);
    f.hapaxShare = hapax / static_cast<double>(f.forms);
    f.topHundredShare = top / static_cast<double>(f.usages);
  }
  for (std::size_t l = 0; l < lexemes.size(); ++l) {
    std::uint64_t usages = 0, formsMet = 0;
    for (std::size_t k = 0; k < lexemes.formsOf(l); ++k) {
      const std::uint32_t c = slotCounts[lexemes.firstSlot(l) + k];
      usages += c;
      formsMet += c > 0;
    }
    if (formsMet >= 10 && usages >= 100) ++outcome.figures.richLemmas;
  }
  return outcome;
}

}  // namespace zirna::halvik
