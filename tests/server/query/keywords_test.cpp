// Keywords ("CT_Y") and clusters and n-grams ("CT_G"): the four measures on tables worked out
// by hand, and on the poem index every keyword and n-gram figure against a straightforward
// count over the token stream; the replies' tables, pages and refusals.
#include "server/query/keywords.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

#include "concordance/results/table_replies.h"
#include "platform/numbers.h"
#include "server/builder/corpus_builder.h"
#include "server/builder/dictionary_builder.h"
#include "tests/server/query/concordance_fixture.h"

namespace zirna::halvik {
namespace {

constexpr std::int32_t kPoemAuthor = 14;
constexpr std::int32_t kPoemQuote = 16;

std::uint32_t valueOf(const CorpusIndex& x, std::uint32_t code, const std::string& text) {
  const CharacteristicView& c = x.characteristics[code];
  for (std::uint32_t v = 0; v < c.values.size(); ++v) {
    if (c.values[v] == text) return v;
  }
  return kNone;
}

std::string argumentOf(const std::string& code, tCConcPos pos, const StringList& p) {
  tCDictPos dict;
  return *buildStateArgument(code, dict, pos, &p);
}

TEST(KeywordScoresTest, MeasuresOfTablesWorkedOutByHand) {
  struct Case {
    KwFigures f;
    double smoothing;
    double g2, logRatio, percentDiff, simpleMaths;
  };
  // a, b, c, d; E1 = c (a + b) / (c + d), E2 = d (a + b) / (c + d); a zero counts as 0.5 in
  // Log Ratio and %DIFF.
  const Case cases[] = {
      // E1 = 13.636, E2 = 136.364: 2 (100 ln 7.333 + 50 ln 0.3667) = 298.156; fpm 10000 : 500.
      {{100, 50, 10000, 100000}, 1, 298.155822, 4.321928, 1900.0, 10001.0 / 501},
      // Absent from the target: G2 2 * 20 ln(20 / 18.18) with a minus sign; (0.5 / 1e4) /
      // (20 / 1e5) = 1/4.
      {{0, 20, 10000, 100000}, 1, -3.812407, -2.0, -100.0, 1.0 / 201},
      // Absent from the reference: (30 / 5000) / (0.5 / 50000) = 600; fpm_r of 0.5 is 10.
      {{30, 0, 5000, 50000}, 1, 143.873716, std::log2(600.0), 60000.0, 6001.0},
      // Equal relative frequencies: nothing to tell them apart.
      {{10, 100, 10000, 100000}, 1, 0.0, 0.0, 0.0, 1.0},
      // N = 100 in the simple-maths score: (5 + 100) / (500 + 100).
      {{5, 1000, 1000000, 2000000}, 100, -758.908207, std::log2(0.01), -99.0, 0.175},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.f.target) + "/" + std::to_string(c.f.reference));
    const KwScores s = kwScores(c.f, c.smoothing);
    EXPECT_NEAR(s.g2, c.g2, 1e-5);
    EXPECT_NEAR(s.logRatio, c.logRatio, 1e-6);
    EXPECT_NEAR(s.percentDiff, c.percentDiff, 1e-6);
    EXPECT_NEAR(s.simpleMaths, c.simpleMaths, 1e-9);
  }
  EXPECT_EQ(kwCritical("0.01"), 6.63);
  EXPECT_EQ(kwCritical("0.0001"), 15.13);
  EXPECT_EQ(kwCritical("ALL"), 0);
}

class KeywordsPoemTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    s_poem = buildPoemIndex(testTempDir() + "kw_poem", error);
    ASSERT_NE(s_poem, nullptr) << error;
  }
  static void TearDownTestSuite() { s_poem.reset(); }
  static inline std::unique_ptr<CorpusIndex> s_poem;

  // The lemma of every word of the stream, with the quotation's author and text, read
  // straight from the index's arrays.
  struct Word {
    std::uint32_t lemma, author, quote, text;
  };
  static std::vector<std::optional<Word>> stream() {
    const CorpusIndex& x = *s_poem;
    std::vector<std::optional<Word>> out;
    std::uint32_t q = 0;
    for (std::uint32_t t = 0; t < x.tokenLemma.size(); ++t) {
      while (x.quoteBegin[q + 1] <= t) ++q;
      if (x.tokenLemma[t] == kNone)
        out.emplace_back();
      else
        out.push_back(Word{x.tokenLemma[t], x.quoteAuthor[q], q, x.quoteText[q]});
    }
    return out;
  }
};

