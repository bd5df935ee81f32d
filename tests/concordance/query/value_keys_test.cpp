// Tests of the value list's keys, scroll-bar events and typed characters.
#include "concordance/query/value_keys.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/cp1251.h"

namespace zirna {
namespace {

// Checks how input to the value list becomes commands. valueListKey turns a virtual key, the
// selection, the row count and the end flag into an action; valueListScroll does the like for
// scroll-bar codes, and valueListKeyPress for typed characters. The results are plain records, so
// the tables below need no window. ValueBarSteps is the one state carried between calls:
// valueListScroll reads and rewrites it, so a step and the kScrollEnd that follows it must be
// given the same object.
TEST(ValueKeys, StartPosition) {
  // "TOP" needs both the flag and an empty text; either one alone gives an empty position.
  EXPECT_EQ(listStartPos(true, ""), "TOP");
  EXPECT_EQ(listStartPos(true, "a"), "");
  EXPECT_EQ(listStartPos(false, ""), "");
}

TEST(ValueKeys, KeyTable) {
  struct Case {
    const char* name;
    int key;
    int selected;
    int rows;
    bool end;
    ValueKey::Action action;
    // Filled only for JumpTo; the other actions in the table leave it empty.
    std::string listPos;
  };
  // Rows count from 0, so 9 of 10 is the last one, and an arrow key leaves the page only from an
  // edge row. The end flag turns the forward keys into Swallow but does not affect Home or page
  // up. In an empty list the selection -1 equals rows - 1, so Down has to rule out an empty list
  // or it would ask for "NEXT".
  const Case cases[] = {
      {"page up", kVkPrior, 4, 10, false, ValueKey::PageBack, ""},
      {"page up at the end", kVkPrior, 4, 10, true, ValueKey::PageBack, ""},
      {"up on the first row", kVkUp, 0, 10, false, ValueKey::JumpTo, "PREV"},
      {"up inside the page", kVkUp, 3, 10, false, ValueKey::Pass, ""},
      {"down on the last row", kVkDown, 9, 10, false, ValueKey::JumpTo, "NEXT"},
      {"down on the last row of the last page", kVkDown, 9, 10, true, ValueKey::Swallow, ""},
      {"down inside the page", kVkDown, 3, 10, false, ValueKey::Pass, ""},
      {"down inside the last page", kVkDown, 3, 10, true, ValueKey::Pass, ""},
      {"page down", kVkNext, 3, 10, false, ValueKey::PageForward, ""},
      {"page down at the end", kVkNext, 3, 10, true, ValueKey::Swallow, ""},
      {"end", kVkEnd, 3, 10, false, ValueKey::JumpTo, "END"},
      {"end at the end", kVkEnd, 3, 10, true, ValueKey::Swallow, ""},
      {"home", kVkHome, 3, 10, true, ValueKey::JumpTo, "TOP"},
      {"right", kVkRight, 3, 10, false, ValueKey::FocusLines, ""},
      {"left", kVkLeft, 3, 10, false, ValueKey::Pass, ""},
      {"enter", kVkReturn, 3, 10, false, ValueKey::Pass, ""},
      {"up in an empty list", kVkUp, -1, 0, false, ValueKey::Pass, ""},
      {"down in an empty list", kVkDown, -1, 0, false, ValueKey::Pass, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ValueKey key = valueListKey(c.key, c.selected, c.rows, c.end);
    EXPECT_EQ(key.action, c.action);
    EXPECT_EQ(std::string(key.listPos), c.listPos);
  }
}

TEST(ValueKeys, ScrollCodes) {
  struct Case {
    const char* name;
    int code;
    int position;
    int bar;
    int selected;
    bool pending;
    // The remembered step before the call; `after` is what the same object must hold once the call
    // returns.
    ValueBarSteps before;
    // expected
    bool progress;
    // 0 means that no key is to be replayed.
    int key;
    bool jump;
    bool keepThumb;
    int place;
    // -1 pages back, 1 pages forward, 0 does neither.
    int page;
    ValueBarSteps after;
  };
  // A line step asks for paging through `key`, a page step through `page`. Both put the thumb
  // back: page up arrives with position 40 while the bar stands at 50, so the place is 50, lastPos
  // becomes 50 and paged true. On the last row line down gives no key but still records lastPos. A
  // pending request only shows progress, passes the position 60 through and leaves the steps as
  // they were.
  const Case cases[] = {
      {"request pending",
       kScrollPageDown,
       60,
       50,
       0,
       true,
       {-1, false},
       true,
       0,
       false,
       false,
       60,
       0,
       {-1, false}},
      {"line up pages back",
       kScrollLineUp,
       49,
       50,
       3,
       false,
       {-1, false},
       false,
       kVkPrior,
       false,
       true,
       50,
       0,
       {50, false}},
      {"line down pages forward",
       kScrollLineDown,
       51,
       50,
       3,
       false,
       {-1, false},
       false,
       kVkNext,
       false,
       true,
       50,
       0,
       {50, false}},
      {"line down on the last row",
       kScrollLineDown,
       51,
       50,
       9,
       false,
       {-1, false},
       false,
       0,
       false,
       true,
       50,
       0,
       {50, false}},
      {"page up",
       kScrollPageUp,
       40,
       50,
       3,
       false,
       {-1, false},
       false,
       0,
       false,
       true,
       50,
       -1,
       {50, true}},
      {"page down",
       kScrollPageDown,
       60,
       50,
       3,
       false,
       {-1, false},
       false,
       0,
       false,
       true,
       50,
       1,
       {50, true}},
      // The end of a step leaves the thumb: no jump, and the paged flag goes.
      {"end after a page step",
       kScrollEnd,
       50,
       50,
       3,
       false,
       {50, true},
       false,
       0,
       false,
       false,
       50,
       0,
       {-1, false}},
      {"end after a line step",
       kScrollEnd,
       50,
       50,
       3,
       false,
       {50, false},
       false,
       0,
       false,
       false,
       50,
       0,
       {-1, false}},
      // Dragging the thumb to 40 and letting go asks for that relative position.
      {"track",
       kScrollTrack,
       40,
       40,
       3,
       false,
       {-1, false},
       false,
       0,
       false,
       false,
       40,
       0,
       {-1, false}},
      {"end after a drag",
       kScrollEnd,
       40,
       40,
       3,
       false,
       {-1, false},
       false,
       0,
       true,
       false,
       40,
       0,
       {-1, false}},
      {"end after a drag with a page pending",
       kScrollEnd,
       40,
       40,
       3,
       false,
       {-1, true},
       false,
       0,
       false,
       false,
       40,
       0,
       {-1, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases are const and the call rewrites its last argument, so it works on a copy.
    ValueBarSteps steps = c.before;
    // The row count is fixed at 10, which makes the selection 9 in the table the last row.
    const ValueScroll out =
        valueListScroll(c.code, c.position, c.bar, c.selected, 10, c.pending, steps);
    EXPECT_EQ(out.showProgress, c.progress);
    EXPECT_EQ(out.key, c.key);
    // kScrollEnd jumps only when no step is remembered: {-1, false} jumps, while {50, false}, {50,
    // true} and {-1, true} do not.
    EXPECT_EQ(out.jump, c.jump);
    EXPECT_EQ(out.keepThumb, c.keepThumb);
    EXPECT_EQ(out.position, c.place);
    EXPECT_EQ(out.page, c.page);
    // After kScrollEnd the steps are back at {-1, false}. A leftover lastPos or paged flag would
    // make the end of the next drag look like the end of a step and suppress its jump.
    EXPECT_EQ(steps.lastPos, c.after.lastPos);
    EXPECT_EQ(steps.paged, c.after.paged);
  }
}

TEST(ValueKeys, TypedCharacters) {
  struct Case {
    const char* name;
    char ch;
    std::string shown;
    std::string width;
    bool swallow;
    int newWidth;  // -1: unchanged
    bool widthChange;
    bool clear;
    bool hasSearch;
    std::string search;
    bool showSearch;
    bool send;
  };
  // '+' and '=' widen even with "ab" typed, but '-' narrows only while nothing is typed and
  // otherwise joins the search as a hyphen. At the limits, 15 going up and 2 going down, no new
  // width is stored, yet widthChange stays true.
  const Case cases[] = {
      {"a letter starts the search", 'l', "", "5", true, -1, false, false, true, "l", false, true},
      {"a Cyrillic letter", u'л'_cp1251, "л"_cp1251, "5", true, -1, false, false, true, "лл"_cp1251,
       false, true},
      {"plus widens", '+', "", "5", true, 6, true, false, false, "", false, false},
      {"equals counts as plus", '=', "ab", "5", true, 6, true, false, false, "", false, false},
      {"plus at 15 keeps 15 and rebuilds", '+', "", "15", true, -1, true, false, false, "", false,
       false},
      {"plus without a width stores 1", '+', "", "", true, 1, true, false, false, "", false, false},
      {"minus narrows", '-', "", "5", true, 4, true, false, false, "", false, false},
      {"minus never below 2", '-', "", "2", true, -1, true, false, false, "", false, false},
      {"minus after letters is a hyphen", '-', "ab", "5", true, -1, false, false, true, "ab-",
       false, true},
      {"star clears", '*', "ab", "5", true, -1, false, true, true, "", true, true},
      {"backspace shortens", '\b', "ab", "5", true, -1, false, false, true, "a", true, true},
      {"backspace on nothing sends unchanged", '\b', "", "5", false, -1, false, false, false, "",
       false, true},
      {"enter sends", '\r', "ab", "5", false, -1, false, false, false, "", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ValueKeyPress out = valueListKeyPress(c.ch, c.shown, c.width);
    EXPECT_EQ(out.swallow, c.swallow);
    // The widths expected here run from 1 to 6, so -1 can stand for an absent one.
    EXPECT_EQ(out.width.value_or(-1), c.newWidth);
    EXPECT_EQ(out.widthChange, c.widthChange);
    EXPECT_EQ(out.clearSearch, c.clear);
    // Presence is checked apart from the text because '*' gives a search that is present but
    // empty, while '+' gives none; value_or("") alone would make the two look alike.
    EXPECT_EQ(out.search.has_value(), c.hasSearch);
    EXPECT_EQ(out.search.value_or(""), c.search);
    EXPECT_EQ(out.showSearch, c.showSearch);
    // Sending does not depend on a new search: Enter, and Backspace with nothing typed, send the
    // list although `search` is absent and the key is not swallowed.
    EXPECT_EQ(out.sendList, c.send);
  }
}

}  // namespace
}  // namespace zirna
