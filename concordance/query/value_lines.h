// The texts of the value-list side of the concordance page, without Qt: the characteristics
// and groups replies, the value lines of a page, the full-list summary, and the captions and
// status line written from them. Texts are Windows-1251.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/stringlist.h"

namespace zirna {

// "  ** НЕТ значения **  ", put in front of an empty value when empty values are shown.
extern const std::string_view kNoValueText;

// One name of the characteristics reply with its number of values.
struct Characteristic {
  std::string name;
  std::int64_t values = 0;
};

// The characteristics reply: names and counts alternately, in comma text. An unreadable count
// gives 0, and so does a last name with no count after it.
std::vector<Characteristic> readCharacteristics(std::string_view body);

// One entry of the groups reply: the name shown in the group chooser and, for an entry of the
// form name " - " digits, its code string (hasCodes).
struct GroupEntry {
  std::string name;
  bool hasCodes = false;
  std::string codes;
};

// The code string of a digit string: characteristics of rank 1 in order, then rank 2 ... 9,
// each as the byte 200 + its index. Other characters leave a characteristic out, and so does
// an index that a code byte cannot carry (above 55).
std::string groupCodeString(std::string_view digits);

// The groups reply body as comma text, one entry per group.
std::vector<GroupEntry> readGroups(std::string_view body);

// One row of the value list.
struct ValueLine {
  std::string text;       // as shown in the value column
  std::string countText;  // the count column; empty when the line carries none
  bool hasCount = false;
  std::int32_t reference = -1;
  std::int32_t volume = 0;
  std::int32_t ordinal = 0;
};

// The value lines of one page, read until the body is used up or a line has no valid item
// reference.
struct ValuePage {
  std::vector<ValueLine> lines;
  // Empty values left out (they are not counted in the characteristic's number of values).
  int skippedEmpty = 0;
  // The last line kept carried a count text: the count column is shown.
  bool showCounts = false;
};

// Reads a value-list body. An empty value (no text, or a text starting with " /") is left out
// unless allowEmpty, in which case it is shown as kNoValueText.
ValuePage readValueLines(std::string_view body, bool allowEmpty);

// One filter row as the full-list summary sees it.
struct SummaryRow {
  bool visible = false;
  bool ticked = false;
  std::string caption;   // characteristic " = " value
  std::string distance;  // the row's distance edit; empty for a row without one
};

// The lines a full-list reply appends to the buffer: an empty line, stars, the count header,
// the filter rows' line when a row is visible, stars, then "value / occurrences" per line.
std::vector<std::string> fullListSummary(const std::vector<SummaryRow>& rows,
                                         const ValuePage& page);

// The full list as a table in UTF-8: the heading "Значение", "Вхождения", then one row per
// line with its value and its number of occurrences.
std::vector<std::vector<std::string>> fullListTable(const ValuePage& page);

// The caption of the count column for the characteristic of the current level.
std::string quantityCaption(std::int32_t charCode);

// The status line under the value list and whether the list's end is on the page.
struct ValueStatus {
  std::string text;
  bool endReached = false;
};
// rows shown, the characteristic's number of values, the selected row and its numbers.
ValueStatus valueStatus(int rows, std::int32_t totalValues, int selectedRow, std::int32_t reference,
                        std::int32_t ordinal);

}  // namespace zirna
