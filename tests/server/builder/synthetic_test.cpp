// The generated corpus: the laws fitted back from streams drawn to known parameters, the
// figures of fixed frequency lists, and a generated corpus of exactly the usages asked for, of
// the given forms only, the same for the same seed, with as many distinct forms as Heaps' law
// gives; the build flag that asks for one.
#include "server/builder/synthetic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <set>
#include <unordered_set>

#include "server/builder/build.h"
#include "server/builder/tokenizer.h"

namespace zirna::halvik {
namespace {

// A stream of `n` usages drawn from C / (r + b)^a over `ranks` forms named "w<rank>".
UsageStream drawnStream(std::size_t n, std::size_t ranks, double a, double b) {
  std::vector<double> weights(ranks);
  for (std::size_t r = 0; r < ranks; ++r) weights[r] = std::pow(static_cast<double>(r + 1) + b, -a);
  std::discrete_distribution<std::size_t> rank(weights.begin(), weights.end());
  std::mt19937_64 random(7);
  UsageStream out;
  for (std::size_t i = 0; i < n; ++i) out.push_back("w" + std::to_string(rank(random) + 1));
  return out;
}

TEST(SyntheticTest, TheLawsAreFittedBackFromStreamsDrawnToThem) {
  struct Case {
    double a, b;
  };
  for (const Case c : {Case{1.0, 2.0}, Case{1.2, 0.0}, Case{0.9, 5.0}}) {
    SCOPED_TRACE(std::to_string(c.a) + " " + std::to_string(c.b));
    const UsageStream usages = drawnStream(400000, 200000, c.a, c.b);
    const VocabularyFit fit = fitVocabulary(usages, {1000, 1000, 10000});
    EXPECT_NEAR(fit.zipfA, c.a, 0.12);
    EXPECT_NEAR(fit.zipfB, c.b, 3.0);
    // Heaps' exponent of a Zipf stream lies below 1 and above 1 / a - 0.3.
    EXPECT_GT(fit.heapsBeta, 0.3);
    EXPECT_LT(fit.heapsBeta, 1.0);
    // Sizes 1000, 1000, 10000: the mean of their logarithms.
    EXPECT_NEAR(fit.textLogMean, (2 * std::log(1000.0) + std::log(10000.0)) / 3, 1e-9);
  }
  // A straight line is its own fit.
  const auto [p, q] = lineThrough({{0, 1}, {1, 3}, {2, 5}});
  EXPECT_NEAR(p, 1, 1e-12);
  EXPECT_NEAR(q, 2, 1e-12);
}

TEST(SyntheticTest, FiguresOfFixedFrequencyLists) {
  std::vector<std::uint64_t> counts(150, 1);
  counts[0] = 851;  // 1000 usages, 150 forms, 149 of them once
  const VocabularyFigures f = figuresOf(counts);
  EXPECT_EQ(f.usages, 1000u);
  EXPECT_EQ(f.forms, 150u);
  EXPECT_DOUBLE_EQ(f.formsPerMillion, 150000);
  EXPECT_DOUBLE_EQ(f.hapaxShare, 149.0 / 150);
  EXPECT_DOUBLE_EQ(f.topHundredShare, 950.0 / 1000);
  EXPECT_EQ(figuresOf(std::vector<std::uint64_t>{0, 0}).forms, 0u);
}

// A word of Cyrillic letters (Windows-1251) spelling n, at least two letters long.
std::string cyrillic(std::size_t n, char first) {
  std::string form(1, first);
  do {
    form += static_cast<char>(0xE0 + n % 32);
    n /= 32;
  } while (n > 0);
  return form;
}

// Syllables of a consonant and a vowel (Windows-1251) spelling n.
std::string syllables(std::size_t n) {
  static const char consonants[] = "\xE1\xE2\xE3\xE4\xE7\xEA\xEB\xEC";  // б в г д з к л м
  static const char vowels[] = "\xE0\xE5\xE8\xEE";                      // а е и о
  std::string out;
  do {
    out += consonants[n % 8];
    out += vowels[n / 8 % 4];
    n /= 32;
  } while (n > 0);
  return out;
}

// `count` lexemes of `forms` forms each, every form syllables of a consonant and a vowel (so
// that a letter doubled or two letters swapped spell no form), nouns every other one.
ParadigmList madeUpLexemes(std::size_t count, std::size_t forms) {
  ParadigmList out;
  for (std::size_t l = 0; l < count; ++l) {
    std::vector<std::string> f;
    for (std::size_t k = 0; k < forms; ++k) f.push_back(syllables(l) + syllables(k));
    out.add(f, l % 2 == 0);
  }
  return out;
}

// The usages of generated texts, as usagesOf reads them.
struct Generated {
  UsageStream usages;
  std::vector<std::uint64_t> sizes;
  std::unordered_set<std::string> capitalised;
  std::set<std::string> authors;
  SyntheticOutcome outcome;
};

Generated generated(const SyntheticPlan& plan, const VocabularyFit& fit,
                    const ParadigmList& lexemes, const RealHead& real) {
  Generated g;
  std::vector<SourceText> texts;
  g.outcome = generateCorpus(plan, fit, lexemes, real, [&](SourceText&& text) {
    EXPECT_FALSE(text.genre.empty());
    EXPECT_EQ(text.year.size(), 4u);
    for (const SourceQuote& q : text.quotes) g.authors.insert(q.author);
    texts.push_back(std::move(text));
  });
  std::vector<const SourceText*> pointers;
  pointers.reserve(texts.size());
  for (const SourceText& t : texts) pointers.push_back(&t);
  g.usages = usagesOf(pointers, g.sizes, &g.capitalised);
  return g;
}

VocabularyFit knownLaws() {
  VocabularyFit fit;
  fit.heapsK = 4;
  fit.heapsBeta = 0.7;
  fit.zipfA = 1.0;
  fit.zipfB = 2.0;
  fit.lemmaA = 1.1;
  fit.lemmaB = 1.0;
  fit.paradigmGamma = 1.2;
  fit.textLogMean = std::log(2000.0);
  fit.textLogDeviation = 0.5;
  return fit;
}

TEST(SyntheticTest, AGeneratedCorpusHasItsSizeItsFormsAndHeapsGrowth) {
  const VocabularyFit fit = knownLaws();
  const ParadigmList lexemes = madeUpLexemes(40000, 6);
  std::set<std::string> known;
  for (std::size_t s = 0; s < lexemes.formCount(); ++s) known.emplace(lexemes.slot(s));

  const SyntheticPlan plan{300000, 3};
  const Generated g = generated(plan, fit, lexemes, {});
  EXPECT_EQ(g.usages.size(), plan.usages);
  EXPECT_EQ(g.outcome.figures.usages, plan.usages);
  EXPECT_GT(g.authors.size(), 1u);
  std::set<std::string> seen;
  for (const std::string& u : g.usages) {
    EXPECT_TRUE(known.count(u)) << u;
    seen.insert(u);
  }
  // Distinct forms within 5% of K N^beta, and as the generator counted them.
  const double expected = 4 * std::pow(300000.0, 0.7);
  EXPECT_NEAR(static_cast<double>(seen.size()), expected, expected * 0.05);
  EXPECT_EQ(g.outcome.figures.forms, seen.size());
  EXPECT_LT(g.outcome.lexemesUsed, lexemes.size());
  // The same seed, the same corpus.
  const Generated again = generated(plan, fit, lexemes, {});
  EXPECT_TRUE(std::equal(g.usages.begin(), g.usages.begin() + 1000, again.usages.begin()));
}

// The laws fitted on a small sample whose counts are known: three lemmas whose forms go as
// k^-gamma exactly, lemmas of a single form, and unknown forms of each kind.
TEST(SyntheticTest, TheLawsOfLemmasFormsAndUnknownWordsOfAKnownSample) {
  struct Case {
    double gamma;
    std::size_t forms;    // of each spread lemma
    std::size_t unknown;  // usages of each of the four unknown forms
  };
  for (const Case c : {Case{1.0, 12, 5}, Case{1.5, 10, 20}, Case{0.6, 4, 1}}) {
    SCOPED_TRACE(std::to_string(c.gamma) + " " + std::to_string(c.forms));
    UsageStream usages;
    std::map<std::string, std::string> lemmaOf;
    for (int l = 0; l < 3; ++l) {
      const std::string lemma = cyrillic(static_cast<std::size_t>(l), static_cast<char>(0xEB));
      for (std::size_t k = 0; k < c.forms; ++k) {
        const std::string form = lemma + cyrillic(k, static_cast<char>(0xF4));
        lemmaOf[form] = lemma;
        const auto n = static_cast<std::size_t>(
            std::lround(10000 * std::pow(static_cast<double>(k + 1), -c.gamma)));
        for (std::size_t i = 0; i < n; ++i) usages.push_back(form);
      }
    }
    for (int l = 0; l < 50; ++l) {
      const std::string form = cyrillic(static_cast<std::size_t>(l), static_cast<char>(0xEF));
      lemmaOf[form] = form;
      for (int i = 0; i < 100; ++i) usages.push_back(form);
    }
    const std::vector<std::string> unknown = {"linux", "\xE8\xE2\xE0\xED\xEE\xE2",
                                              "\xF1\xE5\xF0\xEE-\xE7\xE5\xEB\xE5\xED\xFB\xE9",
                                              "\xEF\xF0\xE8\xE2\xE5\xF2\xF2"};
    for (const std::string& u : unknown) {
      for (std::size_t i = 0; i < c.unknown; ++i) usages.push_back(u);
    }
    std::mt19937_64 random(5);
    std::shuffle(usages.begin(), usages.end(), random);
    const FormLookup lookup = [&](const std::string& form) {
      const auto it = lemmaOf.find(form);
      return it == lemmaOf.end() ? FormFacts{} : FormFacts{true, it->second, "NOUN"};
    };
    // иванов is met capitalised only: a name.
    const RealLexicon lexicon = lexiconOf(usages, {unknown[1]}, lookup);
    ASSERT_EQ(lexicon.known.size(), 53u);
    EXPECT_EQ(lexicon.known[0].forms.size(), c.forms);
    EXPECT_EQ(lexicon.known[0].forms[0].second, 10000u);
    VocabularyFit fit;
    const std::uint64_t rich = fitParadigms(usages, lexicon, fit);
    EXPECT_EQ(rich, c.forms >= 10 ? 3u : 0u);
    EXPECT_NEAR(fit.paradigmGamma, c.gamma, 0.01);
    EXPECT_NEAR(fit.unknownShare,
                4.0 * static_cast<double>(c.unknown) / static_cast<double>(usages.size()), 1e-12);
    for (const double share : fit.unknownKinds) EXPECT_DOUBLE_EQ(share, 0.25);
    EXPECT_EQ(unknownKindOf(unknown[0], false), UnknownKind::Latin);
    EXPECT_EQ(unknownKindOf(unknown[1], true), UnknownKind::Name);
    EXPECT_EQ(unknownKindOf(unknown[2], false), UnknownKind::Compound);
    EXPECT_EQ(unknownKindOf(unknown[3], false), UnknownKind::Other);
    // Four unknown forms, all met at once in a shuffled stream: V hardly grows after the first.
    EXPECT_LT(fit.unknownHeapsBeta, 0.5);
  }
}

// A corpus generated to known laws, the laws fitted back on its texts: the lemma law, the law
// within a lemma, the share of unknown words and their kinds, Heaps' count of distinct forms,
// and a lemma of many frequent forms.
TEST(SyntheticTest, AGeneratedCorpusFollowsTheLawsItWasGeneratedTo) {
  VocabularyFit fit = knownLaws();
  fit.unknownShare = 0.05;
  fit.unknownHeapsK = 3;
  fit.unknownHeapsBeta = 0.8;
  fit.unknownKinds = {0.4, 0.2, 0.1, 0.3};
  const ParadigmList lexemes = madeUpLexemes(30000, 12);
  std::map<std::string, std::string, std::less<>> lemmaOf;
  for (std::size_t l = 0; l < lexemes.size(); ++l) {
    for (std::size_t k = 0; k < lexemes.formsOf(l); ++k)
      lemmaOf.emplace(lexemes.form(l, k), lexemes.form(l, 0));
  }
  // The real corpus's own head: three lemmas and two unknown forms with their usages.
  fit.lemmaC = 2000;
  fit.unknownZipfC = 50;
  fit.unknownZipfA = 1.0;
  RealHead real;
  real.lemmaForms = {{4000, 1000}, {3000}, {1000, 600, 400}};
  real.unknown = {{"debian", false, 60}, {"\xE8\xE2\xE0\xED\xEE\xE2", true, 25}};
  const SyntheticPlan plan{400000, 11};
  const Generated g = generated(plan, fit, lexemes, real);
  ASSERT_EQ(g.usages.size(), plan.usages);
  const FormLookup lookup = [&](const std::string& form) {
    const auto it = lemmaOf.find(form);
    return it == lemmaOf.end() ? FormFacts{} : FormFacts{true, it->second, "NOUN"};
  };
  const RealLexicon lexicon = lexiconOf(g.usages, g.capitalised, lookup);
  VocabularyFit back = fitVocabulary(g.usages, g.sizes);
  const std::uint64_t rich = fitParadigms(g.usages, lexicon, back);

  std::set<std::string> seen(g.usages.begin(), g.usages.end());
  const double expected = 4 * std::pow(400000.0, 0.7);
  EXPECT_NEAR(static_cast<double>(seen.size()), expected, expected * 0.05);
  EXPECT_NEAR(back.lemmaA, fit.lemmaA, 0.15);
  EXPECT_NEAR(back.paradigmGamma, fit.paradigmGamma, 0.25);
  EXPECT_NEAR(back.unknownShare, fit.unknownShare, 0.005);
  for (std::size_t k = 0; k < kUnknownKinds; ++k)
    EXPECT_NEAR(back.unknownKinds[k], fit.unknownKinds[k], 0.06) << k;
  EXPECT_NEAR(back.textLogMean, fit.textLogMean, 0.3);
  // The frequent lemmas have all their 12 forms met many times.
  EXPECT_GT(rich, 50u);
  // Counted again from the texts: a misspelling may now and then spell another form.
  EXPECT_NEAR(static_cast<double>(rich), static_cast<double>(g.outcome.figures.richLemmas), 2);
  ASSERT_FALSE(lexicon.known.empty());
  EXPECT_EQ(lexicon.known[0].forms.size(), 12u);
  EXPECT_GT(lexicon.known[0].forms[5].second, 100u);
  // The real unknown forms come first among the unknown ones; a name is spelt with a capital.
  ASSERT_FALSE(lexicon.unknown.empty());
  EXPECT_EQ(lexicon.unknown[0].first, "debian");
  EXPECT_TRUE(g.capitalised.count(real.unknown[1].form));
  ASSERT_GE(lexicon.unknown.size(), 2u);
  EXPECT_NEAR(static_cast<double>(lexicon.unknown[0].second) /
                  static_cast<double>(lexicon.unknown[1].second),
              60.0 / 25, 0.3);
  // The real lemmas keep their shares, 5000 : 3000 : 2000, and so do their forms met.
  ASSERT_GE(lexicon.known.size(), 3u);
  EXPECT_EQ(lexicon.known[0].lemma, lexemes.form(0, 0));
  EXPECT_NEAR(
      static_cast<double>(lexicon.known[0].usages) / static_cast<double>(lexicon.known[1].usages),
      5.0 / 3, 0.1);
  EXPECT_NEAR(
      static_cast<double>(lexicon.known[1].usages) / static_cast<double>(lexicon.known[2].usages),
      3.0 / 2, 0.1);
  ASSERT_GE(lexicon.known[0].forms.size(), 2u);
  EXPECT_EQ(lexicon.known[0].forms[0].first, lexemes.form(0, 0));
  EXPECT_NEAR(static_cast<double>(lexicon.known[0].forms[0].second) /
                  static_cast<double>(lexicon.known[0].forms[1].second),
              4.0, 0.4);
  EXPECT_NEAR(static_cast<double>(g.outcome.unknownForms),
              static_cast<double>(lexicon.unknown.size()),
              0.03 * static_cast<double>(lexicon.unknown.size()));
}

TEST(SyntheticTest, TheBuildFlagTakesASizeWithItsSuffix) {
  struct Case {
    const char* text;
    std::uint64_t usages;  // 0: refused
  };
  for (const Case c : {Case{"100M", 100000000}, Case{"1G", 1000000000}, Case{"5000", 5000},
                       Case{"999", 0}, Case{"5G", 0}, Case{"x", 0}, Case{"M", 0}}) {
    SCOPED_TRACE(c.text);
    BuildOptions o;
    std::string error;
    const bool ok = applyBuildFlags({"--synthetic", c.text}, o, error);
    EXPECT_EQ(ok, c.usages != 0) << error;
    if (ok) {
      EXPECT_EQ(o.synthetic, c.usages);
    }
  }
}

}  // namespace
}  // namespace zirna::halvik
