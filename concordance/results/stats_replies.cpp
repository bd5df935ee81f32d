// Reading the "CT_D" grid and the "CT_R" tree bodies.
#include "concordance/results/stats_replies.h"

#include <algorithm>

#include "platform/numbers.h"

namespace zirna {
namespace {

// Cuts the two statistics bodies into cells or items in one forward pass, without changing the
// body. readGridReply works row by row, takes its column count from the first row and fits later
// rows to it. readTreeReply flattens the tree into a depth-first list, in which the order and
// depth of the nodes alone give the parents. Text that lacks its end marker is dropped in both.
constexpr std::string_view kRowEnd = "$$$";
constexpr std::string_view kCellEnd = "$$*";
constexpr std::string_view kMarkedEnd = "$$+";
constexpr std::string_view kLineMarker = "$$,";
constexpr std::string_view kItemNumber = ",,";
// The marked cell's number and its closing "+" lie within this many characters.
constexpr std::size_t kMarkedNumberRoom = 6;

constexpr auto npos = std::string_view::npos;

}  // namespace

GridReply readGridReply(std::string_view body) {
  GridReply grid;
  // Looked up once for the whole body and set to npos when used, so one cell at most is marked.
  std::size_t marked = body.find(kMarkedEnd);
  std::size_t p = 0;
  for (std::size_t rowEnd = body.find(kRowEnd, p); rowEnd != npos; rowEnd = body.find(kRowEnd, p)) {
    const bool heading = grid.rows.empty();
    GridRow row;
    int column = 0;
    for (;;) {
      const std::size_t cellEnd = body.find(kCellEnd, p);
      const bool isMarked =
          marked != npos && marked >= p && marked < rowEnd && (cellEnd == npos || marked < cellEnd);
      std::size_t end = 0;
      std::size_t next = 0;
      if (isMarked) {
        end = marked;
        next = marked + kMarkedEnd.size();
        // Room for five characters and the "+": "$$+12+" gives 12 and skips the second "+". If no
        // number is read, the text after "$$+" stays and begins the next cell.
        const std::string_view room = body.substr(next, kMarkedNumberRoom);
        const std::size_t plus = room.find('+');
        if (plus != npos && plus >= 1) {
          if (const auto n = parseInt32(room.substr(0, plus))) {
            grid.markedHeadword = *n;
            next += plus + 1;
          }
        }
        marked = npos;
      } else {
        // The cell end found may belong to a later row, which also ends this one.
        if (cellEnd == npos || cellEnd >= rowEnd) break;
        end = cellEnd;
        next = cellEnd + kCellEnd.size();
      }
      std::string_view text = body.substr(p, end - p);
      if (const std::size_t line = text.find(kLineMarker); line != npos) {
        if (const auto n = parseInt32(text.substr(line + kLineMarker.size()))) row.lineNumber = *n;
        text = text.substr(0, line);
      }
      // Raised before the test below, so heading cells are all kept. In later rows surplus cells
      // are still read for their line number but not stored.
      if (heading) ++grid.columns;
      if (column < grid.columns) {
        row.cells.emplace_back(text);
        if (isMarked) {
          grid.markedRow = static_cast<int>(grid.rows.size());
          grid.markedColumn = column;
        }
      }
      ++column;
      p = next;
    }
    // Short rows are filled with empty cells, so a column index valid for the headings is valid in
    // each row.
    row.cells.resize(static_cast<std::size_t>(grid.columns));
    grid.rows.push_back(std::move(row));
    p = rowEnd + kRowEnd.size();
  }
  return grid;
}

std::vector<StatsNode> readTreeReply(std::string_view body) {
  std::vector<StatsNode> nodes;
  int previous = -1;
  std::int64_t number = 0;
  std::size_t start = 0;
  for (std::size_t end = body.find(kCellEnd); end != npos; end = body.find(kCellEnd, start)) {
    std::string_view item = body.substr(start, end - start);
    start = end + kCellEnd.size();
    if (const std::size_t comma = item.find(kItemNumber); comma != npos) {
      if (const auto n = parseInt32(item.substr(0, comma))) {
        number = *n;
        // The prefix is removed only when its number parses; otherwise ",," stays part of the
        // text.
        item = item.substr(comma + kItemNumber.size());
      }
    }
    // "7,,", a TAB and "abc" as first item gives a filler at depth 0, then "abc" at depth 1 with
    // data 8. TABs beyond the depth limit are dropped from the text as well.
    std::size_t tabs = 0;
    while (tabs < item.size() && item[tabs] == '\t') ++tabs;
    const int level = static_cast<int>(std::min<std::size_t>(tabs, kMaxStatsDepth));
    // Moving up needs no step of its own: the parent of a node is the last one a level up.
    for (int depth = previous + 1; depth < level; ++depth) nodes.push_back({depth, "...", 0, true});
    nodes.push_back({level, std::string(item.substr(tabs)), number + 1, false});
    previous = level;
  }
  return nodes;
}

}  // namespace zirna
