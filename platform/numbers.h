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

}  // namespace zirna
