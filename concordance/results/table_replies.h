// The bodies of the collocations ("CT_K") and distribution ("CT_P") replies: a heading row,
// then one row per collocate or unit, rows ended by "$$$" and cells by "$$*".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zirna {

struct tCConcPos;
class StringList;

// One row: its cells (exactly as many as the heading row has) and the value code that the last
// "$$," of its cells gives (-1 when none does or it is no number).
struct TableRow {
  std::vector<std::string> cells;
  std::int32_t code = -1;

  friend bool operator==(const TableRow&, const TableRow&) = default;
};

struct TableReply {
  std::vector<std::string> headings;
  // Per heading, the text after its "$$,": the sort key of a measure column; empty for others.
  std::vector<std::string> keys;
  std::vector<TableRow> rows;
};

// Text after a row's last cell end is ignored; a row with more cells than the heading row is
// cut, one with fewer is filled with empty cells.
TableReply readTableReply(std::string_view body);

// A figure as the replies write it, with a decimal comma (or point); nothing for other text.
std::optional<double> readDecimal(std::string_view cell);

// What a collocations or distribution sheet shows depends on: the levels of the position (state,
// characteristic, value and distance of each slot), the current level, and the named
// parameters. Paging marks, lines and counts do not count.
std::string resultKey(const tCConcPos& pos, const StringList& params,
                      const std::vector<std::string_view>& names);

// One bar of the distribution plot: a unit's usages per million words, or the units beyond the
// first ones together ("others", code -1).
struct PlotBar {
  std::string label;
  double perMillion = 0;
  std::int32_t code = -1;
  bool others = false;

  friend bool operator==(const PlotBar&, const PlotBar&) = default;
};

// The bars of a distribution reply (its rows by usages, the usages in column 2, the words in
// column 3): the first `top` units that have usages, then, when more units follow, one bar for
// all the rest.
std::vector<PlotBar> plotBars(const TableReply& distribution, std::size_t top);

// The ticks of a value axis from 0: a round step (1, 2 or 5 times a power of ten), the number
// of steps up to the first tick not below the largest value, and the decimals a label needs.
struct AxisTicks {
  double step = 1;
  int steps = 1;
  int decimals = 0;

  double top() const { return step * steps; }
  friend bool operator==(const AxisTicks&, const AxisTicks&) = default;
};

// Ticks for values from 0 to `largest` with at most `most` steps (at least one).
AxisTicks roundTicks(double largest, int most);

}  // namespace zirna
