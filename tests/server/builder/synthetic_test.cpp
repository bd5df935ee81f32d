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
  EXPECT_EQ(figuresOf({0, 0}).forms, 0u);
}

TEST(SyntheticTest, AGeneratedCorpusHasItsSizeItsFormsAndHeapsGrowth) {
  VocabularyFit fit;
  fit.heapsK = 4;
  fit.heapsBeta = 0.7;
  fit.zipfA = 1.0;
  fit.zipfB = 2.0;
  fit.textLogMean = std::log(2000.0);
  fit.textLogDeviation = 0.5;
  // Forms of letters only, so that the tokenizer reads each as one word.
  const std::vector<std::string> real = {"i", "v", "ne", "na"};
  std::vector<std::string> lexicon;
  for (int i = 0; i < 200000; ++i) {
    std::string form = "w";
    for (int n = i; n > 0; n /= 26) form += static_cast<char>('a' + n % 26);
    lexicon.push_back(form);
  }
  std::set<std::string> known(lexicon.begin(), lexicon.end());
  known.insert(real.begin(), real.end());

  const SyntheticPlan plan{300000, 3};
  std::uint64_t usages = 0;
  std::set<std::string> authors, seen;
  std::vector<std::string> firstWords;
  const std::vector<std::uint64_t> counts =
      generateCorpus(plan, fit, real, lexicon, [&](SourceText&& text) {
        EXPECT_FALSE(text.genre.empty());
        EXPECT_EQ(text.year.size(), 4u);
        for (const SourceQuote& q : text.quotes) {
          authors.insert(q.author);
          for (const Token& t : tokenize(q.body)) {
            if (t.kind != TokenKind::Word) continue;
            ++usages;
            std::string lower = t.text;
            if (!lower.empty() && lower[0] >= 'A' && lower[0] <= 'Z') lower[0] += 'a' - 'A';
            if (firstWords.size() < 50) firstWords.push_back(t.text);
            EXPECT_TRUE(known.count(lower)) << lower;
            seen.insert(lower);
          }
        }
      });
  EXPECT_EQ(usages, plan.usages);
  std::uint64_t counted = 0;
  for (const std::uint64_t c : counts) counted += c;
  EXPECT_EQ(counted, plan.usages);
  EXPECT_GT(authors.size(), 1u);
  // Distinct forms within 5% of K N^beta.
  const double expected = 4 * std::pow(300000.0, 0.7);
  const VocabularyFigures f = figuresOf(counts);
  EXPECT_NEAR(static_cast<double>(f.forms), expected, expected * 0.05);
  // The same seed, the same corpus.
  std::vector<std::string> again;
  generateCorpus(plan, fit, real, lexicon, [&](SourceText&& text) {
    for (const SourceQuote& q : text.quotes) {
      for (const Token& t : tokenize(q.body)) {
        if (t.kind == TokenKind::Word && again.size() < 50) again.push_back(t.text);
      }
    }
  });
  EXPECT_EQ(again, firstWords);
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
