// Decimal integers of the protocol texts.
#include "platform/numbers.h"

#include <gtest/gtest.h>

namespace zirna {
namespace {

// Checks the reading of 32-bit integers, their plain and grouped writing, and the choice of a
// Russian noun form by its number. The parser accepts leading spaces and one sign; a tab, a
// trailing character or a value out of range gives nothing. countedPhrase() brings the later parts
// together: digits grouped as by groupedDecimal(), then the form that countedForm() picks.
TEST(ParseInt32, ReadsSignedDecimalsWithLeadingBlanks) {
  // The smallest value is written as -2147483647 - 1 because 2147483648 alone does not fit an int.
  const struct {
    std::string text;
    std::optional<std::int32_t> value;
  } cases[] = {
      {"0", 0},
      {"12", 12},
      {"-7", -7},
      {"+3", 3},
      {"  42", 42},
      {"007", 7},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {" ", std::nullopt},
      {"-", std::nullopt},
      {"+-3", std::nullopt},
      {"12 ", std::nullopt},
      {"1a", std::nullopt},
      {"\t1", std::nullopt},
      {"0x10", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseInt32(c.text), c.value) << '"' << c.text << '"';
}

TEST(ToDecimal, WritesPlainDecimals) {
  EXPECT_EQ(toDecimal(0), "0");
  EXPECT_EQ(toDecimal(-1), "-1");
  EXPECT_EQ(toDecimal(2147483647), "2147483647");
  EXPECT_EQ(groupedDecimal(0), "0");
  EXPECT_EQ(groupedDecimal(999), "999");
  // Groups of three are counted from the right, so 1000 splits as "1 000" while 999 stays whole.
  EXPECT_EQ(groupedDecimal(1000), "1 000");
  EXPECT_EQ(groupedDecimal(250123456), "250 123 456");
}

TEST(CountedForm, AgreesTheNounWithItsNumber) {
  // The last digit decides, except that 11 to 14 at the end take the third form: 21 gives
  // "строка", 111 gives "строк". The sign is ignored, so -23 goes as 23.
  const struct {
    std::int64_t n;
    std::string_view form;
  } cases[] = {
      {0, "строк"},       {1, "строка"},     {2, "строки"},   {3, "строки"},   {4, "строки"},
      {5, "строк"},       {11, "строк"},     {12, "строк"},   {14, "строк"},   {15, "строк"},
      {20, "строк"},      {21, "строка"},    {22, "строки"},  {25, "строк"},   {101, "строка"},
      {111, "строк"},     {112, "строк"},    {122, "строки"}, {1000, "строк"}, {1001, "строка"},
      {240451, "строка"}, {240449, "строк"}, {-1, "строка"},  {-12, "строк"},  {-23, "строки"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(countedForm(c.n, "строка", "строки", "строк"), c.form) << c.n;
}

TEST(CountedForm, PhraseGroupsTheNumberAndAgreesItsNoun) {
  // Unsigned 64-bit, so that the last row can hold the largest value; it ends in 15 and takes
  // "строк".
  const struct {
    std::uint64_t n;
    std::string_view phrase;
  } cases[] = {
      {0, "0 строк"},
      {1, "1 строка"},
      {22, "22 строки"},
      {111, "111 строк"},
      {1000, "1 000 строк"},
      {1001, "1 001 строка"},
      {18949, "18 949 строк"},
      {240532, "240 532 строки"},
      {18446744073709551615ull, "18 446 744 073 709 551 615 строк"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(countedPhrase(c.n, "строка", "строки", "строк"), c.phrase) << c.n;
}

}  // namespace
}  // namespace zirna
