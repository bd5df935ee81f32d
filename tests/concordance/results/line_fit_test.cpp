// Tests of the width table, the approximate and exact fit of left contexts and the line range.
#include "concordance/results/line_fit.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/cp1251.h"

namespace zirna {
namespace {

// A table with blanks of 5 pixels, 'i' of 3, 'W' of 12 and every other character of 10.
CharWidthTable sampleTable() {
  CharWidthTable table{};
  table.fill(10);
  table[0] = 5;
  table['i' - 32] = 3;
  table['W' - 32] = 12;
  return table;
}

TEST(CharWidthTable, EntriesFromAdvances) {
  struct Case {
    int column;
    int advance;
    int entry;
  };
  const Case cases[] = {
      {313, 7, 7},                 // 45 copies pass 309 pixels: 313 div 44
      {313, 4, 4},                 // 78 copies: 313 div 77
      {100, 30, 33},               // 4 copies pass 96: 100 div 3
      {10, 20, 20},                // one copy is wider already: no division by zero
      {3, 5, 5},                   // a column narrower than its margin
      {0, 5, 5},     {100, 0, 1},  // a character without width still takes a pixel
      {50, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.column) + "/" + std::to_string(c.advance));
    EXPECT_EQ(charWidthEntry(c.column, c.advance), c.entry);
  }
  CharWidthTable advances{};
  advances.fill(7);
  advances[1] = 0;
  const CharWidthTable table = BuildCharWidthTable(313, advances);
  EXPECT_EQ(table[0], 7);
  EXPECT_EQ(table[1], 1);
  EXPECT_EQ(table[223], 7);
}

TEST(FitLeftContext, PadsCutsAndKeepsInsideTheText) {
  struct Case {
    const char* name;
    std::string text;
    int width;
    std::string expected;
  };
  const Case cases[] = {
      {"empty stays empty", "", 100, ""},
      // 20 pixels of text; blanks while the sum plus one blank stays below 50 - 6.
      {"short text padded", "ab", 50, "    ab"},
      {"no room for a blank", "abcd", 44, "abcd"},
      {"padding stops below width - 6", "ab", 31, "ab"},
      {"padding exactly one blank", "ab", 32, " ab"},
      // "bbb" and its blank fit in 35; the 'a' before overflows: cut at that blank.
      {"cut at the blank", "aaa bbb", 35, " bbb"},
      {"cut at the leftmost blank whose left neighbour fits", "x a b c", 40, " b c"},
      // No blank: the overflowing character and one more are dropped.
      {"cut without a blank", "abcdefgh", 35, "gh"},
      {"overflow on the last character gives nothing", "abc", 5, ""},
      {"overflow on the second character gives nothing", "abc", 15, ""},
      {"exact sum is no overflow", "abc", 30, "abc"},
      {"narrow letters", "iiiiiiiiii", 30, "iiiiiiiiii"},
      {"wide letters", "WWWW", 40, "WW"},
      {"control characters count as blanks", "a\tb", 40, " a\tb"},
      {"high bytes use their entries", "аб в"_cp1251, 24, " в"_cp1251},
  };
  const CharWidthTable table = sampleTable();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FitLeftContext(c.text, c.width, table), c.expected);
  }
}

TEST(FitLeftContext, TableWithZeroEntriesStillEnds) {
  CharWidthTable table{};  // all zero: every character counts one pixel
  EXPECT_EQ(FitLeftContext("ab", 10, table), " ab");
}

TEST(ExactFitLeft, CutsFromTheFrontAndBlanksWordFragments) {
  // Every byte 10 pixels wide.
  const auto measure = [](std::string_view text) { return static_cast<int>(text.size()) * 10; };
  struct Case {
    const char* name;
    std::string text;
    int column;
    std::string expected;
  };
  const Case cases[] = {
      {"fits", "  hello", 70, "  hello"},
      {"fits exactly", "hello", 50, "hello"},
      // 110 pixels into 60: 4 of 11 cut at once (the 4th remembered), then 'l' and 'o' singly.
      {"last cut before a blank is a letter; nothing left to blank", "hello world", 60, " world"},
      // The cut ends inside "defg": its rest is blanked up to the next blank.
      {"fragment blanked", "abc defg hij", 70, "    hij"},
      {"cut ending at a blank", "abc defg hij", 80, "defg hij"},
      {"fragment ending before a blank", "ab cd efgh", 50, " efgh"},
      {"no blank left: all blanked", "abcdefghij", 40, "    "},
      {"nothing fits", "abc", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ExactFitLeft(c.text, c.column, measure), c.expected);
  }
}

TEST(ExactFitLeft, MeasuresFewTimesForALongText) {
  int calls = 0;
  const auto measure = [&calls](std::string_view text) {
    ++calls;
    return static_cast<int>(text.size()) * 7;
  };
  const std::string text(400, 'a');
  const std::string fitted = ExactFitLeft(text, 313, measure);
  EXPECT_LE(static_cast<int>(fitted.size()) * 7, 313);
  EXPECT_LE(calls, 6);
}

TEST(LineRangeTexts, ConcCountForms) {
  struct Case {
    const char* concCount;
    const char* first;
    const char* last;
  };
  const Case cases[] = {
      {"(1-60)", "1", "60"}, {"(120-179)", "120", "179"},
      {"", "", ""},          {"(5)", "", "(5"},  // no "-": odd texts, no failure
      {"1-60", "1", ""},                         // no ")"
      {")-(", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.concCount);
    const LineRangeTexts texts = lineRangeTexts(c.concCount);
    EXPECT_EQ(texts.first, c.first);
    EXPECT_EQ(texts.last, c.last);
  }
}

}  // namespace
}  // namespace zirna