TEST_F(KeywordsPoemTest, AnAuthorAgainstTheRestAsAStraightCountGivesIt) {
  const CorpusIndex& x = *s_poem;
  const std::uint32_t pushkin = valueOf(x, kPoemAuthor, w("Пушкин"));
  ASSERT_NE(pushkin, kNone);
  // The counts by hand from the stream: the author's words against everybody else's.
  std::map<std::uint32_t, std::pair<std::uint64_t, std::uint64_t>> counts;
  std::uint64_t c = 0, d = 0;
  for (const auto& word : stream()) {
    if (!word) continue;
    const bool target = word->author == pushkin;
    (target ? c : d) += 1;
    auto& [a, b] = counts[word->lemma];
    (target ? a : b) += 1;
  }
  ASSERT_EQ(c, 9u);
  ASSERT_EQ(d, 12u);

  ConcordanceQueries q(x);
  for (const bool negative : {false, true}) {
    SCOPED_TRACE(negative);
    tCConcPos pos = startPosition(kPoemAuthor, kPoemQuote);
    pos.ValueCode[1] = static_cast<std::int32_t>(pushkin);
    StringList p{"1=2", "KwP=ALL", "KwMin=0", "LBC_L_Max=50"};
    if (negative) p.setValue("KwNeg", "True");
    const Reply r = decodeReply(q.answer("CT_Y", argumentOf("CT_Y", pos, p)));
    ASSERT_EQ(r.code, "CT_Y") << r.body;
    EXPECT_EQ(r.params->value("KwWords"), "9");
    EXPECT_EQ(r.params->value("KwRefWords"), "12");
    EXPECT_EQ(r.params->value("KwUnits"), "1");
    const TableReply t = readTableReply(r.body);
    ASSERT_EQ(t.headings.size(), 10u);
    EXPECT_EQ(t.keys[6], "G2");
    std::set<std::uint32_t> shown;
    double last = negative ? -1e300 : 1e300;
    for (const TableRow& row : t.rows) {
      const auto v = static_cast<std::uint32_t>(row.code);
      shown.insert(v);
      const auto [a, b] = counts.at(v);
      EXPECT_EQ(row.cells[1], x.characteristics[kCharLemma].values[v]);
      EXPECT_EQ(row.cells[2], std::to_string(a));
      EXPECT_EQ(row.cells[3], std::to_string(b));
      const KwScores s = kwScores({a, b, c, d}, 1);
      EXPECT_EQ(row.cells[6], decimalComma(s.g2, 2));
      EXPECT_EQ(row.cells[7], decimalComma(s.logRatio, 2));
      EXPECT_EQ(s.g2 < 0, negative);
      // Positive keywords from the strongest down, negative ones from the rarest up.
      EXPECT_TRUE(negative ? s.g2 >= last : s.g2 <= last);
      last = s.g2;
    }
    std::set<std::uint32_t> expected;
    for (const auto& [v, ab] : counts) {
      const double g2 = kwScores({ab.first, ab.second, c, d}, 1).g2;
      if (g2 != 0 && (g2 < 0) == negative) expected.insert(v);
    }
    EXPECT_EQ(shown, expected);
  }
}

TEST_F(KeywordsPoemTest, ThresholdMinimumAndPagesNarrowTheList) {
  ConcordanceQueries q(*s_poem);
  tCConcPos pos = startPosition(kPoemAuthor, kPoemQuote);
  pos.ValueCode[1] = static_cast<std::int32_t>(valueOf(*s_poem, kPoemAuthor, w("Пушкин")));
  // Nine words against twelve are too few for p < 0.01.
  Reply r = decodeReply(q.answer("CT_Y", argumentOf("CT_Y", pos, {"1=2"})));
  ASSERT_EQ(r.code, "CT_Y");
  EXPECT_EQ(r.params->value("KwTotal"), "0");
  r = decodeReply(q.answer("CT_Y", argumentOf("CT_Y", pos, {"1=2", "KwP=ALL", "KwMin=4"})));
  EXPECT_EQ(r.params->value("KwTotal"), "1");  // кот, 4 in the target
  r = decodeReply(
      q.answer("CT_Y", argumentOf("CT_Y", pos, {"1=2", "KwP=ALL", "KwMin=0", "LBC_L_Max=1"})));
  EXPECT_EQ(r.params->value("KwTotal"), "2");
  ASSERT_EQ(readTableReply(r.body).rows.size(), 1u);
  pos.Mark[0] = '+';
  r = decodeReply(q.answer(
      "CT_Y", argumentOf("CT_Y", pos, {"1=2", "KwP=ALL", "KwMin=0", "LBC_L_Max=1", "KwFirst=0"})));
  EXPECT_EQ(r.params->value("KwFirst"), "1");
  const TableReply page = readTableReply(r.body);
  ASSERT_EQ(page.rows.size(), 1u);
  EXPECT_EQ(page.rows[0].cells[0], "2");
  // A value nobody has gives no usages.
  pos.ValueCode[1] = 99;
  EXPECT_EQ(decodeReply(q.answer("CT_Y", argumentOf("CT_Y", pos, {"1=2"}))).code, "ZERO");
}

