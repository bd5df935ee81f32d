// The paging and search of the value list, without Qt: what a navigation key, a scroll-bar
// action or a typed character asks for, and the list position a value-list request carries.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zirna {

// Virtual key codes of the keys the value list acts on.
enum VirtualKey : int {
  kVkBack = 8,
  kVkReturn = 13,
  kVkPrior = 33,
  kVkNext = 34,
  kVkEnd = 35,
  kVkHome = 36,
  kVkLeft = 37,
  kVkUp = 38,
  kVkRight = 39,
  kVkDown = 40,
};

// The "ListPos" of a request made from the current selection: "TOP" while "В начало" is
// ticked and no search text is shown, else empty (the position follows from the state).
std::string listStartPos(bool toStartTicked, std::string_view shownSearchText);

// What a key pressed in the value list does.
struct ValueKey {
  enum Action {
    Pass,         // the list's ordinary meaning (a move inside the page)
    Swallow,      // nothing
    PageBack,     // the page before (B_PrevClick)
    PageForward,  // the page after (B_NextClick)
    JumpTo,       // "ListPos" := listPos, fixed, and the request
    FocusLines,   // the focus goes to the concordance lines
  };
  Action action = Pass;
  std::string_view listPos;  // for JumpTo: "PREV", "NEXT", "END" or "TOP"
};
ValueKey valueListKey(int key, int selectedRow, int rowCount, bool endReached);

// Scroll codes of the value list's scroll bar.
enum ValueBarCode : int {
  kScrollLineUp = 0,
  kScrollLineDown = 1,
  kScrollPageUp = 2,
  kScrollPageDown = 3,
  kScrollPosition = 4,
  kScrollTrack = 5,
  kScrollTop = 6,
  kScrollBottom = 7,
  kScrollEnd = 8,
};

// The scroll bar's own bookkeeping: the position the last step left the thumb at (-1 none),
// and a page step whose request is out.
struct ValueBarSteps {
  int lastPos = -1;
  bool paged = false;
};

// What one scroll-bar event asks for.
struct ValueScroll {
  bool showProgress = false;  // a request is out: only the request window is shown
  int key = 0;                // a key to run through the key handler first (0: none)
  bool jump = false;          // "ConcSBarW" := position and the request
  int position = 0;           // where the thumb is put (the bar's position on a step)
  bool keepThumb = false;     // the thumb goes back to `position`
  int page = 0;               // -1 or +1: the level is paged by the paging mark
};
// code and position as the bar reports them; barPosition is the bar's current position.
ValueScroll valueListScroll(int code, int position, int barPosition, int selectedRow, int rowCount,
                            bool requestPending, ValueBarSteps& steps);

// What a typed character does to the search text and the context width.
struct ValueKeyPress {
  bool swallow = false;
  std::optional<int> width;           // new "ConcWidth"
  bool widthChange = false;           // the lines are rebuilt; no value-list request
  bool clearSearch = false;           // '*': no search text, value code 0
  std::optional<std::string> search;  // the new search text of the current level
  bool showSearch = false;            // the search label shows `search` at once
  bool sendList = false;              // the value-list request
};
// ch is one Windows-1251 byte; shownSearchText is the search label; concWidth the parameter.
ValueKeyPress valueListKeyPress(char ch, std::string_view shownSearchText,
                                std::string_view concWidth);

}  // namespace zirna
