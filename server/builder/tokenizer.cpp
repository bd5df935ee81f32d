// Tokenizer of the corpus builder: words, numbers and punctuation of Windows-1251 text.
#include "server/builder/tokenizer.h"

#include <array>

#include "platform/cp1251.h"

namespace zirna::halvik {
namespace {

constexpr unsigned char kYoSmall = 0xB8;
constexpr unsigned char kYoCapital = 0xA8;
constexpr unsigned char kYeSmall = 0xE5;
constexpr unsigned char kYeCapital = 0xC5;
constexpr unsigned char kTypographicApostrophe = 0x92;  // ’
constexpr unsigned char kNoBreakSpace = 0xA0;

// Cyrillic letters among 0x80 to 0xBF: Ђ Ѓ ѓ Љ Њ Ќ Ћ Џ ђ љ њ ќ ћ џ Ў ў Ј Ґ Ё Є Ї І і ґ ё є ј Ѕ ѕ ї.
constexpr std::array<unsigned char, 30> kHighLetters = {
    0x80, 0x81, 0x83, 0x8A, 0x8C, 0x8D, 0x8E, 0x8F, 0x90, 0x9A, 0x9C, 0x9D, 0x9E, 0x9F, 0xA1,
    0xA2, 0xA3, 0xA5, 0xA8, 0xAA, 0xAF, 0xB2, 0xB3, 0xB4, 0xB8, 0xBA, 0xBC, 0xBD, 0xBE, 0xBF};

constexpr std::array<bool, 256> makeLetterTable() {
  std::array<bool, 256> table{};
  for (int b = 'A'; b <= 'Z'; ++b) table[b] = true;
  for (int b = 'a'; b <= 'z'; ++b) table[b] = true;
  for (int b = 0xC0; b <= 0xFF; ++b) table[b] = true;
  for (unsigned char b : kHighLetters) table[b] = true;
  return table;
}

constexpr std::array<bool, 256> kLetters = makeLetterTable();

// Latin letters and their Cyrillic look-alikes, pair by pair (Windows-1251).
constexpr std::string_view kLatinTwins = "ABEKMHOPCTYXaceopxy";
constexpr std::string_view kCyrillicTwins = "АВЕКМНОРСТУХасеорху"_cp1251;
static_assert(kLatinTwins.size() == kCyrillicTwins.size());

// Each letter's look-alike in the other script; 0 for a byte without one.
constexpr std::array<unsigned char, 256> makeTwinTable() {
  std::array<unsigned char, 256> table{};
  for (std::size_t i = 0; i < kLatinTwins.size(); ++i) {
    const auto latin = static_cast<unsigned char>(kLatinTwins[i]);
    const auto cyrillic = static_cast<unsigned char>(kCyrillicTwins[i]);
    table[latin] = cyrillic;
    table[cyrillic] = latin;
  }
  return table;
}

constexpr std::array<unsigned char, 256> kTwins = makeTwinTable();

bool isLatin(unsigned char b) { return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'); }

bool isDigit(unsigned char b) { return b >= '0' && b <= '9'; }

// Control characters other than the line feed, and the no-break space, separate tokens
// like a space does.
bool isBlank(unsigned char b) { return (b < 0x20 && b != '\n') || b == ' ' || b == kNoBreakSpace; }

bool isApostrophe(unsigned char b) { return b == '\'' || b == kTypographicApostrophe; }

unsigned char at(std::string_view text, std::size_t i) {
  return static_cast<unsigned char>(text[i]);
}

bool letterAt(std::string_view text, std::size_t i) {
  return i < text.size() && isLetter1251(at(text, i));
}

bool digitAt(std::string_view text, std::size_t i) {
  return i < text.size() && isDigit(at(text, i));
}

// End of the word that starts at i: letter runs joined by one hyphen or apostrophe each.
std::size_t wordEnd(std::string_view text, std::size_t i) {
  while (true) {
    while (letterAt(text, i)) ++i;
    if (i >= text.size()) return i;
    const unsigned char joiner = at(text, i);
    if ((joiner == '-' || isApostrophe(joiner)) && letterAt(text, i + 1)) {
      ++i;
      continue;
    }
    return i;
  }
}

// End of the number that starts at i: digit runs joined by one '.' or ',' each.
std::size_t numberEnd(std::string_view text, std::size_t i) {
  while (true) {
    while (digitAt(text, i)) ++i;
    if (i >= text.size()) return i;
    const unsigned char joiner = at(text, i);
    if ((joiner == '.' || joiner == ',') && digitAt(text, i + 1)) {
      ++i;
      continue;
    }
    return i;
  }
}

bool isQuestionOrExclamation(unsigned char b) { return b == '?' || b == '!'; }

// End of the punctuation token at i: a run of one character, or a run of '?' and '!'.
std::size_t punctEnd(std::string_view text, std::size_t i) {
  const unsigned char first = at(text, i);
  std::size_t end = i + 1;
  if (isQuestionOrExclamation(first)) {
    while (end < text.size() && isQuestionOrExclamation(at(text, end))) ++end;
    return end;
  }
  while (end < text.size() && at(text, end) == first) ++end;
  return end;
}

}  // namespace

bool isLetter1251(unsigned char byte) { return kLetters[byte]; }

std::vector<Token> tokenize(std::string_view text) {
  std::vector<Token> tokens;
  unsigned breaks = 0;
  bool space = false;
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char b = at(text, i);
    if (b == '\n') {
      if (breaks < 255) ++breaks;
      ++i;
      continue;
    }
    if (b == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      ++i;
      continue;
    }
    if (isBlank(b)) {
      space = true;
      ++i;
      continue;
    }
    Token token;
    std::size_t end = 0;
    if (isLetter1251(b)) {
      token.kind = TokenKind::Word;
      end = wordEnd(text, i);
    } else if (isDigit(b)) {
      token.kind = TokenKind::Number;
      end = numberEnd(text, i);
    } else {
      token.kind = TokenKind::Punct;
      end = punctEnd(text, i);
    }
    token.text.assign(text.substr(i, end - i));
    if (token.kind == TokenKind::Word) token.script = repairScript(token.text);
    token.breaksBefore = static_cast<std::uint8_t>(breaks);
    token.spaceBefore = space;
    tokens.push_back(std::move(token));
    breaks = 0;
    space = false;
    i = end;
  }
  return tokens;
}

namespace {

// The word with every letter of the other script written as its twin; false when one has none.
bool writeIn(bool cyrillic, std::string& word) {
  for (char& c : word) {
    const auto b = static_cast<unsigned char>(c);
    if (!isLetter1251(b) || isLatin(b) != cyrillic) continue;
    if (kTwins[b] == 0) return false;
    c = static_cast<char>(kTwins[b]);
  }
  return true;
}

}  // namespace

ScriptMix repairScript(std::string& word) {
  std::size_t latin = 0;
  std::size_t cyrillic = 0;
  for (char c : word) {
    const auto b = static_cast<unsigned char>(c);
    if (isLatin(b))
      ++latin;
    else if (isLetter1251(b))
      ++cyrillic;
  }
  if (latin == 0 || cyrillic == 0) return ScriptMix::Single;
  // The texts are Russian: a word of as many Latin letters as Cyrillic ones reads as Cyrillic.
  // When the letters of the other script cannot all be written so, the word is read the other
  // way (РYК is «рук», mаlе is "male").
  const bool toCyrillic = cyrillic >= latin;
  for (const bool target : {toCyrillic, !toCyrillic}) {
    std::string mended(word);
    if (writeIn(target, mended)) {
      word = std::move(mended);
      return ScriptMix::Repaired;
    }
  }
  return ScriptMix::Mixed;
}

std::string foldYo(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    const auto b = static_cast<unsigned char>(c);
    if (b == kYoSmall) c = static_cast<char>(kYeSmall);
    if (b == kYoCapital) c = static_cast<char>(kYeCapital);
  }
  return out;
}

std::string upperWord(std::string_view text) { return upperCase1251(text); }

}  // namespace zirna::halvik
