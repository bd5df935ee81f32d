// The reader of the collocations and distribution replies, their figures, the key a shown table
// answers, and the bars of the distribution plot.
#include "concordance/results/table_replies.h"

#include <gtest/gtest.h>

#include "platform/cp1251.h"
#include "state/CS_Clss.h"

namespace zirna {
namespace {

TEST(TableRepliesTest, RowsCellsAndValueCodes) {
  struct Case {
    const char* name;
    std::string body;
    std::vector<std::string> headings, keys;
    std::vector<TableRow> rows;
  };
  const Case cases[] = {
      {"heading keys and a code on the last cell",
       "N$$*w$$*f$$,FREQ$$*$$$1$$*a$$*5$$,12$$*$$$",
       {"N", "w", "f"},
       {"", "", "FREQ"},
       {{{"1", "a", "5"}, 12}}},
      {"a short row is filled, a long one cut, text after the last cell ignored",
       "A$$*B$$*$$$x$$*tail$$$p$$*q$$*r$$*$$$",
       {"A", "B"},
       {"", ""},
       {{{"x", ""}, -1}, {{"p", "q"}, -1}}},
      {"the last code counts; one that is no number gives -1",
       "A$$*$$$a$$,3$$*$$$b$$,3$$*c$$,x$$*$$$",
       {"A"},
       {""},
       {{{"a"}, 3}, {{"b"}, -1}}},
      {"a negative code (no author)", "A$$*$$$a$$,-1$$*$$$", {"A"}, {""}, {{{"a"}, -1}}},
      {"no row end: nothing", "A$$*B$$*", {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TableReply t = readTableReply(c.body);
    EXPECT_EQ(t.headings, c.headings);
    EXPECT_EQ(t.keys, c.keys);
    EXPECT_EQ(t.rows, c.rows);
  }
}

TEST(TableRepliesTest, DecimalsWithCommaOrPoint) {
  EXPECT_EQ(readDecimal("3,25"), 3.25);
  EXPECT_EQ(readDecimal("-0.5"), -0.5);
  EXPECT_EQ(readDecimal("12"), 12.0);
  EXPECT_FALSE(readDecimal(""));
  EXPECT_FALSE(readDecimal("-"));
  EXPECT_FALSE(readDecimal("1,2,3"));
  EXPECT_FALSE(readDecimal("7 "));
}

TEST(TableRepliesTest, KeyFollowsLevelsAndNamedParametersOnly) {
  tCConcPos pos;
  pos.Level = 1;
  pos.CharCode[1] = 1;
  pos.ValueCode[1] = 40;
  StringList params{"CollL=5", "CollR=5", "Other=1"};
  const std::vector<std::string_view> names = {"CollL", "CollR"};
  const std::string key = resultKey(pos, params, names);
  // Paging marks, lines, counts and other parameters leave it.
  tCConcPos paged = pos;
  paged.Mark[0] = '+';
  paged.FirstLine = 80;
  paged.Occurrences[1] = 9;
  params.setValue("Other", "2");
  EXPECT_EQ(resultKey(paged, params, names), key);
  // A value, a distance, a level or a named parameter changes it.
  tCConcPos other = pos;
  other.ValueCode[1] = 41;
  EXPECT_NE(resultKey(other, params, names), key);
  other = pos;
  other.Distance[2] = 3;
  EXPECT_NE(resultKey(other, params, names), key);
  other = pos;
  other.Level = 2;
  EXPECT_NE(resultKey(other, params, names), key);
  params.setValue("CollR", "4");
  EXPECT_NE(resultKey(pos, params, names), key);
}

TEST(TableRepliesTest, PlotShowsTheFirstUnitsWithUsagesAndTheRestAsOne) {
  const std::string body =
      "N$$*T$$*U$$*W$$*M$$*$$$"
      "1$$*A$$*30$$*1000$$*30000,00$$,4$$*$$$"
      "2$$*B$$*10$$*2000$$*5000,00$$,7$$*$$$"
      "3$$*C$$*5$$*1000$$*5000,00$$,1$$*$$$"
      "4$$*D$$*0$$*2000$$*0,00$$,2$$*$$$";
  const TableReply t = readTableReply(body);
  // "прочие (2)": C and D together, 5 usages in 3000 words.
  const std::vector<PlotBar> two = plotBars(t, 2);
  ASSERT_EQ(two.size(), 3u);
  EXPECT_EQ(two[0], (PlotBar{"A", 30000, 4, false}));
  EXPECT_EQ(two[1], (PlotBar{"B", 5000, 7, false}));
  EXPECT_EQ(two[2].label, "прочие (2)"_cp1251);
  EXPECT_NEAR(two[2].perMillion, 5.0 * 1e6 / 3000, 1e-6);
  EXPECT_TRUE(two[2].others);
  // With room for all, the unit without usages still has no bar of its own.
  const std::vector<PlotBar> all = plotBars(t, 20);
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[2].label, "C");
  EXPECT_TRUE(all[3].others);
  EXPECT_EQ(all[3].perMillion, 0);
  EXPECT_TRUE(plotBars(readTableReply("N$$*$$$"), 20).empty());
}

TEST(AxisTicks, RoundStepsThatReachTheLargestValue) {
  const struct {
    double largest;
    int most;
    AxisTicks ticks;
  } cases[] = {
      {45670, 5, {10000, 5, 0}},  // 0, 10 000 ... 50 000
      {50000, 5, {10000, 5, 0}},  // the largest value on the last tick
      {50001, 5, {20000, 3, 0}}, {488, 5, {100, 5, 0}},    {488, 2, {500, 1, 0}},
      {263.5, 4, {100, 3, 0}},   {0.942, 4, {0.5, 2, 1}},  {0.3, 3, {0.1, 3, 1}},
      {1, 5, {0.2, 5, 1}},       {0.042, 4, {0.02, 3, 2}}, {7, 1, {10, 1, 0}},
      {7, 0, {10, 1, 0}},  // at least one step
      {0, 5, {1, 1, 0}},   // nothing to show: one step of 1
      {-3, 5, {1, 1, 0}},
  };
  for (const auto& c : cases) {
    const AxisTicks got = roundTicks(c.largest, c.most);
    EXPECT_DOUBLE_EQ(got.step, c.ticks.step) << c.largest << " " << c.most;
    EXPECT_EQ(got.steps, c.ticks.steps) << c.largest << " " << c.most;
    EXPECT_EQ(got.decimals, c.ticks.decimals) << c.largest << " " << c.most;
    EXPECT_GE(got.top(), c.largest);
  }
}

}  // namespace
}  // namespace zirna
