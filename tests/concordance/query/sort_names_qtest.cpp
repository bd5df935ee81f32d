// The readable names of the line orders and of the value-list sort types, as Windows-1251
// bytes.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>

#include "concordance/query/sort_names.h"

namespace zirna {
namespace {

struct TextCase {
  std::string code;
  std::string text;
};

TEST(LineOrderText, PiecesPerLetterWithTheLastPlusBlanked) {
  const TextCase cases[] = {
      // центр. + слева + справа, the last '+' turned into a blank
      {"CLR", "\xF6\xE5\xED\xF2\xF0. + \xF1\xEB\xE5\xE2\xE0 + \xF1\xEF\xF0\xE0\xE2\xE0   "},
      // справа + слева + центр.
      {"RLC", "\xF1\xEF\xF0\xE0\xE2\xE0 + \xF1\xEB\xE5\xE2\xE0 + \xF6\xE5\xED\xF2\xF0.   "},
      {"C", "\xF6\xE5\xED\xF2\xF0.   "},
      // Other characters give nothing, lower-case letters included.
      {"xLz", "\xF1\xEB\xE5\xE2\xE0   "},
      {"cR", "\xF1\xEF\xF0\xE0\xE2\xE0   "},
      {"", ""},
      {"X?", ""},
  };
  for (const TextCase& c : cases) EXPECT_EQ(lineOrderText(c.code), c.text) << c.code;
}

TEST(LineOrderText, ButtonCaptionPutsTheSortLabelFirst) {
  // Сортировка : центр. + справа + слева
  EXPECT_EQ(sortButtonCaption("CRL"),
            "\xD1\xEE\xF0\xF2\xE8\xF0\xEE\xE2\xEA\xE0 : "
            "\xF6\xE5\xED\xF2\xF0. + \xF1\xEF\xF0\xE0\xE2\xE0 + \xF1\xEB\xE5\xE2\xE0   ");
  EXPECT_EQ(sortButtonCaption(""), "\xD1\xEE\xF0\xF2\xE8\xF0\xEE\xE2\xEA\xE0 : ");
}

TEST(LineOrderItems, SixItemsInChooserOrderEachEndingWithItsCode) {
  const std::array<std::string, 6> expected = {
      // центральное + слева + справа - CLR
      "\xF6\xE5\xED\xF2\xF0\xE0\xEB\xFC\xED\xEE\xE5 + \xF1\xEB\xE5\xE2\xE0 + "
      "\xF1\xEF\xF0\xE0\xE2\xE0 - CLR",
      "\xF6\xE5\xED\xF2\xF0\xE0\xEB\xFC\xED\xEE\xE5 + \xF1\xEF\xF0\xE0\xE2\xE0 + "
      "\xF1\xEB\xE5\xE2\xE0 - CRL",
      "\xF1\xEB\xE5\xE2\xE0 + \xF6\xE5\xED\xF2\xF0\xE0\xEB\xFC\xED\xEE\xE5 + "
      "\xF1\xEF\xF0\xE0\xE2\xE0 - LCR",
      "\xF1\xEB\xE5\xE2\xE0 + \xF1\xEF\xF0\xE0\xE2\xE0 + "
      "\xF6\xE5\xED\xF2\xF0\xE0\xEB\xFC\xED\xEE\xE5 - LRC",
      "\xF1\xEF\xF0\xE0\xE2\xE0 + \xF6\xE5\xED\xF2\xF0\xE0\xEB\xFC\xED\xEE\xE5 + "
      "\xF1\xEB\xE5\xE2\xE0 - RCL",
      "\xF1\xEF\xF0\xE0\xE2\xE0 + \xF1\xEB\xE5\xE2\xE0 + "
      "\xF6\xE5\xED\xF2\xF0\xE0\xEB\xFC\xED\xEE\xE5 - RLC",
  };
  EXPECT_EQ(lineOrderItems(), expected);
}

TEST(SortTypes, NamesLettersAndItems) {
  EXPECT_EQ(sortTypeName('A'), "\xEF\xEE \xE0\xEB\xF4\xE0\xE2\xE8\xF2\xF3");  // по алфавиту
  EXPECT_EQ(sortTypeName('B'), "\"\xEE\xE1\xF0\xE0\xF2\xED\xE0\xFF\"");       // "обратная"
  EXPECT_EQ(sortTypeName('Q'), "\xEF\xEE \xF7\xE0\xF1\xF2\xEE\xF2\xE5");      // по частоте
  for (char other : {'a', 'X', 'C', '\0'}) EXPECT_EQ(sortTypeName(other), "") << int(other);

  const std::pair<int, char> letters[] = {{-1, '\0'}, {0, 'A'}, {1, 'B'}, {2, 'Q'}, {3, '\0'}};
  for (const auto& [item, letter] : letters) EXPECT_EQ(sortTypeLetter(item), letter) << item;

  // The item is the value's position within "ABQ", so a longer value found there counts too.
  const std::pair<const char*, int> items[] = {{"A", 0},  {"B", 1},  {"Q", 2},   {"X", -1},
                                               {"q", -1}, {"BQ", 1}, {"QA", -1}, {"", 0}};
  for (const auto& [value, item] : items) EXPECT_EQ(sortTypeItem(value), item) << value;
}

}  // namespace
}  // namespace zirna
