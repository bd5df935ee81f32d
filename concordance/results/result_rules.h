// Rules of the result requests without controls: the "TabType" parameter, which request a
// sheet needs, finding the current line in a shown page, and the paging scroll bar of the
// lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zirna {

// The result sheets of the concordance page, in the order of the page control.
enum class ResultSheet { Lines, Text, Grid, Tree, Collocations, Distribution, Keywords, Clusters };

// The request code each sheet asks with.
std::string_view resultRequestCode(ResultSheet sheet);

// "TabType" on a value choice: "TEXT2" in text mode; otherwise "CONC" while the concordance
// is rebuilt from a word of the full text, else "CONC2".
std::string valueChoiceTabType(bool textMode, bool wordClickedInText);

// "TabType" on every sheet request: "TEXT" or "CONC", followed by the fifth character of the
// old value when it had one.
std::string sheetTabType(std::string_view old, bool textMode);

// The first four characters, as the lines and text replies leave "TabType".
std::string tabTypeHead(std::string_view tabType);

// "TabType" after a word of the full text was clicked: its head followed by "4".
std::string textClickTabType(std::string_view tabType);

// Whether the lines sheet must ask anew rather than reuse the page it shows.
bool linesMustAsk(bool linesStale, std::string_view tabType);

// Index of the first line number equal to `current`, from `first` on; -1 when none.
int findLine(const std::vector<std::int64_t>& lineNumbers, std::int64_t current,
             std::size_t first = 0);

// Scroll codes of a paging scroll bar.
enum class ScrollCode {
  LineUp,
  LineDown,
  PageUp,
  PageDown,
  Position,
  Track,
  Top,
  Bottom,
  EndScroll
};

// Bookkeeping of a paging scroll bar: the last position a step took, and a page step pending.
struct ScrollSteps {
  int lastPos = -1;
  bool paged = false;
};

// What one scroll event of the lines' bar asks for.
struct LineBarAction {
  // The position the bar keeps (the thumb does not move on steps).
  int position = 0;
  // The page at this relative position is asked for ("ConcSBar").
  std::optional<int> jumpTo;
  // A page step: the paging mark '+' or '-'.
  char pageMark = 0;
};

// Steps and pages leave the thumb where it is; a page step asks for the next or previous
// page, an arrow asks for nothing, and letting go of a dragged thumb asks for the page there.
LineBarAction lineBarScroll(ScrollSteps& steps, ScrollCode code, int proposed, int barPosition);

}  // namespace zirna
