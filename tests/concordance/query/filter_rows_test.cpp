// Tests of the filter-row arithmetic and of the level operations on the position.
#include "concordance/query/filter_rows.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/cp1251.h"

namespace zirna {
namespace {

using Flags = std::array<bool, kFilterRowCount>;

// Checks the filter-row arithmetic and the operations on the levels of a position without a window
// or a server. The layout test feeds a table of ticks and switches to layoutRows and compares the
// whole result. The level tests build a tCConcPos, change it in place with one operation and look
// at both the slots that must change and those that must not. Levels count from 1 and share their
// index with the slots of the position's arrays, while the row arrays count from 0, so row 1 is
// element 0.
struct LayoutCase {
  const char* name;
  Flags ticked;
  bool context;
  std::string distance;
  bool filterSwitch;
  // Row whose tick must be taken off again, 0 for none; when it is set, the fields after it are
  // placeholders that are not compared.
  int untick;
  // The first unticked row, held at 5: ticks on rows 1 and 2 give 3, ticks on all five still give
  // 5.
  int level;
  // A row after the current one is hidden only if it is unticked; with row 2 alone ticked, level
  // is 1 and row 2 stays visible.
  Flags hidden;
  Flags enabled;
  // The current row is 'N' even when ticked, hence "YYYYN" for five ticks.
  std::string state;  // rows 1 to 5
  // 'Y' needs both a filtering row and filterSwitch already on; row 1 ticked with the switch off
  // still gives 'N'.
  char base;
  bool tickSwitch;
  bool showDistance;
};

TEST(FilterRows, LayoutFromTicks) {
  constexpr bool T = true;
  constexpr bool F = false;
  const LayoutCase cases[] = {
      {"nothing ticked: row 1 current",
       {F, F, F, F, F},
       F,
       "0",
       F,
       0,
       1,
       {F, T, T, T, T},
       {T, T, T, T, T},
       "NNNNN",
       'N',
       F,
       F},
      {"row 1 ticked opens row 2",
       {T, F, F, F, F},
       F,
       "0",
       F,
       0,
       2,
       {F, F, T, T, T},
       {T, T, T, T, T},
       "YNNNN",
       'N',
       T,
       F},
      // Only the last filtering row and the current row can be changed.
      {"rows 1 and 2 ticked, row 3 current",
       {T, T, F, F, F},
       F,
       "0",
       T,
       0,
       3,
       {F, F, F, T, T},
       {F, T, T, T, T},
       "YYNNN",
       'Y',
       T,
       F},
      {"all five ticked: row 5 current and off",
       {T, T, T, T, T},
       F,
       "0",
       T,
       0,
       5,
       {F, F, F, F, F},
       {F, F, F, F, T},
       "YYYYN",
       'Y',
       T,
       F},
      // Unticking row 2 of three makes it current and hides row 3.
      {"row 2 unticked again",
       {T, F, F, F, F},
       F,
       "0",
       T,
       0,
       2,
       {F, F, T, T, T},
       {T, T, T, T, T},
       "YNNNN",
       'Y',
       T,
       F},
      {"a tick below an unticked row counts as filtering",
       {F, T, F, F, F},
       F,
       "0",
       T,
       0,
       1,
       {F, F, T, T, T},
       {T, T, T, T, T},
       "NYNNN",
       'Y',
       T,
       F},
      {"co-occurrence: the distance edit shows on row 2",
       {T, F, F, F, F},
       T,
       "3",
       T,
       0,
       2,
       {F, F, T, T, T},
       {T, T, T, T, T},
       "YNNNN",
       'Y',
       T,
       T},
      // A row 2 that carries a distance cannot filter: its tick is taken off again.
      {"co-occurrence: ticking row 2 with a distance",
       {T, T, F, F, F},
       T,
       "3",
       T,
       2,
       0,
       {},
       {},
       "",
       'N',
       F,
       F},
      {"co-occurrence at distance 0 filters",
       {T, T, F, F, F},
       T,
       "0",
       T,
       0,
       3,
       {F, F, F, T, T},
       {F, T, T, T, T},
       "YYNNN",
       'Y',
       T,
       F},
      {"an empty distance filters",
       {T, T, F, F, F},
       T,
       "",
       T,
       0,
       3,
       {F, F, F, T, T},
       {F, T, T, T, T},
       "YYNNN",
       'Y',
       T,
       F},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    const RowLayout out = layoutRows({c.ticked, c.context, c.distance, c.filterSwitch});
    EXPECT_EQ(out.untickRow, c.untick);
    // A refused tick yields no layout to compare, only the row to untick.
    if (c.untick != 0) continue;
    EXPECT_EQ(out.level, c.level);
    EXPECT_EQ(out.hidden, c.hidden);
    EXPECT_EQ(out.enabled, c.enabled);
    EXPECT_EQ(std::string(out.state.begin(), out.state.end()), c.state);
    EXPECT_EQ(out.baseState, c.base);
    EXPECT_EQ(out.tickFilterSwitch, c.tickSwitch);
    EXPECT_EQ(out.showDistance, c.showDistance);
  }
}

// Gives each slot its own values, so a copied or swapped value shows where it came from: CharCode
// 12 can only be from slot 2, Occurrences 1004 only from slot 4.
tCConcPos positionWithLevels() {
  tCConcPos pos;
  for (int k = 0; k < tCConcPos::kSlots; ++k) {
    const auto i = static_cast<std::size_t>(k);
    pos.CharCode[i] = 10 + k;
    pos.ValueCode[i] = 100 + k;
    pos.Distance[i] = k;
    pos.SearchText[i] = "s" + std::to_string(k);
    pos.Occurrences[i] = 1000 + k;
    pos.State[i] = 'N';
  }
  return pos;
}

TEST(FilterLevels, UnfilledLevelsCopyTheLevelBefore) {
  tCConcPos pos = positionWithLevels();
  pos.Mark = {' ', 'C', 'C', 'P', 'P', 'P'};
  pos.Mark[4] = 'C';  // level 4 was filled before and keeps its own
  // Works upwards from level 3: 'P' levels take the level before, 'C' levels stay. Level 3 copies
  // 2, level 4 is kept, and level 5 copies 4.
  copyUnfilledLevels(pos, 3);
  EXPECT_EQ(pos.CharCode[3], 12);
  EXPECT_EQ(pos.ValueCode[3], 102);
  EXPECT_EQ(pos.SearchText[3], "s2");
  EXPECT_EQ(pos.Mark[3], 'C');
  EXPECT_EQ(pos.CharCode[4], 14);
  EXPECT_EQ(pos.CharCode[5], 14);  // copied from level 4, itself kept
  EXPECT_EQ(pos.Occurrences[5], 1004);
  EXPECT_EQ(pos.Mark[5], 'C');
  // Levels below the starting one are left alone.
  EXPECT_EQ(pos.CharCode[2], 12);
}

// When the switch is on and a level other than the current one holds 'Y' or 'F', the current level
// and slot 0 become 'F', but a 'Y' in slot 0 stays. The current level's own 'Y' does not count, so
// "NNYNNN" at level 2 is unchanged.
TEST(FilterLevels, MarkFilteringOnlyWithOtherFilteringLevels) {
  struct Case {
    const char* name;
    bool setFilter;
    std::string states;  // slots 0 to 5
    int level;
    std::string expected;
  };
  const Case cases[] = {
      {"another level filters", true, "NYNNNN", 2, "FYFNNN"},
      {"a marked level counts", true, "NFNNNN", 2, "FFFNNN"},
      {"filtering already on stays", true, "YYNNNN", 3, "YYNFNN"},
      {"no other level", true, "NNYNNN", 2, "NNYNNN"},
      {"switch off", false, "NYNNNN", 2, "NYNNNN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tCConcPos pos;
    for (std::size_t i = 0; i < 6; ++i) pos.State[i] = c.states[i];
    pos.Level = c.level;
    markFiltering(pos, c.setFilter);
    EXPECT_EQ(std::string(pos.State.begin(), pos.State.end()), c.expected);
  }
}

TEST(FilterLevels, SwapExchangesEveryFieldOfTwoLevels) {
  tCConcPos pos = positionWithLevels();
  pos.State[1] = 'Y';
  pos.Mark[3] = 'C';
  swapLevels(pos, 3, 1);
  EXPECT_EQ(pos.CharCode[1], 13);
  EXPECT_EQ(pos.CharCode[3], 11);
  EXPECT_EQ(pos.State[3], 'Y');
  EXPECT_EQ(pos.State[1], 'N');
  EXPECT_EQ(pos.Mark[1], 'C');
  EXPECT_EQ(pos.SearchText[1], "s3");
  EXPECT_EQ(pos.Distance[3], 1);
  EXPECT_EQ(pos.Occurrences[3], 1001);
  const tCConcPos before = pos;
  // Slot 0 is not a level and 6 lies past the last slot, so both calls must leave the position as
  // it was.
  swapLevels(pos, 0, 2);
  swapLevels(pos, 2, 6);
  EXPECT_EQ(pos.CharCode, before.CharCode);
}

// Caption i takes the text of level i + 1 after its " = ". An empty text or a caption without the
// separator changes nothing, and levels above Level are not touched.
TEST(FilterLevels, ValueTextsReplaceTheValueOfCaptions) {
  tCConcPos pos;
  pos.Level = 3;
  pos.SearchText[1] = "love";
  pos.SearchText[2] = "";
  pos.SearchText[3] = "x";
  pos.SearchText[4] = "beyond";
  std::array<std::string, kFilterRowCount> captions = {"Lemma = lo", "Form = a", "NoJoin", "D = d",
                                                       ""};
  applyValueTexts(captions, pos);
  EXPECT_EQ(captions[0], "Lemma = love");
  EXPECT_EQ(captions[1], "Form = a");
  EXPECT_EQ(captions[2], "NoJoin");
  EXPECT_EQ(captions[3], "D = d");  // beyond the current level
  // A text is cleared once it has gone into a caption; the unused "x" of level 3 stays.
  EXPECT_EQ(pos.SearchText[1], "");
  EXPECT_EQ(pos.SearchText[3], "x");
  EXPECT_EQ(pos.SearchText[4], "beyond");
}

TEST(FilterLevels, DistanceTextKeepsDigitsAndSigns) {
  EXPECT_EQ(distanceDigits("a5"), "5");
  EXPECT_EQ(distanceDigits("-2"), "-2");
  // A sign without digits is kept, so the result need not be a complete number.
  EXPECT_EQ(distanceDigits("+x"), "+");
  EXPECT_EQ(distanceDigits("аб"_cp1251), "");
}

}  // namespace
}  // namespace zirna
