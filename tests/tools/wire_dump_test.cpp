// The protocol inspector: replies and request lines as JSON, and its exit codes.
#include "tools/wire_dump.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/test_dir.h"

namespace zirna {
namespace {

using namespace std::string_literals;

// The three record keys as they print when nothing was decoded. It is a fragment without braces,
// to be spliced into the expected objects.
constexpr std::string_view kNoRecords = R"("dict_pos": null, "conc_pos": null, "params": null)";

TEST(InspectReply, PrintsFrameCodeRecordsAndBody) {
  const struct {
    std::string input;
    std::string json;
    // Whether the error must be empty. JSON is produced for bad input as well, with null for what
    // could not be read.
    bool ok;
  } cases[] = {
      {"##5###$RG=x",
       R"({"framed": true, "expected": 5, "flag": " ", "code": "RG", )"s + std::string(kNoRecords) +
           R"(, "body": "x"})",
       true},
      {"##11###U$CL_B=\x01\x02\x00\xFF"s,
       R"({"framed": true, "expected": 11, "flag": "U", "code": "CL_B", )"s +
           std::string(kNoRecords) + R"(, "body": "\u0001\u0002\u0000я"})",
       true},
      {"$DC_S=\x00\x02\x0A$(3,2,R0)$\x05\x0D"
       "1=2,SortD=Q,x\xC0\"\\"s,
       R"({"framed": false, "expected": null, "flag": " ", "code": "DC_S", )"
       R"("dict_pos": {"Letter": 3, "Pair": 2, "Mode": "R", "Word": 0}, "conc_pos": null, )"
       R"("params": ["1=2", "SortD=Q", "x"], "body": "А\"\\"})",
       true},
      {"$CN_C=\x05\x00rest"s,
       R"({"framed": false, "expected": null, "flag": " ", "code": "CN_C", "dict_pos": null, )"
       R"("conc_pos": null, "params": [], "body": "rest"})",
       true},
      {"no code here",
       R"({"framed": false, "expected": null, "flag": "", "code": null, )"s +
           std::string(kNoRecords) + R"(, "body": null})",
       false},
      {"##1x###abc",
       R"({"framed": false, "expected": null, "flag": "", "code": null, )"s +
           std::string(kNoRecords) + R"(, "body": null})",
       false},
      {"##50###$RG=x",
       R"({"framed": true, "expected": 50, "flag": "", "code": null, )"s + std::string(kNoRecords) +
           R"(, "body": null})",
       false},
      {"",
       R"({"framed": false, "expected": null, "flag": "", "code": null, )"s +
           std::string(kNoRecords) + R"(, "body": null})",
       false},
  };
  for (const auto& c : cases) {
    const Inspection result = inspectReply(c.input);
    EXPECT_EQ(result.json, c.json) << c.input;
    EXPECT_EQ(result.error.empty(), c.ok) << c.input << ": " << result.error;
  }
}

TEST(InspectReply, PrintsTheConcordancePositionFromFreshRecords) {
  const std::string text = "$(Y3,40+,1,a b,0,25++2,n,27)$;";
  // The text has 30 characters, so one length byte is enough. What follows the record is the body
  // and must come out unchanged.
  const std::string input = "$CT_N=\x03"s + static_cast<char>(text.size()) + text + "L $*$ R$$$";
  const Inspection result = inspectReply(input);
  ASSERT_TRUE(result.error.empty());
  // Slots without a group keep their fresh state: 'N', codes 0, and the mark blanked on reading.
  const std::string freshSlot =
      R"({"State": "N", "CharCode": 0, "ValueCode": 0, "Distance": 0, "SearchText": "", )"
      R"("Occurrences": 0, "Mark": " "})";
  // The JSON is compared as one string, so key order and spacing count too. The first slot shows
  // the received "a b" and not the version that decodeReplyState puts there, because the inspector
  // has to print what was sent.
  EXPECT_EQ(result.json,
            R"({"framed": false, "expected": null, "flag": " ", "code": "CT_N", "dict_pos": null, )"
            R"("conc_pos": {"Level": 2, "FirstLine": 25, "CurrentLine": 27, "ServerNote": "n", )"
            R"("slots": [{"State": "Y", "CharCode": 3, "ValueCode": 40, "Distance": 0, )"
            R"("SearchText": "a b", "Occurrences": 1, "Mark": "+"}, )" +
                freshSlot + ", " + freshSlot + ", " + freshSlot + ", " + freshSlot + ", " +
                freshSlot + R"(]}, "params": null, "body": "L $*$ R$$$"})");
}

