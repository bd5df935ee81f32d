// Collocations ("CT_K") and distribution ("CT_P") of a concordance: the measures on fixed
// tables, the window at the edges of quotations and verse lines, and on the fortunes index
// every figure against a straightforward count over the token stream (filters and
// co-occurrence applied first), paging, the lines a collocate opens, and the requests over TCP
// with and without the right.
#include "server/query/collocations.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "concordance/results/table_replies.h"
#include "platform/numbers.h"
#include "server/builder/build.h"
#include "server/net/tcp_server.h"
#include "server/query/halvik_service.h"
#include "tests/server/query/concordance_fixture.h"
#include "tests/server/query/flow_client.h"

namespace zirna::halvik {
namespace {

// Codes passed to startPosition as the base unit, the stretch of text a window may not leave: with
// 16 it runs through a whole quotation, with 17 it stops at the end of a verse line.
constexpr std::int32_t kPoemQuote = 16;
constexpr std::int32_t kPoemLine = 17;

// Linear search for the value's code, which is its index in the characteristic's value list. The
// text must be in the index's own encoding, hence w() at the calls; an absent text gives -1.
std::int32_t valueOf(const CorpusIndex& x, std::uint32_t code, const std::string& text) {
  const CharacteristicView& c = x.characteristics[code];
  for (std::uint32_t v = 0; v < c.values.size(); ++v) {
    if (c.values[v] == text) return static_cast<std::int32_t>(v);
  }
  return -1;
}

// Goes through the comma text to build a separate list, so setting values in the result leaves the
// list passed in as it was.
StringList copyOf(const StringList& p) { return StringList::fromCommaText(p.commaText()); }

// Encodes a request argument from the position and parameters with a default dictionary position.
// The result is dereferenced unchecked, so the code must be one that buildStateArgument can
// encode.
std::string argumentOf(const std::string& code, tCConcPos pos, const StringList& p) {
  tCDictPos dict;
  return *buildStateArgument(code, dict, pos, &p);
}

// Formulas written out again from their sources, apart from the engine's.
struct Expected {
  // The order matters: expectedScores fills the fields by position, and compare reads them against
  // reply columns 4 to 8 in the same order.
  double mi, mi3, t, g2, dice;
};
// Takes f(xy), f(x), f(y), the words in all windows and the words of the corpus. For 10, 100, 50,
// 1000, 100000: e = 1000 * 50 / 100000 = 0.5, MI = log2(20) = 4.32, T = 9.5 / sqrt(10) = 3.00,
// Dice = 14 + log2(20 / 150) = 11.09. Both o and e must be above zero for the logarithms.
Expected expectedScores(double o, double fx, double fy, double s, double n) {
  const double e = s * fy / n;
  // The two-by-two table: inside or outside the window by collocate or other word. With the
  // figures above the cells are 10, 990, 40 and 98960, which add up to the corpus.
  const double cells[4] = {o, s - o, fy - o, n - s - fy + o};
  const double rows[2] = {s, n - s};
  const double cols[2] = {fy, n - fy};
  double g2 = 0;
  for (int i = 0; i < 4; ++i) {
    // i / 2 picks the row total and i % 2 the column total, so the order of the cells above must
    // stay row by row.
    const double ex = rows[i / 2] * cols[i % 2] / n;
    // An empty cell adds nothing, the limit of x log x at zero; computing it would give 0 times
    // minus infinity, which is NaN and would spoil the sum.
    if (cells[i] > 0) g2 += 2 * cells[i] * std::log(cells[i] / ex);
  }
  // G2 itself is never negative, so the sign is put on afterwards to tell repulsion from
  // attraction.
  if (o < e) g2 = -g2;
  return {std::log2(o / e), std::log2(std::pow(o, 3) / e), (o - e) / std::sqrt(o), g2,
          14 + std::log2(2 * o / (fx + fy))};
}

TEST(CollScoresTest, MeasuresOfFixedTables) {
  struct Case {
    // Filled in the order f(xy), f(x), f(y), window words, corpus words.
    CollFigures f;
    // g2 and dice also select the checks: a positive value is compared, a negative g2 asks only
    // for the sign, and a zero leaves the measure out of the hand-worked comparison.
    double mi, mi3, t, g2, dice;
  };
  // Values worked out by hand from the formulas (E = S f(y) / N).
  const Case cases[] = {
      // E = 0.5: attraction.
      {{10, 100, 50, 1000, 100000}, 4.321928, 10.965784, 3.004164, 42.958683, 11.093109},
      // O = E = 2: no association; G2 0 (up to rounding).
      {{2, 10, 200, 100, 10000}, 0.0, 2.0, 0.0, 0.0, 14 + std::log2(4.0 / 210)},
      // O < E: repulsion gives a negative G2 and T.
      {{1, 50, 1000, 500, 10000}, std::log2(1.0 / 50), std::log2(1.0 / 50), -49.0, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.f.together);
    const CollScores s = collScores(c.f);
    const Expected e =
        expectedScores(static_cast<double>(c.f.together), static_cast<double>(c.f.key),
                       static_cast<double>(c.f.collocate), static_cast<double>(c.f.window),
                       static_cast<double>(c.f.corpus));
    // Exact comparison is right here, since a whole number of this size converts to double without
    // loss.
    EXPECT_EQ(s.of(CollMeasure::Frequency), static_cast<double>(c.f.together));
    EXPECT_NEAR(s.of(CollMeasure::MI), c.mi, 1e-5);
    EXPECT_NEAR(s.of(CollMeasure::MI3), c.mi3, 1e-5);
    EXPECT_NEAR(s.of(CollMeasure::TScore), c.t, 1e-5);
    // G2 is held to the recomputed value closely in every case; the hand-worked figure below is
    // compared only to 0.01.
    EXPECT_NEAR(s.of(CollMeasure::LogLikelihood), e.g2, 1e-6);
    if (c.g2 > 0) {
      EXPECT_NEAR(s.of(CollMeasure::LogLikelihood), c.g2, 0.01);
    }
    if (c.g2 < 0) {
      EXPECT_LT(s.of(CollMeasure::LogLikelihood), 0);
    }
    if (c.dice > 0) {
      EXPECT_NEAR(s.of(CollMeasure::LogDice), c.dice, 1e-5);
    }
  }
}

// Worked example for usages 30, 0, 0 over equal parts: the shares 1, 0, 0 against 1/3 each differ
// by 4/3 in all, and half of that is DP = 2/3. The rates .3, 0, 0 have V = sqrt(2), so D = 1 -
// sqrt(2) / sqrt(2) = 0.
TEST(DispersionTest, JuillandAndGriesOnFixedParts) {
  struct Case {
    std::vector<std::uint64_t> usages, sizes;
    // No value is expected where the formula has no meaning: a single part makes sqrt(n - 1) zero,
    // and no usage makes the mean rate zero.
    std::optional<double> d, dp;
  };
  const Case cases[] = {
      {{10, 10, 10}, {100, 100, 100}, 1.0, 0.0},         // even over equal parts
      {{30, 0, 0}, {100, 100, 100}, 0.0, 2.0 / 3},       // all in one part
      {{10, 20}, {100, 200}, 1.0, 0.0},                  // as the sizes are
      {{1, 3}, {100, 100}, 0.5, 0.25},                   // p = .01, .03: V = .5, D = 1 - .5
      {{5}, {100}, std::nullopt, std::nullopt},          // one part
      {{0, 0}, {100, 100}, std::nullopt, std::nullopt},  // no usage
  };
  for (const Case& c : cases) {
    const auto d = juillandD(c.usages, c.sizes);
    const auto dp = griesDP(c.usages, c.sizes);
    // Fatal on a mismatch, because the expected optional is dereferenced below on the strength of
    // the computed one having a value.
    ASSERT_EQ(d.has_value(), c.d.has_value());
    ASSERT_EQ(dp.has_value(), c.dp.has_value());
    if (d) {
      EXPECT_NEAR(*d, *c.d, 1e-9);
    }
    if (dp) {
      EXPECT_NEAR(*dp, *c.dp, 1e-9);
    }
  }
  EXPECT_EQ(decimalComma(3.14159, 2), "3,14");
  // A negative number that rounds to zero must lose its minus sign, or a table would show "-0,00".
  EXPECT_EQ(decimalComma(-0.001, 2), "0,00");
  EXPECT_EQ(decimalComma(-2.5, 1), "-2,5");
  // With no decimals the comma goes too.
  EXPECT_EQ(decimalComma(7, 0), "7");
}

// Builds the small poem index once and shares it between the tests of the suite, which only read
// it.
class CollocationsPoemTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    // The directory name is used again below, where the second test opens the same index from
    // disk.
    s_poem = buildPoemIndex(testTempDir() + "coll_poem", error);
    ASSERT_NE(s_poem, nullptr) << error;
  }
  // Frees the index at the end of the suite instead of leaving it to static destruction.
  static void TearDownTestSuite() { s_poem.reset(); }
  static inline std::unique_ptr<CorpusIndex> s_poem;
};

