// How the query side changes the concordance position, without Qt: taking a characteristic
// for the current level, completing the position from the choosers and the value list, paging
// marks, the filter rows a stored state implies, and the concordance link of a dictionary entry.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "concordance/query/filter_rows.h"
#include "state/CS_Clss.h"

namespace zirna {

// The current level as a slot index, when it names a filter level (1 to 5).
std::optional<std::size_t> currentSlot(const tCConcPos& pos);

// The current level (at least 1) takes a characteristic: its code, no search text, a blank
// paging mark, no value yet; the base slot takes the characteristic's number of values.
void takeCharacteristic(tCConcPos& pos, std::int32_t charIndex, std::int32_t valueCount);

// The choosers' and the value list's selection into the position. selectedRef is the
// reference of the selected value, firstRef that of the first value of the page: a level that
// pages (a mark other than blank) starts from the page shown. False, and nothing changed, when
// there is no current level.
bool completePosition(tCConcPos& pos, std::int32_t baseChar, std::int32_t levelChar,
                      std::int32_t selectedRef, std::int32_t firstRef);

// The page before (-1) or after (+1) the shown one: the level's paging mark.
void markPage(tCConcPos& pos, int direction);

// The filter rows a restored state shows: rows 1 to level visible and enabled, the rows
// below level - 1 disabled; the rows after level hidden and unticked.
struct RestoredRows {
  std::array<bool, kFilterRowCount> visible{};
  std::array<bool, kFilterRowCount> enabled{};
};
RestoredRows restoredRows(int level);

// The concordance link of a dictionary entry: the value "DTCR" of characteristic "DTCC" into
// the current level. Nothing, and no change, when either number cannot be read or there is no
// current level. Otherwise the item of the characteristic chooser to select (-1: none, the
// chooser has fewer items) and the value's reference.
struct ConcordanceLink {
  int chooserItem = -1;
  std::int32_t reference = 0;
};
std::optional<ConcordanceLink> linkConcordance(tCConcPos& pos, std::string_view dtcr,
                                               std::string_view dtcc, std::string_view char0,
                                               int chooserItems);

}  // namespace zirna
