// Splitting a Windows-1251 quotation into the words, numbers and punctuation of the running text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zirna::halvik {

// What a token of the running text is; only words are word usages.
enum class TokenKind : std::uint8_t { Word, Number, Punct };

// How the letters of a word stand to the two scripts of the text.
enum class ScriptMix : std::uint8_t {
  Single,    // Cyrillic or Latin letters only, as written
  Repaired,  // look-alikes of the other script were written as their twins
  Mixed,     // still mixes Cyrillic and Latin letters; kept as written
};

// One token and the whitespace that separates it from the token before it.
struct Token {
  std::string text;  // Windows-1251 bytes as they stand in the text
  TokenKind kind = TokenKind::Punct;
  std::uint8_t breaksBefore = 0;         // line breaks since the previous token, at most 255
  bool spaceBefore = false;              // spaces, tabs or other blanks since the previous token
  ScriptMix script = ScriptMix::Single;  // words only

  bool operator==(const Token&) const = default;
};

// True for a Latin or Cyrillic letter of Windows-1251, including Ё, ё and the Cyrillic letters
// of Ukrainian, Belarusian, Serbian and Macedonian in 0x80 to 0xBF.
bool isLetter1251(unsigned char byte);

// Tokens of a body: words (letter runs joined by inner hyphens and apostrophes), numbers
// (digit runs with inner '.' or ','), and punctuation, one token per character except runs
// of one character ("...", "--") and runs of '?' and '!' ("?!", "!!!"). Whitespace after the
// last token is dropped. Words are repaired by repairScript.
std::vector<Token> tokenize(std::string_view cp1251Body);

// Mends a word typed with letters of both scripts: when most of its letters are Cyrillic (or
// as many as are Latin), each Latin letter that has a Cyrillic look-alike (A B E K M H O P C T
// Y X, a c e o p x y) becomes that twin; when most are Latin, each Cyrillic look-alike becomes
// its Latin twin. When some letter has no twin, the word is tried in the other script; a word
// that would still mix the scripts either way is left as written.
ScriptMix repairScript(std::string& cp1251Word);

// The text with ё written as е and Ё as Е, so that a form with ё is also found by е.
std::string foldYo(std::string_view cp1251);

// Capital-letter form of a word, as headwords are written.
std::string upperWord(std::string_view cp1251);

}  // namespace zirna::halvik