TEST(InspectRequest, PrintsCodeRecordsAndRest) {
  const struct {
    std::string input;
    std::string json;
    // A request needs the dollar sign, a code that is not empty and an equals sign; the last three
    // inputs each lack one of these.
    bool ok;
  } cases[] = {
      {"$DC_C=New\x02\x0A$(1,1,R0)$\x05\x03"
       "1=2"s,
       R"({"code": "DC_C", "argument_records": {"dict_pos": {"Letter": 1, "Pair": 1, )"
       R"("Mode": "R", "Word": 0}, "conc_pos": null, "params": ["1=2"]}, "rest": ""})",
       true},
      {"$NM=\x01\x08"
       "1.2.019.\xCF\xEE\xEB\xFC\xE7\xEE\xE2\xE0\xF2\xE5\xEB\xFC"s,
       R"({"code": "NM", "argument_records": {)"s + std::string(kNoRecords) +
           R"(}, "rest": "\u0001\u00081.2.019.Пользователь"})",
       true},
      {"$CL_E=New",
       R"({"code": "CL_E", "argument_records": {)"s + std::string(kNoRecords) + R"(}, "rest": ""})",
       true},
      {"$DC_W=a=b",
       R"({"code": "DC_W", "argument_records": {)"s + std::string(kNoRecords) +
           R"(}, "rest": "a=b"})",
       true},
      {"DC_W=x", R"({"code": null, "argument_records": null, "rest": null})", false},
      {"$=x", R"({"code": null, "argument_records": null, "rest": null})", false},
      {"$DC_W", R"({"code": null, "argument_records": null, "rest": null})", false},
  };
  // The code ends at the first equals sign, so "a=b" stays whole in the rest. The version record
  // of NM is not one of the decoded types and therefore shows up there too, while "New" is
  // removed.
  for (const auto& c : cases) {
    const Inspection result = inspectRequest(c.input);
    EXPECT_EQ(result.json, c.json) << c.input;
    EXPECT_EQ(result.error.empty(), c.ok) << c.input;
  }
}

// Fixture that starts the built program, whose path comes from the ZIRNA_WIRE macro, as a separate
// process, so that real exit codes and raw output bytes can be checked.
class WireProgram : public testing::Test {
 protected:
  // Runs the program with input on stdin; gives its exit code and standard output.
  int run(const std::string& args, const std::string& input, std::string& output) {
    // The directory belongs to this test process, so the fixed file names cannot collide with
    // those of tests running in parallel. Within one test, each call overwrites the files of the
    // call before.
    const auto dir = std::filesystem::path(zirna::testTempDir());
    const auto in = dir / "wire_in.bin";
    const auto out = dir / "wire_out.bin";
    // The input goes through a file because zero and control bytes would not survive on a command
    // line. The stream is a temporary that closes at the end of this statement, so the data is
    // written before the program starts.
    std::ofstream(in, std::ios::binary) << input;
    const std::string command = std::string(ZIRNA_WIRE) + " " + args + " < " + in.string() + " > " +
                                out.string() + " 2>/dev/null";
    const int status = std::system(command.c_str());
    std::ifstream result(out, std::ios::binary);
    output.assign(std::istreambuf_iterator<char>(result), std::istreambuf_iterator<char>());
    // std::system gives a wait status and not the exit code itself: on Linux, exit code 1 arrives
    // as 256. The macro extracts the code, and its result has a meaning only if the process ended
    // normally.
    return WEXITSTATUS(status);
  }
};

TEST_F(WireProgram, ExitsNonZeroOnBadInputAndFiltersLocalEncoding) {
  std::string output;
  // Exit code 0 means the input was understood, 1 that it was not, and 2 that the command name is
  // unknown.
  EXPECT_EQ(run("reply", "##5###$RG=x", output), 0);
  EXPECT_EQ(run("reply", "garbage\x01\x02", output), 1);
  // A failed reply still prints its JSON. Only the first 17 characters are compared, which is
  // exactly the framed key with its value and comma.
  EXPECT_EQ(output.substr(0, 17), R"({"framed": false,)");
  EXPECT_EQ(run("request", "not a request", output), 1);
  EXPECT_EQ(run("bogus", "", output), 2);

  // The literal is split because "\x01a" would be read as a single escape. Encoding and decoding
  // are checked with the same pair of byte strings, so each must undo the other.
  EXPECT_EQ(run("encode-local",
                "$\x01"
                "a"s,
                output),
            0);
  EXPECT_EQ(output,
            "\xFF\x4C\xFF\x29"
            "aa"s);
  EXPECT_EQ(run("decode-local",
                "\xFF\x4C\xFF\x29"
                "aa"s,
                output),
            0);
  EXPECT_EQ(output,
            "$\x01"
            "a"s);
}

}  // namespace
}  // namespace zirna