// The collocates of a reply as "lemma f(xy)".
std::set<std::string> collocatesOf(const std::string& body) {
  // A set, so the comparison does not depend on the order in which the rows are sorted.
  std::set<std::string> out;
  for (const TableRow& row : readTableReply(body).rows)
    out.insert(cp1251ToUtf8(row.cells[1]) + " " + row.cells[2]);
  return out;
}

// f(xy) counts usages of the key, not meetings: a collocate standing twice in one window adds 1.
// The key's own lemma may be listed when another usage of it falls in the window, but the key
// token itself is left out, as the 0/0 case shows.
TEST_F(CollocationsPoemTest, WindowStopsAtTheBaseUnitAndSkipsPunctuation) {
  // "видит": three times in the verse lines of one quotation, twice in a quotation of prose
  // with a comma between "ёж" and "кот".
  struct Case {
    std::int32_t base;
    int left, right;
    std::set<std::string> collocates;
  };
  // The counts can be checked against the five usages: in 0/1, 3 + 2 = 5, one word to the right of
  // each usage; in 1/0, 1 + 4 = 5, one to the left.
  const Case cases[] = {
      {kPoemQuote, 5, 5, {"видеть 5", "ёж 5", "кот 5"}},
      {kPoemLine, 5, 5, {"видеть 2", "ёж 4", "кот 5"}},
      {kPoemQuote, 0, 1, {"ёж 3", "кот 2"}},
      {kPoemQuote, 1, 0, {"ёж 1", "кот 4"}},
      {kPoemQuote, 0, 2, {"ёж 4", "кот 4"}},
      {kPoemQuote, 0, 0, {}},
  };
  ConcordanceQueries q(*s_poem);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.base) + " " + std::to_string(c.left) + "/" +
                 std::to_string(c.right));
    tCConcPos pos = startPosition(kCharLemma, c.base);
    pos.ValueCode[1] = valueOf(*s_poem, kCharLemma, w("видеть"));
    // CollMin=1 keeps the collocates met once, such as "ёж 1" in the 1/0 case.
    StringList p{"1=2", "CollMin=1"};
    p.setValue("CollL", std::to_string(c.left));
    p.setValue("CollR", std::to_string(c.right));
    const Reply r = decodeReply(q.answer("CT_K", argumentOf("CT_K", pos, p)));
    ASSERT_EQ(r.code, "CT_K");
    EXPECT_EQ(collocatesOf(r.body), c.collocates);
    // The number of usages stays 5 whatever the window or base unit, even when no collocate is
    // listed.
    EXPECT_EQ(r.pos.Occurrences[1], 5);
  }
  // The quotation "ёж и кот. Кот и ёж": the full stop is no collocate, and nothing of the
  // quotation before it is.
  tCConcPos pos = startPosition(kCharLemma, kPoemQuote);
  pos.ValueCode[1] = valueOf(*s_poem, kCharLemma, w("и"));
  const Reply r = decodeReply(q.answer("CT_K", argumentOf("CT_K", pos, {"1=2", "CollMin=1"})));
  // No CollL or CollR is sent, so the default window applies. From the first "и" it holds "ёж",
  // then "кот", "кот", "и", "ёж"; the second "и" mirrors it. "кот" is met four times but counts 2,
  // once for each usage of "и".
  EXPECT_EQ(collocatesOf(r.body), (std::set<std::string>{"и 2", "ёж 2", "кот 2"}));
  const TableReply t = readTableReply(r.body);
  // Columns from 1 on: the collocate, f(xy), f(y), then the five measures. FREQ is also a value of
  // CollSort; the f(y) column has an empty key.
  ASSERT_EQ(t.headings.size(), 9u);
  EXPECT_EQ(t.headings[1], w("Лемма"));
  EXPECT_EQ(t.keys[2], "FREQ");
  EXPECT_EQ(t.keys[3], "");
  EXPECT_EQ(t.keys[8], "DICE");
  // A row's code is the index of its lemma in the value list, which lets a client send it back as
  // a ValueCode.
  for (const TableRow& row : t.rows)
    EXPECT_EQ(s_poem->characteristics[kCharLemma].values[static_cast<std::uint32_t>(row.code)],
              row.cells[1]);
}

