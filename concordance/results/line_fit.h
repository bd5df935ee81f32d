// Fitting the left contexts of concordance lines into their right-aligned column: the width
// table of the characters, the first approximate fit and the exact cut by measured widths.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>

namespace zirna {

// Widths in pixels of the Windows-1251 codes 32 to 255, in order; entry 0 is the blank.
using CharWidthTable = std::array<int, 224>;

// The table entry of one character whose single advance is `advance`: the column width
// divided by one less than the number of copies it takes to pass the width less 4 pixels.
// Never below one pixel, also for a column too narrow for two copies.
int charWidthEntry(int columnWidth, int advance);

// The table for a column of `columnWidth` pixels from the advances of the codes 32 to 255.
CharWidthTable BuildCharWidthTable(int columnWidth, const CharWidthTable& advances);

// The width the table gives a byte: codes below 32 count as the blank.
int tableWidth(const CharWidthTable& table, unsigned char byte);

// The first, approximate fit of a left context to a column of `width` pixels: a text that
// does not fit keeps its end, cut at the leftmost blank that still fits (or two characters
// inside the overflow when there is none); a text that fits is padded in front with blanks
// until one more would reach the width less 6 pixels. An empty text stays empty.
std::string FitLeftContext(std::string_view text, int width, const CharWidthTable& table);

// The exact fit of a (fitted) row text by its measured width: when it is wider than the
// column, a proportional part and then single characters are cut from the front until it
// fits; when the last character cut was not a blank, the word fragment left at the front is
// blanked, so that a left context never starts inside a word.
std::string ExactFitLeft(std::string text, int columnWidth,
                         const std::function<int(std::string_view)>& measure);

// The first and last line numbers that "ConcCount" ("(first-last)") shows: the text between
// the first "(" and the first "-", and between the first "-" and the first ")"; empty when a
// marker is missing or out of order.
struct LineRangeTexts {
  std::string first;
  std::string last;
};
LineRangeTexts lineRangeTexts(std::string_view concCount);

}  // namespace zirna
