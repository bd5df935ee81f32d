// Encoding and decoding of local-link texts.
#include "link/local_codec.h"

namespace zirna {
namespace {

// Bytes below this are escaped; the offset added to them keeps the pair free of zero bytes.
constexpr unsigned char kEscapeLimit = 40;
constexpr unsigned char kEscapeByte = 255;

}  // namespace

std::string EncodeLocal(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= kEscapeLimit) {
      out += c;
      out += c;
    } else {
      out += static_cast<char>(kEscapeByte);
      out += static_cast<char>(b + kEscapeLimit);
    }
  }
  return out;
}

std::string DecodeLocal(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 2);
  for (std::size_t i = text.size() % 2; i + 1 < text.size(); i += 2) {
    const auto x = static_cast<unsigned char>(text[i]);
    const auto y = static_cast<unsigned char>(text[i + 1]);
    out += static_cast<char>(x == y ? y : static_cast<unsigned char>(y - kEscapeLimit));
  }
  return out;
}

}  // namespace zirna