// Both cases end in a "$ZERO=" message instead of a table, so the raw answer is compared without
// decoding.
TEST_F(CollocationsPoemTest, AnEmptyConcordanceAndAStillCheckedIndexAnswerZero) {
  ConcordanceQueries q(*s_poem);
  tCConcPos pos = startPosition(kCharLemma, kPoemQuote);
  pos.ValueCode[1] = valueOf(*s_poem, kCharLemma, w("видеть"));
  // "видит" is no "кот".
  pos.State[2] = 'Y';
  pos.CharCode[2] = kCharLemma;
  pos.ValueCode[2] = valueOf(*s_poem, kCharLemma, w("кот"));
  for (const std::string code : {"CT_K", "CT_P"}) {
    EXPECT_EQ(q.answer(code, argumentOf(code, pos, {"1=2"})),
              "$ZERO=" + w("Словоупотребления с таким набором значений не найдены"));
  }
  std::string error;
  const auto later =
      CorpusIndex::open(testTempDir() + "coll_poem", error, CorpusIndex::Checks::LargeLater);
  // Opening with LargeLater hands back the index while its large checks are still outstanding.
  ASSERT_NE(later, nullptr) << error;
  // A check that does not end within the wait: refused once the wait is over.
  ConcordanceQueries early(*later);
  // A short wait keeps the test quick; the refusal comes only after it has run out.
  early.setCheckWait(std::chrono::milliseconds(20));
  // Takes the filter off again, so the key has usages and the refusal can only come from the
  // outstanding check.
  pos.State[2] = 'N';
  for (const std::string code : {"CT_K", "CT_P"}) {
    EXPECT_EQ(early.answer(code, argumentOf(code, pos, {"1=2"})),
              "$ZERO=" + w("Индекс ещё проверяется, повторите запрос через секунду"));
  }
}

