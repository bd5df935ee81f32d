// Tests of the characteristics, groups and value-list readings and the texts made from them.
#include "concordance/query/value_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cp1251.h"

namespace zirna {
namespace {

using std::string;

// One value line with its item reference.
string line(const string& text, int ref, int volume, int ordinal) {
  // line("b", 1, 7, 1) gives b, byte 4, "$(1,7,1", byte 4, ")$". The commas inside the reference
  // are the same character that separates the lines of a body, so a reader cannot split a body at
  // commas alone.
  return text + "\x04$(" + std::to_string(ref) + "," + std::to_string(volume) + "," +
         std::to_string(ordinal) + "\x04)$";
}

TEST(Characteristics, NamesAndCountsAlternate) {
  struct Case {
    const char* body;
    std::vector<std::pair<string, std::int64_t>> expected;
  };
  // A count that is unreadable or absent reads as 0 and its name is kept. In "a,x,b,5" the x still
  // uses up the count's place, so b pairs with 5 and not with x.
  const Case cases[] = {
      {"a,3,b,5", {{"a", 3}, {"b", 5}}},
      {"a,x,b,5", {{"a", 0}, {"b", 5}}},
      {"a,3,b", {{"a", 3}, {"b", 0}}},
      {"\"two words\",12", {{"two words", 12}}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    std::vector<std::pair<string, std::int64_t>> got;
    for (const Characteristic& ch : readCharacteristics(c.body))
      got.emplace_back(ch.name, ch.values);
    EXPECT_EQ(got, c.expected);
  }
}

TEST(Groups, DigitStringsBecomeCodeStringsByRank) {
  struct Case {
    const char* digits;
    string codes;
  };
  // A digit's place is the characteristic and its value the rank; the code byte is 200 plus the
  // place. Ranks come out in ascending order, equal ranks in list order, and 0 leaves the
  // characteristic out.
  const Case cases[] = {
      {"2010", "КИ"_cp1251},    // rank 2 at 1, rank 1 at 3: 202, 200
      {"1111", "ИЙКЛ"_cp1251},  // one rank keeps list order
      {"0 x-", ""},
      {"3121", "ЙЛКИ"_cp1251},  // rank 1: 1, 3; rank 2: 2; rank 3: 0
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.digits);
    EXPECT_EQ(groupCodeString(c.digits), c.codes);
  }
}

TEST(Groups, AnIndexACodeByteCannotCarryIsLeftOut) {
  // Characteristic 55 is the last one a code byte carries (255); 56 would wrap to 0.
  string digits(57, '0');
  digits[55] = '1';
  digits[56] = '1';
  // Rank 2 puts characteristic 0 after the rank 1 entries, so byte 200 follows byte 255 and shows
  // that the dropped place does not cut the string short.
  digits[0] = '2';
  EXPECT_EQ(groupCodeString(digits), string("яИ"_cp1251));
}

TEST(Groups, EntriesWithAndWithoutDigits) {
  const auto groups = readGroups("\"Main - 21\",Plain,\"Base - 001\"");
  // The checks below index the entries, so a wrong size has to end the test here.
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0].name, "Main");
  EXPECT_TRUE(groups[0].hasCodes);
  // In "21" rank 1 stands at place 1 and rank 2 at place 0, hence bytes 201, 200.
  EXPECT_EQ(groups[0].codes, "ЙИ"_cp1251);
  EXPECT_EQ(groups[1].name, "Plain");
  // An entry without " - " and digits is told apart by this flag; an empty code string alone could
  // also come from digits that are all 0.
  EXPECT_FALSE(groups[1].hasCodes);
  EXPECT_EQ(groups[2].codes, "К"_cp1251);
}

struct ValueCase {
  const char* name;
  string body;
  bool allowEmpty;
  // text|count|hasCount|reference|volume per kept line
  std::vector<std::tuple<string, string, bool, int, int>> lines;
  // Counts the empty values that were left out; lines lost because the list ended early are not in
  // it.
  int skipped;
  bool showCounts;
};

TEST(ValueLines, ReadsEveryCase) {
  const string noValue(kNoValueText);
  // The text is cut at the first " /": "word /12" gives "word" and "12". A value is empty when
  // nothing stands before that mark, so " /3" is left out or shown as the no-value text just like
  // "", and when shown it keeps its count 3. A reference that is absent or unreadable stops the
  // reading, and the lines before it stay.
  const ValueCase cases[] = {
      {"word with a count",
       line("word /12", 3, 40, 3),
       false,
       {{"word", "12", true, 3, 40}},
       0,
       true},
      {"plain lines",
       line("a", 0, 5, 0) + "," + line("b", 1, 7, 1) + ";",
       false,
       {{"a", "", false, 0, 5}, {"b", "", false, 1, 7}},
       0,
       false},
      {"empty value left out",
       line("", 0, 5, 0) + "," + line("b", 1, 7, 1),
       false,
       {{"b", "", false, 1, 7}},
       1,
       false},
      {"empty value with count left out",
       line(" /3", 0, 5, 0) + "," + line("b", 1, 7, 1),
       false,
       {{"b", "", false, 1, 7}},
       1,
       false},
      {"empty value shown", line("", 0, 5, 0), true, {{noValue, "", false, 0, 5}}, 0, false},
      {"empty value with count shown",
       line(" /3", 0, 5, 0),
       true,
       {{noValue, "3", true, 0, 5}},
       0,
       true},
      {"a line without a reference ends the list",
       line("a", 0, 5, 0) + ",broken",
       false,
       {{"a", "", false, 0, 5}},
       0,
       false},
      {"an unreadable reference ends the list",
       line("a", 0, 5, 0) + ",b\x04$(x,1,1\x04)$",
       false,
       {{"a", "", false, 0, 5}},
       0,
       false},
      // Only the last line decides whether the count column shows; every line keeps its row.
      {"counts on some lines",
       line("a /1", 0, 5, 0) + "," + line("b", 1, 7, 1),
       false,
       {{"a", "1", true, 0, 5}, {"b", "", false, 1, 7}},
       0,
       false},
      {"the first mark splits",
       line("x /y /z", 4, 2, 4),
       false,
       {{"x", "y /z", true, 4, 2}},
       0,
       true},
      {"empty body", "", false, {}, 0, false},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ValuePage page = readValueLines(c.body, c.allowEmpty);
    std::vector<std::tuple<string, string, bool, int, int>> got;
    for (const ValueLine& l : page.lines)
      got.emplace_back(l.text, l.countText, l.hasCount, l.reference, l.volume);
    EXPECT_EQ(got, c.lines);
    EXPECT_EQ(page.skippedEmpty, c.skipped);
    EXPECT_EQ(page.showCounts, c.showCounts);
  }
}

