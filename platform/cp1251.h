// Windows-1251 text: conversion to and from UTF-8 and UTF-16, and letter-case folding.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace zirna {

namespace cp1251_detail {

// Code points of the bytes 0x80 to 0xBF; 0xC0 to 0xFF are U+0410 to U+044F in order.
inline constexpr std::array<char16_t, 64> kHighTable = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
};

// Never defined: reaching one of these in a compile-time conversion stops the build there.
void character_outside_windows_1251();
void malformed_utf8_in_literal();

consteval char encode(char32_t cp) {
  if (cp < 0x80) return static_cast<char>(cp);
  if (cp >= 0x0410 && cp <= 0x044F) return static_cast<char>(0xC0 + (cp - 0x0410));
  for (std::size_t k = 0; k < kHighTable.size(); ++k) {
    if (kHighTable[k] == cp) return static_cast<char>(0x80 + k);
  }
  character_outside_windows_1251();
  return '?';
}

// The Windows-1251 bytes of a UTF-8 text and their number.
template <std::size_t N>
struct Encoded {
  std::array<char, N> bytes{};
  std::size_t size = 0;
};

template <char... Utf8>
consteval Encoded<sizeof...(Utf8)> encodeText() {
  constexpr std::array<char, sizeof...(Utf8)> text = {Utf8...};
  Encoded<sizeof...(Utf8)> out{};
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t len = 1;
    char32_t cp = lead;
    if (lead >= 0x80) {
      if ((lead & 0xE0) == 0xC0) {
        len = 2, cp = lead & 0x1F;
      } else if ((lead & 0xF0) == 0xE0) {
        len = 3, cp = lead & 0x0F;
      } else {
        malformed_utf8_in_literal();
      }
      if (i + len > text.size()) malformed_utf8_in_literal();
      for (std::size_t k = 1; k < len; ++k) {
        const auto cont = static_cast<unsigned char>(text[i + k]);
        if ((cont & 0xC0) != 0x80) malformed_utf8_in_literal();
        cp = (cp << 6) | (cont & 0x3F);
      }
    }
    out.bytes[out.size++] = encode(cp);
    i += len;
  }
  return out;
}

template <char... Utf8>
inline constexpr Encoded<sizeof...(Utf8)> kEncoded = encodeText<Utf8...>();

// One zero-terminated array per distinct text, in static storage.
template <char... Bytes>
struct Stored {
  static constexpr char kValue[] = {Bytes..., '\0'};
};

template <char... Utf8, std::size_t... I>
consteval const auto& stored(std::index_sequence<I...> /*unused*/) {
  return Stored<kEncoded<Utf8...>.bytes[I]...>::kValue;
}

}  // namespace cp1251_detail

inline namespace literals {

// "Индекс"_cp1251 is the Windows-1251 bytes of a Russian text written in UTF-8, converted at
// compile time; a character Windows-1251 lacks stops the build. The result is a zero-terminated
// char array in static storage, so it stands wherever a string literal stood: std::string,
// std::string_view, const char*, operator+ with a std::string.
//
// The text reaches the conversion as a pack of chars (a GNU extension that GCC and Clang share):
// Clang 14 crashes on a literal passed as an object template argument in some initializers.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wgnu-string-literal-operator-template"
#elif defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"
#endif
template <typename Char, Char... Utf8>
consteval const auto& operator""_cp1251() {
  static_assert(sizeof(Char) == 1, "a _cp1251 text is a narrow UTF-8 literal");
  return cp1251_detail::stored<Utf8...>(
      std::make_index_sequence<cp1251_detail::kEncoded<Utf8...>.size>{});
}
#if defined(__clang__)
#pragma clang diagnostic pop
#elif defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

// u'ё'_cp1251 is the Windows-1251 byte of one character.
consteval char operator""_cp1251(char16_t c) { return cp1251_detail::encode(c); }

}  // namespace literals

// Windows-1251 bytes to UTF-8. Every byte maps to one character; the one byte that
// Windows-1251 leaves unassigned (0x98) maps to U+0098 so that the round trip stays byte-exact.
std::string cp1251ToUtf8(std::string_view bytes);

// UTF-8 to Windows-1251 bytes. A character that Windows-1251 lacks, and every byte of a
// malformed UTF-8 sequence, becomes '?'.
std::string utf8ToCp1251(std::string_view utf8);

std::u16string cp1251ToUtf16(std::string_view bytes);

// A character that Windows-1251 lacks, a surrogate pair and a lone surrogate become '?'.
std::string utf16ToCp1251(std::u16string_view utf16);

// The Unicode code point of one Windows-1251 byte.
char32_t cp1251ToCodePoint(unsigned char byte);

// The Windows-1251 byte of a code point, or '?' when there is none.
char codePointToCp1251(char32_t cp);

// Upper-case form of a Windows-1251 byte: Latin and Cyrillic letters fold, others stay.
char upperCase1251(char c);

std::string upperCase1251(std::string_view text);

// Lower-case form of a Windows-1251 byte or text: the inverse of upperCase1251 on letters.
char lowerCase1251(char c);
std::string lowerCase1251(std::string_view text);

// Equality without regard to letter case, Latin and Cyrillic alike.
bool equalsIgnoreCase1251(std::string_view a, std::string_view b);

// Place of a Windows-1251 byte in the alphabetical order of the server's lists: the Russian
// alphabet with Ё right after Е, the other Cyrillic letters, the Latin alphabet, then every
// other byte in byte order; capitals before small letters. Each byte has a place of its own.
unsigned char alphabetPlace1251(char c);

// The text with each byte replaced by its place: two keys compare byte by byte as their texts
// compare alphabetically, and the key of a text's beginning is the beginning of its key.
std::string alphabetKey1251(std::string_view text);

}  // namespace zirna
