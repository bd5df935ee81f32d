// Tests of concordance record decoding, line-break marks, marker search and decoding progress.
#include "concordance/results/records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cp1251.h"

namespace zirna {
namespace {

using std::nullopt;
using std::optional;
using std::string;

// What one decoded record is expected to hold.
struct Expected {
  // Group fields cut off in front of the left context. The lines view does not split them, so its
  // expected list is empty even when the body holds " $^$ ".
  std::vector<string> groups;
  string left;
  // True once the key marker stands before the right marker, even if nothing usable follows it.
  bool hasKey;
  // 0 stands both for a missing number and for one that could not be read.
  std::int32_t line;
  // -1 when there is no reference or it is not a valid 32-bit integer.
  std::int32_t ref;
  // nullopt means the key segment had no comma; an empty string means a comma with nothing after
  // it, as in "4,".
  optional<string> keyWord;
  // Stays empty in the print variant, which cuts the text name off the key word and does not keep
  // it.
  string textName;
  // Ends with a blank in place of the terminator: "b$$$" is expected as "b ".
  string right;
};

// One table row; the body must decode to exactly one record, and the name labels a failure.
struct RecordCase {
  const char* name;
  string body;
  Expected expected;
};

// Uses EXPECT throughout so that one run reports every field that differs, not just the first.
void expectRecord(const ConcordanceRecord& actual, const Expected& expected) {
  EXPECT_EQ(actual.groups, expected.groups);
  EXPECT_EQ(actual.left, expected.left);
  EXPECT_EQ(actual.hasKeySegment, expected.hasKey);
  EXPECT_EQ(actual.lineNumber, expected.line);
  EXPECT_EQ(actual.headwordRef, expected.ref);
  EXPECT_EQ(actual.keyWord, expected.keyWord);
  EXPECT_EQ(actual.textName, expected.textName);
  EXPECT_EQ(actual.right, expected.right);
}

// The size is asserted before records[0] is touched. ASSERT leaves just this helper, so the
// caller's loop goes on with the next case.
void expectSingleRecord(const RecordCase& c, RecordVariant variant) {
  SCOPED_TRACE(c.name);
  const auto records = decodeRecords(c.body, variant);
  ASSERT_EQ(records.size(), 1u);
  expectRecord(records[0], c.expected);
}

TEST(RecordsDecode, LinesViewSingleRecords) {
  const RecordCase cases[] = {
      {"plain key", "a $@$ 12,word $*$ b$$$", {{}, "a", true, 12, -1, "word", "", "b "}},
      {"reference and text name",
       "x $@$ 3$$+7,w $+$ T1 $*$ y$$$",
       {{}, "x", true, 3, 7, "w", "T1", "y "}},
      {"reference without comma", "x $@$ 5$$+9 $*$ y$$$", {{}, "x", true, 0, 9, nullopt, "", "y "}},
      {"bad reference before comma",
       "x $@$ 5$$+z,w $*$ y$$$",
       {{}, "x", true, 0, -1, "w", "", "y "}},
      {"no key marker", "left $*$ right$$$", {{}, "left", false, 0, -1, nullopt, "", "right "}},
      {"line number only", "x $@$ 7 $*$ y$$$", {{}, "x", true, 7, -1, nullopt, "", "y "}},
      {"bad reference without comma",
       "x $@$ 5$$+q $*$ y$$$",
       {{}, "x", true, 0, -1, nullopt, "", "y "}},
      {"bad line number, good reference",
       "x $@$ q$$+4,w $*$ y$$$",
       {{}, "x", true, 0, 4, "w", "", "y "}},
      {"empty reference text", "x $@$ 5$$+,w $*$ y$$$", {{}, "x", true, 0, -1, "w", "", "y "}},
      {"reference marker inside key word",
       "x $@$ 12,a$$+3 $*$ y$$$",
       {{}, "x", true, 0, -1, "a$$+3", "", "y "}},
      {"line number not an integer", "x $@$ ab,w $*$ y$$$", {{}, "x", true, 0, -1, "w", "", "y "}},
      {"leading blanks and sign", "x $@$  -7,w $*$ y$$$", {{}, "x", true, -7, -1, "w", "", "y "}},
      {"trailing blank after number", "x $@$ 7 ,w $*$ y$$$", {{}, "x", true, 0, -1, "w", "", "y "}},
      {"number beyond 32 bits",
       "x $@$ 2147483648,w $*$ y$$$",
       {{}, "x", true, 0, -1, "w", "", "y "}},
      {"largest 32-bit number",
       "x $@$ 2147483647$$+-2147483648,w $*$ y$$$",
       {{}, "x", true, 2147483647, -2147483648, "w", "", "y "}},
      {"empty key word", "x $@$ 4, $*$ y$$$", {{}, "x", true, 4, -1, "", "", "y "}},
      {"comma first", "x $@$ ,w $*$ y$$$", {{}, "x", true, 0, -1, "w", "", "y "}},
      {"second text name marker stays in the name",
       "x $@$ 1,w $+$ T $+$ U $*$ y$$$",
       {{}, "x", true, 1, -1, "w", "T $+$ U", "y "}},
      {"text name marker without blanks is part of the key word",
       "x $@$ 1,w$+$T $*$ y$$$",
       {{}, "x", true, 1, -1, "w$+$T", "", "y "}},
      {"key marker after the right marker is right context",
       "a $*$ b $@$ 1,w$$$",
       {{}, "a", false, 0, -1, nullopt, "", "b $@$ 1,w "}},
      {"group marker is left context in the lines view",
       "g $^$ a $*$ b$$$",
       {{}, "g $^$ a", false, 0, -1, nullopt, "", "b "}},
      {"key marker sharing its blank with the right marker",
       "x $@$ $*$ y$$$",
       {{}, "x", true, 0, -1, nullopt, "", "y "}},
      {"empty contexts", " $*$ $$$", {{}, "", false, 0, -1, nullopt, "", " "}},
      {"grave accents and high bytes kept",
       "ма`ма $@$ 2,слово $+$ Книга $*$ я``z$$$"_cp1251,
       {{}, "ма`ма"_cp1251, true, 2, -1, "слово"_cp1251, "Книга"_cp1251, "я``z "_cp1251}},
  };
  for (const auto& c : cases) expectSingleRecord(c, RecordVariant::LinesView);
}

// Groups are cut off first, up to the last group marker of the record, and the right and key
// markers count just in what remains. The key word ends at "$+$" whether or not blanks surround
// it, so "word $+$ T" leaves "word " with its blank, where the lines view gives "word" and "T".
TEST(RecordsDecode, BufferPrintSingleRecords) {
  const RecordCase cases[] = {
      {"groups, reference and key cut",
       "g1 $^$ g2 $^$ left $@$ 4$$+2,word $+$ T $*$ right$$$",
       {{"g1", "g2"}, "left", true, 4, 2, "word ", "", "right "}},
      {"no groups", "a $@$ 1,w $*$ b$$$", {{}, "a", true, 1, -1, "w", "", "b "}},
      {"key cut without blanks", "a $@$ 1,w$+$T $*$ b$$$", {{}, "a", true, 1, -1, "w", "", "b "}},
      {"empty group field", " $^$ a $*$ b$$$", {{""}, "a", false, 0, -1, nullopt, "", "b "}},
      {"group marker after the right marker ends a group",
       "a $*$ b $^$ c $*$ d$$$",
       {{"a $*$ b"}, "c", false, 0, -1, nullopt, "", "d "}},
      {"key marker inside a group field is not used",
       "p $@$ 9,k $^$ a $*$ b$$$",
       {{"p $@$ 9,k"}, "a", false, 0, -1, nullopt, "", "b "}},
      {"high bytes in groups",
       "Автор $^$ a $@$ 3,с $*$ b$$$"_cp1251,
       {{"Автор"_cp1251}, "a", true, 3, -1, "с"_cp1251, "", "b "}},
  };
  for (const auto& c : cases) expectSingleRecord(c, RecordVariant::BufferPrint);
}

TEST(RecordsDecode, RightMarkerOnlyInsideGroupsIsSkippedInPrint) {
  // The only " $*$ " lies in a group field, so nothing remains after the groups.
  EXPECT_TRUE(decodeRecords("a $*$ b $^$ c$$$", RecordVariant::BufferPrint).empty());
  // The lines view does not treat the group marker as a boundary, so the same right marker still
  // makes a record.
  EXPECT_EQ(decodeRecords("a $*$ b $^$ c$$$", RecordVariant::LinesView).size(), 1u);
}

// A record needs both a right marker and a later terminator within the same stretch of text. Each
// body breaks one of these conditions; in the last one the right marker comes after the terminator
// and so belongs to an unfinished record.
TEST(RecordsDecode, BodiesWithoutRecords) {
  const char* bodies[] = {
      "",
      "no terminator $*$ here",
      "$$$",
      "$$$$$$",
      " $*$ ",
      "only text$$$more text$$$",
      "a $*$$$$",  // the blank after "$*$" would be the terminator's first "$"
      "a $@$ 1,w$$$ $*$ tail without terminator",
  };
  for (const char* body : bodies) {
    SCOPED_TRACE(body);
    EXPECT_TRUE(decodeRecords(body, RecordVariant::LinesView).empty());
    EXPECT_TRUE(decodeRecords(body, RecordVariant::BufferPrint).empty());
  }
}

// A record without a right marker is passed over without ending the decoding, and its key "5,k"
// must not show up in the record after it. The tail has a right marker but no terminator, so it
// yields nothing.
TEST(RecordsDecode, SkippedRecordBetweenOthersAndTrailingTextIgnored) {
  const string body =
      "a $*$ b$$$"
      "no right marker $@$ 5,k$$$"
      "c $@$ 2,k $*$ d$$$"
      "trailing $*$ junk";
  const auto records = decodeRecords(body, RecordVariant::LinesView);
  ASSERT_EQ(records.size(), 2u);
  expectRecord(records[0], {{}, "a", false, 0, -1, nullopt, "", "b "});
  expectRecord(records[1], {{}, "c", true, 2, -1, "k", "", "d "});
}

// Marker searches must stop at the terminator of the record being read. A search running on would
// give record "a" the key of record "c", and one starting too early would give "b" the key of the
// skipped record before it.
TEST(RecordsDecode, MarkersBelongToTheirOwnRecord) {
  struct Case {
    const char* name;
    const char* body;
    std::vector<Expected> records;
  };
  const Case cases[] = {
      {"key marker of a skipped record",
       "a $@$ 1,k$$$b $*$ c$$$",
       {{{}, "b", false, 0, -1, nullopt, "", "c "}}},
      {"key marker of the next record",
       "a $*$ b$$$c $@$ 1,w $*$ d$$$",
       {{{}, "a", false, 0, -1, nullopt, "", "b "}, {{}, "c", true, 1, -1, "w", "", "d "}}},
      {"right marker of the previous record",
       "a $*$ b$$$ $@$ 3,w$$$",
       {{{}, "a", false, 0, -1, nullopt, "", "b "}}},
      {"empty record between",
       "a $*$ b$$$$$$c $*$ d$$$",
       {{{}, "a", false, 0, -1, nullopt, "", "b "}, {{}, "c", false, 0, -1, nullopt, "", "d "}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto records = decodeRecords(c.body, RecordVariant::LinesView);
    // Guards the indexing of c.records below; a wrong count ends the whole test here.
    ASSERT_EQ(records.size(), c.records.size());
    for (std::size_t i = 0; i < records.size(); ++i) expectRecord(records[i], c.records[i]);
  }
}

// The same boundary rule for group markers: a search for the last " $^$ " across the whole body
// would swallow the first record into a group of the second.
TEST(RecordsDecode, PrintGroupMarkersOfOtherRecordsAreNotUsed) {
  const auto records =
      decodeRecords("a $*$ b$$$g $^$ c $*$ d$$$e $*$ f $$$", RecordVariant::BufferPrint);
  ASSERT_EQ(records.size(), 3u);
  expectRecord(records[0], {{}, "a", false, 0, -1, nullopt, "", "b "});
  expectRecord(records[1], {{"g"}, "c", false, 0, -1, nullopt, "", "d "});
  // Two blanks: the one written before the terminator and the one that replaces it.
  expectRecord(records[2], {{}, "e", false, 0, -1, nullopt, "", "f  "});
}

// One record struct reused across calls, as a page or print loop uses it.
class RecordsReaderReuse : public ::testing::Test {
 protected:
  // Carried from one next() call to the following one within a test; gtest builds a fresh fixture,
  // and so a fresh record, for each test.
  ConcordanceRecord m_record;
};

// Each record holds less than the one before, so that leftovers would show: three groups, then
// one, then none, and the reference falls from 3 back to -1. The second record has no key segment
// and must also clear the line number 8 and the key word "w1".
TEST_F(RecordsReaderReuse, FieldsOfThePreviousRecordDoNotLeak) {
  const string body =
      "g1 $^$ g2 $^$ g3 $^$ l1 $@$ 8$$+3,w1 $*$ r1$$$"
      "g4 $^$ l2 $*$ r2$$$"
      "l3 $@$ 6 $*$ r3$$$";
  RecordReader reader(body, RecordVariant::BufferPrint);
  ASSERT_TRUE(reader.next(m_record));
  expectRecord(m_record, {{"g1", "g2", "g3"}, "l1", true, 8, 3, "w1", "", "r1 "});
  ASSERT_TRUE(reader.next(m_record));
  expectRecord(m_record, {{"g4"}, "l2", false, 0, -1, nullopt, "", "r2 "});
  ASSERT_TRUE(reader.next(m_record));
  expectRecord(m_record, {{}, "l3", true, 6, -1, nullopt, "", "r3 "});
  EXPECT_FALSE(reader.next(m_record));
}

// Text names come and go in turn, so a stale name would appear in the records for "c", "g" and
// "k". Record "g" has a number but no comma and must drop the key word "u"; record "k" has no key
// segment and must reset the line number too.
TEST_F(RecordsReaderReuse, KeyWordAndTextNameAreResetInTheLinesView) {
  const string body =
      "a $@$ 1,w $+$ T $*$ b$$$"
      "c $@$ 2,v $*$ d$$$"
      "e $@$ 3,u $+$ U $*$ f$$$"
      "g $@$ 4 $*$ h$$$"
      "i $@$ 5,t $+$ V $*$ j$$$"
      "k $*$ l$$$";
  RecordReader reader(body, RecordVariant::LinesView);
  const Expected expected[] = {
      {{}, "a", true, 1, -1, "w", "T", "b "}, {{}, "c", true, 2, -1, "v", "", "d "},
      {{}, "e", true, 3, -1, "u", "U", "f "}, {{}, "g", true, 4, -1, nullopt, "", "h "},
      {{}, "i", true, 5, -1, "t", "V", "j "}, {{}, "k", false, 0, -1, nullopt, "", "l "},
  };
  for (const auto& e : expected) {
    SCOPED_TRACE(e.left);
    ASSERT_TRUE(reader.next(m_record));
    expectRecord(m_record, e);
  }
  EXPECT_FALSE(reader.next(m_record));
}

// A call that returns false must not write to the record, even though it has looked at "no
// marker$$$" on the way.
TEST_F(RecordsReaderReuse, SkippedRecordLeavesTheRecordAsItWas) {
  RecordReader reader("a $@$ 1,w $*$ b$$$no marker$$$", RecordVariant::LinesView);
  ASSERT_TRUE(reader.next(m_record));
  EXPECT_FALSE(reader.next(m_record));
  expectRecord(m_record, {{}, "a", true, 1, -1, "w", "", "b "});
}

TEST(RecordsReader, PositionIsTheEndOfTheLastTerminator) {
  // Record lengths: 10, 15 (skipped), 18; then 7 characters without a terminator.
  const string body = "a $*$ b$$$no star here$$$c $@$ 2,k $*$ d$$$ $*$ x y";
  RecordReader reader(body, RecordVariant::LinesView);
  ConcordanceRecord record;
  EXPECT_EQ(reader.position(), 0u);
  ASSERT_TRUE(reader.next(record));
  EXPECT_EQ(reader.position(), 10u);
  ASSERT_TRUE(reader.next(record));
  EXPECT_EQ(record.left, "c");
  // 10 + 15 + 18 = 43: one call moved past the skipped record as well as the one it returned.
  EXPECT_EQ(reader.position(), 43u);
  EXPECT_FALSE(reader.next(record));
  // The unfinished tail is not consumed, so the position stays short of the body's length, and
  // further calls change nothing.
  EXPECT_EQ(reader.position(), 43u);
  EXPECT_FALSE(reader.next(record));
  EXPECT_EQ(reader.position(), 43u);
}

// A single next() has to step over 20,000 records of 23 characters. Searching for the right marker
// beyond each record's own terminator would rescan the remaining 460,000 or so characters every
// time, billions of steps in all; recursing for each skipped record would go 20,000 calls deep.
TEST(RecordsReader, ManyRecordsWithoutRightMarkerThenOneRecord) {
  string body;
  for (int i = 0; i < 20000; ++i) body += "left $@$ 1,key right$$$";
  body += "x $*$ y$$$";
  const auto records = decodeRecords(body, RecordVariant::LinesView);
  ASSERT_EQ(records.size(), 1u);
  expectRecord(records[0], {{}, "x", false, 0, -1, nullopt, "", "y "});
}

// In a run of grave accents the first becomes "||", the second vanishes and each further one
// becomes a blank. From two accents on the length is therefore kept: four give "||" and two
// blanks. Bars already in the text stay, and a blank between accents starts a new run.
TEST(RecordsMarkLineBreaks, Table) {
  struct Case {
    string in;
    string out;
  };
  const Case cases[] = {
      {"", ""},
      {"abc", "abc"},
      {"a|b", "a|b"},
      {"a`b", "a||b"},
      {"a``b", "a||b"},
      {"a```b", "a|| b"},
      {"a````b", "a||  b"},
      {"`", "||"},
      {"```", "|| "},
      {"a`b``c", "a||b||c"},
      {"``x```", "||x|| "},
      {"а`я"_cp1251, "а||я"_cp1251},
      {"a` `b", "a|| ||b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(MarkLineBreaks(c.in), c.out);
  }
}

TEST(RecordsFindMarkerFrom, Table) {
  struct Case {
    const char* marker;
    const char* text;
    // Counted from 1 and inclusive: from 3 still finds the occurrence at 3, from 4 goes on to the
    // one at 7. Zero or less selects the plain search.
    int from;
    // Zero or less means no limit. Otherwise the marker's last character must lie within it: "ab"
    // at 7 ends at 8, so limit 8 finds it and limit 7 does not.
    int limit;
    // Also counted from 1. Not found is -1 when the search starts at 1 or later, but 0 in the
    // plain search, so callers must test for the value that fits their start.
    int expected;
  };
  const Case cases[] = {
      // From a position.
      {"ab", "xxabyyab", 1, 0, 3},
      {"ab", "xxabyyab", 3, 0, 3},
      {"ab", "xxabyyab", 4, 0, 7},
      {"ab", "xxabyyab", 8, 0, -1},
      {"ab", "xxabyyab", 9, 0, -1},
      {"ab", "xxabyyab", 100, 0, -1},
      {"$$$", "$$$$", 2, 0, 2},
      {"abc", "ab", 1, 0, -1},
      {"q", "xxab", 1, 0, -1},
      // With a limit: only occurrences wholly inside the first `limit` characters.
      {"ab", "xxabyyab", 4, 8, 7},
      {"ab", "xxabyyab", 4, 7, -1},
      {"ab", "xxabyyab", 1, 4, 3},
      {"ab", "xxabyyab", 1, 3, -1},
      {"ab", "xxab", 1, 100, 3},
      {"ab", "xxabyyab", 4, -3, 7},
      {"ab", "abab", 4, 2, -1},
      // Empty marker or text.
      {"", "abc", 1, 0, -1},
      {"a", "", 1, 0, -1},
      {"", "", 3, 0, -1},
      // From 0 or below: plain search from the start, 0 when absent, limit unused.
      {"ab", "xxab", 0, 0, 3},
      {"ab", "xxab", -5, 0, 3},
      {"ab", "xxabab", 0, 2, 3},
      {"q", "xxab", 0, 0, 0},
      {"", "xxab", 0, 0, 0},
      {"a", "", 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << '"' << c.marker << "\" in \"" << c.text << "\" from "
                                      << c.from << " limit " << c.limit);
    EXPECT_EQ(FindMarkerFrom(c.marker, c.text, c.from, c.limit), c.expected);
  }
}

TEST(RecordsFindMarkerFrom, HighBytesAndEmbeddedZeros) {
  // The explicit length keeps the embedded zero; building from the literal alone would stop after
  // "a".
  const string text("a\0\xFF $*$ b", 9);
  EXPECT_EQ(FindMarkerFrom(" $*$ ", text, 1, 0), 4);
  EXPECT_EQ(FindMarkerFrom(string("\0\xFF", 2), text, 1, 0), 2);
}

// A body must be longer than 1000 characters before progress counts as active; until then update()
// reports nothing. Starting again with a short body switches an active progress off.
TEST(RecordsProgress, ThresholdIsExclusive) {
  DecodeProgress progress;
  progress.start(1000);
  EXPECT_FALSE(progress.active());
  EXPECT_EQ(progress.update(500), nullopt);
  progress.start(1001);
  EXPECT_TRUE(progress.active());
  EXPECT_EQ(progress.update(1001), 1000000);
  progress.start(0);
  EXPECT_FALSE(progress.active());
}

TEST(RecordsProgress, RoundsToFourDecimalsAndReportsOnlyChanges) {
  struct Step {
    std::size_t position;
    // In units of 0.0001 percent, so 1000000 is 100 percent; nullopt when the rounded value equals
    // the last one reported.
    optional<std::int64_t> shown;
  };
  // 3000 characters: each character is 0.0333... percent.
  const Step steps[] = {
      {0, nullopt},     // 0 is what is shown at the start
      {1, 333},         // 0.03333 rounds down
      {1, nullopt},     // unchanged
      {2, 667},         // 0.06667 rounds up
      {1500, 500000},   // 50
      {2999, 999667},   // 99.96667
      {3000, 1000000},  // 100
      {3000, nullopt},  // still 100
      {1, 333},         // any change is reported, also downwards
  };
  DecodeProgress progress;
  progress.start(3000);
  // All steps go through one progress object, so each expectation depends on the value reported
  // before it.
  for (const auto& step : steps) {
    SCOPED_TRACE(step.position);
    EXPECT_EQ(progress.update(step.position), step.shown);
  }
}

// With 50 million characters one unit is 50 characters and the rounding point is 25: position 24
// stays at the initial 0, position 26 becomes 1.
TEST(RecordsProgress, SmallStepsOfALongBodyAreNotReported) {
  DecodeProgress progress;
  progress.start(50'000'000);
  EXPECT_EQ(progress.update(24), nullopt);  // 0.000048 percent shows as 0
  EXPECT_EQ(progress.update(26), 1);        // 0.000052 percent shows as 0.0001
  // 999999.98 units round up, so 100 percent can be reported one character before the end.
  EXPECT_EQ(progress.update(49'999'999), 1000000);
}

TEST(RecordsProgress, FinishAndRestart) {
  DecodeProgress progress;
  progress.start(2000);
  EXPECT_EQ(progress.update(1000), 500000);
  progress.finish();
  EXPECT_FALSE(progress.active());
  EXPECT_EQ(progress.update(1500), nullopt);
  progress.start(2000);
  EXPECT_EQ(progress.update(0), nullopt);  // shown starts at 0 again
  // The value reported before finish() comes again, because start() forgets what was last shown.
  EXPECT_EQ(progress.update(1000), 500000);
}

// A body decoded in a moment shows each whole percent it passes; between them only a step
// that comes at least the pacing time after the last one shown.
TEST(RecordsProgress, PacingShowsEveryWholePercentAndOtherStepsAtMostOnceAWhile) {
  DecodeProgress progress;
  // With a million characters one character is one unit, so position and shown value are equal in
  // the table below.
  progress.start(1'000'000);
  ProgressPacer pacer(50);
  struct Step {
    std::size_t position;
    // The time is passed in by the caller, which lets the test run without waiting.
    std::int64_t nowMs;
    std::optional<std::int64_t> shown;
  };
  const Step steps[] = {
      {1'000, 0, 1000},           // the first step shows at once
      {2'000, 1, nullopt},        // the same whole percent, too soon
      {10'000, 2, 10000},         // 1 %
      {15'000, 3, nullopt},       // still 1 %
      {16'000, 60, 16000},        // still 1 %, but the pacing time has passed
      {16'000, 200, nullopt},     // nothing new to show
      {990'000, 201, 990000},     // 99 %
      {1'000'000, 202, 1000000},  // 100 %
  };
  // The pacing time runs from the last value shown, not from the last call: the step at 60 ms is
  // let through because the previous display was at 2 ms, 58 ms earlier. The step at 202 ms comes
  // just 1 ms after a display but reaches a new whole percent, so it is shown as well.
  for (const Step& step : steps) {
    SCOPED_TRACE(step.position);
    EXPECT_EQ(pacer.step(progress, step.position, step.nowMs), step.shown);
  }
  // A short body shows nothing.
  DecodeProgress shortBody;
  // The threshold is exclusive, so a body of exactly this length stays inactive and the pacer has
  // nothing to pass on.
  shortBody.start(DecodeProgress::kThreshold);
  ProgressPacer idle(50);
  EXPECT_EQ(idle.step(shortBody, 500, 0), nullopt);
}

TEST(RecordsProgress, PositionPastTheEndShowsTheWholeBody) {
  DecodeProgress progress;
  progress.start(2000);
  // The largest possible position must be held to the body's length before it is scaled;
  // multiplying it first would overflow.
  EXPECT_EQ(progress.update(~std::size_t{0}), 1000000);
}

// The body has 100 records of 28 characters, 2800 in all, so every record adds exactly one
// percent.
TEST(RecordsProgress, FollowsTheReaderOverABody) {
  string body;
  for (int i = 0; i < 100; ++i) body += "left $@$ 12,key $*$ right$$$";  // 28 characters
  RecordReader reader(body, RecordVariant::LinesView);
  DecodeProgress progress;
  progress.start(body.size());
  ConcordanceRecord record;
  std::vector<std::int64_t> shown;
  for (;;) {
    // The update comes before next(): position 0 reports nothing, and the end of the last record
    // is reported before next() returns false and leaves the loop. That gives 100 values, with
    // index 32 holding the 33rd percent.
    if (const auto percent = progress.update(reader.position())) shown.push_back(*percent);
    if (!reader.next(record)) break;
  }
  progress.finish();
  ASSERT_EQ(shown.size(), 100u);
  EXPECT_EQ(shown.front(), 10000);
  EXPECT_EQ(shown[32], 330000);
  EXPECT_EQ(shown.back(), 1000000);
}

// Four decimals are implied and trailing zeros dropped: 1200 is 0.1200 and shows as "0,12". A
// whole value also loses its separator, and the sign of a negative one stays in front.
TEST(RecordsProgressText, FormatPercent) {
  struct Case {
    std::int64_t value;
    char separator;
    const char* text;
  };
  const Case cases[] = {
      {0, ',', "0"},
      {125000, ',', "12,5"},
      {1000000, ',', "100"},
      {1, ',', "0,0001"},
      {333, ',', "0,0333"},
      {10, ',', "0,001"},
      {123456, '.', "12.3456"},
      {999999, ',', "99,9999"},
      {500000, '.', "50"},
      {1200, ',', "0,12"},
      {-125000, ',', "-12,5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(formatProgressPercent(c.value, c.separator), c.text);
  }
}

// Three blanks and a plus sign join title and percentage, and they remain when the title is empty.
TEST(RecordsProgressText, Caption) {
  EXPECT_EQ(progressCaption("Зирна"_cp1251, 125000, ','), "Зирна   +12,5%"_cp1251);
  EXPECT_EQ(progressCaption("", 1000000, ','), "   +100%");
  EXPECT_EQ(progressCaption("T", 7, '.'), "T   +0.0007%");
}

}  // namespace
}  // namespace zirna
