// The characteristic list selection: opening from the stored list or the group's ranks, and
// every operation of the dialog with the row it selects afterwards.
#include "concordance/query/list_selection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zirna {
namespace {

std::string codes(std::initializer_list<int> indices) {
  std::string out;
  for (int i : indices) out += static_cast<char>(200 + i);
  return out;
}

using Indices = std::vector<int>;

TEST(ListSelectionTest, OpeningTakesTheStoredListOrTheRanksAndOffersOnlyRankOne) {
  struct Case {
    const char* what;
    std::size_t count;
    std::string digits;
    std::string stored;
    Indices selection;
    Indices offered;
  };
  const Case cases[] = {
      {"ranks 1,2,1,0, nothing stored", 4, "1210", "", {0, 2, 1}, {}},
      {"ranks 1,2,1,0, only 2 stored", 4, "1210", codes({2}), {2}, {0}},
      {"stored order kept", 4, "1111", codes({3, 0}), {3, 0}, {1, 2}},
      {"indices below 200 taken as they are",
       4,
       "1111",
       std::string("\x02\x01", 2),
       {2, 1},
       {0, 3}},
      {"digit string shorter than the list: the rest hidden", 4, "11", "", {0, 1}, {}},
      {"digit string longer than the list", 2, "1111", codes({1}), {1}, {0}},
      {"indices past the list and repeats left out", 3, "111", codes({2, 7, 2, 0}), {2, 0}, {1}},
      {"no ranks at all", 3, "x0 ", "", {}, {}},
      {"rank 9 after rank 3", 3, "931", "", {2, 1, 0}, {}},
  };
  for (const Case& c : cases) {
    ListSelection s;
    s.open(c.count, c.digits, c.stored);
    EXPECT_EQ(s.selection(), c.selection) << c.what;
    EXPECT_EQ(s.offered(), c.offered) << c.what;
  }
}

TEST(ListSelectionTest, RemovedCharacteristicsAreOfferedWhateverTheirRankHiddenOnesNeverAre) {
  ListSelection s;
  s.open(4, "1210", codes({2}));
  EXPECT_EQ(s.offered(), (Indices{0}));  // 1 (rank 2) and 3 (rank 0) hidden
  s.removeFromSelection(0);
  EXPECT_EQ(s.offered(), (Indices{0, 2}));
  s.selectAll();
  EXPECT_EQ(s.selection(), (Indices{0, 2}));
  EXPECT_TRUE(s.offered().empty());

  // Characteristic 1 (rank 2) was selected at opening; removed, it is offered.
  s.open(4, "1210", "");
  s.removeFromSelection(2);
  EXPECT_EQ(s.offered(), (Indices{1}));
  s.clear();
  EXPECT_TRUE(s.selection().empty());
  EXPECT_EQ(s.offered(), (Indices{0, 1, 2}));
  EXPECT_EQ(s.codeString(), "");
}

TEST(ListSelectionTest, SelectAllAppendsTheOfferedInIndexOrderAfterTheSelection) {
  ListSelection s;
  s.open(5, "11111", codes({3}));
  s.selectAll();
  EXPECT_EQ(s.selection(), (Indices{3, 0, 1, 2, 4}));
  EXPECT_EQ(s.codeString(), codes({3, 0, 1, 2, 4}));
}

TEST(ListSelectionTest, RowAfterAnItemLeftFollowsItsOldRowAndTheNewCount) {
  struct Case {
    int i, n, row;
  };
  const Case cases[] = {
      {0, 3, 0},  {1, 3, 1},  // i < n - 1: the same row
      {2, 3, 1},              // n = i + 1: the row above
      {3, 3, 0},              // the last of four left: the first row
      {0, 1, 0},              // n = i + 1 at the top: the first row, not -1
      {0, 0, -1},             // nothing left
  };
  for (const Case& c : cases) EXPECT_EQ(rowAfterLeaving(c.i, c.n), c.row) << c.i << "," << c.n;
}

TEST(ListSelectionTest, MovesAndOrderingReturnTheRowToSelect) {
  ListSelection s;
  s.open(4, "1111", "");                // selection 0 1 2 3, nothing offered
  EXPECT_EQ(s.moveToSelection(0), -1);  // nothing offered: no row
  EXPECT_EQ(s.removeFromSelection(1), 1);
  EXPECT_EQ(s.selection(), (Indices{0, 2, 3}));
  EXPECT_EQ(s.offered(), (Indices{1}));
  EXPECT_EQ(s.removeFromSelection(9), 0);  // no such row: nothing changes
  EXPECT_EQ(s.selection(), (Indices{0, 2, 3}));

  EXPECT_EQ(s.up(0), 0);    // the first stays
  EXPECT_EQ(s.down(2), 2);  // the last stays
  EXPECT_EQ(s.selection(), (Indices{0, 2, 3}));
  EXPECT_EQ(s.up(2), 1);
  EXPECT_EQ(s.selection(), (Indices{0, 3, 2}));
  EXPECT_EQ(s.down(0), 1);
  EXPECT_EQ(s.selection(), (Indices{3, 0, 2}));

  EXPECT_EQ(s.moveToSelection(0), -1);  // the only offered one goes: the list is empty
  EXPECT_EQ(s.selection(), (Indices{3, 0, 2, 1}));

  s.restore();  // back to the opening
  EXPECT_EQ(s.selection(), (Indices{0, 1, 2, 3}));
  EXPECT_TRUE(s.offered().empty());
}

TEST(ListSelectionTest, GroupEntriesSplitAtTheFirstSeparator) {
  const GroupDigits a = splitGroupEntry("Group - 1210");
  EXPECT_TRUE(a.hasDigits);
  EXPECT_EQ(a.name, "Group");
  EXPECT_EQ(a.digits, "1210");
  const GroupDigits b = splitGroupEntry("Name only");
  EXPECT_FALSE(b.hasDigits);
  EXPECT_EQ(b.name, "Name only");
  const GroupDigits c = splitGroupEntry("A - B - 11");
  EXPECT_EQ(c.name, "A");
  EXPECT_EQ(c.digits, "B - 11");
}

}  // namespace
}  // namespace zirna
