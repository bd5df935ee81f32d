// Tokenizer of the corpus builder: words with hyphens and apostrophes, numbers, punctuation runs,
// line breaks and spaces between tokens, and the ё folding of word forms.
#include "server/builder/tokenizer.h"

#include <gtest/gtest.h>

#include <ostream>

#include "platform/cp1251.h"

namespace zirna::halvik {

void PrintTo(const Token& t, std::ostream* os) {
  static const char* const kinds[] = {"Word", "Number", "Punct"};
  *os << "{" << kinds[static_cast<int>(t.kind)] << " \"" << cp1251ToUtf8(t.text) << "\" breaks "
      << int(t.breaksBefore) << (t.spaceBefore ? " space" : "") << "}";
}

namespace {

// Readable Cyrillic in the tables: the literals are UTF-8 and the tokenizer sees Windows-1251.
std::string w(const char* utf8) { return utf8ToCp1251(utf8); }

Token word(const char* utf8, bool space = false, int breaks = 0) {
  return {w(utf8), TokenKind::Word, static_cast<std::uint8_t>(breaks), space};
}
Token number(const char* text, bool space = false, int breaks = 0) {
  return {text, TokenKind::Number, static_cast<std::uint8_t>(breaks), space};
}
Token punct(const char* utf8, bool space = false, int breaks = 0) {
  return {w(utf8), TokenKind::Punct, static_cast<std::uint8_t>(breaks), space};
}

struct TokenizeCase {
  const char* what;
  std::string text;  // Windows-1251
  std::vector<Token> tokens;
};

void PrintTo(const TokenizeCase& c, std::ostream* os) { *os << c.what; }

class Tokenize : public testing::TestWithParam<TokenizeCase> {};

TEST_P(Tokenize, GivesTheTokens) {
  EXPECT_EQ(tokenize(GetParam().text), GetParam().tokens) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Words, Tokenize,
    testing::Values(
        TokenizeCase{"inner hyphens join", w("кто-нибудь из-за Ростов-на-Дону"),
                     {word("кто-нибудь"), word("из-за", true), word("Ростов-на-Дону", true)}},
        TokenizeCase{"a hyphen at either end is punctuation", w("-нет- кто-"),
                     {punct("-"), word("нет"), punct("-"), word("кто", true), punct("-")}},
        TokenizeCase{"a double hyphen between letters is a dash", w("слово--слово"),
                     {word("слово"), punct("--"), word("слово")}},
        TokenizeCase{"inner apostrophes join, quoting ones do not",
                     w("O'Neil и 'кавычки' д\xE2\x80\x99Артаньян"),
                     {word("O'Neil"), word("и", true), punct("'", true), word("кавычки"),
                      punct("'"), word("д\xE2\x80\x99" "Артаньян", true)}},
        TokenizeCase{"ё and the Cyrillic letters of 0x80 to 0xBF are letters",
                     // Ёжик ґанок Їжак Љубав ђак ў
                     "\xA8\xE6\xE8\xEA \xB4\xE0\xED\xEE\xEA \xAF\xE6\xE0\xEA "
                     "\x8A\xF3\xE1\xE0\xE2 \x90\xE0\xEA \xA2",
                     {word("Ёжик"), word("ґанок", true), word("Їжак", true), word("Љубав", true),
                      word("ђак", true), word("ў", true)}},
        TokenizeCase{"letters and digits make separate tokens", w("Windows95 Ту-154"),
                     {word("Windows"), number("95"), word("Ту", true), punct("-"),
                      number("154")}},
        TokenizeCase{"neighbouring signs that are not letters are not words",
                     "a\x98" "b \xB9" "5 \xA9",  // unassigned byte, №, ©
                     {word("a"), punct("\xC2\x98"), word("b"), punct("№", true), number("5"),
                      punct("©", true)}}));

INSTANTIATE_TEST_SUITE_P(
    NumbersAndPunctuation, Tokenize,
    testing::Values(
        TokenizeCase{"inner points and commas join digits", "3.14, 1,5 2001.03.",
                     {number("3.14"), punct(","), number("1,5", true), number("2001.03", true),
                      punct(".")}},
        TokenizeCase{"points that do not stand between digits end the number", "1..2 7,",
                     {number("1"), punct(".."), number("2"), number("7", true), punct(",")}},
        TokenizeCase{"runs of one character stay one token", w("Ну... Да!!! --так ((а))"),
                     {word("Ну"), punct("..."), word("Да", true), punct("!!!"),
                      punct("--", true), word("так"), punct("((", true), word("а"),
                      punct("))")}},
        TokenizeCase{"runs of question and exclamation marks stay one token",
                     w("Да?! Нет!? Как?!! Ну?."),
                     {word("Да"), punct("?!"), word("Нет", true), punct("!?"),
                      word("Как", true), punct("?!!"), word("Ну", true), punct("?"),
                      punct(".")}},
        TokenizeCase{"different signs are separate tokens", w("«Да»—нет.,"),
                     {punct("«"), word("Да"), punct("»"), punct("—"), word("нет"), punct("."),
                      punct(",")}}));

INSTANTIATE_TEST_SUITE_P(
    Whitespace, Tokenize,
    testing::Values(
        TokenizeCase{"nothing but whitespace gives no tokens", " \t\r\n\n ", {}},
        TokenizeCase{"empty text gives no tokens", "", {}},
        TokenizeCase{"line breaks and spaces before a token are counted",
                     w("\n  Строка\r\nвторая\n\n\tтретья  \n\n"),
                     {word("Строка", true, 1), word("вторая", false, 1),
                      word("третья", true, 2)}},
        TokenizeCase{"a lone carriage return, a tab, a no-break space and a control "
                     "character are spaces",
                     "a\rb\tc\xA0" "d\x01" "e",
                     {word("a"), word("b", true), word("c", true), word("d", true),
                      word("e", true)}},
        TokenizeCase{"line breaks before a token stop counting at 255",
                     std::string(300, '\n') + "a", {word("a", false, 255)}}));

TEST(FoldYo, WritesYoAsYe) {
  EXPECT_EQ(foldYo(w("Ёлка, ёж и всё")), w("Елка, еж и все"));
  // The bytes beside Ё (0xA8) and ё (0xB8) stay: § © · №.
  EXPECT_EQ(foldYo("\xA7\xA9\xB7\xB9"), "\xA7\xA9\xB7\xB9");
  EXPECT_EQ(foldYo(""), "");
}

TEST(UpperWord, WritesCapitals) {
  EXPECT_EQ(upperWord(w("ёжик-Ўі Abc")), w("ЁЖИК-ЎІ ABC"));
}

TEST(IsLetter1251, CoversLatinCyrillicAndNothingElse) {
  int letters = 0;
  for (int b = 0; b < 256; ++b) letters += isLetter1251(static_cast<unsigned char>(b)) ? 1 : 0;
  EXPECT_EQ(letters, 26 * 2 + 64 + 30);
  for (unsigned char b : {'@', '[', '`', '{', '0', '\x82', '\x84', '\x98', '\xA0', '\xA6',
                          '\xA9', '\xAB', '\xB0', '\xB5', '\xB9', '\xBB'}) {
    EXPECT_FALSE(isLetter1251(b)) << int(b);
  }
}

}  // namespace
}  // namespace zirna::halvik
