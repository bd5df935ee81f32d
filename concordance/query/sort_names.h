// Readable names of the two sort settings: the line order of the concordance ("CLR" and its
// five siblings) and the sort type of the value list ("A", "B", "Q"). Texts are Windows-1251.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace zirna {

// The letters of the value-list sort types, in the order of their chooser items.
inline constexpr std::string_view kSortTypeLetters = "ABQ";

// The six items of the line-order chooser; each ends with its three-letter code.
const std::array<std::string, 6>& lineOrderItems();

// Readable form of a line order: one piece per letter C, L, R ("центр. + ", "слева + ",
// "справа + "), other characters give nothing; the last '+' turns into a blank.
std::string lineOrderText(std::string_view code);

// "Сортировка : " followed by the readable form of the code: the caption of the sort button.
std::string sortButtonCaption(std::string_view code);

// Name of a value-list sort type letter; empty for any other letter.
std::string sortTypeName(char letter);

// The letter of chooser item i; nothing ('\0') outside the three items.
char sortTypeLetter(int item);

// The chooser item of a "SortD" value: its position within "ABQ", -1 when it is not found
// there (an empty value is found at the start, so callers test for emptiness first).
int sortTypeItem(std::string_view value);

}  // namespace zirna
