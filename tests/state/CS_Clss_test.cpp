// Positions, state records and list elements, checked against written-out byte vectors.
#include "state/CS_Clss.h"

#include <gtest/gtest.h>

#include "platform/cp1251.h"
#include "state/QueryParams.h"
#include "state/protocol_codes.h"

namespace zirna {
namespace {

using namespace std::string_literals;

// The text of a freshly initialised concordance position.
const std::string kFreshConcText =
    "$(N0,0P,0,,0,0++0,,0)$,$(N0,0P,0,,0)$,$(N0,0P,0,,0)$,"
    "$(N0,0P,0,,0)$,$(N0,0P,0,,0)$,$(N0,0P,0,,0)$;";

// A record is a type byte, a length and the payload. Up to 254 the length is one byte; from 255
// on, 0xFF marks two more bytes, high byte first, so 0x1234 becomes FF 12 34. 255 itself needs the
// long form because its single byte would be the mark. 0x10000 no longer fits two bytes, and no
// record is made.
TEST(StateRecord, FramesShortAndLongPayloads) {
  EXPECT_EQ(*frameRecord(2, ""), "\x02\x00"s);
  // The literals carry the s suffix because a plain C string would end at the zero length byte.
  // Those with a digit after a hex escape are split, since the digit would otherwise belong to the
  // escape.
  EXPECT_EQ(*frameRecord(5, "1=2"),
            "\x05\x03"
            "1=2"s);
  EXPECT_EQ(*frameRecord(3, std::string(254, 'a')), "\x03\xFE"s + std::string(254, 'a'));
  EXPECT_EQ(*frameRecord(3, std::string(255, 'a')), "\x03\xFF\x00\xFF"s + std::string(255, 'a'));
  EXPECT_EQ(*frameRecord(5, std::string(0x1234, 'b')),
            "\x05\xFF\x12\x34"s + std::string(0x1234, 'b'));
  EXPECT_EQ(*frameRecord(5, std::string(0xFFFF, 'c')),
            "\x05\xFF\xFF\xFF"s + std::string(0xFFFF, 'c'));
  EXPECT_FALSE(frameRecord(5, std::string(0x10000, 'c')));
  EXPECT_EQ(VersionRecord(),
            "\x01\x08"
            "1.2.019."s);
}

// takeRecord gives the payload and cuts the record off the text; when it returns nothing, the text
// stays whole. A short text is not refused: 9 bytes announced and 3 present give those 3. Even a
// long length cut after one byte yields an empty payload and uses up the text.
TEST(StateRecord, TakesRecordsOffTheFrontOfAText) {
  const struct {
    std::string text;
    std::optional<std::string> payload;
    std::string rest;
  } cases[] = {
      {"\x02\x03"
       "abcREST"s,
       "abc", "REST"},
      {"\x02\x00"
       "REST"s,
       "", "REST"},
      {"\x02\x09"
       "abc"s,
       "abc", ""},                       // shorter than announced: all of it
      {"\x02"s, std::nullopt, "\x02"s},  // a lone type byte is not a record
      {"\x03\x01"
       "x"s,
       std::nullopt, "\x03\x01x"s},  // another type
      {"\x02\xFF\x00\x03"
       "abcREST"s,
       "abc", "REST"},  // long form, read whatever its length
      {"\x02\xFF\x01\x00"s + std::string(256, 'z') + "R", std::string(256, 'z'), "R"},
      {"\x02\xFF\x00"s, "", ""},  // long length cut off
      {""s, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(takeRecord(2, text), c.payload);
    EXPECT_EQ(text, c.rest);
  }
}

TEST(DictPos, WritesAndReadsItsText) {
  // The fields stand as Letter, Pair, Word, Mode, but the text puts Mode before Word with no comma
  // between: {3, 2, 0, 'R'} becomes $(3,2,R0)$. That is 10 bytes, hence the length 0x0A in the
  // record.
  tCDictPos pos{3, 2, 0, 'R'};
  EXPECT_EQ(dictPosText(pos), "$(3,2,R0)$");
  EXPECT_EQ(*writeDictRecord(pos), "\x02\x0A$(3,2,R0)$"s);
  pos = {-4, 0, 123456, 'A'};
  EXPECT_EQ(dictPosText(pos), "$(-4,0,A123456)$");
  EXPECT_EQ(dictPosText(tCDictPos{}),
            "$(0,0,\0"s
            "0)$");

  tCDictPos read;
  readDictPosText(read, "$(3,2,R0)$");
  EXPECT_EQ(read.Letter, 3);
  EXPECT_EQ(read.Pair, 2);
  EXPECT_EQ(read.Mode, 'R');
  EXPECT_EQ(read.Word, 0);
}

// Reading stores fields from left to right and marks a number it cannot read with Letter -2,
// leaving later fields alone. In $(1,2,Rz)$ Pair 2 and Mode R are stored before Word fails, so the
// result is -2, 2, 9, R. A missing second comma or an empty pair is quieter: Letter 1 stays and
// nothing else changes.
TEST(DictPos, ReadsBrokenTextsAsUnreadable) {
  const struct {
    std::string text;
    tCDictPos expected;
  } cases[] = {
      {"$(7,5,X12)$", {7, 5, 12, 'X'}},
      {"junk$(1,2, 3)$junk", {1, 2, 3, ' '}},
      {"$( 1, 2,A 3)$", {1, 2, 3, 'A'}},
      {"$(x,2,R0)$", {-2, 9, 9, 'Q'}},  // unreadable letter: step 2 reads the bad text again
      {"$(1,x,R0)$", {-2, 9, 9, 'Q'}},  // unreadable pair
      {"$(1,2,R)$", {-2, 2, 9, 'R'}},   // no word: pair and mode already read stay
      {"$(1,2,Rz)$", {-2, 2, 9, 'R'}},
      {"$(1,2)$", {1, 9, 9, 'Q'}},        // the second comma is missing: the letter stays
      {"$(1,2,)$", {1, 9, 9, 'Q'}},       // comma at the end of the rest
      {"$(,2,R0)$", {-2, 9, 9, 'Q'}},     // comma at the start
      {"$(1,,R0)$", {1, 9, 9, 'Q'}},      // empty pair: comma first in the rest
      {")$$(1,2,R0)$", {-2, 9, 9, 'Q'}},  // closing marker first
      {"$()$", {-2, 9, 9, 'Q'}},
      {"$(1,2,R0", {-2, 9, 9, 'Q'}},
      {"", {-2, 9, 9, 'Q'}},
      {"$(-2,5,R1)$", {-2, 9, 9, 'Q'}},  // a read -2 stops like an unreadable position
  };
  for (const auto& c : cases) {
    // The nines and the Q occur in no row's text, so a field that still holds them was not
    // written.
    tCDictPos pos{9, 9, 9, 'Q'};
    readDictPosText(pos, c.text);
    EXPECT_EQ(pos.Letter, c.expected.Letter) << c.text;
    EXPECT_EQ(pos.Pair, c.expected.Pair) << c.text;
    EXPECT_EQ(pos.Word, c.expected.Word) << c.text;
    EXPECT_EQ(pos.Mode, c.expected.Mode) << c.text;
  }
}

// Each group holds State with CharCode, ValueCode with Mark, Occurrences, SearchText and Distance;
// the first also carries FirstLine++Level, ServerNote and CurrentLine. Commas separate the fields,
// so a comma in SearchText becomes a full stop. ValueCode -7 comes out as -1.
TEST(ConcPos, WritesSixGroupsAndEndsWithSemicolon) {
  tCConcPos pos;
  EXPECT_EQ(concPosText(pos), kFreshConcText);

  pos.State = {'Y', 'Y', 'F', 'N', 'N', 'N'};
  pos.CharCode = {3, 5, 0, 0, 0, 12};
  pos.ValueCode = {40, -7, 2, 0, 0, -1};
  pos.Mark = {'+', ' ', 'C', ' ', ' ', 'P'};
  pos.Occurrences = {100, 8, 0, 0, 0, 0};
  pos.SearchText = {"1.2.019.", "a,b", "", "", "", ""};
  pos.Distance = {0, 0, 3, 0, 0, 0};
  pos.FirstLine = 25;
  pos.Level = 2;
  pos.ServerNote = "note";
  pos.CurrentLine = 27;
  const std::string text = concPosText(pos);
  EXPECT_EQ(text,
            "$(Y3,40+,100,1.2.019.,0,25++2,note,27)$,$(Y5,-1 ,8,a.b,0)$,$(F0,2C,0,,3)$,"
            "$(N0,0 ,0,,0)$,$(N0,0 ,0,,0)$,$(N12,-1P,0,,0)$;");
  EXPECT_EQ(pos.SearchText[1], "a.b");  // the full stop stays in the record
  // The cast to one byte holds because this text has 121 bytes, under the 255 where the long
  // length begins.
  EXPECT_EQ(*writeConcRecord(pos), "\x03"s + static_cast<char>(text.size()) + text);
}

// The values keep away from what the text cannot carry back: no comma in SearchText, no ValueCode
// below -1 and no Mark P.
TEST(ConcPos, ReadsBackWhatItWrites) {
  tCConcPos pos;
  pos.State = {'Y', 'N', 'Y', 'F', 'N', 'Y'};
  pos.CharCode = {1, 2, 3, 4, 5, 55};
  pos.ValueCode = {10, 20, -1, 40, 50, 60};
  pos.Mark = {'B', '-', '+', 'E', 'U', 'D'};
  pos.Occurrences = {-3, 1, 2, 3, 4, 5};
  pos.SearchText = {"1.2.019.", "лос"_cp1251, "", "x y", "q", "end"};
  pos.Distance = {9, 0, -2, 0, 1, 0};
  pos.Level = 5;
  pos.FirstLine = 1000;
  pos.ServerNote = "srv:17";
  pos.CurrentLine = 1004;
  tCConcPos read;
  readConcPosText(read, concPosText(pos));
  EXPECT_EQ(read.State, pos.State);
  EXPECT_EQ(read.CharCode, pos.CharCode);
  EXPECT_EQ(read.ValueCode, pos.ValueCode);
  EXPECT_EQ(read.Mark, pos.Mark);
  EXPECT_EQ(read.Occurrences, pos.Occurrences);
  EXPECT_EQ(read.SearchText, pos.SearchText);
  EXPECT_EQ(read.Distance, pos.Distance);
  EXPECT_EQ(read.Level, 5);
  EXPECT_EQ(read.FirstLine, 1000);
  EXPECT_EQ(read.ServerNote, "srv:17");
  EXPECT_EQ(read.CurrentLine, 1004);
}

// The character before the second comma is the place of the mark, known or not. For 57 the 7 is
// dropped and 5 remains as the value; for U nothing remains, so the value becomes -1 although the
// mark is taken.
TEST(ConcPos, ReadsMarksAndValueCodes) {
  const struct {
    std::string group;
    char mark;
    std::int32_t value;
  } cases[] = {
      {"$(Y1,5+,0,,0)$", '+', 5},
      {"$(Y1,5C,0,,0)$", 'C', 5},
      {"$(Y1,-1P,0,,0)$", ' ', -1},  // 'P' is not read back; the value is still taken
      {"$(Y1,-1 ,0,,0)$", ' ', -1},
      {"$(Y1,57,0,,0)$", ' ', 5},  // the character before comma 2 is always dropped
      {"$(Y1,U,0,,0)$", 'U', -1},  // mark read, empty value is unreadable
  };
  for (const auto& c : cases) {
    tCConcPos pos;
    readConcPosText(pos, c.group);
    EXPECT_EQ(pos.Mark[0], c.mark) << c.group;
    EXPECT_EQ(pos.ValueCode[0], c.value) << c.group;
    EXPECT_EQ(pos.Level, -1) << c.group;  // no global part in these groups
    EXPECT_EQ(pos.Mark[1], ' ') << c.group;
  }
}

TEST(ConcPos, KeepsWhatWasReadBeforeAFailure) {
  tCConcPos pos;
  pos.Occurrences = {11, 12, 13, 14, 15, 16};
  pos.ServerNote = "old";
  pos.CurrentLine = 77;
  pos.FirstLine = 66;
  pos.SearchText[2] = "old";
  // Each group breaks at another field. In the first, 5++-1 gives FirstLine 5 and Level -1, then
  // reading stops, so ServerNote and CurrentLine keep their old values.
  readConcPosText(pos,
                  "$(Y4,9+,30,abc,0,5++-1,new,8)$,"  // negative level: stops at the level
                  "$(Yq,9+,30,abc,0)$,"              // unreadable characteristic
                  "$(F2,3 ,x,s,0)$,"                 // unreadable occurrences
                  "$(N7,1 ,4)$;");                   // comma 3 missing: no occurrences
  EXPECT_EQ(pos.Level, -1);
  EXPECT_EQ(pos.FirstLine, 5);
  EXPECT_EQ(pos.ServerNote, "old");
  EXPECT_EQ(pos.CurrentLine, 77);
  EXPECT_EQ(pos.CharCode[0], 4);
  EXPECT_EQ(pos.SearchText[0], "abc");

  EXPECT_EQ(pos.State[1], 'Y');
  EXPECT_EQ(pos.CharCode[1], -1);
  // The text has 9 here, but an unreadable CharCode ends the group and sets both codes to -1.
  EXPECT_EQ(pos.ValueCode[1], -1);
  EXPECT_EQ(pos.Occurrences[1], 12);

  EXPECT_EQ(pos.State[2], 'F');
  EXPECT_EQ(pos.CharCode[2], 2);
  EXPECT_EQ(pos.ValueCode[2], 3);
  EXPECT_EQ(pos.Occurrences[2], 13);
  EXPECT_EQ(pos.SearchText[2], "");  // initialised before the failure

  EXPECT_EQ(pos.CharCode[3], 7);
  EXPECT_EQ(pos.ValueCode[3], 1);
  EXPECT_EQ(pos.Occurrences[3], 14);

  // No group for slots 4 and 5: they keep everything but the mark.
  EXPECT_EQ(pos.Mark[4], ' ');
  EXPECT_EQ(pos.State[4], 'N');
  EXPECT_EQ(pos.Occurrences[4], 15);
}

TEST(ConcPos, ReadsOnlySixGroupsAndStopsAtBrokenMarkers) {
  tCConcPos pos;
  // 42 is in none of the groups, so a slot that still has it was not read. The seventh group has
  // no slot and is passed over.
  pos.CharCode.fill(42);
  readConcPosText(pos,
                  "$(Y1,0 ,0,,0)$,$(Y2,0 ,0,,0)$,$(Y3,0 ,0,,0)$,$(Y4,0 ,0,,0)$,"
                  "$(Y5,0 ,0,,0)$,$(Y6,0 ,0,,0)$,$(Y7,0 ,0,,0)$;");
  EXPECT_EQ(pos.CharCode, (std::array<std::int32_t, 6>{1, 2, 3, 4, 5, 6}));

  tCConcPos partial;
  partial.CharCode.fill(42);
  readConcPosText(partial, "$(Y1,0 ,0,,0)$,$)$Y2,0,0,,0;");
  EXPECT_EQ(partial.CharCode[0], 1);
  EXPECT_EQ(partial.CharCode[1], 42);
}

TEST(StateDecoding, TakesRecordsOffTheBody) {
  tCConcPos conc;
  tCDictPos dict;
  auto params = newQueryParams();
  // Zero bytes before and between the records are skipped. The lengths count the payload: 0x0D is
  // the 13 bytes of 1=2,SortD=Q,x, which become three lines at the commas. Decoding ends at the
  // first byte that starts no record, so the 0x02 after rest stays in the body.
  std::string body =
      "\x00\x02\x0A$(3,2,R0)$\x00\x05\x0D"
      "1=2,SortD=Q,x"
      "\x03\x1C$(Y3,40+,1,s,0,25++2,n,27)$;rest\x02"s;
  const RecordsSeen seen = decodeReplyState(body, conc, dict, params);
  EXPECT_TRUE(seen.dictionary && seen.concordance && seen.parameters);
  EXPECT_EQ(body, "rest\x02"s);
  EXPECT_EQ(dict.Letter, 3);
  EXPECT_EQ(params->texts(), (std::vector<std::string>{"1=2", "SortD=Q", "x"}));
  EXPECT_EQ(conc.Level, 2);
  EXPECT_EQ(conc.CurrentLine, 27);
  EXPECT_EQ(conc.SearchText[0], "1.2.019.");  // the version replaces the received text
}

// A new parameter list has one line, so 1 means either untouched or replaced by one line; only the
// empty record gives 0. A lone type byte stays in the body, while zero bytes are removed even when
// nothing follows.
TEST(StateDecoding, HandlesEmptyAndTruncatedRecords) {
  const struct {
    std::string body;
    std::string rest;
    std::size_t paramLines;
  } cases[] = {
      {"\x05\x00"s, "", 0},  // an empty parameter record empties the list
      {"\x05\x03"
       "1=2"s,
       "", 1},
      {"\x05"s, "\x05"s, 1},  // a lone type byte ends decoding
      {"\x05\x09"
       "a"s,
       "", 1},  // shorter than announced
      {"\x00"s, "", 1},
      {"\x00\x00\x04$(1,2,3\x04)$"s, "\x04$(1,2,3\x04)$"s, 1},
      {"\x01\x08"
       "1.2.019."s,
       "\x01\x08"
       "1.2.019."s,
       1},  // the version record is not read
      {"text"s, "text", 1},
      {""s, "", 1},
  };
  for (const auto& c : cases) {
    tCConcPos conc;
    tCDictPos dict;
    auto params = newQueryParams();
    std::string body = c.body;
    decodeStateRecords(body, conc, dict, params);
    EXPECT_EQ(body, c.rest);
    ASSERT_NE(params, nullptr);
    EXPECT_EQ(params->size(), c.paramLines);
  }
}

// decodeReplayState drops the leading New in any letter case, then takes the records off as for a
// reply. The flags of types that did not come stay false.
TEST(StateDecoding, ReplayRemovesNewInAnyCase) {
  tCConcPos conc;
  tCDictPos dict;
  auto params = newQueryParams();
  std::string argument = "nEw\x02\x0A$(5,1,R2)$"s;
  const RecordsSeen seen = decodeReplayState(argument, conc, dict, params);
  EXPECT_TRUE(seen.dictionary);
  EXPECT_FALSE(seen.concordance || seen.parameters);
  EXPECT_EQ(argument, "");
  EXPECT_EQ(dict.Letter, 5);
  EXPECT_EQ(conc.SearchText[0], "");  // a replay does not stamp the version
}

// The code decides which records follow New: a dictionary or concordance position before the
// parameters, parameters alone for CN_C, or nothing for the CL_ codes. Letter case counts, so dc_c
// has no argument at all, which is not the same as an argument of New alone.
TEST(StateArgument, CarriesTheRecordsOfEachRequest) {
  tCDictPos dict{1, 1, 0, 'R'};
  tCConcPos conc;
  StringList params{"1=2"};
  const std::string dictRecord = "\x02\x0A$(1,1,R0)$"s;
  const std::string concRecord =
      "\x03"s + static_cast<char>(kFreshConcText.size()) + kFreshConcText;
  const std::string paramRecord =
      "\x05\x03"
      "1=2"s;
  const struct {
    std::string code;
    std::optional<std::string> argument;
  } cases[] = {
      {"DC_C", "New" + dictRecord + paramRecord},
      {"DC_CC", "New" + dictRecord + paramRecord},
      {"DC_W", "New" + dictRecord + paramRecord},
      {"DC_S", "New" + dictRecord + paramRecord},
      {"CN_W", "New" + concRecord + paramRecord},
      {"CN_Cx", "New" + concRecord + paramRecord},
      {"CT_N", "New" + concRecord + paramRecord},
      {"CT_W", "New" + concRecord + paramRecord},
      {"CT_D", "New" + concRecord + paramRecord},
      {"CT_R", "New" + concRecord + paramRecord},
      {"CN_C", "New" + paramRecord},
      {"CL_E", "New"},
      {"CL_B", "New"},
      {"NM", std::nullopt},
      {"dc_c", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(buildStateArgument(c.code, dict, conc, &params), c.argument) << c.code;
  }
  EXPECT_EQ(buildStateArgument("DC_C", dict, conc, nullptr), "New" + dictRecord);
  StringList empty;
  // An empty list adds no record, the same as a null pointer. An empty parameter record would
  // instead clear the list on the reading side, as HandlesEmptyAndTruncatedRecords shows.
  EXPECT_EQ(buildStateArgument("CN_C", dict, conc, &empty), "New");
}

TEST(StateArgument, LongStateUsesTheLongLengthAndReadsBack) {
  tCConcPos conc;
  // Six texts of 60 bytes make 360, and the 40 parameter lines with their commas 469, so both
  // records need the long length.
  for (std::string& text : conc.SearchText) text = std::string(60, 's');
  StringList params;
  for (int i = 0; i < 40; ++i) params.add("Key" + std::to_string(i) + "=value");
  tCDictPos dict;
  std::string argument = *buildStateArgument("CT_N", dict, conc, &params);
  ASSERT_EQ(argument.substr(0, 4), "New\x03");
  EXPECT_EQ(static_cast<unsigned char>(argument[4]), 0xFF);

  tCConcPos read;
  auto readParams = newQueryParams();
  decodeReplayState(argument, read, dict, readParams);
  EXPECT_EQ(argument, "");
  EXPECT_EQ(read.SearchText, conc.SearchText);
  EXPECT_EQ(readParams->texts(), params.texts());

  StringList huge;
  // 70000 is above the 65535 that two length bytes can hold. One record that does not fit leaves
  // no argument at all, not a shortened one.
  huge.add(std::string(70000, 'h'));
  EXPECT_FALSE(buildStateArgument("CN_C", dict, conc, &huge));
}

// A reference is three numbers between two markers that each start with the byte 0x04. A first
// number of -1 is refused, while -5 is accepted. elementText looks only at the markers: it cuts
// the text even when the numbers are bad, but returns it whole when the markers are absent or
// reversed.
TEST(ItemReference, ParsesTheThreeNumbers) {
  const struct {
    std::string element;
    std::optional<std::array<std::int32_t, 3>> ref;
    std::string text;
  } cases[] = {
      {"\xC0\xE1\x04$(12,3,7\x04)$"s, {{12, 3, 7}}, "Аб"_cp1251},
      {"\x04$(-5,0,1\x04)$"s, {{-5, 0, 1}}, ""},
      {"w\x04$( 1, 2, 3\x04)$tail"s, {{1, 2, 3}}, "w"},
      {"w\x04$(-1,2,3\x04)$"s, std::nullopt, "w"},  // -1 is not a reference
      {"w\x04$(1,2\x04)$"s, std::nullopt, "w"},     // one comma
      {"w\x04$(,2,3\x04)$"s, std::nullopt, "w"},    // comma first
      {"w\x04$(1,2,\x04)$"s, std::nullopt, "w"},    // comma last
      {"w\x04$(1,,3\x04)$"s, std::nullopt, "w"},
      {"w\x04$(1,2,3,4\x04)$"s, std::nullopt, "w"},
      {"w\x04$(a,2,3\x04)$"s, std::nullopt, "w"},
      {"w\x04$(\x04)$"s, std::nullopt, "w"},
      {"w\x04)$\x04$(1,2,3"s, std::nullopt, "w\x04)$\x04$(1,2,3"s},  // markers in the wrong order
      {"w$(1,2,3)$"s, std::nullopt, "w$(1,2,3)$"},
      {"", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    const auto ref = parseItemReference(c.element);
    ASSERT_EQ(ref != nullptr, c.ref.has_value()) << c.element;
    if (ref) {
      EXPECT_EQ(ref->Reference, (*c.ref)[0]);
      EXPECT_EQ(ref->Volume, (*c.ref)[1]);
      EXPECT_EQ(ref->Ordinal, (*c.ref)[2]);
    }
    EXPECT_EQ(elementText(c.element), c.text);
  }
}

// An element runs up to the end of its reference, and the one separator after it is dropped. The
// numbers are not checked, so an empty reference still closes an element although
// parseItemReference refuses it. Text after the last reference is left out.
TEST(ListElements, SplitAtSeparatorsAfterEachReference) {
  const struct {
    std::string list;
    std::vector<std::string> elements;
  } cases[] = {
      {"A\x04$(1,2,3\x04)$,B\x04$(4,5,6\x04)$;"s, {"A\x04$(1,2,3\x04)$"s, "B\x04$(4,5,6\x04)$"s}},
      {"A\x04$(1,2,3\x04)$"s, {"A\x04$(1,2,3\x04)$"s}},  // the last element may end the body
      {"\x04$(1,2,3\x04)$,,x"s,
       {"\x04$(1,2,3\x04)$"s}},  // no reference after it: the rest is no element
      {"A,B\x04$(1,2,3\x04)$;"s,
       {"A,B\x04$(1,2,3\x04)$"s}},  // commas before the reference belong to it
      {"plain text"s, {}},
      {""s, {}},
      {"A\x04$(\x04)$,B"s, {"A\x04$(\x04)$"s}},
  };
  for (const auto& c : cases) EXPECT_EQ(splitListElements(c.list), c.elements);
}

TEST(ListElements, NextElementMovesThePosition) {
  const std::string list = "A\x04$(1,2,3\x04)$,B\x04$(4,5,6\x04)$;"s;
  std::size_t pos = 0;
  EXPECT_EQ(nextListElement(list, pos), "A\x04$(1,2,3\x04)$"s);
  // The first element has 12 bytes, each 0x04 being one, and the separator after it makes 13. At
  // the end the position equals the size, and the next call gives nothing.
  EXPECT_EQ(pos, 13u);
  EXPECT_EQ(nextListElement(list, pos), "B\x04$(4,5,6\x04)$"s);
  EXPECT_EQ(pos, list.size());
  EXPECT_EQ(nextListElement(list, pos), std::nullopt);
}

// --- the one record header, item reference and code table that both ends use

struct HeaderCase {
  std::size_t length;
  std::string header;  // type 3 and the length bytes
};

TEST(RecordHeaderTest, WrittenAndReadBackForShortAndLongLengths) {
  const HeaderCase cases[] = {
      {0, "\x03\x00"s},           {1, "\x03\x01"s},           {254, "\x03\xFE"s},
      {255, "\x03\xFF\x00\xFF"s}, {256, "\x03\xFF\x01\x00"s}, {0xFFFF, "\x03\xFF\xFF\xFF"s},
  };
  for (const HeaderCase& c : cases) {
    // The x shows that the header is appended to what is already there, and it puts the header at
    // offset 1 for reading back.
    std::string out = "x";
    appendRecordHeader(out, kConcordanceRecord, c.length);
    EXPECT_EQ(out, "x" + c.header) << c.length;
    const std::optional<RecordHeader> read = readRecordHeader(out + "payload", 1);
    ASSERT_TRUE(read) << c.length;
    EXPECT_EQ(read->type, kConcordanceRecord);
    EXPECT_EQ(read->size, c.header.size());
    EXPECT_EQ(read->length, c.length);
    // A header cut anywhere before its end is not read.
    for (std::size_t cut = 0; cut < c.header.size(); ++cut) {
      // This is stricter than takeRecord, which accepts a long length cut after one byte as an
      // empty payload.
      EXPECT_FALSE(readRecordHeader(c.header.substr(0, cut))) << c.length << " " << cut;
    }
  }
}

TEST(ItemReferenceTest, WrittenReferenceIsReadBackAndEndsTheElementText) {
  const std::int64_t numbers[][3] = {{0, 0, 0}, {17, 4, 2}, {5, 2147483647, 99}};
  for (const auto& n : numbers) {
    std::string element = "СЛОВО"_cp1251;
    appendItemReference(element, n[0], n[1], n[2]);
    const std::unique_ptr<tRefC> ref = parseItemReference(element);
    ASSERT_NE(ref, nullptr) << element;
    EXPECT_EQ(ref->Reference, n[0]);
    EXPECT_EQ(ref->Volume, n[1]);
    EXPECT_EQ(ref->Ordinal, n[2]);
    EXPECT_EQ(elementText(element), "СЛОВО"_cp1251);
  }
  std::string two = "a";
  appendItemReference(two, 1, 2, 3);
  two += ",b";
  appendItemReference(two, 4, 5, 6);
  EXPECT_EQ(splitListElements(two + ";").size(), 2u);
}

// Guards the agreement of the code table, the records a request carries and the text of reply
// codes. NM is the one request allowed to have no records.
TEST(ProtocolCodesTest, EveryRequestCodeCarriesKnownRecordsAndEveryHandledCodeIsAReply) {
  for (const ProtocolCode& c : kProtocolCodes) {
    if (c.request && c.code != "NM") {
      EXPECT_TRUE(stateRecordsFor(c.code)) << c.code;
    }
    if (c.handled) {
      EXPECT_TRUE(c.reply) << c.code;
    }
    // The separator belongs to the search, so that CN_C is not found inside a longer code such as
    // CN_Cx. CL_B is the last entry and ends with a semicolon; a code put after it needs this
    // condition changed.
    EXPECT_NE(kReplyCodeList.find(std::string(c.code) + (c.code == "CL_B" ? ";" : ",")),
              std::string_view::npos)
        << c.code;
  }
  EXPECT_FALSE(stateRecordsFor("ZERO"));
  EXPECT_EQ(kHandledReplyCodes.size(), 20u);
  EXPECT_EQ(kHandledReplyCodes.front(), "RG");
  EXPECT_EQ(kHandledReplyCodes[2], "INFO");
  EXPECT_EQ(kHandledReplyCodes.back(), "CL_B");
}

}  // namespace
}  // namespace zirna
