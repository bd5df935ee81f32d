// The readable names of the line orders and of the value-list sort types, as Windows-1251
// bytes.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>

#include "concordance/query/sort_names.h"
#include "platform/cp1251.h"

namespace zirna {
namespace {

struct TextCase {
  std::string code;
  std::string text;
};

TEST(LineOrderText, PiecesPerLetterWithTheLastPlusBlanked) {
  const TextCase cases[] = {
      // The last '+' turned into a blank.
      {"CLR", "центр. + слева + справа   "_cp1251},
      {"RLC", "справа + слева + центр.   "_cp1251},
      {"C", "центр.   "_cp1251},
      // Other characters give nothing, lower-case letters included.
      {"xLz", "слева   "_cp1251},
      {"cR", "справа   "_cp1251},
      {"", ""},
      {"X?", ""},
  };
  for (const TextCase& c : cases) EXPECT_EQ(lineOrderText(c.code), c.text) << c.code;
}

TEST(LineOrderText, ButtonCaptionPutsTheSortLabelFirst) {
  EXPECT_EQ(sortButtonCaption("CRL"), "Сортировка : центр. + справа + слева   "_cp1251);
  EXPECT_EQ(sortButtonCaption(""), "Сортировка : "_cp1251);
}

TEST(LineOrderItems, SixItemsInChooserOrderEachEndingWithItsCode) {
  const std::array<std::string, 6> expected = {
      "центральное + слева + справа - CLR"_cp1251, "центральное + справа + слева - CRL"_cp1251,
      "слева + центральное + справа - LCR"_cp1251, "слева + справа + центральное - LRC"_cp1251,
      "справа + центральное + слева - RCL"_cp1251, "справа + слева + центральное - RLC"_cp1251,
  };
  EXPECT_EQ(lineOrderItems(), expected);
}

TEST(SortTypes, NamesLettersAndItems) {
  EXPECT_EQ(sortTypeName('A'), "по алфавиту"_cp1251);
  EXPECT_EQ(sortTypeName('B'), "\"обратная\""_cp1251);
  EXPECT_EQ(sortTypeName('Q'), "по частоте"_cp1251);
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
