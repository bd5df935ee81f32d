// Tests for reply framing, the reply accumulator and the split of reply texts.
#include "link/reply_frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cp1251.h"

namespace zirna {
namespace {

using namespace std::string_literals;
using Status = ReplyAccumulator::Status;

// ---- SplitReply ----

struct SplitCase {
  // Label for failure messages. The loops stream it or pass it to SCOPED_TRACE, since the texts
  // themselves can hold control or zero bytes that print badly.
  const char* what;
  // Held as std::string, so cases with embedded zero bytes need the s suffix. Built from a plain
  // literal, the text would end at its first \x00.
  std::string text;
  // The byte just before the "$" of the matched key, or a single space when the key starts the
  // text. A zero byte is a valid flag, so an expected value of that kind needs the s suffix as
  // well.
  std::string flag;
  std::string code;
  std::string body;
};

// A key is "$", a code from the list and "=", matched as a whole. That is why "$CN_Cx=" is not
// taken for CN_C although CN_C is its beginning. The body runs from the "=" to the end of the
// text, further keys included. In "$DC_W=1$RG=2" the code RG wins by its place in the list, so the
// flag becomes "1", the last byte before "$RG=".
TEST(SplitReply, FindsCodeFlagAndBody) {
  const SplitCase cases[] = {
      {"key starts the text", "$RG=x", " ", "RG", "x"},
      {"flag from a one-byte prefix", "U$CL_B=\x00\x01\xFE\xFF"s, "U", "CL_B", "\x00\x01\xFE\xFF"s},
      {"flag is the byte just before the key", "abc$ZERO=msg", "c", "ZERO", "msg"},
      {"control byte as flag", "\x07$INFO=hi", "\x07", "INFO", "hi"},
      {"zero byte as flag", "\x00$NM=ok"s, "\x00"s, "NM", "ok"},
      {"list order beats text order", "$DC_W=1$RG=2", "1", "RG", "2"},
      {"CN_C key does not match inside CN_Cx", "$CN_Cx=abc", " ", "CN_Cx", "abc"},
      {"CN_C itself", "$CN_C=abc", " ", "CN_C", "abc"},
      {"DC key does not match inside DC_C", "$DC_C=q", " ", "DC_C", "q"},
      {"DC itself", "$DC=q", " ", "DC", "q"},
      {"DC_C key does not match inside DC_CC", "$DC_CC=1", " ", "DC_CC", "1"},
      {"empty body", "$CT_R=", " ", "CT_R", ""},
      {"first occurrence of the key", "$NM=a$NM=b", " ", "NM", "a$NM=b"},
      {"body keeps low and zero bytes", "$CT_N=\x01\x02\x00\x1F$+$\r\n"s, " ", "CT_N",
       "\x01\x02\x00\x1F$+$\r\n"s},
  };
  for (const auto& c : cases) {
    const SplitResult r = SplitReply(c.text, kReplyCodeList);
    EXPECT_TRUE(r.found) << c.what;
    EXPECT_EQ(r.flag, c.flag) << c.what;
    EXPECT_EQ(r.code, c.code) << c.what;
    EXPECT_EQ(r.body, c.body) << c.what;
  }
}

// When nothing matches, the flag is an empty string, not the space reported for a key at the
// start. A caller can therefore tell the two apart by the flag too, though found is the direct
// answer.
TEST(SplitReply, NotFoundLeavesEverythingEmpty) {
  const std::string texts[] = {
      "",          // empty text
      "hello",     // no key at all
      "$RG",       // no "="
      "RG=x",      // no "$"
      "$rg=x",     // codes are compared exactly
      "$XX=1",     // code not in the list
      "$CN_Cy=1",  // near miss of CN_Cx
      "$ RG=1",
  };
  for (const auto& text : texts) {
    const SplitResult r = SplitReply(text, kReplyCodeList);
    EXPECT_FALSE(r.found) << text;
    EXPECT_EQ(r.flag, "") << text;
    EXPECT_EQ(r.code, "") << text;
    EXPECT_EQ(r.body, "") << text;
  }
}

TEST(SplitReply, ReadsTheListAsGiven) {
  struct ListCase {
    std::string list;
    bool found;
    std::string code;
  };
  // The text holds the keys of NM and RG, in that order.
  const std::string text = "$NM=1$RG=2";
  // One closing "," or ";" is dropped and the rest is split at commas. So "RG;NM" stays a single
  // name whose key "$RG;NM=" does not occur in the text, and "RG;;" leaves the name "RG;". The
  // text holds NM before RG, so the two orders of the same pair show that the list decides.
  const ListCase cases[] = {
      {"", false, ""},
      {"RG", true, "RG"},       // no end mark
      {"RG;", true, "RG"},      // ";" ends the list
      {"RG,", true, "RG"},      // "," ends the list
      {",,RG,,;", true, "RG"},  // empty names are skipped
      {"RG,NM;", true, "RG"},   // list order decides
      {"NM,RG;", true, "NM"},
      {"RG;NM", false, ""},  // only a last ";" ends the list: this is one name
      {"RG;;", false, ""},   // the name is "RG;"
      {"XX,ZERO;", false, ""},
  };
  for (const auto& c : cases) {
    const SplitResult r = SplitReply(text, c.list);
    EXPECT_EQ(r.found, c.found) << c.list;
    EXPECT_EQ(r.code, c.code) << c.list;
  }
}

// ---- ReplyAccumulator ----

// One reply fed in chunks: the status and percentage after each chunk, then the reply.
struct ChunkCase {
  // Names the case in SCOPED_TRACE, so that a failure inside the loop over the reads can be traced
  // to its row.
  const char* what;
  std::vector<std::string> chunks;
  // Statuses and percents run parallel to chunks, with one entry per read, including reads that
  // bring no bytes.
  std::vector<Status> statuses;
  std::vector<int> percents;
  bool framed;
  // Length of the reply without its frame header. For an unframed reply it is the length of the
  // whole text, so "##12#$RG=1" counts 10 bytes, markers included.
  std::size_t expected;
  std::string reply;
};

TEST(ReplyAccumulator, CompletesRepliesFedInChunks) {
  // A header is "##", a decimal length and "###"; text that cannot be read that way is one
  // unframed reply, complete at the end of the read. Percentages are rounded down: the frame of 12
  // has 3 bytes after the first read (25), then 7 (58), 9 (75) and 12 (100). A frame of length 0
  // is complete at once and reports 100, although there is nothing to divide.
  const ChunkCase cases[] = {
      {"frame of 5 in one read", {"##5###$RG=x"}, {Status::Complete}, {100}, true, 5, "$RG=x"},
      {"frame of 12 in four reads",
       {"##12###U$C", "L_B=", "\x00\x01"s, "эюя"_cp1251},
       {Status::Waiting, Status::Waiting, Status::Waiting, Status::Complete},
       {25, 58, 75, 100},
       true,
       12,
       "U$CL_B=\x00\x01\xFD\xFE\xFF"s},
      {"exact length joined without loss",
       {"##10###", "01234", "", "56789"},
       {Status::Waiting, Status::Waiting, Status::Waiting, Status::Complete},
       {0, 50, 50, 100},
       true,
       10,
       "0123456789"},
      {"length field with leading zeros",
       {"##003###abc"},
       {Status::Complete},
       {100},
       true,
       3,
       "abc"},
      {"empty framed reply", {"##0###"}, {Status::Complete}, {100}, true, 0, ""},
      {"framed reply with zero bytes",
       {"##4###\x00\x01\x1F\x00"s},
       {Status::Complete},
       {100},
       true,
       4,
       "\x00\x01\x1F\x00"s},
      {"a '#' inside a framed reply",
       {"##5###", "a###b"},
       {Status::Waiting, Status::Complete},
       {0, 100},
       true,
       5,
       "a###b"},
      {"unframed reply", {"$RG=abc"}, {Status::Complete}, {100}, false, 7, "$RG=abc"},
      {"five markers have no frame", {"#####"}, {Status::Complete}, {100}, false, 5, "#####"},
      {"three markers first", {"###12###x"}, {Status::Complete}, {100}, false, 9, "###12###x"},
      {"no closing markers", {"##12#$RG=1"}, {Status::Complete}, {100}, false, 10, "##12#$RG=1"},
      {"one marker only", {"#x"}, {Status::Complete}, {100}, false, 2, "#x"},
      {"markers later in the text", {"a##5###b"}, {Status::Complete}, {100}, false, 8, "a##5###b"},
      // A frame header split across reads waits for the rest of the header.
      {"header split after the markers",
       {"##", "1", "2#", "##$RG=abcdefgh"},
       {Status::Waiting, Status::Waiting, Status::Waiting, Status::Complete},
       {0, 0, 0, 100},
       true,
       12,
       "$RG=abcdefgh"},
      {"header split after one marker",
       {"#", "#3###abc"},
       {Status::Waiting, Status::Complete},
       {0, 100},
       true,
       3,
       "abc"},
      {"header split inside the closing markers",
       {"##4#", "#", "#ab", "cd"},
       {Status::Waiting, Status::Waiting, Status::Waiting, Status::Complete},
       {0, 0, 50, 100},
       true,
       4,
       "abcd"},
      {"header broken by a later read",
       {"##12", "x$RG=1"},
       {Status::Waiting, Status::Complete},
       {0, 100},
       false,
       10,
       "##12x$RG=1"},
      {"header broken after a marker",
       {"##12#", "5$RG=1"},
       {Status::Waiting, Status::Complete},
       {0, 100},
       false,
       11,
       "##12#5$RG=1"},
      {"markers only", {"##", "#"}, {Status::Waiting, Status::Complete}, {0, 100}, false, 3, "###"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Both size checks are ASSERTs because the loop below indexes statuses and percents by chunk
    // number; a shorter list would be read past its end.
    ASSERT_EQ(c.chunks.size(), c.statuses.size());
    ASSERT_EQ(c.chunks.size(), c.percents.size());
    ReplyAccumulator acc;
    for (std::size_t i = 0; i < c.chunks.size(); ++i) {
      EXPECT_EQ(acc.feed(c.chunks[i]), c.statuses[i]) << "after read " << i;
      EXPECT_EQ(acc.status(), c.statuses[i]) << "after read " << i;
      EXPECT_EQ(acc.percent(), c.percents[i]) << "after read " << i;
    }
    // These getters have to be read before takeReply(), which clears the finished reply and with
    // it the expected length.
    EXPECT_EQ(acc.framed(), c.framed);
    EXPECT_EQ(acc.expected(), c.expected);
    EXPECT_EQ(acc.received(), c.expected);
    EXPECT_EQ(acc.takeReply(), c.reply);
    EXPECT_EQ(acc.status(), Status::Empty);
    EXPECT_FALSE(acc.expected().has_value());
  }
}

// An empty read does not count as the start of a reply: the status stays Empty, where an unframed
// text of one byte would already be Complete. Taking a reply in this state yields an empty string
// and changes nothing.
TEST(ReplyAccumulator, NothingKnownBeforeTheFirstBytes) {
  ReplyAccumulator acc;
  EXPECT_EQ(acc.status(), Status::Empty);
  EXPECT_EQ(acc.feed(""), Status::Empty);
  EXPECT_FALSE(acc.framed());
  EXPECT_FALSE(acc.expected().has_value());
  EXPECT_EQ(acc.received(), 0u);
  EXPECT_EQ(acc.percent(), 0);
  EXPECT_EQ(acc.takeReply(), "");
  EXPECT_EQ(acc.status(), Status::Empty);
}

// The digits are already there, but the length is unknown until all three closing markers have
// arrived. Until then framed() is false and expected() has no value, so code showing progress must
// cope with a Waiting status that has no length.
TEST(ReplyAccumulator, HeaderPrefixKnowsNoLengthYet) {
  ReplyAccumulator acc;
  EXPECT_EQ(acc.feed("##12#"), Status::Waiting);
  EXPECT_FALSE(acc.framed());
  EXPECT_FALSE(acc.expected().has_value());
  EXPECT_EQ(acc.percent(), 0);
  EXPECT_EQ(acc.takeReply(), "");
  EXPECT_EQ(acc.status(), Status::Waiting);
}

// A take that comes too early returns an empty string and keeps the bytes: "ab" is still there
// when "cde" completes the frame. Since "##0###" also gives an empty reply, callers must check the
// status rather than the returned text.
TEST(ReplyAccumulator, IncompleteReplyCannotBeTaken) {
  ReplyAccumulator acc;
  EXPECT_EQ(acc.feed("##5###ab"), Status::Waiting);
  EXPECT_EQ(acc.takeReply(), "");
  EXPECT_EQ(acc.status(), Status::Waiting);
  EXPECT_EQ(acc.received(), 2u);
  EXPECT_EQ(acc.feed("cde"), Status::Complete);
  EXPECT_EQ(acc.takeReply(), "abcde");
}

// The body announced as 12 bytes has 7 in "U$CL_B=" and 4 after it, so 11 are received. 11 of 12
// is 91.67 percent, reported as 91; rounding down keeps 100 for the finished reply.
TEST(ReplyAccumulator, OneByteShortStaysWaiting) {
  ReplyAccumulator acc;
  EXPECT_EQ(acc.feed("##12###U$CL_B=\x00\x01\x02\x03"s), Status::Waiting);
  EXPECT_EQ(acc.received(), 11u);
  EXPECT_EQ(acc.percent(), 91);
  EXPECT_EQ(acc.takeReply(), "");
  EXPECT_EQ(acc.feed("\x04"), Status::Complete);
  EXPECT_EQ(acc.takeReply(), "U$CL_B=\x00\x01\x02\x03\x04"s);
}

// 2147483647, the largest signed 32-bit value, is the highest length accepted; one more is an
// error in BadLengthFieldIsAnError. With 3 bytes received the percentage rounds down to 0.
TEST(ReplyAccumulator, LargestLengthWaitsWithoutHoldingIt) {
  ReplyAccumulator acc;
  EXPECT_EQ(acc.feed("##2147483647###abc"), Status::Waiting);
  EXPECT_EQ(acc.expected(), std::size_t{2147483647});
  EXPECT_EQ(acc.received(), 3u);
  EXPECT_EQ(acc.percent(), 0);
}

// The bytes after a reply's end are the first chunk of the next reply.
TEST(ReplyAccumulator, KeepsSurplusAsTheNextReply) {
  struct SurplusCase {
    const char* what;
    std::vector<std::string> chunks;  // fed one by one before the replies are taken
    std::vector<std::string> replies;
    Status last;  // status after the last reply is taken
  };
  // An unframed reply has no length, so it ends where the held bytes end. "$RG=1" is complete
  // after its own read, but the two later reads pile up behind it and come out joined as
  // "$NM=2##1###z"; the boundary between those reads is lost. Taking a reply after each read
  // avoids that.
  const SurplusCase cases[] = {
      {"two framed replies in one read", {"##5###$RG=x##3###$NM"}, {"$RG=x", "$NM"}, Status::Empty},
      {"framed then unframed", {"##3###abcXYZ"}, {"abc", "XYZ"}, Status::Empty},
      {"unframed reply then more reads",
       {"$RG=1", "$NM=2", "##1###z"},
       {"$RG=1", "$NM=2##1###z"},
       Status::Empty},
      {"reads after a complete reply", {"##3###abc", "##2", "###hi"}, {"abc", "hi"}, Status::Empty},
      {"surplus is half of the next reply", {"##5###$RG=x##7###$NM"}, {"$RG=x"}, Status::Waiting},
      {"surplus is a header prefix", {"##3###abc##1"}, {"abc"}, Status::Waiting},
      {"surplus has a bad header", {"##3###abc##x1###"}, {"abc"}, Status::Error},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ReplyAccumulator acc;
    for (const auto& chunk : c.chunks) acc.feed(chunk);
    for (const auto& reply : c.replies) {
      ASSERT_EQ(acc.status(), Status::Complete);
      EXPECT_EQ(acc.takeReply(), reply);
    }
    // No further read happens before this check: takeReply() itself examines the surplus, so a
    // partial frame or a bad header shows up in the status right after the take.
    EXPECT_EQ(acc.status(), c.last);
  }
}

TEST(ReplyAccumulator, HalfOfTheNextReplyCompletesLater) {
  ReplyAccumulator acc;
  acc.feed("##5###$RG=x##7###$NM");
  EXPECT_EQ(acc.takeReply(), "$RG=x");
  // The surplus "##7###$NM" has become the current reply: its header is parsed and 3 of 7 bytes
  // are there, which is 42 percent rounded down.
  EXPECT_EQ(acc.status(), Status::Waiting);
  EXPECT_TRUE(acc.framed());
  EXPECT_EQ(acc.expected(), 7u);
  EXPECT_EQ(acc.received(), 3u);
  EXPECT_EQ(acc.percent(), 42);
  EXPECT_EQ(acc.feed("=abc##"), Status::Complete);
  // The read brought 6 bytes, but only "=abc" belongs to this frame. The count stops at 7, and the
  // trailing "##" waits as the start of the next header, which "2###ok" then completes.
  EXPECT_EQ(acc.received(), 7u);
  EXPECT_EQ(acc.takeReply(), "$NM=abc");
  EXPECT_EQ(acc.status(), Status::Waiting);
  EXPECT_EQ(acc.feed("2###ok"), Status::Complete);
  EXPECT_EQ(acc.takeReply(), "ok");
}

// The surplus "##1" must not be read as length 1, because more digits may follow. Joined with
// "0###0123" it announces 10 bytes, of which 4 have arrived.
TEST(ReplyAccumulator, HeaderPrefixInSurplusCompletesLater) {
  ReplyAccumulator acc;
  acc.feed("##3###abc##1");
  EXPECT_EQ(acc.takeReply(), "abc");
  EXPECT_EQ(acc.feed("0###0123"), Status::Waiting);
  EXPECT_EQ(acc.expected(), 10u);
  EXPECT_EQ(acc.feed("456789"), Status::Complete);
  EXPECT_EQ(acc.takeReply(), "0123456789");
}

TEST(ReplyAccumulator, ManyRepliesInOneReadComeOutInOrder) {
  std::string stream;
  // The numbers run from 1000 to 2999, four digits throughout, so that "$NM=" and the number fill
  // exactly the 8 bytes announced.
  for (int i = 0; i < 2000; ++i) stream += "##8###$NM=" + std::to_string(1000 + i);
  ReplyAccumulator acc;
  acc.feed(stream);
  for (int i = 0; i < 2000; ++i) {
    // ASSERT ends the test at the first wrong reply; with EXPECT one slip in the framing could
    // report thousands of failures.
    ASSERT_EQ(acc.status(), Status::Complete) << i;
    ASSERT_EQ(acc.takeReply(), "$NM=" + std::to_string(1000 + i)) << i;
  }
  EXPECT_EQ(acc.status(), Status::Empty);
}

TEST(ReplyAccumulator, BadLengthFieldIsAnError) {
  // The field takes plain decimal digits: no sign, space or hex prefix, and no value above
  // 2147483647. The opening and closing markers are both present here, which separates these cases
  // from texts like "##12x$RG=1" that count as unframed. In the last three rows the fault appears
  // only once the reads are joined.
  const std::vector<std::string> cases[] = {
      {"##1x###abc"},
      {"##-5###"},
      {"##+5###"},
      {"## 5###"},
      {"##5 ###"},
      {"##0x10###"},
      {"##2147483648###"},
      {"##99999999999999999999999999999999###abc"},
      {"##1", "x###"},
      {"##", "-5###"},
      {"##21474836470", "###"},
  };
  for (const auto& chunks : cases) {
    SCOPED_TRACE(chunks.front());
    ReplyAccumulator acc;
    for (const auto& chunk : chunks) acc.feed(chunk);
    EXPECT_EQ(acc.status(), Status::Error);
    EXPECT_FALSE(acc.error().empty());
    EXPECT_FALSE(acc.expected().has_value());
    EXPECT_EQ(acc.takeReply(), "");
    // The error state is sticky: even a well-formed frame is refused until reset() is called, so
    // one bad length stops the reading of the stream.
    EXPECT_EQ(acc.feed("##1###a"), Status::Error);
  }
}

TEST(ReplyAccumulator, ErrorTextsNameTheFault) {
  ReplyAccumulator notNumber;
  notNumber.feed("##1x###");
  ReplyAccumulator tooLong;
  tooLong.feed("##2147483648###");
  // The error text is in Windows-1251 bytes, hence the _cp1251 literal. For the length that is too
  // large, the test asks only for a different, non-empty text.
  EXPECT_EQ(notNumber.error(), "Ошибка протокола: длина ответа не является числом"_cp1251);
  EXPECT_FALSE(tooLong.error().empty());
  EXPECT_NE(tooLong.error(), notNumber.error());
}

// Had the bytes behind the bad header survived the reset, the next read would give "abc##2###ok",
// an unframed text, instead of "ok".
TEST(ReplyAccumulator, ResetLeavesErrorAndDropsBytes) {
  ReplyAccumulator acc;
  acc.feed("##1x###abc");
  ASSERT_EQ(acc.status(), Status::Error);
  acc.reset();
  EXPECT_EQ(acc.status(), Status::Empty);
  EXPECT_TRUE(acc.error().empty());
  EXPECT_EQ(acc.feed("##2###ok"), Status::Complete);
  EXPECT_EQ(acc.takeReply(), "ok");

  // The same for a half-received frame. Without the reset, "$RG=1" would fill up the 5 bytes to
  // "ab$RG" and the status would still be Complete, so it is the text taken below that proves the
  // drop.
  acc.feed("##5###ab");
  acc.reset();
  EXPECT_EQ(acc.status(), Status::Empty);
  EXPECT_EQ(acc.feed("$RG=1"), Status::Complete);
  EXPECT_EQ(acc.takeReply(), "$RG=1");
}

// A reply gathered from reads and split at its code, as the reply dispatch does it.
TEST(ReplyAccumulator, GatheredRepliesSplitAtTheirCode) {
  struct EndToEndCase {
    std::vector<std::string> chunks;
    std::string flag;
    std::string code;
    std::string body;
  };
  // In the first row \x07 follows the "=", so it is the body and the flag is a space. In the
  // second, the 11 bytes are "U$CL_B=" and four body bytes, with the header, the code and the body
  // each cut by a read.
  const EndToEndCase cases[] = {
      {{"##5###$RG=", "\x07"}, " ", "RG", "\x07"},
      {{"##11", "###U", "$CL_B", "=\x00\x01"s, "\x02\x03"}, "U", "CL_B", "\x00\x01\x02\x03"s},
  };
  for (const auto& c : cases) {
    ReplyAccumulator acc;
    for (std::size_t i = 0; i < c.chunks.size(); ++i) {
      const Status s = acc.feed(c.chunks[i]);
      EXPECT_EQ(s, i + 1 < c.chunks.size() ? Status::Waiting : Status::Complete) << i;
    }
    // takeReply() has removed the frame header, so "$RG=" starts the text. With the header left
    // in, its last "#" would be reported as the flag.
    const SplitResult r = SplitReply(acc.takeReply(), kReplyCodeList);
    EXPECT_TRUE(r.found);
    EXPECT_EQ(r.flag, c.flag);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.body, c.body);
  }
}

// appendReply() builds the text from code and body and puts the optional flag before the "$";
// appendFramed() and frameReply() wrap a finished text as it is. The first body contains "$" and a
// zero byte, which survive because the reader goes by the length. The empty reply at the end must
// still come out as a Complete one before the accumulator is Empty.
TEST(ReplyFrameWriterTest, WrittenFramesAreReadBackWholeByTheAccumulator) {
  std::string stream;
  appendReply(stream, "DC_C", "\x02\x0A$(1,1,R0)$\x00x"s);
  appendReply(stream, "NM", "DICT,", "U");
  appendFramed(stream, "$ZERO=Нет"_cp1251);
  stream += frameReply("");
  ReplyAccumulator acc;
  acc.feed(stream);
  const std::string expected[] = {"$DC_C=\x02\x0A$(1,1,R0)$\x00x"s, "U$NM=DICT,",
                                  "$ZERO=Нет"_cp1251, ""};
  for (const std::string& text : expected) {
    ASSERT_EQ(acc.status(), ReplyAccumulator::Status::Complete) << text;
    EXPECT_TRUE(acc.framed());
    EXPECT_EQ(acc.takeReply(), text);
  }
  EXPECT_EQ(acc.status(), ReplyAccumulator::Status::Empty);
  std::string header;
  // The length is written in decimal without padding, although the reader also accepts leading
  // zeros.
  appendFrameHeader(header, 1234);
  EXPECT_EQ(header, "##1234###");
}

}  // namespace
}  // namespace zirna
