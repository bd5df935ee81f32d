// Keys, scroll-bar events and typed characters of the value list.
#include "concordance/query/value_keys.h"

#include "platform/numbers.h"

namespace zirna {
namespace {

// Turns navigation keys, scroll-bar events and typed characters into plain result records that say
// what to do; nothing is sent or shown from here. A scroll event may answer with a key code meant
// for the key handler, so the bar's arrows and the paging keys share the rules of valueListKey.
// The only state that lasts between calls is the caller's ValueBarSteps, and each other result
// follows from its arguments alone.
constexpr int kMaxWidth = 15;
constexpr int kMinWidth = 2;

// The unsigned cast matters: as a signed char a Cyrillic byte is negative and would pass for a
// control character.
bool isControl(char ch) { return static_cast<unsigned char>(ch) < 32; }

}  // namespace

std::string listStartPos(bool toStartTicked, std::string_view shownSearchText) {
  return toStartTicked && shownSearchText.empty() ? "TOP" : "";
}

ValueKey valueListKey(int key, int selectedRow, int rowCount, bool endReached) {
  // In an empty list neither flag is set, so Up and Down keep their ordinary meaning.
  const bool first = rowCount > 0 && selectedRow == 0;
  const bool last = rowCount > 0 && selectedRow == rowCount - 1;
  switch (key) {
    case kVkPrior:
      return {ValueKey::PageBack, {}};
    case kVkUp:
      return first ? ValueKey{ValueKey::JumpTo, "PREV"} : ValueKey{};
    case kVkDown:
      if (!last) return {};
      return endReached ? ValueKey{ValueKey::Swallow, {}} : ValueKey{ValueKey::JumpTo, "NEXT"};
    case kVkNext:
      return {endReached ? ValueKey::Swallow : ValueKey::PageForward, {}};
    case kVkEnd:
      return endReached ? ValueKey{ValueKey::Swallow, {}} : ValueKey{ValueKey::JumpTo, "END"};
    case kVkHome:
      return {ValueKey::JumpTo, "TOP"};
    case kVkRight:
      return {ValueKey::FocusLines, {}};
    default:
      return {};
  }
}

ValueScroll valueListScroll(int code, int position, int barPosition, int selectedRow, int rowCount,
                            bool requestPending, ValueBarSteps& steps) {
  ValueScroll out;
  out.position = position;
  if (requestPending) {
    out.showProgress = true;
    return out;
  }
  if (code == kScrollLineUp) out.key = kVkPrior;
  if (code == kScrollLineDown && selectedRow != rowCount - 1) out.key = kVkNext;
  // An end event that only closes a step must not jump. A line step at 40 stores 40, so an end at
  // 40 is ignored; a track event stores -1, so an end at 70 jumps. After a page step one end is
  // ignored wherever the bar stands.
  if (code == kScrollEnd && barPosition != steps.lastPos && !steps.paged) {
    out.jump = true;
  } else {
    steps.paged = false;
  }
  steps.lastPos = -1;
  if (code >= kScrollLineUp && code <= kScrollPageDown) {
    out.position = barPosition;
    out.keepThumb = true;
    steps.lastPos = barPosition;
  }
  if (code == kScrollPageUp || code == kScrollPageDown) {
    steps.paged = true;
    out.page = code == kScrollPageUp ? -1 : 1;
  }
  return out;
}

ValueKeyPress valueListKeyPress(char ch, std::string_view shownSearchText,
                                std::string_view concWidth) {
  ValueKeyPress out;
  if (ch == '=') ch = '+';
  const int width = parseInt32(concWidth).value_or(0);
  if (ch == '+' && width < kMaxWidth) out.width = width + 1;
  if (ch == '-' && shownSearchText.empty() && width > kMinWidth) out.width = width - 1;
  if (ch == '*') {
    out.clearSearch = true;
    out.search = std::string();
    out.showSearch = true;
    out.swallow = true;
    ch = 0;
  }
  if (ch == kVkBack && !shownSearchText.empty()) {
    // One byte is one character in Windows-1251, so cutting a byte cuts a whole letter.
    out.search = std::string(shownSearchText.substr(0, shownSearchText.size() - 1));
    out.showSearch = true;
    out.swallow = true;
    ch = 0;
  }
  const bool typed = ch != 0 && !isControl(ch) && ch != '+' && ch != '-' && ch != '*';
  if (typed || (ch == '-' && !shownSearchText.empty())) {
    std::string search(shownSearchText);
    search += ch;
    out.search = std::move(search);
    out.swallow = true;
    ch = 0;
  }
  // A '-' gets here only while no search text is shown. At the limits 2 and 15 the width stays
  // unset, yet the press is still swallowed.
  if (ch == '+' || ch == '-') {
    out.swallow = true;
    out.widthChange = true;
    return out;
  }
  out.sendList = true;
  return out;
}

}  // namespace zirna