TEST(FullList, SummaryOfRowsAndValues) {
  // The middle value is empty and not allowed, so the page keeps two lines, and the summary says 2
  // and not 3.
  const ValuePage page = readValueLines(
      line("a", 0, 5, 0) + "," + line("", 1, 2, 1) + "," + line("b /9", 2, 7, 2), false);
  // The third row has a text but its first flag is off, so it leaves no line. The second is
  // visible with its second flag off, and its "loves" gives way to the text with the distance 3.
  const std::vector<SummaryRow> rows = {
      {true, true, "Lemma = love", ""}, {true, false, "Form = loves", "3"},
      {false, true, "Hidden = x", ""},  {false, false, "", ""},
      {false, false, "", ""},
  };
  // The values are written with their volume, not their count: "b /9" with volume 7 becomes "b /
  // 7".
  const std::vector<string> expected = {
      "",
      "****************",
      "(Найдено 2 значения) :"_cp1251,
      // One line per row, the line before ending in " + ".
      "Lemma - love + ",
      string("Form -(совм.встречаемость"_cp1251) + " на расстоянии 3) c"_cp1251,
      "****************",
      "a / 5",
      "b / 7",
  };
  EXPECT_EQ(fullListSummary(rows, page), expected);
}

TEST(FullList, NoVisibleRowWritesNoRowLine) {
  const auto lines = fullListSummary({}, readValueLines(line("a", 0, 5, 0), false));
  // The five are the blank line, the stars, the number found, the closing stars and the one value;
  // with no row line between, the closing stars move up to index 3.
  EXPECT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[3], "****************");
  // A distance of 0 adds nothing.
  const auto zero = fullListSummary({{true, true, "A = b", "0"}}, ValuePage{});
  // Index 3 is the first row line, after the blank line, the stars and the number found.
  EXPECT_EQ(zero[3], "A - b");
}

TEST(FullList, TableHoldsValuesInUtf8WithTheirOccurrences) {
  // A Windows-1251 value, then a value holding a tab and a quote.
  const ValuePage page =
      readValueLines(line("дом"_cp1251, 0, 12, 0) + "," + line("a\t\"b", 1, 3, 1), false);
  const std::vector<std::vector<std::string>> expected = {
      {"Значение", "Вхождения"}, {"дом", "12"}, {"a\t\"b", "3"}};
  // The page holds Windows-1251 bytes while the expected literals are UTF-8, so a match shows that
  // the values were converted. The tab and the quote come through unescaped; quoting belongs to
  // writing the table out.
  EXPECT_EQ(fullListTable(page), expected);
  // An empty page still gives the heading row.
  EXPECT_EQ(fullListTable(ValuePage{}).size(), 1u);
}

TEST(Captions, QuantityCaptionByCharacteristic) {
  const string count = "Кол.словоупотр."_cp1251;
  const string volume = "Объём(словоупотр.)"_cp1251;
  // -1, 0 and 1 share the count caption; the volume caption starts at 2.
  EXPECT_EQ(quantityCaption(-1), count);
  EXPECT_EQ(quantityCaption(0), count);
  EXPECT_EQ(quantityCaption(1), count);
  EXPECT_EQ(quantityCaption(2), volume);
  EXPECT_EQ(quantityCaption(40), volume);
}

TEST(Captions, StatusLineAndEndOfList) {
  struct Case {
    int rows, total, selected, reference, ordinal;
    const char* text;
    bool end;
  };
  // Ordinal and reference count from 0 and are shown plus 1: 4 and 9 give "5(10)", while equal
  // ones give a single number. The end is an exact match: 90 - 0 + 10 = 100 reaches it, 99 - 8 +
  // 10 = 101 does not. Byte B9 is the number sign in Windows-1251.
  const Case cases[] = {
      {13, 100, 0, 0, 0, "13 (100)   \xB9 1", false},
      // Ordinal and reference differ: "o(r)".
      {13, 100, 2, 9, 4, "13 (100)   \xB9 5(10)", false},
      // The last page: the selected value's number, less its row, plus the rows, is the total.
      {10, 100, 0, 90, 90, "10 (100)   \xB9 91", true},
      {10, 100, 9, 99, 99, "10 (100)   \xB9 100", true},
      {10, 100, 8, 99, 99, "10 (100)   \xB9 100", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const ValueStatus status = valueStatus(c.rows, c.total, c.selected, c.reference, c.ordinal);
    EXPECT_EQ(status.text, c.text);
    EXPECT_EQ(status.endReached, c.end);
  }
}

}  // namespace
}  // namespace zirna
