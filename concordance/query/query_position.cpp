// The query side's changes to the concordance position.
#include "concordance/query/query_position.h"

#include "platform/numbers.h"
#include "state/QueryParams.h"

namespace zirna {

// Writes the query side's choices into the slot of the current level, with slot 0 as the base.
// currentSlot guards the writes, but takeCharacteristic moves a level out of range to 1 instead of
// refusing it. The paging mark links the steps: takeCharacteristic blanks it, markPage sets it,
// and completePosition reads it to choose the reference.
std::optional<std::size_t> currentSlot(const tCConcPos& pos) {
  if (pos.Level < 1 || pos.Level > kFilterRowCount) return std::nullopt;
  return static_cast<std::size_t>(pos.Level);
}

void takeCharacteristic(tCConcPos& pos, std::int32_t charIndex, std::int32_t valueCount) {
  if (pos.Level < 1 || pos.Level > kFilterRowCount) pos.Level = 1;
  const auto level = static_cast<std::size_t>(pos.Level);
  pos.CharCode[level] = charIndex;
  pos.SearchText[level].clear();
  pos.Mark[level] = ' ';
  pos.ValueCode[0] = valueCount;
  pos.ValueCode[level] = -1;
}

bool completePosition(tCConcPos& pos, std::int32_t baseChar, std::int32_t levelChar,
                      std::int32_t selectedRef, std::int32_t firstRef) {
  const auto level = currentSlot(pos);
  if (!level) return false;
  pos.CharCode[0] = baseChar;
  pos.CharCode[*level] = levelChar;
  // A blank mark takes the selected value; '+' or '-' takes the first value of the page.
  pos.ValueCode[*level] = pos.Mark[*level] == ' ' ? selectedRef : firstRef;
  return true;
}

void markPage(tCConcPos& pos, int direction) {
  // Only level 0 is raised to 1; other levels out of range are left alone.
  if (pos.Level == 0) pos.Level = 1;
  const auto level = currentSlot(pos);
  if (!level) return;
  pos.Mark[*level] = direction < 0 ? '-' : '+';
}

RestoredRows restoredRows(int level) {
  RestoredRows rows;
  for (int n = 1; n <= kFilterRowCount; ++n) {
    const auto i = static_cast<std::size_t>(n - 1);
    rows.visible[i] = n <= level;
    // Level 3 shows rows 1 to 3 and enables rows 2 and 3.
    rows.enabled[i] = n <= level && n >= level - 1;
  }
  return rows;
}

std::optional<ConcordanceLink> linkConcordance(tCConcPos& pos, std::string_view dtcr,
                                               std::string_view dtcc, std::string_view char0,
                                               int chooserItems) {
  const auto value = parseInt32(dtcr);
  const auto characteristic = parseInt32(dtcc);
  const auto level = currentSlot(pos);
  // Every check comes before the first write, so a refusal leaves the position unchanged.
  if (!value || !characteristic || !level) return std::nullopt;
  const auto position = positionOfCode(char0, *characteristic);
  // Without a position for the characteristic, its own number serves as the code.
  const std::int32_t code = position ? *position : *characteristic;
  pos.CharCode[*level] = code;
  ConcordanceLink link;
  // A code the chooser has no item for is still stored in the position.
  if (code >= 0 && code < chooserItems) link.chooserItem = code;
  pos.ValueCode[*level] = *value;
  pos.FirstLine = -1;
  pos.CurrentLine = -1;
  link.reference = *value;
  return link;
}

}  // namespace zirna