TEST_F(KeywordsPoemTest, ClustersAndNGramsAsAStraightCountGivesThem) {
  const CorpusIndex& x = *s_poem;
  const CorpusTables tables(x);
  const auto words = stream();
  const std::uint32_t cat = valueOf(x, kCharLemma, w("кот"));
  // A gram is a run of `n` words inside one quotation; punctuation breaks it.
  auto gramFrom = [&](std::size_t t, int n) -> std::optional<Gram> {
    Gram g;
    g.fill(kNone);
    for (int k = 0; k < n; ++k) {
      const std::size_t at = t + static_cast<std::size_t>(k);
      if (at >= words.size() || !words[at] || words[at]->quote != words[t]->quote)
        return std::nullopt;
      g[static_cast<std::size_t>(k)] = words[at]->lemma;
    }
    return g;
  };
  for (int n = 2; n <= 4; ++n) {
    for (const KeyPlace place : {KeyPlace::Start, KeyPlace::End, KeyPlace::Anywhere}) {
      SCOPED_TRACE(std::to_string(n) + " " + std::to_string(static_cast<int>(place)));
      std::map<Gram, std::pair<std::uint32_t, std::set<std::uint32_t>>> expected;
      std::vector<std::uint32_t> usages;
      for (std::size_t t = 0; t < words.size(); ++t) {
        if (!words[t] || words[t]->lemma != cat) continue;
        usages.push_back(static_cast<std::uint32_t>(t));
        std::set<Gram> once;
        for (int k = 0; k < n; ++k) {
          if (place == KeyPlace::Start && k > 0) break;
          if (place == KeyPlace::End && k != n - 1) continue;
          if (t < static_cast<std::size_t>(k) || !words[t - static_cast<std::size_t>(k)]) continue;
          const auto g = gramFrom(t - static_cast<std::size_t>(k), n);
          if (g && words[t - static_cast<std::size_t>(k)]->quote == words[t]->quote &&
              once.insert(*g).second) {
            ++expected[*g].first;
            expected[*g].second.insert(words[t]->text);
          }
        }
      }
      const GramCounts got = countClusters(tables, usages, kCharLemma, n, place);
      std::map<Gram, std::pair<std::uint32_t, std::set<std::uint32_t>>> seen;
      ASSERT_EQ(got.grams.size(), expected.size());
      for (const GramCount& g : got.grams) {
        const auto it = expected.find(g.values);
        ASSERT_NE(it, expected.end());
        EXPECT_EQ(g.frequency, it->second.first);
        EXPECT_EQ(g.range, it->second.second.size());
      }
    }
    // Every n-gram of the corpus, counted in one chunk and in several.
    std::map<Gram, std::pair<std::uint32_t, std::set<std::uint32_t>>> expected;
    for (std::size_t t = 0; t < words.size(); ++t) {
      if (!words[t]) continue;
      if (const auto g = gramFrom(t, n)) {
        ++expected[*g].first;
        expected[*g].second.insert(words[t]->text);
      }
    }
    for (const std::size_t chunks : {std::size_t{1}, std::size_t{3}}) {
      const GramCounts got = countGrams(tables, nullptr, kCharLemma, n, chunks);
      ASSERT_EQ(got.grams.size(), expected.size());
      for (const GramCount& g : got.grams) {
        const auto it = expected.find(g.values);
        ASSERT_NE(it, expected.end());
        EXPECT_EQ(g.frequency, it->second.first);
        EXPECT_EQ(g.range, it->second.second.size());
      }
    }
  }
}

TEST_F(KeywordsPoemTest, ClusterReplyRanksPagesAndNamesItsRows) {
  ConcordanceQueries q(*s_poem);
  tCConcPos pos = startPosition(kCharLemma, kPoemQuote);
  pos.ValueCode[1] = static_cast<std::int32_t>(valueOf(*s_poem, kCharLemma, w("кот")));
  // "кот видит ежа", "кот видит кота", "кота видит ёж", "кот видит ежа": кот видеть, four times
  // in both texts.
  Reply r = decodeReply(
      q.answer("CT_G", argumentOf("CT_G", pos, {"1=2", "ClN=2", "ClPos=START", "ClMin=1"})));
  ASSERT_EQ(r.code, "CT_G") << r.body;
  TableReply t = readTableReply(r.body);
  ASSERT_EQ(t.headings.size(), 4u);
  EXPECT_EQ(t.keys[2], "FREQ");
  EXPECT_EQ(t.keys[3], "RANGE");
  ASSERT_FALSE(t.rows.empty());
  EXPECT_EQ(cp1251ToUtf8(t.rows[0].cells[1]), "кот видеть");
  EXPECT_EQ(t.rows[0].cells[2], "4");
  EXPECT_EQ(t.rows[0].cells[3], "2");
  EXPECT_EQ(r.pos.Occurrences[1], 8);
  // The corpus's bigrams by part of speech, at least twice and in both texts.
  r = decodeReply(q.answer("CT_G", argumentOf("CT_G", pos,
                                              {"1=2", "ClN=2", "ClScope=ALL", "ClBy=POS", "ClMin=2",
                                               "ClRange=2", "ClSort=RANGE"})));
  ASSERT_EQ(r.code, "CT_G") << r.body;
  t = readTableReply(r.body);
  ASSERT_FALSE(t.rows.empty());
  for (const TableRow& row : t.rows) EXPECT_EQ(row.cells[3], "2");
  EXPECT_EQ(r.params->value("ClTotal"), std::to_string(t.rows.size()));
}

