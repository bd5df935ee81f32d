// Filter-row arithmetic and the level operations on the concordance position.
#include "concordance/query/filter_rows.h"

#include <utility>

namespace zirna {
namespace {

// Turns the ticks of the filter rows into a layout and edits the levels of the concordance
// position in place. Two index bases meet here: position arrays use the level itself, with slot 0
// as the base, while row arrays start at 0 for row 1, so slot() and row() must not be mixed.
// layoutRows changes nothing outside its result. The functions that take a tCConcPos write
// straight into it.
std::size_t slot(int level) { return static_cast<std::size_t>(level); }
std::size_t row(int n) { return static_cast<std::size_t>(n - 1); }

}  // namespace

// With rows 1 and 2 ticked and co-occurrence off, the level is 3, ticked is 2 and counted is 3.
// Rows 1 to 3 show, rows 4 and 5 are hidden, and row 1 is locked while rows 2 and 3 can be
// changed.
RowLayout layoutRows(const RowTicks& ticks) {
  RowLayout out;
  out.level = kFilterRowCount;
  for (int n = 1; n <= kFilterRowCount; ++n) {
    if (!ticks.ticked[row(n)]) {
      out.level = n;
      break;
    }
  }
  for (int n = kFilterRowCount; n >= 1; --n) {
    const bool ticked = ticks.ticked[row(n)];
    if (ticked && ticks.context && n == 2 && !ticks.distance.empty() && ticks.distance != "0") {
      // The counts cover only the rows from 5 down to this one, so a caller may use nothing but
      // untickRow from this result.
      out.untickRow = n;
      return out;
    }
    if (ticked) ++out.ticked;
    if (ticked || n == out.level) ++out.counted;
    out.hidden[row(n)] = !ticked;
  }
  int candidate = kFilterRowCount;
  for (int n = kFilterRowCount; n >= 1; --n) {
    out.state[row(n)] = ticks.ticked[row(n)] ? 'Y' : 'N';
    // The loop runs downward, so the last write leaves the lowest unticked row.
    if (!ticks.ticked[row(n)]) candidate = n;
    out.enabled[row(n)] = n > out.counted - 1;
  }
  // Opens the row just before the last counted one too, so that the latest tick can be taken off
  // again.
  if (out.counted > out.ticked && out.counted - 1 >= 1) out.enabled[row(out.counted - 1)] = true;
  out.baseState = ticks.filterSwitch && out.counted > 1 ? 'Y' : 'N';

  // The candidate is the lowest row that does not filter, which is the current level.
  out.level = candidate;
  out.hidden[row(candidate)] = false;
  out.enabled[row(candidate)] = true;
  out.state[row(candidate)] = 'N';
  out.showDistance = candidate == 2 && ticks.context;
  out.tickFilterSwitch = out.ticked > 0;
  return out;
}

void copyUnfilledLevels(tCConcPos& pos, int level) {
  // Starts at 1 at the lowest, because each level copies from k - 1 and slot 0 has nothing before
  // it.
  for (int k = level < 1 ? 1 : level; k <= kFilterRowCount; ++k) {
    if (pos.Mark[slot(k)] != 'P') continue;
    const std::size_t from = slot(k - 1);
    const std::size_t to = slot(k);
    pos.State[to] = pos.State[from];
    pos.Distance[to] = pos.Distance[from];
    pos.CharCode[to] = pos.CharCode[from];
    pos.ValueCode[to] = pos.ValueCode[from];
    pos.SearchText[to] = pos.SearchText[from];
    pos.Occurrences[to] = pos.Occurrences[from];
    pos.Mark[to] = pos.Mark[from];
  }
}

void markFiltering(tCConcPos& pos, bool setFilter) {
  if (!setFilter) return;
  for (int k = 1; k <= kFilterRowCount; ++k) {
    if (k == pos.Level) continue;
    const char state = pos.State[slot(k)];
    if (state != 'Y' && state != 'F') continue;
    // A 'Y' is kept, as 'F' only replaces weaker states. One other filtering level is enough, so
    // the loop ends after this.
    if (pos.State[0] != 'Y') pos.State[0] = 'F';
    if (pos.Level >= 0 && pos.Level < tCConcPos::kSlots && pos.State[slot(pos.Level)] != 'Y')
      pos.State[slot(pos.Level)] = 'F';
    return;
  }
}

void swapLevels(tCConcPos& pos, int a, int b) {
  if (a < 1 || a > kFilterRowCount || b < 1 || b > kFilterRowCount) return;
  const std::size_t i = slot(a);
  const std::size_t j = slot(b);
  std::swap(pos.CharCode[i], pos.CharCode[j]);
  std::swap(pos.State[i], pos.State[j]);
  std::swap(pos.ValueCode[i], pos.ValueCode[j]);
  std::swap(pos.Distance[i], pos.Distance[j]);
  std::swap(pos.SearchText[i], pos.SearchText[j]);
  std::swap(pos.Occurrences[i], pos.Occurrences[j]);
  std::swap(pos.Mark[i], pos.Mark[j]);
}

void applyValueTexts(std::array<std::string, kFilterRowCount>& captions, tCConcPos& pos) {
  constexpr std::string_view kJoin = " = ";
  for (int k = 1; k <= pos.Level && k <= kFilterRowCount; ++k) {
    std::string& caption = captions[row(k)];
    const std::size_t join = caption.find(kJoin);
    if (join == std::string::npos || pos.SearchText[slot(k)].empty()) continue;
    // Keeps everything up to and including the first " = ", so "name = 12" with the text "abc"
    // becomes "name = abc".
    caption.resize(join + kJoin.size());
    caption += pos.SearchText[slot(k)];
    // Emptied so that a later call does not put the same text in again.
    pos.SearchText[slot(k)].clear();
  }
}

std::string distanceDigits(std::string_view text) {
  std::string out;
  for (char c : text) {
    // Signs are kept wherever they stand: "+1x-2" gives "+1-2".
    if ((c >= '0' && c <= '9') || c == '+' || c == '-') out += c;
  }
  return out;
}

}  // namespace zirna
