// The request scanner: where a request ends, what waits for more bytes, what is refused.
#include "server/net/request_scanner.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/cp1251.h"

namespace zirna::halvik {
namespace {

using namespace std::string_literals;

// Checks how the scanner finds the end of the first request in a buffer. A request is $, a code, =
// and an argument, and its end is set either by record lengths or by the next $CODE= or the end of
// the buffer. The caller cuts off the reported length after Complete, adds bytes after NeedMore
// and gets a message with Bad. A ScanProgress carries the work on a growing buffer from call to
// call and must be replaced when a new request begins.
constexpr std::size_t kCap = 1 << 20;

const std::string kTooLong = "Запрос слишком велик"_cp1251;

std::string statusName(ScanStatus s) {
  switch (s) {
    case ScanStatus::NeedMore:
      return "NeedMore";
    case ScanStatus::Complete:
      return "Complete";
    case ScanStatus::Bad:
      return "Bad";
  }
  return "?";
}

struct Case {
  const char* what;
  std::string buffer;
  ScanStatus status;
  std::size_t length;  // for Complete
};

// Also checks the rules that tie a result's fields together: the length is 0 unless the status is
// Complete, and the error text is empty unless it is Bad.
void expectCases(const std::vector<Case>& cases, std::size_t cap = kCap) {
  for (const Case& c : cases) {
    const ScanResult r = scanRequest(c.buffer, cap);
    EXPECT_EQ(statusName(r.status), statusName(c.status)) << c.what;
    EXPECT_EQ(r.length, c.status == ScanStatus::Complete ? c.length : 0u) << c.what;
    EXPECT_EQ(r.error.empty(), c.status != ScanStatus::Bad) << c.what;
  }
}

// 300 is 01 2C in hex, the two length bytes, high one first, behind the FF escape in the long
// record cases.
const std::string kLongPayload(300, 'p');

// An argument beginning with New, in any letter case, goes on with records of type byte, length
// and payload, and zero bytes may stand between them. Payload is skipped by its length, so $DC_W=
// inside a record ends nothing: 9 + 2 + 6 = 17. A byte that is neither a known type nor filler
// ends the request, so Newton gives 9. For NM, New has no such meaning. Free text runs to the next
// $CODE= or the end of the buffer.
TEST(ScanRequest, FindsTheEndOfWholeRequests) {
  expectCases({
      {"registration",
       "$NM=\x01\x08"
       "1.2.019.Ivan",
       ScanStatus::Complete, 18},
      {"registration is free text even after New", "$NM=New\x02", ScanStatus::Complete, 8},
      {"registration without a version record", "$NM=Ivan", ScanStatus::Complete, 8},
      {"registration with a long version record",
       "$NM=\x01\xFF\x00\x01"
       "9Ivan"s,
       ScanStatus::Complete, 13},
      {"state argument with a dictionary record", "$DC_W=New\x02\x0A$(1,1,R0)$",
       ScanStatus::Complete, 21},
      {"record payload holding a request head", "$DC_S=New\x05\x06$DC_W=", ScanStatus::Complete,
       17},
      {"New alone", "$CL_E=New", ScanStatus::Complete, 9},
      {"New in any letter case", "$CL_B=nEW", ScanStatus::Complete, 9},
      {"filler bytes between records",
       "$CN_C=New\x00\x00\x05\x01"
       "A\x00"s,
       ScanStatus::Complete, 15},
      {"empty record", "$CN_C=New\x05\x00"s, ScanStatus::Complete, 11},
      {"long record form", "$CT_N=New\x05\xFF\x01\x2C"s + kLongPayload, ScanStatus::Complete,
       13 + 300},
      {"long record form of length 0", "$CT_N=New\x05\xFF\x00\x00"s, ScanStatus::Complete, 13},
      {"record of 254 bytes in the short form", "$CT_N=New\x03\xFE"s + std::string(254, 'c'),
       ScanStatus::Complete, 11 + 254},
      {"free text", "$XX=hello", ScanStatus::Complete, 9},
      {"free text with a $ that starts no request", "$XX=a$b c$=d$", ScanStatus::Complete, 13},
      {"a byte that starts no record ends the request", "$CN_W=Newton", ScanStatus::Complete, 9},
      {"text after the records is not part of the request", "$DC_W=New\x02\x01x!rest",
       ScanStatus::Complete, 12},
      {"unknown record type 4", "$DC_W=New\x04\x01x", ScanStatus::Complete, 9},
      {"16-byte code", "$ABCDEFGHIJKLMNOP=x", ScanStatus::Complete, 19},
      {"code of digits and underscores", "$_0_9=1", ScanStatus::Complete, 7},
      {"argument holding zero bytes", "$XX=a\0b"s, ScanStatus::Complete, 7},
  });
}

// After records a bare $ ends the request, even if no valid head follows. Free text needs a valid
// code and = behind the $, so $XX=a$b=c gives 5.
TEST(ScanRequest, StopsBeforeAPipelinedRequest) {
  expectCases({
      {"two state requests", "$CL_E=New$CL_B=New", ScanStatus::Complete, 9},
      {"records then the next request", "$DC_C=New\x02\x01x\x05\x00$DC_W=New"s,
       ScanStatus::Complete, 14},
      {"registration then a request",
       "$NM=\x01\x08"
       "1.2.019.Ivan$DC_C=New",
       ScanStatus::Complete, 18},
      {"free text then a request", "$XX=a$b=c", ScanStatus::Complete, 5},
      {"next request still arriving after records", "$CL_E=New$CL", ScanStatus::Complete, 9},
      {"next request of only $ after records", "$CL_E=New$", ScanStatus::Complete, 9},
      {"bad bytes after the records", "$DC_W=New\x02\x01x$!z$CL_E=New", ScanStatus::Complete, 12},
  });
}

// While an argument is empty or a prefix of New, a state request can't be told from free text, so
// N waits while hello is complete at once. A record waits for its whole announced length: 299 of
// 300 bytes are not enough.
TEST(ScanRequest, WaitsForTheRestOfARequest) {
  expectCases({
      {"nothing yet", "", ScanStatus::NeedMore, 0},
      {"only $", "$", ScanStatus::NeedMore, 0},
      {"part of a code", "$DC", ScanStatus::NeedMore, 0},
      {"16 code bytes, no = yet", "$ABCDEFGHIJKLMNOP", ScanStatus::NeedMore, 0},
      {"empty argument may become New", "$DC_W=", ScanStatus::NeedMore, 0},
      {"N", "$DC_W=N", ScanStatus::NeedMore, 0},
      {"ne", "$DC_W=ne", ScanStatus::NeedMore, 0},
      {"type byte only", "$DC_W=New\x02", ScanStatus::NeedMore, 0},
      {"payload cut",
       "$DC_W=New\x02\x05"
       "ab",
       ScanStatus::NeedMore, 0},
      {"long length escape only", "$DC_W=New\x05\xFF", ScanStatus::NeedMore, 0},
      {"one byte of the long length", "$DC_W=New\x05\xFF\x01", ScanStatus::NeedMore, 0},
      {"long payload cut", "$DC_W=New\x05\xFF\x01\x2C"s + std::string(299, 'p'),
       ScanStatus::NeedMore, 0},
      {"second record cut",
       "$DC_W=New\x02\x01x\x05\x03"
       "ab",
       ScanStatus::NeedMore, 0},
      {"registration before its argument", "$NM=", ScanStatus::NeedMore, 0},
      {"registration: version record type only", "$NM=\x01", ScanStatus::NeedMore, 0},
      {"registration: version record cut",
       "$NM=\x01\x08"
       "1.2.0",
       ScanStatus::NeedMore, 0},
      {"registration: long version length cut", "$NM=\x01\xFF\x00"s, ScanStatus::NeedMore, 0},
  });
}

// A request is refused as soon as its bytes rule it out: neither a bad byte in the code nor a 17th
// code byte waits for the =.
TEST(ScanRequest, RefusesWhatIsNoRequest) {
  const std::string noDollar = "Неверный запрос: он должен начинаться со знака $"_cp1251;
  const std::string badCode = "Неверный запрос: недопустимый код запроса"_cp1251;
  const std::string longCode = "Неверный запрос: слишком длинный код запроса"_cp1251;
  const struct {
    const char* what;
    std::string buffer;
    const std::string& error;
  } cases[] = {
      {"letter first", "x$NM=", noDollar},
      {"blank first", " $NM=", noDollar},
      {"zero byte first", "\0$NM="s, noDollar},
      {"frame marker first", "##5###$RG=", noDollar},
      {"empty code", "$=x", badCode},
      {"minus in the code", "$D-C=x", badCode},
      {"blank in the code", "$DC W=", badCode},
      {"Cyrillic letter in the code", "$\xC4\xD1=", badCode},
      {"bad byte before any =", "$DC\r\n", badCode},
      {"17-byte code", "$ABCDEFGHIJKLMNOPQ=x", longCode},
      {"17 code bytes without =", "$ABCDEFGHIJKLMNOPQ", longCode},
  };
  for (const auto& c : cases) {
    const ScanResult r = scanRequest(c.buffer, kCap);
    EXPECT_EQ(statusName(r.status), "Bad") << c.what;
    EXPECT_EQ(r.error, c.error) << c.what;
  }
}

// The cap bounds one request, not the buffer: three requests of 9 bytes pass under a cap of 16.
// Records are measured by their announced end, so a long record of 4 bytes is refused at 9 + 4 + 4
// = 17 before its payload comes.
TEST(ScanRequest, KeepsRequestsWithinTheCap) {
  constexpr std::size_t cap = 16;
  expectCases(
      {
          {"free text of exactly the cap", "$XX=0123456789AB", ScanStatus::Complete, 16},
          {"free text one byte over", "$XX=0123456789ABC", ScanStatus::Bad, 0},
          {"records of exactly the cap",
           "$DC_W=New\x05\x05"
           "abcde",
           ScanStatus::Complete, 16},
          {"a record that will end past the cap",
           "$DC_W=New\x05\x20"
           "ab",
           ScanStatus::Bad, 0},
          {"a long record that will end past the cap", "$DC_W=New\x05\xFF\x00\x04"s,
           ScanStatus::Bad, 0},
          {"whole request within the cap, more behind it", "$CL_E=New$CL_B=New$CL_E=New",
           ScanStatus::Complete, 9},
          {"version record that will end past the cap",
           "$NM=\x01\x20"
           "1.2",
           ScanStatus::Bad, 0},
          {"free text past the cap before the next request", "$XX=0123456789ABCDEF$CL_E=New",
           ScanStatus::Bad, 0},
      },
      cap);
  // A header still arriving in a buffer larger than the cap.
  expectCases({{"code longer than a tiny cap", "$DC_", ScanStatus::Bad, 0}}, 3);
  EXPECT_EQ(scanRequest("$XX=0123456789ABC", cap).error, kTooLong);
}

// A state request whose records end at the given offsets: every cut waits for more bytes
// except the cuts right after "New" or after a whole record, which are requests of their own.
TEST(ScanRequest, CutAnywhereWaitsOrEndsOnARecordBoundary) {
  const std::string request =
      "$DC_W=New\x02\x03"
      "abc\x00\x05\xFF\x01\x00"s +
      std::string(256, '\x01') + "\x05\x02xy";
  // New ends at 9, the abc record at 14, the filler byte at 15, the long record with 4 header and
  // 256 payload bytes at 275, and the last record at 279.
  const std::set<std::size_t> boundaries = {9, 14, 15, 15 + 4 + 256, request.size()};
  for (std::size_t k = 0; k <= request.size(); ++k) {
    const ScanResult r = scanRequest(std::string_view(request).substr(0, k), kCap);
    if (boundaries.count(k)) {
      EXPECT_EQ(statusName(r.status), "Complete") << "cut at " << k;
      EXPECT_EQ(r.length, k) << "cut at " << k;
    } else {
      EXPECT_EQ(statusName(r.status), "NeedMore") << "cut at " << k;
    }
  }
  // With the next request behind it, the whole request is found at once.
  const ScanResult joined = scanRequest(request + "$CL_E=New", kCap);
  EXPECT_EQ(statusName(joined.status), "Complete");
  EXPECT_EQ(joined.length, request.size());
}

// One progress value is carried over prefixes that grow by a byte. The 256 payload bytes are $
// signs, so a resumed scan that lost its place inside the record would take one for the end of the
// request.
TEST(ScanRequest, ResumingGivesWhatAFreshScanGives) {
  const std::string request =
      "$CT_N=New\x03\x04"
      "abcd\x00\x00\x05\xFF\x01\x00"s +
      std::string(256, '$') + "\x02\x01z$CL_E=New";
  ScanProgress progress;
  for (std::size_t k = 0; k <= request.size(); ++k) {
    const std::string_view prefix = std::string_view(request).substr(0, k);
    const ScanResult fresh = scanRequest(prefix, kCap);
    const ScanResult resumed = scanRequest(prefix, kCap, progress);
    ASSERT_EQ(statusName(resumed.status), statusName(fresh.status)) << "cut at " << k;
    ASSERT_EQ(resumed.length, fresh.length) << "cut at " << k;
    // Once a request is complete the next scan belongs to a new request.
    if (fresh.status == ScanStatus::Complete) progress = ScanProgress{};
  }
}

TEST(ScanRequest, PipelinedRequestsComeOutOneByOne) {
  const std::string stream =
      "$NM=\x01\x08"
      "1.2.019.Ivan"
      "$DC_C=New\x02\x0A$(1,1,R0)$\x05\x00"s
      "$DC_W=New\x02\x0A$(2,1,R0)$"
      "$CL_E=New";
  const std::vector<std::size_t> lengths = {18, 23, 21, 9};
  // A view into stream; cutting off each reported length leaves the next request in front, and 18
  // + 23 + 21 + 9 uses up all 71 bytes.
  std::string_view rest = stream;
  for (const std::size_t length : lengths) {
    const ScanResult r = scanRequest(rest, kCap);
    ASSERT_EQ(statusName(r.status), "Complete");
    EXPECT_EQ(r.length, length);
    rest.remove_prefix(r.length);
  }
  EXPECT_TRUE(rest.empty());
}

// Zero bytes are filler and extend the request, so 9 + 500000 bytes come back as one, still under
// kCap, which is 1048576.
TEST(ScanRequest, ManyFillerBytesAreOneRequest) {
  const std::string request = "$CN_C=New"s + std::string(500000, '\0');
  const ScanResult r = scanRequest(request, kCap);
  EXPECT_EQ(statusName(r.status), "Complete");
  EXPECT_EQ(r.length, request.size());
}

}  // namespace
}  // namespace zirna::halvik
