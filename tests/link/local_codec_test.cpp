// Tests for the local-link byte encoding.
#include "link/local_codec.h"

#include <gtest/gtest.h>

#include <string>

namespace zirna {
namespace {

using namespace std::string_literals;

struct CodecCase {
  const char* what;
  std::string plain;
  std::string encoded;
};

// Pairs at the edges of the escape range, and the registration line of a user with the default
// name: "$NM=", the version record (type 1, length 8, "1.2.019.") and "Пользователь".
const CodecCase kCases[] = {
    {"empty", "", ""},
    {"zero byte", "\x00"s, "\xFF\x28"},
    {"last escaped byte", "\x27", "\xFF\x4F"},
    {"first doubled byte", "\x28", "\x28\x28"},
    {"byte 255", "\xFF", "\xFF\xFF"},
    {"control bytes", "\x01\x1F\x20", "\xFF\x29\xFF\x47\xFF\x48"},
    {"plain word", "CLOSE", "CCLLOOSSEE"},
    {"registration line",
     "$NM=\x01\x08"
     "1.2.019.\xCF\xEE\xEB\xFC\xE7\xEE\xE2\xE0\xF2\xE5\xEB\xFC",
     "\xFF\x4C"
     "NNMM=="
     "\xFF\x29"
     "\xFF\x30"
     "11..22..001199.."
     "\xCF\xCF\xEE\xEE\xEB\xEB\xFC\xFC\xE7\xE7\xEE\xEE"
     "\xE2\xE2\xE0\xE0\xF2\xF2\xE5\xE5\xEB\xEB\xFC\xFC"},
};

TEST(LocalCodec, EncodesByteTable) {
  for (const auto& c : kCases) {
    EXPECT_EQ(EncodeLocal(c.plain), c.encoded) << c.what;
  }
}

TEST(LocalCodec, DecodesByteTable) {
  for (const auto& c : kCases) {
    EXPECT_EQ(DecodeLocal(c.encoded), c.plain) << c.what;
  }
}

TEST(LocalCodec, EveryByteRoundTripsWithoutZeroBytes) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const std::string encoded = EncodeLocal(all);
  ASSERT_EQ(encoded.size(), 512u);
  EXPECT_EQ(encoded.find('\0'), std::string::npos);
  EXPECT_EQ(DecodeLocal(encoded), all);
}

// Texts that EncodeLocal never makes: odd lengths and unequal pairs that are not escapes.
TEST(LocalCodec, DecodesForeignTexts) {
  const CodecCase cases[] = {
      {"single byte", "", "A"},
      {"odd length drops the first byte", "A", "XAA"},
      {"odd length before an escape", "\x00"s, "Z\xFF\x28"},
      {"unequal pair subtracts 40", ":", "ab"},
      {"subtraction wraps", "\xDD", "\x01\x05"},
      {"zero byte in an unequal pair", "\xD8", "\x01\x00"s},
      {"pair of zero bytes", "\x00"s, "\x00\x00"s},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeLocal(c.encoded), c.plain) << c.what;
  }
}

}  // namespace
}  // namespace zirna
