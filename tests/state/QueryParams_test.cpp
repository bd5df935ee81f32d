// Query parameter list: its start, code strings and row counts.
#include "state/QueryParams.h"

#include <gtest/gtest.h>

#include "platform/cp1251.h"
#include "state/CS_Clss.h"

namespace zirna {
namespace {

using namespace std::string_literals;

TEST(QueryParams, StartsWithOneLineAndIsReplacedByAReply) {
  auto params = newQueryParams();
  EXPECT_EQ(params->texts(), (std::vector<std::string>{"1=2"}));
  // These two values are set so that their loss shows the reply's list replacing the old one and
  // not being merged into it.
  params->setValue("TabType", "CONC2");
  params->setValue("SortD", "A");
  tCConcPos conc;
  tCDictPos dict;
  std::string body =
      "\x05\x03"
      "1=2body"s;
  decodeReplyState(body, conc, dict, params);
  EXPECT_EQ(params->texts(), (std::vector<std::string>{"1=2"}));
  // A name that is not in the list gives an empty string, so absent and empty look the same to the
  // caller.
  EXPECT_EQ(params->value("TabType"), "");
  EXPECT_EQ(body, "body");
}

TEST(CodeString, MapsPositionsAndCodes) {
  const std::string code = "ИЛЙ"_cp1251;  // 200, 203, 201
  EXPECT_EQ(codeAtPosition(code, 0), 0);
  EXPECT_EQ(codeAtPosition(code, 1), 3);
  EXPECT_EQ(codeAtPosition(code, 2), 1);
  EXPECT_EQ(codeAtPosition(code, 3), -1);
  EXPECT_EQ(codeAtPosition(code, -1), -1);
  EXPECT_EQ(codeAtPosition("", 0), -1);
  EXPECT_EQ(positionOfCode(code, 3), 1);
  EXPECT_EQ(positionOfCode(code, 1), 2);
  EXPECT_EQ(positionOfCode(code, 5), std::nullopt);
  EXPECT_EQ(positionOfCode(code, -1), std::nullopt);
  EXPECT_EQ(positionOfCode(code, 56), std::nullopt);
  EXPECT_EQ(makeCodeString({0, 3, 1, 56, -1, 55}), "ИЛЙя"_cp1251);
}

TEST(CodeString, FillsAListFromTheCharacteristics) {
  StringList characteristics;
  characteristics.add("Лемма"_cp1251, 10);
  characteristics.add("POS", 11);
  characteristics.add("Text", 12);
  characteristics.add("Author", 13);

  StringList target{"old"};
  std::string code = "ИЛЙТ"_cp1251;  // 0, 3, 1, and 10 past the end
  fillFromCodeString(&code, &characteristics, &target);
  EXPECT_EQ(target.texts(), (std::vector<std::string>{"Лемма"_cp1251, "Author", "POS"}));
  EXPECT_EQ(target.number(1), 13);

  std::string raw = "\x02\x00\x07"s;  // a first byte below 200: the bytes are the indices
  fillFromCodeString(&raw, &characteristics, &target);
  EXPECT_EQ(target.texts(), (std::vector<std::string>{"Text", "Лемма"_cp1251}));

  std::string empty;
  fillFromCodeString(&empty, &characteristics, &target);
  EXPECT_TRUE(target.empty());

  StringList untouched{"keep"};
  fillFromCodeString(nullptr, &characteristics, &untouched);
  fillFromCodeString(&code, nullptr, &untouched);
  EXPECT_EQ(untouched.texts(), (std::vector<std::string>{"keep"}));
}

TEST(RowCount, DividesTheUsableHeight) {
  const struct {
    // For 336, 16 and 16 the result is 320 / 16 = 20. Without usable height or with item height 0
    // it is 10, but a height of 12 with items of 13 gives 0.
    int height, margin, item, rows;
  } cases[] = {
      {336, 16, 16, 20}, {335, 16, 16, 19}, {300, 0, 13, 23}, {0, 0, 13, 10},
      {16, 16, 13, 10},  {10, 16, 13, 10},  {300, 0, 0, 10},  {12, 0, 13, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rowCount(c.height, c.margin, c.item), c.rows) << c.height << " " << c.item;
  }
}

}  // namespace
}  // namespace zirna