// Builds the fortunes index once and derives from its token stream the plain counts that the tests
// hold against the replies. The tests only read this shared state.
class CollocationsRealTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    BuildOptions o = defaultBuildOptions(testTempDir());
    o.fortunesConfig = std::string(ZIRNA_TEST_DATA) + "/../server/config/fortunes-ru.ini";
    o.morphDir = std::string(ZIRNA_SOURCES_DIR) + "/az/dicts";
    o.outDir = s_dir = testTempDir() + "fortunes_coll";
    o.progress = false;
    // The source texts must already be on disk; the message says how to get them.
    ASSERT_TRUE(std::filesystem::exists(o.fortunesDir)) << o.fortunesDir << ": run scripts/setup";
    std::ostringstream out, err;
    ASSERT_EQ(runBuild(o, out, err), 0) << err.str();
    std::string error;
    s_index = CorpusIndex::open(o.outDir, error);
    ASSERT_NE(s_index, nullptr) << error;
    s_queries = std::make_unique<ConcordanceQueries>(*s_index);
    const CorpusIndex& x = *s_index;
    // The token stream read straight: quotation of each token and the words of each value.
    s_quote.resize(x.tokenFlags.size());
    // quoteBegin has one entry more than there are quotations: quotation q holds the tokens from
    // quoteBegin[q] up to, not including, quoteBegin[q + 1]. Writing q + 1 < size also copes with
    // an empty list, where size - 1 would wrap round.
    for (std::uint32_t q = 0; q + 1 < x.quoteBegin.size(); ++q) {
      for (std::uint32_t t = x.quoteBegin[q]; t < x.quoteBegin[q + 1]; ++t) s_quote[t] = q;
    }
    s_lemmaCount.assign(x.lemmas.size(), 0);
    s_formCount.assign(x.characteristics[kCharForm].values.size(), 0);
    for (std::uint32_t t = 0; t < x.tokenFlags.size(); ++t) {
      // Punctuation is left out of every count, so s_words is the corpus size N of the formulas.
      if (!word(t)) continue;
      ++s_words;
      ++s_lemmaCount[x.tokenLemma[t]];
      // Forms are counted through the surface table, because different surface spellings may share
      // one form value.
      ++s_formCount[x.surfaceForm[x.tokenSurface[t]]];
    }
    std::vector<std::uint32_t> byCount(x.lemmas.size());
    for (std::uint32_t v = 0; v < byCount.size(); ++v) byCount[v] = v;
    // The stable sort leaves lemmas of equal count in index order, so a rank used by a test names
    // the same lemma on each run over the same index.
    std::stable_sort(byCount.begin(), byCount.end(),
                     [](auto a, auto b) { return s_lemmaCount[a] > s_lemmaCount[b]; });
    s_byCount = byCount;
  }
  static void TearDownTestSuite() {
    // The queries were built on the index, so they go first.
    s_queries.reset();
    s_index.reset();
  }

  // Reads s_index, so it may be called only once the index is open, as in the counting loop of the
  // set-up.
  static bool word(std::uint32_t t) {
    return tokenflags::kind(s_index->tokenFlags[t]) == tokenflags::kWord;
  }
  // Any code other than form and lemma is answered with the part of speech taken from the tag.
  static std::uint32_t valueAt(std::uint32_t code, std::uint32_t t) {
    const CorpusIndex& x = *s_index;
    if (code == kCharForm) return x.surfaceForm[x.tokenSurface[t]];
    if (code == kCharLemma) return x.tokenLemma[t];
    return x.tagPos[x.tokenTag[t]];
  }
  // The words up to `n` before (step -1) or after (step 1) a token in its quotation.
  static std::vector<std::uint32_t> wordsBeside(std::uint32_t t, int step, int n) {
    std::vector<std::uint32_t> out;
    // The position is signed so that a step back from token 0 gives -1 and ends the loop; an
    // unsigned one would wrap round. The walk also ends where the quotation changes or once n
    // words are found.
    for (std::int64_t u = t + step;
         static_cast<int>(out.size()) < n && u >= 0 &&
         u < static_cast<std::int64_t>(s_quote.size()) && s_quote[u] == s_quote[t];
         u += step) {
      // Only words fill the window: punctuation is stepped over without using up one of the n
      // places.
      if (word(static_cast<std::uint32_t>(u))) out.push_back(static_cast<std::uint32_t>(u));
    }
    return out;
  }

  // together is f(xy) by value code, keys is f(x), and window is the number of words in all
  // windows.
  struct Naive {
    std::map<std::uint32_t, std::uint64_t> together;
    std::uint64_t keys = 0, window = 0;
  };
  // Two different ways of counting meet here: a window word is counted each time, a collocate once
  // for each key. A key with "кот кот" beside it adds 2 to window and 1 to together for "кот".
  static Naive naiveCount(const std::vector<std::uint32_t>& keys, std::uint32_t code, int left,
                          int right) {
    Naive n;
    n.keys = keys.size();
    for (std::uint32_t k : keys) {
      // One set for both sides of a key, so a value found left and right still counts once.
      std::set<std::uint32_t> values;
      for (auto [step, count] : {std::pair{-1, left}, std::pair{1, right}}) {
        for (std::uint32_t u : wordsBeside(k, step, count)) {
          // Windows of neighbouring keys may overlap, and a word in both is counted twice.
          ++n.window;
          values.insert(valueAt(code, u));
        }
      }
      for (std::uint32_t v : values) ++n.together[v];
    }
    return n;
  }

  // Every row of a collocation request, page after page of 500.
  static std::vector<TableRow> allRows(tCConcPos pos, const StringList& params,
                                       Reply* last = nullptr) {
    std::vector<TableRow> rows;
    StringList p = copyOf(params);
    p.setValue("LBC_L_Max", "500");
    pos.Mark[0] = 'C';
    // The bound of 100 pages, at most 50000 rows, stops the loop if the replies never reach the
    // total; last is then left unset.
    for (int page = 0; page < 100; ++page) {
      Reply r = decodeReply(s_queries->answer("CT_K", argumentOf("CT_K", pos, p)));
      EXPECT_EQ(r.code, "CT_K");
      const TableReply t = readTableReply(r.body);
      // The last page ends at the last row, so it may begin inside the page before.
      const auto first = zirna::parseInt32(r.params->value("CollFirst")).value_or(-1);
      // A page may begin inside the rows already read but must not leave a gap after them.
      EXPECT_LE(first, static_cast<std::int64_t>(rows.size()));
      // Cuts the overlap before appending. With 1200 rows the pages begin at 0, 500 and 700: the
      // third cuts the list back to 700 and adds 500.
      rows.resize(static_cast<std::size_t>(std::max(first, 0)));
      rows.insert(rows.end(), t.rows.begin(), t.rows.end());
      const auto total = zirna::parseInt32(r.params->value("CollTotal")).value_or(-1);
      const bool done = static_cast<std::int64_t>(rows.size()) >= total || t.rows.empty();
      // The next request is made from the position and parameters of this reply, which carry the
      // place reached. They are copied before the reply may be moved into last.
      pos = r.pos;
      pos.Mark[0] = '+';
      p = copyOf(*r.params);
      if (done) {
        if (last) *last = std::move(r);
        break;
      }
    }
    return rows;
  }

  // Checks every row of the reply against the naive count; every collocate with f(xy) at least
  // `minimum` is listed once.
  static void compare(const std::vector<TableRow>& rows, const Naive& n, std::uint32_t code,
                      std::uint64_t minimum) {
    const auto& counts = code == kCharLemma ? s_lemmaCount : s_formCount;
    std::size_t expected = 0;
    // Collocates below the minimum are not listed, so they are left out of the expected number of
    // rows.
    for (const auto& [v, f] : n.together) expected += f >= minimum ? 1 : 0;
    ASSERT_EQ(rows.size(), expected);
    std::set<std::int32_t> seen;
    for (const TableRow& row : rows) {
      const auto v = static_cast<std::uint32_t>(row.code);
      // The row count alone would not do: a repeated row could make up for a missing one.
      ASSERT_TRUE(seen.insert(row.code).second);
      ASSERT_TRUE(n.together.count(v)) << row.cells[1];
      SCOPED_TRACE(cp1251ToUtf8(row.cells[1]));
      const double o = static_cast<double>(n.together.at(v));
      EXPECT_EQ(row.cells[1], s_index->characteristics[code].values[v]);
      EXPECT_EQ(row.cells[2], std::to_string(n.together.at(v)));
      EXPECT_EQ(row.cells[3], std::to_string(counts[v]));
      const Expected e =
          expectedScores(o, static_cast<double>(n.keys), static_cast<double>(counts[v]),
                         static_cast<double>(n.window), static_cast<double>(s_words));
      // Same order as the reply's columns 4 to 8.
      const double shown[] = {e.mi, e.mi3, e.t, e.g2, e.dice};
      // The tolerance is half of the second decimal shown, plus a little for floating point.
      for (int m = 0; m < 5; ++m)
        EXPECT_NEAR(*readDecimal(row.cells[4 + static_cast<std::size_t>(m)]), shown[m], 0.0051)
            << m;
    }
  }

  static inline std::string s_dir;
  static inline std::unique_ptr<CorpusIndex> s_index;
  static inline std::unique_ptr<ConcordanceQueries> s_queries;
  // s_quote is indexed by token, s_lemmaCount by lemma and s_formCount by form value; s_byCount
  // lists the lemmas from the most frequent down.
  static inline std::vector<std::uint32_t> s_quote, s_lemmaCount, s_formCount, s_byCount;
  static inline std::uint64_t s_words = 0;
};

