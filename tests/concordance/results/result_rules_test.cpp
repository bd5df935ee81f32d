// Tests of the "TabType" rules, the line look-up and the line bar.
#include "concordance/results/result_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zirna {
namespace {

// Checks, with literal inputs, the functions that build a "TabType" value, find a row by its line
// number and turn scroll events into actions. Two of the tests walk tables of cases, and a trace
// names the case that fails. Only the scroll test carries state from one call to the next.
TEST(TabType, ValueChoiceSheetRequestAndCuts) {
  // The second argument counts only when the first is false.
  EXPECT_EQ(valueChoiceTabType(true, false), "TEXT2");
  EXPECT_EQ(valueChoiceTabType(true, true), "TEXT2");
  EXPECT_EQ(valueChoiceTabType(false, true), "CONC");
  EXPECT_EQ(valueChoiceTabType(false, false), "CONC2");

  struct Case {
    const char* old;
    bool textMode;
    const char* expected;
  };
  // Text mode picks the four-letter head and at most one old character follows it, so "CONC2xyz"
  // loses "xyz" and "AB" leaves nothing to carry.
  const Case cases[] = {
      {"CONC4", true, "TEXT4"},  // the fifth character is carried over
      {"CONC", true, "TEXT"},    // nothing to carry
      {"TEXT2", false, "CONC2"}, {"CONC3", false, "CONC3"},    {"", false, "CONC"},
      {"AB", true, "TEXT"},      {"CONC2xyz", false, "CONC2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.old);
    EXPECT_EQ(sheetTabType(c.old, c.textMode), c.expected);
  }

  // The head is at most four characters, and a text click puts "4" after it, so an empty value
  // gives just "4".
  EXPECT_EQ(tabTypeHead("CONC3"), "CONC");
  EXPECT_EQ(tabTypeHead("TE"), "TE");
  EXPECT_EQ(textClickTabType("CONC2"), "CONC4");
  EXPECT_EQ(textClickTabType("TEXT"), "TEXT4");
  EXPECT_EQ(textClickTabType(""), "4");

  EXPECT_TRUE(linesMustAsk(true, "CONC2"));
  EXPECT_TRUE(linesMustAsk(false, "CONC3"));
  EXPECT_FALSE(linesMustAsk(false, "CONC2"));
  EXPECT_FALSE(linesMustAsk(false, "CONC"));
}

TEST(FindLine, FirstMatchFromTheStartRow) {
  // 41 stands at indexes 2 and 3, and the lower one must be returned.
  const std::vector<std::int64_t> lines = {-1, 40, 41, 41, 42};
  EXPECT_EQ(findLine(lines, 41), 2);
  EXPECT_EQ(findLine(lines, 99), -1);
  EXPECT_EQ(findLine(lines, -1), 0);
  EXPECT_EQ(findLine(lines, -1, 1), -1);  // the grid's heading row is never found
  EXPECT_EQ(findLine({}, 0), -1);
}

TEST(LineBarScroll, ArrowsSendNothingPagesPageDragsJump) {
  struct Step {
    ScrollCode code;
    int proposed;
    // The bar's value before the event; `position` is where the action must leave it.
    int bar;
    int position;
    std::optional<int> jump;
    char mark;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"arrow down and its end",
       {{ScrollCode::LineDown, 51, 50, 50, std::nullopt, 0},
        {ScrollCode::EndScroll, 50, 50, 50, std::nullopt, 0}}},
      {"arrow up", {{ScrollCode::LineUp, 49, 50, 50, std::nullopt, 0}}},
      {"page down pages once and its end sends nothing",
       {{ScrollCode::PageDown, 60, 50, 50, std::nullopt, '+'},
        {ScrollCode::EndScroll, 50, 50, 50, std::nullopt, 0}}},
      {"page up", {{ScrollCode::PageUp, 40, 50, 50, std::nullopt, '-'}}},
      {"drag and let go",
       {{ScrollCode::Track, 60, 50, 60, std::nullopt, 0},
        {ScrollCode::Track, 70, 60, 70, std::nullopt, 0},
        {ScrollCode::EndScroll, 70, 70, 70, 70, 0}}},
      {"page then drag",
       {{ScrollCode::PageDown, 60, 50, 50, std::nullopt, '+'},
        {ScrollCode::Track, 30, 50, 30, std::nullopt, 0},
        {ScrollCode::EndScroll, 30, 30, 30, 30, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One object serves all steps of a case, because the result of EndScroll depends on what came
    // before: after a Track it jumps, after an arrow or a page it does not.
    ScrollSteps steps;
    for (const Step& s : c.steps) {
      const LineBarAction action = lineBarScroll(steps, s.code, s.proposed, s.bar);
      EXPECT_EQ(action.position, s.position);
      EXPECT_EQ(action.jumpTo, s.jump);
      EXPECT_EQ(action.pageMark, s.mark);
    }
  }
}

}  // namespace
}  // namespace zirna
