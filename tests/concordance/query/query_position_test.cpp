// Tests of the query side's changes to the concordance position.
#include "concordance/query/query_position.h"

#include <gtest/gtest.h>

#include "platform/cp1251.h"

namespace zirna {
namespace {

// Drives the functions that edit a tCConcPos in place, where Level picks the slot of CharCode,
// ValueCode, Mark and SearchText that is written. Slot 0 stands apart: takeCharacteristic puts its
// last argument into ValueCode[0], and completePosition its second into CharCode[0]. A fresh
// position has no chosen level, and the functions differ on that: takeCharacteristic and markPage
// move to level 1, while linkConcordance refuses. restoredRows works from the bare level number
// and gives row flags.
TEST(QueryPosition, TakingACharacteristic) {
  tCConcPos pos;
  pos.SearchText[1] = "lo";
  takeCharacteristic(pos, 4, 250);
  EXPECT_EQ(pos.Level, 1);
  EXPECT_EQ(pos.CharCode[1], 4);
  EXPECT_EQ(pos.SearchText[1], "");
  EXPECT_EQ(pos.Mark[1], ' ');
  EXPECT_EQ(pos.ValueCode[0], 250);
  EXPECT_EQ(pos.ValueCode[1], -1);

  tCConcPos deeper;
  // Level 3 already names a slot, so it is kept and the code lands in CharCode[3]; CharCode[1]
  // still being 0 rules out a write fixed to the first slot.
  deeper.Level = 3;
  takeCharacteristic(deeper, 2, 9);
  EXPECT_EQ(deeper.CharCode[3], 2);
  EXPECT_EQ(deeper.CharCode[1], 0);
  // A level that names no slot (an unreadable reply) starts over at level 1.
  tCConcPos broken;
  broken.Level = -1;
  takeCharacteristic(broken, 2, 9);
  EXPECT_EQ(broken.Level, 1);
}

TEST(QueryPosition, CompletingFromTheSelection) {
  struct Case {
    const char* name;
    int level;
    char mark;
    bool ok;
    std::int32_t value;
  };
  const Case cases[] = {
      {"a chosen value", 1, ' ', true, 17},
      {"paging starts from the page shown", 2, '+', true, 10},
      {"paging back", 2, '-', true, 10},
      {"no current level", 0, ' ', false, 0},
      {"a level beyond the rows", 6, ' ', false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tCConcPos pos;
    pos.Level = c.level;
    // Levels 0 and 6 have no row here, so they must not index Mark while the case is set up.
    if (c.level >= 1 && c.level <= 5) pos.Mark[static_cast<std::size_t>(c.level)] = c.mark;
    const tCConcPos before = pos;
    // 17 is the chosen value and 10 the start of the page shown. With mark ' ' at level 1,
    // ValueCode[1] becomes 17; with '+' or '-' at level 2, ValueCode[2] becomes 10.
    EXPECT_EQ(completePosition(pos, 3, 5, 17, 10), c.ok);
    if (!c.ok) {
      EXPECT_EQ(pos.CharCode, before.CharCode);
      EXPECT_EQ(pos.ValueCode, before.ValueCode);
      continue;
    }
    const auto level = static_cast<std::size_t>(c.level);
    EXPECT_EQ(pos.CharCode[0], 3);
    EXPECT_EQ(pos.CharCode[level], 5);
    EXPECT_EQ(pos.ValueCode[level], c.value);
  }
}

TEST(QueryPosition, PagingMarks) {
  tCConcPos pos;
  markPage(pos, -1);
  EXPECT_EQ(pos.Level, 1);
  EXPECT_EQ(pos.Mark[1], '-');
  // Each level keeps its own mark: paging on level 2 writes Mark[2] and leaves the '-' of level 1.
  pos.Level = 2;
  markPage(pos, 1);
  EXPECT_EQ(pos.Mark[2], '+');
  EXPECT_EQ(pos.Mark[1], '-');
}

TEST(QueryPosition, RowsOfARestoredState) {
  using Flags = std::array<bool, kFilterRowCount>;
  struct Case {
    int level;
    Flags visible;
    Flags enabled;
  };
  // The first `level` rows are visible, and of those the last two are enabled: level 3 shows rows
  // 1 to 3 and enables 2 and 3.
  const Case cases[] = {
      {0, {false, false, false, false, false}, {false, false, false, false, false}},
      {1, {true, false, false, false, false}, {true, false, false, false, false}},
      {3, {true, true, true, false, false}, {false, true, true, false, false}},
      {5, {true, true, true, true, true}, {false, false, false, true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    const RestoredRows rows = restoredRows(c.level);
    EXPECT_EQ(rows.visible, c.visible);
    EXPECT_EQ(rows.enabled, c.enabled);
  }
}

TEST(QueryPosition, ConcordanceLinkOfAnEntry) {
  // A byte carries 200 plus the characteristic, so 202, 200, 201 stand for 2, 0, 1. Characteristic
  // 0 is found at index 1, which gives item 1 and code 1; 7 is not found, so the item is -1 and
  // the code stays 7.
  const std::string char0 = "КИЙ"_cp1251;  // characteristics 2, 0, 1
  struct Case {
    const char* name;
    const char* dtcr;
    const char* dtcc;
    int items;
    bool acts;
    int item;
    std::int32_t code;
  };
  const Case cases[] = {
      {"a characteristic of the chooser", "41", "0", 3, true, 1, 1},
      {"a characteristic beyond the code string", "41", "7", 3, true, -1, 7},
      {"the first characteristic of the string", "41", "2", 3, true, 0, 0},
      {"unreadable value", "x", "0", 3, false, 0, 0},
      {"unreadable characteristic", "41", "", 3, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tCConcPos pos;
    pos.Level = 2;
    pos.FirstLine = 5;
    const auto link = linkConcordance(pos, c.dtcr, c.dtcc, char0, c.items);
    ASSERT_EQ(link.has_value(), c.acts);
    if (!c.acts) {
      EXPECT_EQ(pos.FirstLine, 5);
      continue;
    }
    EXPECT_EQ(link->chooserItem, c.item);
    EXPECT_EQ(link->reference, 41);
    EXPECT_EQ(pos.CharCode[2], c.code);
    EXPECT_EQ(pos.ValueCode[2], 41);
    EXPECT_EQ(pos.FirstLine, -1);
    EXPECT_EQ(pos.CurrentLine, -1);
  }
  tCConcPos none;
  EXPECT_FALSE(linkConcordance(none, "1", "1", char0, 3).has_value());
}

}  // namespace
}  // namespace zirna
