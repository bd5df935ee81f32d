// The bodies of the statistics replies: the "CT_D" grid of word-form characteristics and the
// "CT_R" tree of indented items.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zirna {

// One row of the grid: its cells (exactly as many as the heading row has) and line number.
struct GridRow {
  std::vector<std::string> cells;
  // From the last "$$," of the row's cells; -1 when none carries one.
  std::int32_t lineNumber = -1;

  friend bool operator==(const GridRow&, const GridRow&) = default;
};

struct GridReply {
  // Row 0 holds the column headings; a body without rows gives none.
  std::vector<GridRow> rows;
  // As many as the heading row has cells.
  int columns = 0;
  // The cell ended by "$$+"; -1 when no cell was marked.
  int markedRow = -1;
  int markedColumn = -1;
  // The dictionary headword of the marked word, counted from 0, when its number was read.
  std::optional<std::int32_t> markedHeadword;
};

// Rows end with "$$$", cells with "$$*"; text after a row's last cell end is ignored. The
// first "$$+" of the body ends the marked cell, followed by a number of up to five characters
// and "+". A cell's "$$," and the number after it give the row's line number.
GridReply readGridReply(std::string_view body);

// One node of the statistics tree, in the order a depth-first walk meets it; its parent is
// the last node before it one level up.
struct StatsNode {
  int depth = 0;
  std::string text;
  // Line number + 1 of the item; 0 for a filler.
  std::int64_t data = 0;
  // A "..." node standing in for a level the reply skipped.
  bool filler = false;

  friend bool operator==(const StatsNode&, const StatsNode&) = default;
};

// Deepest level a node is placed at, so that a hostile reply cannot build a chain of levels
// too deep for the tree control.
inline constexpr int kMaxStatsDepth = 100;

// Items end with "$$*"; "number,,text" sets the number that this and the following items
// without ",," carry; the leading TABs of the text give the level.
std::vector<StatsNode> readTreeReply(std::string_view body);

}  // namespace zirna
