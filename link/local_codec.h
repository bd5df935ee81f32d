// The byte encoding of texts on the local link, which carries zero-terminated texts only.
#pragma once

#include <string>
#include <string_view>

namespace zirna {

// Makes any text free of zero bytes: a byte of 40 or above is written twice, a lower byte b as
// the pair 255, b + 40. The result is exactly twice as long as the input.
std::string EncodeLocal(std::string_view text);

// Reverses EncodeLocal. The text is read as pairs counted from its end, so an odd first byte
// is ignored; a pair (x, y) gives y when x equals y and y - 40 (modulo 256) otherwise.
std::string DecodeLocal(std::string_view text);

}  // namespace zirna
