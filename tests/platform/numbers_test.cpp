// Decimal integers of the protocol texts.
#include "platform/numbers.h"

#include <gtest/gtest.h>

namespace zirna {
namespace {

// Only spaces may lead, and nothing may follow the digits. Both ends of the range are tried with
// their first neighbour outside. The lowest value is written as a subtraction because the literal
// 2147483648 does not fit an int.
TEST(ParseInt32, ReadsSignedDecimalsWithLeadingBlanks) {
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
  // An empty optional equals only another empty one, so a failure reported as 0 would not pass.
  for (const auto& c : cases) EXPECT_EQ(parseInt32(c.text), c.value) << '"' << c.text << '"';
}

// Groups of three are counted from the right: 1000 becomes "1 000", 999 stays whole.
TEST(ToDecimal, WritesPlainDecimals) {
  EXPECT_EQ(toDecimal(0), "0");
  EXPECT_EQ(toDecimal(-1), "-1");
  EXPECT_EQ(toDecimal(2147483647), "2147483647");
  EXPECT_EQ(groupedDecimal(0), "0");
  EXPECT_EQ(groupedDecimal(999), "999");
  EXPECT_EQ(groupedDecimal(1000), "1 000");
  EXPECT_EQ(groupedDecimal(250123456), "250 123 456");
}

}  // namespace
}  // namespace zirna
