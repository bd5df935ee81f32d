// Tests of the "CT_D" grid and "CT_R" tree bodies.
#include "concordance/results/stats_replies.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zirna {
namespace {

using Rows = std::vector<GridRow>;

// Row 0 holds the headings and fixes the width: later rows are cut or padded with empty cells to
// match it. In the bodies, $$* ends a cell, $$$ ends a row, $$, introduces a line number and $$+n+
// ends the cell before it and marks that cell.
TEST(ReadGridReply, RowsColumnsLinesAndMarkedCell) {
  struct Case {
    const char* name;
    std::string body;
    // Each row pairs its cells with a line number, which is -1 when the row has no readable one.
    Rows rows;
    int columns;
    // Both indices count from 0 with the heading row included, and both are -1 when no cell is
    // marked. In the first case the marker follows "c", so the mark is row 2, column 1.
    int markedRow;
    int markedColumn;
    // Empty does not mean unmarked: with "x$$+123456+y" the cell "x" is still marked, but the
    // number is not read and its digits stay in the next cell's text.
    std::optional<std::int32_t> headword;
  };
  const Case cases[] = {
      {"headings, lines and a marked cell",
       "\xB9$$*F$$*L$$*$$$1$$,5$$*a$$*b$$*$$$2$$,6$$*c$$+7+d$$*$$$",
       {{{"\xB9", "F", "L"}, -1}, {{"1", "a", "b"}, 5}, {{"2", "c", "d"}, 6}},
       3,
       2,
       1,
       7},
      {"a longer second row does not widen the grid",
       "a$$*b$$*$$$1$$*2$$*3$$*$$$",
       {{{"a", "b"}, -1}, {{"1", "2"}, -1}},
       2,
       -1,
       -1,
       std::nullopt},
      {"a shorter row is filled with empty cells",
       "a$$*b$$*$$$1$$*$$$",
       {{{"a", "b"}, -1}, {{"1", ""}, -1}},
       2,
       -1,
       -1,
       std::nullopt},
      {"text after the last cell end is ignored",
       "a$$*tail$$$",
       {{{"a"}, -1}},
       1,
       -1,
       -1,
       std::nullopt},
      {"a number of six characters is not read; the cell still ends",
       "a$$*b$$*$$$x$$+123456+y$$*$$$",
       {{{"a", "b"}, -1}, {{"x", "123456+y"}, -1}},
       2,
       1,
       0,
       std::nullopt},
      {"a marked cell at the end of its row",
       "h$$*$$$v$$+7+$$$",
       {{{"h"}, -1}, {{"v"}, -1}},
       1,
       1,
       0,
       7},
      {"a negative headword is read", "h$$*$$$v$$+-1+$$$", {{{"h"}, -1}, {{"v"}, -1}}, 1, 1, 0, -1},
      {"a plus right after the marker is no number",
       "h$$*g$$*$$$v$$++w$$*$$$",
       {{{"h", "g"}, -1}, {{"v", "+w"}, -1}},
       2,
       1,
       0,
       std::nullopt},
      {"only the first marker marks; text after it is no cell",
       "h$$*g$$*$$$a$$+1+b$$+2+$$$",
       {{{"h", "g"}, -1}, {{"a", ""}, -1}},
       2,
       1,
       0,
       1},
      {"the last line number of a row counts; a bad one is ignored",
       "h$$*g$$*k$$*$$$1$$,4$$*x$$,9$$*y$$,q$$*$$$",
       {{{"h", "g", "k"}, -1}, {{"1", "x", "y"}, 9}},
       3,
       -1,
       -1,
       std::nullopt},
      {"no rows", "", {}, 0, -1, -1, std::nullopt},
      {"no row end", "a$$*b$$*", {}, 0, -1, -1, std::nullopt},
      {"a marker in a row end is no mark",
       "h$$$+1+$$*$$$",
       {{{}, -1}, {{}, -1}},
       0,
       -1,
       -1,
       std::nullopt},
  };
  for (const Case& c : cases) {
    // Adds the case name to any failure below, since all cases share the same expectation lines.
    SCOPED_TRACE(c.name);
    const GridReply grid = readGridReply(c.body);
    EXPECT_EQ(grid.rows, c.rows);
    EXPECT_EQ(grid.columns, c.columns);
    EXPECT_EQ(grid.markedRow, c.markedRow);
    EXPECT_EQ(grid.markedColumn, c.markedColumn);
    EXPECT_EQ(grid.markedHeadword, c.headword);
  }
}

// Leading tabs after the optional "n,," prefix give the depth. The stored number is n + 1, so
// "5,,y" yields 6, and a following item without a prefix also gets 6. Fillers carry 0, which keeps
// them apart from a real item numbered 0, stored as 1.
TEST(ReadTreeReply, LevelsFillersAndNumbers) {
  using Nodes = std::vector<StatsNode>;
  struct Case {
    const char* name;
    std::string body;
    Nodes nodes;
  };
  const Case cases[] = {
      {"three levels",
       "0,,L (3)$$*0,,\tF (2)$$*1,,\t\tT (1)$$*",
       {{0, "L (3)", 1, false}, {1, "F (2)", 1, false}, {2, "T (1)", 2, false}}},
      {"items without a number take the one before, 0 at first",
       "x$$*5,,y$$*z$$*",
       {{0, "x", 1, false}, {0, "y", 6, false}, {0, "z", 6, false}}},
      {"levels 0 then 3 get two fillers",
       "a$$*\t\t\tb$$*",
       {{0, "a", 1, false}, {1, "...", 0, true}, {2, "...", 0, true}, {3, "b", 1, false}}},
      {"a first item below the top gets a filler",
       "\tb$$*",
       {{0, "...", 0, true}, {1, "b", 1, false}}},
      {"a number that is not an integer keeps the item whole",
       "3,,a$$*q,,t$$*",
       {{0, "a", 4, false}, {0, "q,,t", 4, false}}},
      {"back up to the top",
       "a$$*\tb$$*c$$*",
       {{0, "a", 1, false}, {1, "b", 1, false}, {0, "c", 1, false}}},
      {"text after the last item end is ignored", "a$$*b", {{0, "a", 1, false}}},
      {"empty", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(readTreeReply(c.body), c.nodes);
  }
}

// Every skipped level costs a filler node, so without a bound the size of the result would follow
// the tab count in the reply.
TEST(ReadTreeReply, DeepLevelsAreBounded) {
  const std::string body = "a$$*" + std::string(100000, '\t') + "b$$*";
  const auto nodes = readTreeReply(body);
  // One node per depth from 0 to kMaxStatsDepth: "a", the fillers, then "b" at the limit. This
  // must be an ASSERT, because back() on an empty vector is undefined.
  ASSERT_EQ(nodes.size(), static_cast<std::size_t>(kMaxStatsDepth) + 1);
  EXPECT_EQ(nodes.back().depth, kMaxStatsDepth);
  EXPECT_EQ(nodes.back().text, "b");
}

}  // namespace
}  // namespace zirna
