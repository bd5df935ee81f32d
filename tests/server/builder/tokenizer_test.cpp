// Tokenizer of the corpus builder: words with hyphens and apostrophes, numbers, punctuation runs,
// line breaks and spaces between tokens, and the ё folding of word forms.
#include "server/builder/tokenizer.h"

#include <gtest/gtest.h>

#include <ostream>

#include "platform/cp1251.h"

namespace zirna::halvik {

// This stands outside the unnamed namespace because GoogleTest looks it up in the namespace of
// Token, and such a lookup does not see into an unnamed namespace.
void PrintTo(const Token& t, std::ostream* os) {
  // Indexed by the numeric value of the kind, so the names must keep the order of TokenKind, and a
  // new kind needs a name here.
  static const char* const kinds[] = {"Word", "Number", "Punct"};
  *os << "{" << kinds[static_cast<int>(t.kind)] << " \"" << cp1251ToUtf8(t.text) << "\" breaks "
      << int(t.breaksBefore) << (t.spaceBefore ? " space" : "") << "}";
}

namespace {

// Readable Cyrillic in the tables: the literals are UTF-8 and the tokenizer sees Windows-1251.
std::string w(const char* utf8) { return utf8ToCp1251(utf8); }

// The three helpers fill text, kind, breaks and space in the order of the fields of Token, and
// leave the script mark at its default. The cast narrows the int to the 8-bit counter, so breaks
// must stay within 0 to 255.
Token word(const char* utf8, bool space = false, int breaks = 0) {
  return {w(utf8), TokenKind::Word, static_cast<std::uint8_t>(breaks), space};
}
// Digits, points and commas have the same bytes in UTF-8 and Windows-1251, so the text is taken as
// it is.
Token number(const char* text, bool space = false, int breaks = 0) {
  return {text, TokenKind::Number, static_cast<std::uint8_t>(breaks), space};
}
// Signs such as « and — have other bytes in Windows-1251, so this text is converted like a word.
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

// Whole lists are compared, so a missing, extra or misplaced token fails as surely as a wrong
// flag.
TEST_P(Tokenize, GivesTheTokens) {
  EXPECT_EQ(tokenize(GetParam().text), GetParam().tokens) << GetParam().what;
}

// A hyphen joins when letters stand on both sides: "Ростов-на-Дону" is one word, while "Ту-154"
// gives a word, a sign and a number, the last two without a space before them. The literal with
// 0x98 is cut after the escape because the following "b" is a hexadecimal digit and would be read
// into it; the same goes for the "5" after 0xB9. The expected "\xC2\x98" is the UTF-8 spelling of
// that single byte.
INSTANTIATE_TEST_SUITE_P(
    Words, Tokenize,
    testing::Values(
        TokenizeCase{"inner hyphens join",
                     w("кто-нибудь из-за Ростов-на-Дону"),
                     {word("кто-нибудь"), word("из-за", true), word("Ростов-на-Дону", true)}},
        TokenizeCase{"a hyphen at either end is punctuation",
                     w("-нет- кто-"),
                     {punct("-"), word("нет"), punct("-"), word("кто", true), punct("-")}},
        TokenizeCase{"a double hyphen between letters is a dash",
                     w("слово--слово"),
                     {word("слово"), punct("--"), word("слово")}},
        TokenizeCase{
            "inner apostrophes join, quoting ones do not",
            w("O'Neil и 'кавычки' д\xE2\x80\x99Артаньян"),
            {word("O'Neil"), word("и", true), punct("'", true), word("кавычки"), punct("'"),
             word("д\xE2\x80\x99"
                  "Артаньян",
                  true)}},
        TokenizeCase{"ё and the Cyrillic letters of 0x80 to 0xBF are letters",
                     "Ёжик ґанок Їжак Љубав ђак ў"_cp1251,
                     {word("Ёжик"), word("ґанок", true), word("Їжак", true), word("Љубав", true),
                      word("ђак", true), word("ў", true)}},
        TokenizeCase{"letters and digits make separate tokens",
                     w("Windows95 Ту-154"),
                     {word("Windows"), number("95"), word("Ту", true), punct("-"), number("154")}},
        TokenizeCase{"neighbouring signs that are not letters are not words",
                     "a\x98"
                     "b \xB9"
                     "5 \xA9",  // unassigned byte, №, ©
                     {word("a"), punct("\xC2\x98"), word("b"), punct("№", true), number("5"),
                      punct("©", true)}}));

// A point or comma belongs to a number when digits stand on both sides, so "2001.03." ends in a
// separate point, and "1..2" is two numbers around one two-point token. Runs are made of one
// repeated character, except that ? and ! may mix: "?!!" is one token, but "?." is two.
INSTANTIATE_TEST_SUITE_P(
    NumbersAndPunctuation, Tokenize,
    testing::Values(
        TokenizeCase{
            "inner points and commas join digits",
            "3.14, 1,5 2001.03.",
            {number("3.14"), punct(","), number("1,5", true), number("2001.03", true), punct(".")}},
        TokenizeCase{"points that do not stand between digits end the number",
                     "1..2 7,",
                     {number("1"), punct(".."), number("2"), number("7", true), punct(",")}},
        TokenizeCase{"runs of one character stay one token",
                     w("Ну... Да!!! --так ((а))"),
                     {word("Ну"), punct("..."), word("Да", true), punct("!!!"), punct("--", true),
                      word("так"), punct("((", true), word("а"), punct("))")}},
        TokenizeCase{"runs of question and exclamation marks stay one token",
                     w("Да?! Нет!? Как?!! Ну?."),
                     {word("Да"), punct("?!"), word("Нет", true), punct("!?"), word("Как", true),
                      punct("?!!"), word("Ну", true), punct("?"), punct(".")}},
        TokenizeCase{"different signs are separate tokens",
                     w("«Да»—нет.,"),
                     {punct("«"), word("Да"), punct("»"), punct("—"), word("нет"), punct("."),
                      punct(",")}}));

// In the third row the carriage return before a line feed is part of the break and sets no space,
// so "вторая" has one break and no space. The tab after two breaks gives "третья" both. Whitespace
// at the end belongs to no token and disappears. In the last row 300 breaks must give 255; an
// 8-bit counter left to wrap would show 300 - 256 = 44.
INSTANTIATE_TEST_SUITE_P(
    Whitespace, Tokenize,
    testing::Values(TokenizeCase{"nothing but whitespace gives no tokens", " \t\r\n\n ", {}},
                    TokenizeCase{"empty text gives no tokens", "", {}},
                    TokenizeCase{"line breaks and spaces before a token are counted",
                                 w("\n  Строка\r\nвторая\n\n\tтретья  \n\n"),
                                 {word("Строка", true, 1), word("вторая", false, 1),
                                  word("третья", true, 2)}},
                    TokenizeCase{"a lone carriage return, a tab, a no-break space and a control "
                                 "character are spaces",
                                 "a\rb\tc\xA0"
                                 "d\x01"
                                 "e",
                                 {word("a"), word("b", true), word("c", true), word("d", true),
                                  word("e", true)}},
                    TokenizeCase{"line breaks before a token stop counting at 255",
                                 std::string(300, '\n') + "a",
                                 {word("a", false, 255)}}));

// Words typed with Latin look-alikes among Cyrillic letters, and the reverse. Latin letters are
// written as \x escapes or plain ASCII, so that the table shows which letter is which script.
struct ScriptCase {
  const char* what;
  std::string word;  // Windows-1251
  // Equal to the input in the rows where nothing is repaired.
  std::string mended;
  ScriptMix mix;
};

void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.what; }

class RepairScript : public testing::TestWithParam<ScriptCase> {};

TEST_P(RepairScript, WritesLookAlikesInTheWordsScript) {
  // A copy, because repairScript rewrites its argument in place and the parameter is const.
  std::string word = GetParam().word;
  EXPECT_EQ(repairScript(word), GetParam().mix) << GetParam().what;
  // Both sides are turned into UTF-8 so that a failure prints readable letters.
  EXPECT_EQ(cp1251ToUtf8(word), cp1251ToUtf8(GetParam().mended)) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Words, RepairScript,
    testing::Values(
        ScriptCase{"Latin Y in a Cyrillic word", w("Б") + "Y" + w("ДЕТ"), w("БУДЕТ"),
                   ScriptMix::Repaired},
        ScriptCase{"Latin P", w("Г") + "P" + w("УППА"), w("ГРУППА"), ScriptMix::Repaired},
        ScriptCase{"Latin Y at the end", w("КНИГ") + "Y", w("КНИГУ"), ScriptMix::Repaired},
        ScriptCase{"two Latin letters", w("Б") + "O" + w("ЯТЬ") + "C" + w("Я"), w("БОЯТЬСЯ"),
                   ScriptMix::Repaired},
        ScriptCase{"as many Latin letters as Cyrillic ones read as Cyrillic", w("Н") + "O", w("НО"),
                   ScriptMix::Repaired},
        ScriptCase{"Latin O at the end", w("КТ") + "O", w("КТО"), ScriptMix::Repaired},
        ScriptCase{"small Latin letters", w("п") + "p" + w("ив") + "e" + w("т"), w("привет"),
                   ScriptMix::Repaired},
        ScriptCase{"across a hyphen", w("Ростов-н") + "a" + w("-Дону"), w("Ростов-на-Дону"),
                   ScriptMix::Repaired},
        ScriptCase{"Ukrainian letters count as Cyrillic", w("Їж") + "a" + w("к"), w("Їжак"),
                   ScriptMix::Repaired},
        ScriptCase{"a Cyrillic look-alike in a Latin word", "H" + w("е") + "llo", "Hello",
                   ScriptMix::Repaired},
        ScriptCase{"a Latin majority without twins reads as Cyrillic", "py" + w("к"), w("рук"),
                   ScriptMix::Repaired},
        ScriptCase{"a Cyrillic tie without twins reads as Latin", "m" + w("а") + "l" + w("е"),
                   "male", ScriptMix::Repaired},
        ScriptCase{"a Roman numeral", w("Х") + "I", "XI", ScriptMix::Repaired},
        ScriptCase{"a Latin letter without a twin keeps the word as written", "Z" + w("апад"),
                   "Z" + w("апад"), ScriptMix::Mixed},
        ScriptCase{"a Latin part and a Cyrillic part", "web-" + w("сайт"), "web-" + w("сайт"),
                   ScriptMix::Mixed},
        ScriptCase{"small Latin k and small Cyrillic н have no twins", w("н") + "k" + w("но"),
                   w("н") + "k" + w("но"), ScriptMix::Mixed},
        ScriptCase{"a Cyrillic letter without a twin in a Latin word", "Moscow" + w("ж"),
                   "Moscow" + w("ж"), ScriptMix::Mixed},
        ScriptCase{"Latin words stay Latin", "OK", "OK", ScriptMix::Single},
        ScriptCase{"Latin words of look-alikes only stay Latin", "TOP", "TOP", ScriptMix::Single},
        ScriptCase{"Cyrillic words stay as written", w("Ёжик"), w("Ёжик"), ScriptMix::Single},
        ScriptCase{"apostrophes are no letters", "O'Neil", "O'Neil", ScriptMix::Single}));

TEST(Tokenize, RepairsMixedWordsAndMarksThem) {
  // The first word has a Latin O and the second is Cyrillic throughout. After the repair their
  // texts are equal, and the script mark alone tells which one was changed. "Zz" with ы cannot be
  // written in one script, so its token keeps the typed bytes.
  const std::vector<Token> tokens = tokenize(w("Н") + "O " + w("НО ок") + "e" + " Zz" + w("ы"));
  ASSERT_EQ(tokens.size(), 4u);
  EXPECT_EQ(tokens[0].text, w("НО"));
  EXPECT_EQ(tokens[0].script, ScriptMix::Repaired);
  EXPECT_EQ(tokens[1].text, w("НО"));
  EXPECT_EQ(tokens[1].script, ScriptMix::Single);
  EXPECT_EQ(tokens[2].text, w("оке"));
  EXPECT_EQ(tokens[2].script, ScriptMix::Repaired);
  EXPECT_EQ(tokens[3].text, "Zz" + w("ы"));
  EXPECT_EQ(tokens[3].script, ScriptMix::Mixed);
}

TEST(FoldYo, WritesYoAsYe) {
  // Case is kept: Ё becomes Е, and ё becomes е.
  EXPECT_EQ(foldYo(w("Ёлка, ёж и всё")), w("Елка, еж и все"));
  // The bytes beside Ё (0xA8) and ё (0xB8) stay: § © · №.
  EXPECT_EQ(foldYo("\xA7\xA9\xB7\xB9"), "\xA7\xA9\xB7\xB9");
  EXPECT_EQ(foldYo(""), "");
}

// Windows-1251 has no single distance between small and capital letters: ж lies 0x20 above Ж, ё
// 0x10 above Ё, and і just 1 above І. The input has one letter of each sort, besides a capital Ў,
// a hyphen and a space that must stay.
TEST(UpperWord, WritesCapitals) { EXPECT_EQ(upperWord(w("ёжик-Ўі Abc")), w("ЁЖИК-ЎІ ABC")); }

TEST(IsLetter1251, CoversLatinCyrillicAndNothingElse) {
  int letters = 0;
  // The counter is an int because an unsigned char would wrap to 0 before reaching 256, and the
  // loop would not end.
  for (int b = 0; b < 256; ++b) letters += isLetter1251(static_cast<unsigned char>(b)) ? 1 : 0;
  // 52 Latin letters, the 64 from А to я, and 30 more Cyrillic ones scattered over 0x80 to 0xBF,
  // together 146.
  EXPECT_EQ(letters, 26 * 2 + 64 + 30);
  // The first four are the neighbours of the Latin ranges, where a bound wrong by one would show.
  // The list holds plain chars, which may be signed; the unsigned loop variable turns '\x82' back
  // into 0x82.
  for (unsigned char b : {'@', '[', '`', '{', '0', '\x82', '\x84', '\x98', '\xA0', '\xA6', '\xA9',
                          '\xAB', '\xB0', '\xB5', '\xB9', '\xBB'}) {
    EXPECT_FALSE(isLetter1251(b)) << int(b);
  }
}

}  // namespace
}  // namespace zirna::halvik
