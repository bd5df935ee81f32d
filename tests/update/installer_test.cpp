// The installer on a scratch client folder with small shell programs as clients: it waits for
// the client's lock, checks the received client with the key of Cnfg.ini, swaps in exactly the
// checked bytes, starts the new client, and puts the old one back when the new one does not
// start or the received one fails the check.
#include "update/velmor-install/installer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "tests/test_dir.h"
#include "update/signature_block.h"

namespace zirna::update {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const fs::path& path, const std::string& text, fs::perms perms) {
  std::ofstream(path, std::ios::binary) << text;
  fs::permissions(path, perms);
}

// A client that notes its start in "started" (appending its name) and exits with code.
std::string client(const std::string& name, int code) {
  return "#!/bin/sh\necho " + name + " >> \"$(dirname \"$0\")/started\"\nexit " +
         std::to_string(code) + "\n";
}

struct Keys {
  PublicKey pub{};
  SecretKey sec{};
  Keys() { generateKeyPair(pub, sec); }
};
const Keys& trusted() {
  static const Keys keys;
  return keys;
}
const Keys& stranger() {
  static const Keys keys;
  return keys;
}

// A received client as the client leaves it: the program with its signature block.
std::string signedClient(const std::string& program, const Keys& keys = trusted(),
                         Role role = Role::Executable) {
  return *signFile(program, keys.sec, "1.2.020.", role);
}

// Waits until the "started" note holds the text (the started client runs on its own).
std::string startedNote(const fs::path& dir, const std::string& expected) {
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  std::string note;
  while (std::chrono::steady_clock::now() < deadline) {
    note = readAll(dir / "started");
    if (note == expected) break;
    std::this_thread::sleep_for(20ms);
  }
  return note;
}

class InstallerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::path(testTempDir()) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir);
    fs::create_directories(dir);
    options.dir = dir.string();
    options.waitMilliseconds = 2000;
    // Every test client ends at once, so the check ends early; the margin is for a loaded machine.
    options.startCheckMilliseconds = 5000;
    writeConfig();
  }

  // Cnfg.ini of the client's folder with the trusted key, or with these lines instead.
  void writeConfig(const std::string& lines = {}) {
    std::ofstream(dir / kConfigName, std::ios::trunc)
        << (lines.empty() ? "[1]\r\nIP=127.0.0.1\r\nUpdateKey=" +
                                toBase64(trusted().pub.data(), trusted().pub.size()) + "\r\n"
                          : lines);
  }

  fs::path dir;
  InstallOptions options;
};

TEST_F(InstallerTest, ReplacesTheClientAndStartsTheNewOne) {
  writeFile(dir / kClientName, client("old", 0), fs::perms::owner_all);
  // Received files are not executable until the installer makes them so.
  writeFile(dir / kReceivedClientName, signedClient(client("new", 0)),
            fs::perms::owner_read | fs::perms::owner_write);
  std::string message;
  EXPECT_EQ(installUpdate(options, message), InstallResult::Installed) << message;
  // The program as signed, without its block.
  EXPECT_EQ(readAll(dir / kClientName), client("new", 0));
  EXPECT_NE(fs::status(dir / kClientName).permissions() & fs::perms::owner_exec, fs::perms::none);
  EXPECT_FALSE(fs::exists(dir / kNewClientName));
  EXPECT_FALSE(fs::exists(dir / kReceivedClientName));
  EXPECT_FALSE(fs::exists(dir / kOldClientName));
  EXPECT_EQ(startedNote(dir, "new\n"), "new\n");
}

TEST_F(InstallerTest, WaitsUntilTheClientHasEnded) {
  writeFile(dir / kClientName, client("old", 0), fs::perms::owner_all);
  writeFile(dir / kReceivedClientName, signedClient(client("new", 0)), fs::perms::owner_read);
  // The running client's lock, let go after a moment.
  const int fd = ::open((dir / kClientName).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(fd, LOCK_SH), 0);
  std::thread client([fd] {
    std::this_thread::sleep_for(400ms);
    ::close(fd);
  });
  const auto begun = std::chrono::steady_clock::now();
  std::string message;
  EXPECT_EQ(installUpdate(options, message), InstallResult::Installed) << message;
  EXPECT_GE(std::chrono::steady_clock::now() - begun, 350ms);
  client.join();
  EXPECT_EQ(startedNote(dir, "new\n"), "new\n");
}

TEST_F(InstallerTest, AClientThatDoesNotEndChangesNothing) {
  writeFile(dir / kClientName, client("old", 0), fs::perms::owner_all);
  writeFile(dir / kReceivedClientName, signedClient(client("new", 0)), fs::perms::owner_read);
  const int fd = ::open((dir / kClientName).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(fd, LOCK_SH), 0);
  options.waitMilliseconds = 200;
  std::string message;
  EXPECT_EQ(installUpdate(options, message), InstallResult::ClientStillRunning);
  ::close(fd);
  EXPECT_EQ(readAll(dir / kClientName), client("old", 0));
  EXPECT_EQ(readAll(dir / kReceivedClientName), signedClient(client("new", 0)));
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(fs::exists(dir / "started"));
}

