// Table-driven Windows-1251 conversion.
#include "platform/cp1251.h"

#include <array>
#include <cstdint>

namespace zirna {
namespace {

using cp1251_detail::kHighTable;

// Small letters of the range 0x80 to 0xBF and their capitals.
constexpr std::array<std::pair<unsigned char, unsigned char>, 15> kHighCasePairs = {{
    {0x90, 0x80},
    {0x83, 0x81},
    {0x9A, 0x8A},
    {0x9C, 0x8C},
    {0x9D, 0x8D},
    {0x9E, 0x8E},
    {0x9F, 0x8F},
    {0xA2, 0xA1},
    {0xBC, 0xA3},
    {0xB4, 0xA5},
    {0xB8, 0xA8},
    {0xBA, 0xAA},
    {0xB3, 0xB2},
    {0xBF, 0xAF},
    {0xBE, 0xBD},
}};

// Starts with every byte mapped to itself, so bytes without a capital stay unchanged, then
// overwrites the small letters. Both regular ranges lie 32 above their capitals: 0x61 becomes 0x41
// and 0xE0 becomes 0xC0. The irregular pairs come from kHighCasePairs.
constexpr std::array<unsigned char, 256> makeUpperTable() {
  std::array<unsigned char, 256> table{};
  for (int b = 0; b < 256; ++b) table[b] = static_cast<unsigned char>(b);
  for (int b = 'a'; b <= 'z'; ++b) table[b] = static_cast<unsigned char>(b - 32);
  for (int b = 0xE0; b <= 0xFF; ++b) table[b] = static_cast<unsigned char>(b - 32);
  for (auto [small, capital] : kHighCasePairs) table[small] = capital;
  return table;
}

constexpr std::array<unsigned char, 256> kUpper = makeUpperTable();

constexpr std::array<unsigned char, 256> makeLowerTable() {
  std::array<unsigned char, 256> table{};
  for (int b = 0; b < 256; ++b) table[b] = static_cast<unsigned char>(b);
  // Inverts kUpper: since kUpper[0x61] is 0x41, table[0x41] becomes 0x61. This works only while no
  // two small letters share a capital; otherwise the later one would win.
  for (int b = 0; b < 256; ++b) {
    if (kUpper[b] != b) table[kUpper[b]] = static_cast<unsigned char>(b);
  }
  return table;
}

constexpr std::array<unsigned char, 256> kLower = makeLowerTable();

// Letters are the bytes with a case pair.
constexpr bool isCasedLetter(int b) { return kUpper[b] != b || kLower[b] != b; }

// Gives a sort rank whose value matters only against other ranks. Russian letters take even ranks
// from 0 to 126, which leaves an odd slot for Ё: Е is 10, Ё is 11, Ж is 12. The other groups start
// at multiples of kBand, far enough apart not to overlap.
constexpr int alphabetRank(int b) {
  constexpr int kBand = 1024;
  if (b == 0xA8) return 2 * (0xC5 - 0xC0) + 1;          // Ё right after Е
  if (b == 0xB8) return 2 * (0xE5 - 0xC0) + 1;          // ё right after е
  if (b >= 0xC0) return 2 * (b - 0xC0);                 // А..Я, а..я
  if (isCasedLetter(b) && b >= 0x80) return kBand + b;  // Ђ, Є, Ї, Ў ...
  if (isCasedLetter(b)) return 2 * kBand + b;           // A..Z, a..z
  return 3 * kBand + b;
}

// Squeezes the ranks into one byte by counting the smaller ones: Е has five letters below it and
// gets 5, Ё gets 6. The ranks are all different, so the places are too, and they fill 0 to 255.
constexpr std::array<unsigned char, 256> makePlaceTable() {
  std::array<int, 256> rank{};
  for (int b = 0; b < 256; ++b) rank[b] = alphabetRank(b);
  std::array<unsigned char, 256> table{};
  for (int b = 0; b < 256; ++b) {
    int below = 0;
    for (const int other : rank) below += other < rank[b] ? 1 : 0;
    table[b] = static_cast<unsigned char>(below);
  }
  return table;
}

constexpr std::array<unsigned char, 256> kAlphabetPlace = makePlaceTable();

// Writes at most three bytes, so cp must be below 0x10000, as the results of cp1251ToCodePoint
// are. U+0410 becomes 0xD0 0x90.
void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Decodes one UTF-8 sequence at text[i]; returns its length, or 0 when malformed.
std::size_t decodeUtf8(std::string_view text, std::size_t i, char32_t& cp) {
  const auto lead = static_cast<unsigned char>(text[i]);
  std::size_t len = 0;
  char32_t min = 0;
  if (lead < 0x80) {
    cp = lead;
    return 1;
  }
  if ((lead & 0xE0) == 0xC0) {
    len = 2, cp = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    len = 3, cp = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    len = 4, cp = lead & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is malformed; the check also keeps the loop below
  // inside the text.
  if (i + len > text.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto cont = static_cast<unsigned char>(text[i + k]);
    if ((cont & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (cont & 0x3F);
  }
  // Refuses overlong forms through min: 0xC0 0x80 decodes to 0, which is below 0x80. Surrogates
  // and values above U+10FFFF are refused as well.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

}  // namespace

char32_t cp1251ToCodePoint(unsigned char byte) {
  if (byte < 0x80) return byte;
  if (byte >= 0xC0) return 0x0410 + (byte - 0xC0);
  return kHighTable[byte - 0x80];
}

char codePointToCp1251(char32_t cp) {
  if (cp < 0x80) return static_cast<char>(cp);
  if (cp >= 0x0410 && cp <= 0x044F) return static_cast<char>(0xC0 + (cp - 0x0410));
  for (std::size_t k = 0; k < kHighTable.size(); ++k) {
    if (kHighTable[k] == cp) return static_cast<char>(0x80 + k);
  }
  return '?';
}

std::string cp1251ToUtf8(std::string_view bytes) {
  std::string out;
  // Cyrillic letters take two bytes each; signs that need three can still make the string grow.
  out.reserve(bytes.size() * 2);
  for (char c : bytes) appendUtf8(out, cp1251ToCodePoint(static_cast<unsigned char>(c)));
  return out;
}

std::string utf8ToCp1251(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    char32_t cp = 0;
    const std::size_t len = decodeUtf8(utf8, i, cp);
    if (len == 0) {
      out += '?';
      // Moves on by one byte only, so decoding resumes at the next possible lead byte. A text
      // ending in 0xE2 0x82 gives two '?'.
      ++i;
      continue;
    }
    out += codePointToCp1251(cp);
    i += len;
  }
  return out;
}

std::u16string cp1251ToUtf16(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  for (char c : bytes)
    out += static_cast<char16_t>(cp1251ToCodePoint(static_cast<unsigned char>(c)));
  return out;
}

std::string utf16ToCp1251(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    const char16_t unit = utf16[i];
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    // Steps over the low half of a valid pair, so the pair gives one '?' and not two; unit still
    // holds the high half.
    if (high && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) ++i;
    out += (unit >= 0xD800 && unit <= 0xDFFF) ? '?' : codePointToCp1251(unit);
  }
  return out;
}

// The cast to unsigned char matters where char is signed: 0xE0 would otherwise be a negative
// index.
char upperCase1251(char c) { return static_cast<char>(kUpper[static_cast<unsigned char>(c)]); }

std::string upperCase1251(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = upperCase1251(c);
  return out;
}

char lowerCase1251(char c) { return static_cast<char>(kLower[static_cast<unsigned char>(c)]); }

std::string lowerCase1251(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lowerCase1251(c);
  return out;
}

unsigned char alphabetPlace1251(char c) { return kAlphabetPlace[static_cast<unsigned char>(c)]; }

// А has place 0, so a key can hold zero bytes and must be kept with its length, not as a C string.
// std::string compares chars as unsigned, so places above 127 still sort last.
std::string alphabetKey1251(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(alphabetPlace1251(c));
  return out;
}

bool equalsIgnoreCase1251(std::string_view a, std::string_view b) {
  // Case folding maps one byte to one byte, so texts of different length can't be equal.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (upperCase1251(a[i]) != upperCase1251(b[i])) return false;
  }
  return true;
}

}  // namespace zirna
