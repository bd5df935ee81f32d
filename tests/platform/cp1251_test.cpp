// Windows-1251 conversion and letter-case folding.
#include "platform/cp1251.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace zirna {
namespace {

struct Cp1251Case {
  std::string bytes;
  std::string utf8;
};

class Cp1251RoundTrip : public testing::TestWithParam<Cp1251Case> {};

TEST_P(Cp1251RoundTrip, ConvertsBothWays) {
  const Cp1251Case& c = GetParam();
  EXPECT_EQ(cp1251ToUtf8(c.bytes), c.utf8);
  EXPECT_EQ(utf8ToCp1251(c.utf8), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Cp1251RoundTrip,
    testing::Values(Cp1251Case{"", ""}, Cp1251Case{"abc 1=2", "abc 1=2"},
                    Cp1251Case{std::string("\x00\x01\x1f", 3), std::string("\x00\x01\x1f", 3)},
                    // Пользователь
                    Cp1251Case{"\xCF\xEE\xEB\xFC\xE7\xEE\xE2\xE0\xF2\xE5\xEB\xFC",
                               "\xD0\x9F\xD0\xBE\xD0\xBB\xD1\x8C\xD0\xB7\xD0\xBE\xD0\xB2\xD0\xB0"
                               "\xD1\x82\xD0\xB5\xD0\xBB\xD1\x8C"},
                    // Ёё, the first and last letters А, я
                    Cp1251Case{"\xA8\xB8\xC0\xFF", "\xD0\x81\xD1\x91\xD0\x90\xD1\x8F"},
                    // « » – — № € and no-break space
                    Cp1251Case{"\xAB\xBB\x96\x97\xB9\x88\xA0",
                               "\xC2\xAB\xC2\xBB\xE2\x80\x93\xE2\x80\x94\xE2\x84\x96\xE2\x82\xAC"
                               "\xC2\xA0"},
                    // Ђ (0x80), Ґ (0xA5), ї (0xBF) at the edges of the table
                    Cp1251Case{"\x80\xA5\xBF", "\xD0\x82\xD2\x90\xD1\x97"},
                    // the unassigned byte keeps its place
                    Cp1251Case{"\x98", "\xC2\x98"}));

TEST(Cp1251, EveryByteSurvivesTheRoundTrip) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(utf8ToCp1251(cp1251ToUtf8(all)), all);
  EXPECT_EQ(utf16ToCp1251(cp1251ToUtf16(all)), all);
}

TEST(Cp1251, CharactersWithoutAByteBecomeQuestionMarks) {
  const struct {
    std::string utf8;
    std::string bytes;
  } cases[] = {
      {"\xC3\xA9", "?"},  // é
      {"a\xE4\xB8\xAD"
       "b",
       "a?b"},                    // a中b
      {"\xF0\x9F\x98\x80", "?"},  // an emoji outside the BMP: one character, one '?'
      {"\xD0", "?"},              // cut-off sequence
      {"\xC0\xAF", "??"},         // overlong form: each byte is malformed
      {"\xED\xA0\x80", "???"},    // encoded surrogate
      {"\xFF"
       "z",
       "?z"},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8ToCp1251(c.utf8), c.bytes) << c.utf8;

  EXPECT_EQ(utf16ToCp1251(u"x\U0001F600y"), "x?y");
  EXPECT_EQ(utf16ToCp1251(std::u16string(1, char16_t{0xD800})), "?");
  EXPECT_EQ(utf16ToCp1251(u"\u0416\u00E9"), "\xC6?");
}

TEST(Cp1251, FoldsLatinAndCyrillicLetters) {
  const struct {
    std::string a;
    std::string b;
    bool equal;
  } cases[] = {
      {"TabType", "tabtype", true},
      {"\xC0\xC1\xC2", "\xE0\xE1\xE2", true},  // АБВ / абв
      {"\xA8", "\xB8", true},                  // Ё / ё
      {"\xDF", "\xFF", true},                  // Я / я
      {"\xA5\xAA\xAF\xB2", "\xB4\xBA\xBF\xB3", true},
      {"\xC0", "\xC1", false},
      {"ab", "abc", false},
      {"1", "1", true},
      {"\xE0", "a", false},  // Cyrillic а is not Latin a
  };
  for (const auto& c : cases)
    EXPECT_EQ(equalsIgnoreCase1251(c.a, c.b), c.equal) << c.a << "/" << c.b;
  EXPECT_EQ(upperCase1251("sortd \xF1\xEB\xEE\xE2\xEE"), "SORTD \xD1\xCB\xCE\xC2\xCE");
  EXPECT_EQ(lowerCase1251("SortD \xD1\xCB\xCE\xC2\xCE \xA8\xA5"),
            "sortd \xF1\xEB\xEE\xE2\xEE \xB8\xB4");
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    EXPECT_EQ(upperCase1251(lowerCase1251(upperCase1251(c))), upperCase1251(c)) << b;
  }
}

TEST(Cp1251, AlphabetPutsRussianThenOtherCyrillicThenLatinThenTheRest) {
  // Each text strictly before the next: the Russian capitals with Ё after Е, the small letters
  // likewise, the other Cyrillic letters, the Latin letters, then the other bytes.
  const std::vector<std::string> ordered = {"А", "Б", "Е", "Ё", "Ж", "Я", "а", "е",
                                            "ё", "ж", "я", "Є", "Ї", "ї", "A", "Z",
                                            "a", "z", " ", "-", "0", "9", "«", "№"};
  for (std::size_t i = 0; i + 1 < ordered.size(); ++i) {
    EXPECT_LT(alphabetPlace1251(utf8ToCp1251(ordered[i])[0]),
              alphabetPlace1251(utf8ToCp1251(ordered[i + 1])[0]))
        << ordered[i] << " " << ordered[i + 1];
  }
  std::set<unsigned char> places;
  for (int b = 0; b < 256; ++b) places.insert(alphabetPlace1251(static_cast<char>(b)));
  EXPECT_EQ(places.size(), 256u);

  // Keys compare as their texts do alphabetically; a beginning's key begins the text's key.
  const struct {
    const char* a;
    const char* b;
  } before[] = {
      {"яма", "abc"}, {"кот", "кота"}, {"ель", "ёж"}, {"ёж", "жук"}, {"zoo", "1812"}, {"", "a"},
  };
  for (const auto& c : before) {
    EXPECT_LT(alphabetKey1251(utf8ToCp1251(c.a)), alphabetKey1251(utf8ToCp1251(c.b)))
        << c.a << " " << c.b;
  }
  EXPECT_TRUE(
      alphabetKey1251(utf8ToCp1251("котёл")).starts_with(alphabetKey1251(utf8ToCp1251("кот"))));
}

}  // namespace
}  // namespace zirna
