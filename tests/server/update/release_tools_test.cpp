// The operator's update commands and the update files the server hands out: a key and a
// signed release made by the commands pass the client's check; the files go out byte for byte,
// and a missing one is a "ZERO" reply.
#include "server/update/release_tools.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "platform/cp1251.h"
#include "server/update/update_files.h"
#include "tests/test_dir.h"
#include "update/signature_block.h"

namespace zirna::halvik {
namespace {

using namespace std::string_literals;
namespace fs = std::filesystem;

// Gives an empty string for a file that cannot be opened, without failing the test; the
// comparisons that follow have to notice it.
std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces what the file held. The stream closes on return, so the content can be read by the next
// step. The length comes from the view, which lets zero bytes through.
void writeAll(const fs::path& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

// What a command returned and printed. The tests take code 0 as success and expect a text in err
// when signing is refused.
struct CommandRun {
  int code;
  std::string out;
  std::string err;
};

// Calls the command's function inside the test process, with string streams in place of the
// console.
CommandRun keygen(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  const int code = runKeygen(args, out, err);
  return {code, out.str(), err.str()};
}

CommandRun sign(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  const int code = runSignUpdate(args, out, err);
  return {code, out.str(), err.str()};
}

class ReleaseToolsTest : public ::testing::Test {
 protected:
  // Each test works in a folder named after it. The folder is emptied first, because keygen
  // refuses to overwrite a key and one left from an earlier run would make it fail.
  void SetUp() override {
    dir = fs::path(testTempDir()) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  fs::path dir;
};

TEST_F(ReleaseToolsTest, KeygenAndSignMakeAReleaseTheClientAccepts) {
  const std::string key = (dir / "release.key").string();
  const CommandRun made = keygen({key});
  ASSERT_EQ(made.code, 0) << made.err;
  // The mode must be exactly 0600: the secret key can be read and written by its owner and by
  // nobody else.
  EXPECT_EQ(fs::status(key).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  const std::string pubText = readAll(key + ".pub");
  // The last character of the .pub text is cut off before the search, since the printed settings
  // line puts its own line end after the key.
  EXPECT_NE(made.out.find("UpdateKey=" + pubText.substr(0, pubText.size() - 1) + "\n"),
            std::string::npos);
  const auto pub = update::publicKeyFromBase64(pubText);
  ASSERT_TRUE(pub.has_value());
  // A second keygen never overwrites a key.
  const CommandRun again = keygen({key});
  EXPECT_NE(again.code, 0);
  EXPECT_EQ(readAll(key + ".pub"), pubText);

  // Zero bytes and 0xff stand for binary content. The suffix s keeps the text from ending at the
  // first zero byte, and \x7f is a literal of its own because the E of ELF would otherwise be read
  // as one more hexadecimal digit.
  const std::string program =
      "\x7f"
      "ELF\x00\x00\x01\xff program"s;
  writeAll(dir / "Velmor", program);
  writeAll(dir / "installer", "#!/bin/sh\n");
  // This call gives options and values as separate arguments, the next one joins them with an
  // equals sign; both forms must work. The output names are those under which UpdateFiles looks
  // for the two files.
  ASSERT_EQ(sign({"--key", key, "--version", "1.2.020.", "--role", "executable",
                  (dir / "Velmor").string(), (dir / "Velmor.ex").string()})
                .code,
            0);
  ASSERT_EQ(sign({"--key=" + key, "--version=1.2.020.", "--role=installer",
                  (dir / "installer").string(), (dir / "VelmorE.exe").string()})
                .code,
            0);
  const std::string exe = readAll(dir / "Velmor.ex");
  const std::string inst = readAll(dir / "VelmorE.exe");
  // Both files carry 1.2.020. and are checked against the lower 1.2.019., as an update would be.
  const update::PairChecked checked = update::checkUpdatePair(exe, inst, *pub, "1.2.019.");
  EXPECT_EQ(checked.verdict, update::Verdict::Ok);
  // The executable's own bytes come first in the signed file, and executableBytes says where they
  // end; cutting there must give back the program unchanged.
  EXPECT_EQ(exe.substr(0, checked.executableBytes), program);

  // The served files go out byte for byte, and the start-up check finds nothing wrong.
  const UpdateFiles files(dir.string());
  EXPECT_EQ(files.answer("CL_E"), "$CL_E=" + exe);
  EXPECT_EQ(files.answer("CL_B"), "$CL_B=" + inst);
  // As a stream, in small pieces, and from the file as it was when asked for.
  for (const char* code : {"CL_E", "CL_B"}) {
    ServiceReply reply = files.reply(code);
    ASSERT_NE(reply.stream, nullptr);
    // Taken before the file is removed, because answer() needs the file to be there. The stream
    // was made earlier and must still deliver the content after the removal.
    const std::string expected = files.answer(code);
    if (std::string(code) == "CL_E") fs::remove(dir / "Velmor.ex");
    ASSERT_EQ(reply.stream->size(), expected.size());
    // Asking for 7 bytes at a time puts the six characters of "$CL_E=" and the start of the file
    // into one piece. The loop ends by length, so it relies on next() adding something in each
    // call.
    std::string streamed;
    while (streamed.size() < expected.size()) reply.stream->next(streamed, 7);
    EXPECT_EQ(streamed, expected);
  }
  // Puts back the file removed during the stream check; otherwise its absence would be reported as
  // a problem here.
  writeAll(dir / "Velmor.ex", exe);
  EXPECT_TRUE(files.problems("1.2.020.", 1 << 20).empty());
  // Another version, or a bound of 100 in place of 1 << 20, gives one problem for each of the two
  // files.
  EXPECT_EQ(files.problems("1.2.021.", 1 << 20).size(), 2u);
  EXPECT_EQ(files.problems("1.2.020.", 100).size(), 2u);

  // A signed file is not signed again.
  EXPECT_NE(sign({"--key", key, "--version", "1.2.021.", "--role", "executable",
                  (dir / "Velmor.ex").string(), (dir / "again").string()})
                .code,
            0);
}

TEST_F(ReleaseToolsTest, RefusesBadArguments) {
  const std::string key = (dir / "k").string();
  // A valid key and input file, so that each case below is refused for its own mistake and not for
  // something else that is absent.
  ASSERT_EQ(keygen({key}).code, 0);
  writeAll(dir / "in", "x");
  const std::string in = (dir / "in").string();
  const std::string out = (dir / "out").string();
  // In order: no arguments, no output path, an unknown role, a letter in the version, a version of
  // nine parts, the public key in place of the secret one, a key file that does not exist, an
  // input that does not exist, an unknown option, and an option without its value.
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"--key", key, "--version", "1.2.020.", "--role", "executable", in},
      {"--key", key, "--version", "1.2.020.", "--role", "program", in, out},
      {"--key", key, "--version", "1.2.x", "--role", "executable", in, out},
      {"--key", key, "--version", "1.2.3.4.5.6.7.8.9", "--role", "executable", in, out},
      {"--key", key + ".pub", "--version", "1.2.020.", "--role", "executable", in, out},
      {"--key", (dir / "none").string(), "--version", "1", "--role", "executable", in, out},
      {"--key", key, "--version", "1", "--role", "executable", (dir / "none").string(), out},
      {"--key", key, "--version", "1", "--role", "executable", "--force", in, out},
      {"--key", key, "--version"},
  };
  for (const auto& args : bad) {
    const CommandRun r = sign(args);
    EXPECT_NE(r.code, 0);
    EXPECT_FALSE(r.err.empty());
    // A refused call must not create the output. The cases share one path, so a file left by one
    // of them would also fail those after it.
    EXPECT_FALSE(fs::exists(out));
  }
  EXPECT_NE(keygen({}).code, 0);
  EXPECT_NE(keygen({"a", "b"}).code, 0);
}

// What the update folder's names stand for is served only when it is a regular signed file:
// never the target of a link, never a FIFO or a device (which would hold the worker or be read
// without end), never an unsigned file; the start-up check says so, without waiting either.
TEST_F(ReleaseToolsTest, ServesOnlySignedRegularFiles) {
  update::PublicKey pub{};
  update::SecretKey sec{};
  update::generateKeyPair(pub, sec);
  const std::string program = "#!/bin/sh\n";
  // The same program is signed once for each role, so these two files differ in role and not in
  // content or version. The last case relies on this.
  const std::string exe = *update::signFile(program, sec, "1.2.020.", update::Role::Executable);
  const std::string inst = *update::signFile(program, sec, "1.2.020.", update::Role::Installer);
  const fs::path secret = dir / "secret";
  writeAll(secret, "root:x:0:0\n");
  struct Case {
    const char* name;
    // Creates the entry under test at the given path, which has to be free: making a link or a
    // FIFO fails when the name is taken.
    std::function<void(const fs::path&)> place;
  };
  // The second case links to a file that would pass if it lay there itself, which shows that a
  // link is refused for being a link.
  const Case cases[] = {
      {"a link to a file outside", [&](const fs::path& p) { fs::create_symlink(secret, p); }},
      {"a link to a signed file",
       [&](const fs::path& p) {
         writeAll(dir / "signed", exe);
         fs::create_symlink(dir / "signed", p);
       }},
      {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"a link to an endless device",
       [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
      {"unsigned", [&](const fs::path& p) { writeAll(p, program); }},
      {"signed for the other role", [&](const fs::path& p) { writeAll(p, inst); }},
  };
  // Built before the files are placed and kept for all cases, so the folder has to be looked at
  // anew on each call.
  const UpdateFiles files(dir.string());
  writeAll(dir / "VelmorE.exe", inst);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the entry itself. When it is a link its target stays, so the secret file and the
    // device are not touched.
    fs::remove(dir / "Velmor.ex");
    c.place(dir / "Velmor.ex");
    // "Файл обновления Velmor.ex не читается на сервере"
    EXPECT_EQ(files.answer("CL_E"),
              "$ZERO=" + utf8ToCp1251("Файл обновления Velmor.ex не читается на сервере"));
    const ServiceReply reply = files.reply("CL_E");
    EXPECT_EQ(reply.stream, nullptr);
    EXPECT_EQ(reply.text, files.answer("CL_E"));
    const std::vector<std::string> problems = files.problems("1.2.020.", 1 << 20);
    // Exactly one problem: the installer is in order throughout, so the report must concern
    // Velmor.ex alone.
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("Velmor.ex"), std::string::npos) << problems[0];
    // The installer beside it is still served.
    EXPECT_EQ(files.answer("CL_B"), "$CL_B=" + inst);
  }
}

TEST_F(ReleaseToolsTest, MissingFilesAreZeroReplies) {
  // An empty folder name and an existing folder with nothing in it are different situations, and
  // each has its own message below.
  const UpdateFiles none("");
  const UpdateFiles empty(dir.string());
  EXPECT_EQ(none.answer("CL_E"), "$ZERO=На сервере нет обновлений программы"_cp1251);
  EXPECT_EQ(empty.answer("CL_E"), "$ZERO=Файл обновления Velmor.ex не найден на сервере"_cp1251);
  EXPECT_TRUE(empty.answer("CL_B").starts_with("$ZERO="));
  EXPECT_NE(empty.answer("CL_B").find("VelmorE.exe"), std::string::npos);
  for (const UpdateFiles* files : {&none, &empty}) {
    const ServiceReply reply = files->reply("CL_E");
    EXPECT_EQ(reply.stream, nullptr);
    EXPECT_EQ(reply.text, files->answer("CL_E"));
  }
  // A folder under the installer's name exists but is not a file, and must be answered like a
  // missing one. Together with the absent Velmor.ex that makes two problems.
  fs::create_directories(dir / "VelmorE.exe");
  EXPECT_TRUE(empty.answer("CL_B").starts_with("$ZERO="));
  EXPECT_TRUE(empty.reply("CL_B").text.starts_with("$ZERO="));
  EXPECT_EQ(empty.problems("1.2.020.", 1 << 20).size(), 2u);
  // Codes are matched whole: neither the beginning CL_ nor the longer CL_EX is taken.
  EXPECT_TRUE(UpdateFiles::handles("CL_E") && UpdateFiles::handles("CL_B"));
  EXPECT_FALSE(UpdateFiles::handles("CL_") || UpdateFiles::handles("CL_EX"));
}

}  // namespace
}  // namespace zirna::halvik