TEST_F(CollocationsRealTest, EveryFigureMatchesAStraightCount) {
  const CorpusIndex& x = *s_index;
  // The corpus size enters every expected score, so it is checked before anything else.
  ASSERT_EQ(s_words, x.summary().words);
  const std::int32_t quote = s_queries->quoteCode();
  struct Case {
    const char* name;
    std::uint32_t rank;  // of the key lemma by usages
    std::uint32_t by;    // the collocates' characteristic
    int left, right;
    std::uint64_t minimum;
    bool oneText;  // a second level: the text of the key's first usage
  };
  const Case cases[] = {
      {"the most frequent lemma, lemmas 5/5", 0, kCharLemma, 5, 5, 3, false},
      {"a middle lemma, forms 2/4, every collocate", 150, kCharForm, 2, 4, 1, false},
      {"a frequent lemma in one text, lemmas 3/0", 20, kCharLemma, 3, 0, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint32_t key = s_byCount[c.rank];
    std::vector<std::uint32_t> keys;
    std::uint32_t text = kNone;
    for (std::uint32_t t = 0; t < x.tokenFlags.size(); ++t) {
      if (!word(t) || x.tokenLemma[t] != key) continue;
      // The first usage fixes the text; with oneText set, usages in other texts are then passed
      // over.
      if (text == kNone) text = x.quoteText[s_quote[t]];
      if (!c.oneText || x.quoteText[s_quote[t]] == text) keys.push_back(t);
    }
    tCConcPos pos = startPosition(kCharLemma, quote);
    pos.ValueCode[1] = static_cast<std::int32_t>(key);
    if (c.oneText) {
      // Level 2 as a filter: State is 'Y' and no distance is set, unlike the co-occurrence request
      // in the next test.
      pos.State[2] = 'Y';
      // The text's characteristic has the code just before that of the quotation.
      pos.CharCode[2] = quote - 1;
      pos.ValueCode[2] = static_cast<std::int32_t>(text);
    }
    StringList p{"1=2"};
    p.setValue("CollBy", c.by == kCharForm ? "FORM" : "LEMMA");
    p.setValue("CollL", std::to_string(c.left));
    p.setValue("CollR", std::to_string(c.right));
    p.setValue("CollMin", std::to_string(c.minimum));
    ASSERT_FALSE(keys.empty());
    Reply last;
    const std::vector<TableRow> rows = allRows(pos, p, &last);
    // An ASSERT inside compare leaves only compare, so its failure has to be passed on here.
    ASSERT_NO_FATAL_FAILURE(
        compare(rows, naiveCount(keys, c.by, c.left, c.right), c.by, c.minimum));
    // The usages reported for level 1 are those left after the filter.
    EXPECT_EQ(last.pos.Occurrences[1], static_cast<std::int32_t>(keys.size()));
  }
}

TEST_F(CollocationsRealTest, CoOccurrenceIsAppliedBeforeCounting) {
  // The lines of the most frequent lemma with its fifth most frequent lemma within 2 words
  // after or 1 before: the concordance a collocate opens, counted again.
  const CorpusIndex& x = *s_index;
  const std::uint32_t key = s_byCount[0];
  const std::uint32_t partner = s_byCount[4];
  std::vector<std::uint32_t> keys;
  for (std::uint32_t t = 0; t < x.tokenFlags.size(); ++t) {
    if (!word(t) || x.tokenLemma[t] != key) continue;
    bool near = false;
    // Two words after and one before: the same span as Distance[2] = 2 with CoocL=1 in the request
    // below.
    for (std::uint32_t u : wordsBeside(t, 1, 2)) near = near || x.tokenLemma[u] == partner;
    for (std::uint32_t u : wordsBeside(t, -1, 1)) near = near || x.tokenLemma[u] == partner;
    if (near) keys.push_back(t);
  }
  tCConcPos pos = startPosition(kCharLemma, s_queries->quoteCode());
  pos.ValueCode[1] = static_cast<std::int32_t>(key);
  // Co-occurrence, unlike a filter, makes level 2 a second word near the key: Level is 2, State[1]
  // is 'Y' and Distance[2] gives the span.
  pos.State[1] = 'Y';
  pos.Level = 2;
  pos.CharCode[2] = kCharLemma;
  pos.ValueCode[2] = static_cast<std::int32_t>(partner);
  pos.Distance[2] = 2;
  pos.State[2] = 'N';
  // No window is sent, so the reply is held against the default of five words on each side.
  const StringList p{"1=2", "CoocL=1", "CollMin=2"};
  Reply last;
  const std::vector<TableRow> rows = allRows(pos, p, &last);
  ASSERT_NO_FATAL_FAILURE(compare(rows, naiveCount(keys, kCharLemma, 5, 5), kCharLemma, 2));
  // Level 2 now holds the number of lines left after the co-occurrence.
  EXPECT_EQ(last.pos.Occurrences[2], static_cast<std::int32_t>(keys.size()));
}

TEST_F(CollocationsRealTest, ACollocateOpensExactlyTheLinesWhereTheTwoMeet) {
  // For each window, the first page of collocates sorted by frequency: the co-occurrence
  // concordance with the collocate on level 2 has f(xy) lines.
  const std::uint32_t key = s_byCount[10];
  // One window with both sides, one with only the right and one with only the left, since each is
  // written differently in the request below.
  for (auto [left, right] : {std::pair{3, 4}, std::pair{0, 2}, std::pair{5, 0}}) {
    SCOPED_TRACE(std::to_string(left) + "/" + std::to_string(right));
    tCConcPos pos = startPosition(kCharLemma, s_queries->quoteCode());
    pos.ValueCode[1] = static_cast<std::int32_t>(key);
    pos.Mark[0] = 'C';
    StringList p{"1=2", "CollSort=FREQ", "LBC_L_Max=25"};
    p.setValue("CollL", std::to_string(left));
    p.setValue("CollR", std::to_string(right));
    const Reply r = decodeReply(s_queries->answer("CT_K", argumentOf("CT_K", pos, p)));
    const TableReply t = readTableReply(r.body);
    ASSERT_EQ(t.rows.size(), 25u);
    for (const TableRow& row : t.rows) {
      tCConcPos lines = pos;
      lines.State[1] = 'Y';
      lines.Level = 2;
      lines.CharCode[2] = kCharLemma;
      lines.ValueCode[2] = row.code;
      // The distance is signed: 3/4 becomes Distance 4 with CoocL=3, 0/2 becomes 2 without CoocL,
      // and 5/0 becomes -5.
      lines.Distance[2] = right > 0 ? right : -left;
      // A page of five lines is enough, because the figure compared is the total in Occurrences,
      // not the lines sent.
      StringList q{"1=2", "LBC_L_Max=5"};
      if (right > 0 && left > 0) q.setValue("CoocL", std::to_string(left));
      const Reply shown = decodeReply(s_queries->answer("CT_N", argumentOf("CT_N", lines, q)));
      ASSERT_EQ(shown.code, "CT_N");
      EXPECT_EQ(std::to_string(shown.pos.Occurrences[2]), row.cells[2])
          << cp1251ToUtf8(row.cells[1]);
    }
  }
}

TEST_F(CollocationsRealTest, PagesJoinIntoTheWholeListInEverySortOrder) {
  const std::uint32_t key = s_byCount[40];
  tCConcPos pos = startPosition(kCharLemma, s_queries->quoteCode());
  pos.ValueCode[1] = static_cast<std::int32_t>(key);
  for (std::size_t m = 0; m < kCollMeasures; ++m) {
    const std::string sort(kCollMeasureNames[m]);
    SCOPED_TRACE(sort);
    StringList p{"1=2", "CollMin=1"};
    p.setValue("CollSort", sort);
    const std::vector<TableRow> whole = allRows(pos, p);
    // More than 30 rows make at least five pages of 7, so the step back from the last page cannot
    // fall below zero.
    ASSERT_GT(whole.size(), 30u);
    // The sort column: f(xy) for the frequency, else the measure's own.
    const std::size_t column = m == 0 ? 2 : 3 + m;
    // Neighbours may be equal, since the cells hold rounded figures.
    for (std::size_t i = 1; i < whole.size(); ++i)
      EXPECT_GE(*readDecimal(whole[i - 1].cells[column]), *readDecimal(whole[i].cells[column]));
    // Pages of 7 by the paging marks: forward from the first, the last, one back from it.
    p.setValue("LBC_L_Max", "7");
    std::vector<TableRow> paged;
    tCConcPos at = pos;
    at.Mark[0] = 'B';
    StringList q = copyOf(p);
    // With 31 rows, for example, the pages begin at 0, 7, 14, 21 and 24; the last is moved back so
    // that it is full.
    for (std::size_t page = 0; page * 7 < whole.size(); ++page) {
      const Reply r = decodeReply(s_queries->answer("CT_K", argumentOf("CT_K", at, q)));
      // The last page ends at the last row.
      const std::size_t first = std::min(page * 7, whole.size() - 7);
      EXPECT_EQ(r.params->value("CollFirst"), std::to_string(first));
      EXPECT_EQ(r.params->value("CollTotal"), std::to_string(whole.size()));
      // The reply clears the paging mark, so a client has to set one again for each step.
      EXPECT_EQ(r.pos.Mark[0], ' ');
      const auto rows = readTableReply(r.body).rows;
      paged.resize(first);
      paged.insert(paged.end(), rows.begin(), rows.end());
      at = r.pos;
      at.Mark[0] = '+';
      q = copyOf(*r.params);
    }
    // Equality row by row also requires tied rows to keep the same order whatever the page size.
    EXPECT_EQ(paged, whole);
    at.Mark[0] = 'E';
    const Reply end = decodeReply(s_queries->answer("CT_K", argumentOf("CT_K", at, q)));
    const std::size_t lastStart = whole.size() - 7;
    EXPECT_EQ(end.params->value("CollFirst"), std::to_string(lastStart));
    at = end.pos;
    at.Mark[0] = '-';
    const Reply back = decodeReply(s_queries->answer("CT_K", argumentOf("CT_K", at, *end.params)));
    // Back means one page length from the present start, not a return to the earlier page starts:
    // with 31 rows, from 24 to 17 and not to 21.
    EXPECT_EQ(back.params->value("CollFirst"), std::to_string(lastStart - 7));
    EXPECT_EQ(readTableReply(back.body).rows.front(), whole[lastStart - 7]);
  }
}

TEST_F(CollocationsRealTest, DistributionOverTextsAndAuthorsMatchesAStraightCount) {
  const CorpusIndex& x = *s_index;
  for (const std::string by : {"TEXT", "AUTHOR"}) {
    for (std::uint32_t rank : {0u, 60u}) {
      SCOPED_TRACE(by + " " + std::to_string(rank));
      const bool texts = by == "TEXT";
      const std::uint32_t key = s_byCount[rank];
      // By author there is one more unit, the last, for quotations without an author.
      const std::size_t units = texts ? x.textNames.size() : x.authors.size() + 1;
      std::vector<std::uint64_t> usages(units, 0), words(units, 0);
      for (std::uint32_t t = 0; t < x.tokenFlags.size(); ++t) {
        if (!word(t)) continue;
        const std::uint32_t q = s_quote[t];
        const std::uint32_t a = x.quoteAuthor[q];
        const std::size_t u = texts ? x.quoteText[q] : a == kNone ? x.authors.size() : a;
        ++words[u];
        usages[u] += x.tokenLemma[t] == key ? 1 : 0;
      }
      tCConcPos pos = startPosition(kCharLemma, s_queries->quoteCode());
      pos.ValueCode[1] = static_cast<std::int32_t>(key);
      StringList p{"1=2"};
      p.setValue("DistBy", by);
      const Reply r = decodeReply(s_queries->answer("CT_P", argumentOf("CT_P", pos, p)));
      ASSERT_EQ(r.code, "CT_P");
      const TableReply t = readTableReply(r.body);
      ASSERT_EQ(t.headings.size(), 5u);
      std::vector<std::uint64_t> partUsages, partWords;
      std::uint64_t total = 0, size = 0;
      for (std::size_t u = 0; u < units; ++u) {
        // A unit without words is no part, while one with words but no usage stays in with zero
        // and lowers the evenness.
        if (words[u] == 0) continue;
        partUsages.push_back(usages[u]);
        partWords.push_back(words[u]);
        total += usages[u];
        size += words[u];
      }
      ASSERT_EQ(t.rows.size(), partUsages.size());
      // Starts at the largest value so that the first row passes the check of falling order.
      std::uint64_t previous = ~0ull;
      for (const TableRow& row : t.rows) {
        // A negative code marks the row without an author, which the counts above keep in the last
        // slot.
        const std::size_t u = row.code < 0 ? x.authors.size() : static_cast<std::size_t>(row.code);
        ASSERT_LT(u, units);
        const std::string name = texts          ? std::string(x.textNames[u])
                                 : row.code < 0 ? w("(без автора)")
                                                : std::string(x.authors[u]);
        EXPECT_EQ(row.cells[1], name);
        EXPECT_EQ(row.cells[2], std::to_string(usages[u]));
        EXPECT_EQ(row.cells[3], std::to_string(words[u]));
        // The rate is per million words: 3 usages in 1500 words give 2000.
        EXPECT_NEAR(*readDecimal(row.cells[4]), 1e6 * usages[u] / words[u], 0.0051);
        EXPECT_LE(usages[u], previous);
        previous = usages[u];
      }
      // Dispersion from its definitions, over every unit.
      double mean = 0, var = 0, dp = 0;
      // Each part's rate weighs the same here, whatever the part's size.
      for (std::size_t i = 0; i < partUsages.size(); ++i)
        mean += 1.0 * partUsages[i] / partWords[i];
      mean /= partUsages.size();
      for (std::size_t i = 0; i < partUsages.size(); ++i) {
        const double pi = 1.0 * partUsages[i] / partWords[i];
        // Divides by the number of parts, not by one less: the parts are the whole population, not
        // a sample.
        var += (pi - mean) * (pi - mean) / partUsages.size();
        dp += std::abs(1.0 * partUsages[i] / total - 1.0 * partWords[i] / size) / 2;
      }
      // Needs at least two parts and one usage, or the divisions are by zero.
      const double d = 1 - std::sqrt(var) / mean / std::sqrt(partUsages.size() - 1.0);
      // Half of the third decimal plus a little, as D and DP are shown more finely than the
      // table's figures.
      EXPECT_NEAR(*readDecimal(r.params->value("DistD")), d, 0.00051);
      EXPECT_NEAR(*readDecimal(r.params->value("DistDP")), dp, 0.00051);
      EXPECT_EQ(r.params->value("DistParts"), std::to_string(partUsages.size()));
    }
  }
}

TEST_F(CollocationsRealTest, OverTcpWithAndWithoutTheConcordanceRight) {
  std::string error;
  const auto index = CorpusIndex::open(s_dir, error);
  ASSERT_NE(index, nullptr) << error;
  HalvikService service(*index);
  for (const bool concordance : {true, false}) {
    SCOPED_TRACE(concordance);
    ServerConfig config;
    // Port 0 lets the system choose a free port, which the client then reads from the started
    // server.
    config.port = 0;
    config.threads = 2;
    config.policy.rights.setDefault(Rights{true, concordance});
    TcpServer server(service, config);
    ASSERT_TRUE(server.start(error)) << error;
    // run() holds its thread until stop(), so it gets one of its own while the client works here.
    std::thread loop([&] { server.run(); });
    {
      // The block ends the client's life before the server is stopped.
      FlowClient c(server.port());
      ASSERT_NO_FATAL_FAILURE(c.registerAs("user"));
      c.pos = startPosition(kCharLemma, s_queries->quoteCode());
      // Without the right the opening steps are left out, and the two requests are sent directly
      // to see them refused.
      if (concordance) {
        ASSERT_EQ(c.ask("CN_Cx"), "CN_Cx");
        ASSERT_NO_FATAL_FAILURE(c.takeGroups());
        c.pos.CharCode[1] = kCharLemma;
      }
      c.pos.ValueCode[1] = static_cast<std::int32_t>(s_byCount[3]);
      c.params->setValue("LBC_L_Max", "40");
      for (const std::string code : {"CT_K", "CT_P"}) {
        const std::string got = c.ask(code);
        if (!concordance) {
          EXPECT_EQ(got, "ZERO");
          continue;
        }
        ASSERT_EQ(got, code);
        const TableReply t = readTableReply(c.body);
        // The collocations fill the page of 40 asked for, while the distribution, by text when
        // DistBy is not sent, gives a row for each text.
        EXPECT_EQ(t.rows.size(), code == "CT_K" ? 40u : s_index->textNames.size());
      }
    }
    // Stop has to come before join, which would otherwise wait for a loop that does not end.
    server.stop();
    loop.join();
  }
}

}  // namespace
}  // namespace zirna::halvik
