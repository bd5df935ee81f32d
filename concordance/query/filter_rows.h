// The arithmetic of the filter rows, without Qt: which rows show, which can be changed and
// which level is current after the user ticks or unticks a row, and the level operations on
// the concordance position that the rows drive.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "state/CS_Clss.h"

namespace zirna {

inline constexpr int kFilterRowCount = 5;

// What the rows hold when a tick changes. Row n is index n - 1.
struct RowTicks {
  std::array<bool, kFilterRowCount> ticked{};
  bool context = false;       // co-occurrence mode
  std::string distance;       // the text of row 2's distance edit
  bool filterSwitch = false;  // the filtering switch is ticked
};

// The rows after a tick change.
struct RowLayout {
  // Not 0: this row filters by a distance while co-occurrence is on, so its tick is taken off
  // again; the layout is then computed anew for the new ticks and nothing else applies.
  int untickRow = 0;
  int level = 0;    // the current level: the lowest row that does not filter (5 when all do)
  int ticked = 0;   // rows that filter
  int counted = 0;  // rows that filter or are the current level
  std::array<bool, kFilterRowCount> hidden{};   // unticked rows: box, radio, label, edit hidden
  std::array<bool, kFilterRowCount> enabled{};  // check box enabled
  std::array<char, kFilterRowCount> state{};    // 'Y' filters, 'N' does not
  char baseState = 'N';
  bool tickFilterSwitch = false;  // at least one row filters
  bool showDistance = false;      // the current row's distance edit is shown
};

RowLayout layoutRows(const RowTicks& ticks);

// Opening a level: every level from `level` to 5 that was never filled (Mark 'P') becomes a
// copy of the level before it, going upward so that a copy is copied on.
void copyUnfilledLevels(tCConcPos& pos, int level);

// Marks the levels for filtering when other levels filter: the base slot and the current
// level become 'F' unless they are 'Y'. Only while "SetFilter" is "True".
void markFiltering(tCConcPos& pos, bool setFilter);

// Swaps two levels (1 to 5) field by field; nothing for a level outside 1 to 5.
void swapLevels(tCConcPos& pos, int a, int b);

// The server's value texts into the row captions: a caption "name = value" of a level with a
// search text becomes "name = " + that text, and the level's search text is emptied.
void applyValueTexts(std::array<std::string, kFilterRowCount>& captions, tCConcPos& pos);

// The distance edit's text with every character other than digits, '+' and '-' removed.
std::string distanceDigits(std::string_view text);

}  // namespace zirna
