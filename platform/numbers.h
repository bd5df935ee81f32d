// Reading and writing the decimal integers of the protocol texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zirna {

// An optionally signed decimal integer with leading blanks allowed and nothing after the
// digits; nothing when the text is not such a number or does not fit 32 bits.
std::optional<std::int32_t> parseInt32(std::string_view text);

std::string toDecimal(std::int64_t value);

// Digits in groups of three parted by blanks, as Russian text writes large numbers.
std::string groupedDecimal(std::uint64_t value);

// Which of a Russian noun's three counted forms stands after the number n: `one` after 1, 21,
// 101 ... (but not 11), `few` after 2-4, 22-24 ... (but not 12-14), `many` after the rest
// ("1 строка", "3 строки", "11 строк", "25 строк"). The forms may be in any encoding.
std::string_view countedForm(std::int64_t n, std::string_view one, std::string_view few,
                             std::string_view many);

// The number in groups of three digits, a space and its noun in that form ("240 532
// словоупотребления").
std::string countedPhrase(std::uint64_t n, std::string_view one, std::string_view few,
                          std::string_view many);

}  // namespace zirna