// A second corpus for the comparison of two indexes: cats and dogs, no verbs.
std::unique_ptr<CorpusIndex> buildPetsIndex(const std::string& dir, std::string& error) {
  FakeAnalyzer morph;
  morph.add("кот", "кот", "NOUN", {"nomn", "sing"});
  morph.add("пёс", "пёс", "NOUN", {"nomn", "sing"});
  morph.add("и", "и", "CONJ", {});
  CorpusBuilder builder(morph);
  builder.addText(w("Звери"), {{w("кот и пёс. пёс и пёс. кот"), ""}});
  CorpusData data = builder.finish();
  std::vector<std::string> posNames;
  for (std::uint32_t p : data.tagPos) posNames.push_back(data.characteristics[kCharPos].values[p]);
  buildDictionary(data, posNames,
                  [](std::string_view) { return std::vector<std::pair<int, std::string>>{}; });
  if (!writeCorpusIndex(dir, data, error)) return nullptr;
  return CorpusIndex::open(dir, error);
}

TEST_F(KeywordsPoemTest, OneIndexAgainstAnotherMatchesTheirWordsByText) {
  std::string error;
  const auto pets = buildPetsIndex(testTempDir() + "kw_pets", error);
  ASSERT_NE(pets, nullptr) << error;
  ConcordanceQueries q(*s_poem);
  tCConcPos pos = startPosition(kPoemAuthor, kPoemQuote);
  pos.ValueCode[1] = static_cast<std::int32_t>(valueOf(*s_poem, kPoemAuthor, w("Пушкин")));
  const StringList params{"1=2", "KwUnit=ALL", "KwRef=INDEX", "KwP=ALL", "KwMin=0"};
  // Without a reference index the server says so.
  Reply r = decodeReply(q.answer("CT_Y", argumentOf("CT_Y", pos, params)));
  ASSERT_EQ(r.code, "ZERO");
  EXPECT_NE(cp1251ToUtf8(r.body).find("reference_index"), std::string::npos);

  q.setReference(pets.get());
  // The poems: кот 8, видеть 5, ёж 6, и 2 of 21 words; the pets: кот 2, пёс 3, и 2 of 7.
  const std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> counts = {
      {"кот", {8, 2}}, {"видеть", {5, 0}}, {"ёж", {6, 0}}, {"и", {2, 2}}};
  for (const bool negative : {false, true}) {
    StringList p = StringList::fromCommaText(params.commaText());
    if (negative) p.setValue("KwNeg", "True");
    r = decodeReply(q.answer("CT_Y", argumentOf("CT_Y", pos, p)));
    ASSERT_EQ(r.code, "CT_Y") << cp1251ToUtf8(r.body);
    EXPECT_EQ(r.params->value("KwWords"), "21");
    EXPECT_EQ(r.params->value("KwRefWords"), "7");
    std::set<std::string> shown;
    for (const TableRow& row : readTableReply(r.body).rows) {
      const std::string lemma = cp1251ToUtf8(row.cells[1]);
      shown.insert(lemma);
      const auto [a, b] = counts.at(lemma);
      EXPECT_EQ(row.cells[2], std::to_string(a)) << lemma;
      EXPECT_EQ(row.cells[3], std::to_string(b)) << lemma;
      EXPECT_EQ(row.cells[6], decimalComma(kwScores({a, b, 21, 7}, 1).g2, 2)) << lemma;
    }
    // и is relatively rarer in the poems (2/21 against 2/7); кот (8/21 against 2/7), видеть
    // and ёж are more frequent; пёс is no word of the poems' index.
    EXPECT_EQ(shown, (negative ? std::set<std::string>{"и"}
                               : std::set<std::string>{"кот", "видеть", "ёж"}));
  }
}

}  // namespace
}  // namespace zirna::halvik
