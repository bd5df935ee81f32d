// Decimal integers as the protocol texts write them.
#include "platform/numbers.h"

#include <charconv>
#include <limits>

namespace zirna {

// Conversions between integers and text with no shared state: digits are read into a 64-bit value
// checked against the 32-bit range, and numbers are written plain, in groups of three, or followed
// by a noun. countedPhrase joins the other two writers, groupedDecimal for the digits and
// countedForm for the noun.
std::optional<std::int32_t> parseInt32(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i == text.size()) return std::nullopt;
  std::int64_t value = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    // The bound is one above the largest int32 so that "-2147483648" passes; without a minus,
    // 2147483648 is refused after the loop. Testing at each digit also keeps long input from
    // overflowing value.
    if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

std::string toDecimal(std::int64_t value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::string groupedDecimal(std::uint64_t value) {
  const std::string digits = std::to_string(value);
  std::string out;
  out.reserve(digits.size() + digits.size() / 3);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A blank goes in where the digits left are a multiple of three: 1234567 gets one at i = 1 and
    // i = 4, giving "1 234 567".
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ' ';
    out += digits[i];
  }
  return out;
}

std::string_view countedForm(std::int64_t n, std::string_view one, std::string_view few,
                             std::string_view many) {
  // Negated as unsigned, since negating the smallest int64 would overflow.
  const std::uint64_t magnitude =
      n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
  const std::uint64_t lastTwo = magnitude % 100;
  const std::uint64_t last = magnitude % 10;
  if (lastTwo >= 11 && lastTwo <= 14) return many;
  if (last == 1) return one;
  if (last >= 2 && last <= 4) return few;
  return many;
}

std::string countedPhrase(std::uint64_t n, std::string_view one, std::string_view few,
                          std::string_view many) {
  const std::int64_t forForm =
      static_cast<std::int64_t>(n % 100);  // the form hangs on the last two digits
  return groupedDecimal(n) + " " + std::string(countedForm(forForm, one, few, many));
}

}  // namespace zirna
