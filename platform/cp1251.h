// Windows-1251 text: conversion to and from UTF-8 and UTF-16, and letter-case folding.
#pragma once

#include <string>
#include <string_view>

namespace zirna {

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

}  // namespace zirna