TEST_F(InstallerTest, PutsTheOldClientBackWhenTheNewOneFails) {
  struct Case {
    const char* name;
    std::string received;
  };
  const Case cases[] = {
      {"exits with an error", client("new", 3)},
      {"cannot be run", "not a program\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(dir / "started");
    writeFile(dir / kClientName, client("old", 0), fs::perms::owner_all);
    writeFile(dir / kReceivedClientName, signedClient(c.received), fs::perms::owner_read);
    std::string message;
    EXPECT_EQ(installUpdate(options, message), InstallResult::StartFailed) << message;
    EXPECT_EQ(readAll(dir / kClientName), client("old", 0));
    EXPECT_FALSE(fs::exists(dir / kOldClientName));
    const std::string expected = c.received == client("new", 3) ? "new\nold\n" : "old\n";
    EXPECT_EQ(startedNote(dir, expected), expected);
  }
}

TEST_F(InstallerTest, WithoutAnUpdateTheOldClientStartsAgain) {
  writeFile(dir / kClientName, client("old", 0), fs::perms::owner_all);
  std::string message;
  EXPECT_EQ(installUpdate(options, message), InstallResult::NothingToInstall);
  EXPECT_EQ(readAll(dir / kClientName), client("old", 0));
  EXPECT_EQ(startedNote(dir, "old\n"), "old\n");
}

TEST_F(InstallerTest, RefusesAReceivedClientThatFailsItsOwnCheckAndKeepsTheOldOne) {
  // The old client notes its start and the failure it was handed.
  const std::string old =
      "#!/bin/sh\necho \"old:$VELMOR_UPDATE_FAILED\" >> \"$(dirname \"$0\")/started\"\n";
  const std::string program = client("new", 0);
  const std::string good = signedClient(program);
  std::string tampered = good;
  tampered[3] = static_cast<char>(tampered[3] ^ 1);
  const fs::path outside = dir / "elsewhere";
  struct Case {
    const char* name;
    // Puts the received client in place.
    std::function<void()> place;
    // A piece of the message the old client is handed.
    std::string reason;
    std::string config = {};
    std::size_t maxBytes = std::size_t{512} << 20;
    // A folder cannot be removed by the installer; it only stays unused.
    bool removed = true;
  };
  const auto plain = [&](const std::string& bytes) {
    return [&, bytes] { writeFile(dir / kReceivedClientName, bytes, fs::perms::owner_read); };
  };
  const Case cases[] = {
      {"unsigned", plain(program), "файл не подписан"},
      {"changed after signing", plain(tampered), "подпись не совпадает"},
      {"another key", plain(signedClient(program, stranger())), "неизвестным ключом"},
      {"signed as the installer", plain(signedClient(program, trusted(), Role::Installer)),
       "для другой роли"},
      {"a link to a signed file",
       [&] {
         writeFile(outside, good, fs::perms::owner_read);
         fs::create_symlink(outside, dir / kReceivedClientName);
       },
       "символическая ссылка"},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo((dir / kReceivedClientName).c_str(), 0600), 0); },
       "не обычный файл"},
      {"a folder", [&] { fs::create_directory(dir / kReceivedClientName); }, "не обычный файл", "",
       std::size_t{512} << 20, false},
      {"larger than the bound", plain(good), "больше допустимых", "", 64},
      {"no key in Cnfg.ini", plain(good), "UpdateKey", "[1]\r\nIP=127.0.0.1\r\n"},
      {"an unreadable key", plain(good), "UpdateKey в Cnfg.ini не читается",
       "[1]\r\nUpdateKey=bm90IGEga2V5\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(dir / "started");
    fs::remove(outside);
    fs::remove_all(dir / kReceivedClientName);
    writeConfig(c.config);
    writeFile(dir / kClientName, old, fs::perms::owner_all);
    c.place();
    options.maxClientBytes = c.maxBytes;
    std::string message;
    EXPECT_EQ(installUpdate(options, message), InstallResult::Refused) << message;
    EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    EXPECT_EQ(readAll(dir / kClientName), old);
    EXPECT_EQ(fs::exists(fs::symlink_status(dir / kReceivedClientName)), !c.removed);
    EXPECT_FALSE(fs::exists(dir / kNewClientName));
    EXPECT_FALSE(fs::exists(dir / kOldClientName));
    const std::string note = startedNote(dir, "old:" + message + "\n");
    EXPECT_EQ(note, "old:" + message + "\n");
    // The file a link pointed to is left alone.
    if (std::string_view(c.name) == "a link to a signed file") {
      EXPECT_TRUE(fs::exists(outside));
    }
  }
}

}  // namespace
}  // namespace zirna::update
