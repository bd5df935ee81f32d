// The installer on a scratch client folder with small shell programs as clients: it waits for
// the client's lock, swaps the files, starts the new client, and puts the old one back when the
// new one does not start.
#include "update/velmor-install/installer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/test_dir.h"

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
  }

  fs::path dir;
  InstallOptions options;
};

TEST_F(InstallerTest, ReplacesTheClientAndStartsTheNewOne) {
  writeFile(dir / kClientName, client("old", 0), fs::perms::owner_all);
  // Received files are not executable until the installer makes them so.
  writeFile(dir / kReceivedClientName, client("new", 0),
            fs::perms::owner_read | fs::perms::owner_write);
  std::string message;
  EXPECT_EQ(installUpdate(options, message), InstallResult::Installed) << message;
  EXPECT_EQ(readAll(dir / kClientName), client("new", 0));
  EXPECT_NE(fs::status(dir / kClientName).permissions() & fs::perms::owner_exec, fs::perms::none);
  EXPECT_FALSE(fs::exists(dir / kReceivedClientName));
  EXPECT_FALSE(fs::exists(dir / kOldClientName));
  EXPECT_EQ(startedNote(dir, "new\n"), "new\n");
}

TEST_F(InstallerTest, WaitsUntilTheClientHasEnded) {
  writeFile(dir / kClientName, client("old", 0), fs::perms::owner_all);
  writeFile(dir / kReceivedClientName, client("new", 0), fs::perms::owner_read);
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
  writeFile(dir / kReceivedClientName, client("new", 0), fs::perms::owner_read);
  const int fd = ::open((dir / kClientName).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(fd, LOCK_SH), 0);
  options.waitMilliseconds = 200;
  std::string message;
  EXPECT_EQ(installUpdate(options, message), InstallResult::ClientStillRunning);
  ::close(fd);
  EXPECT_EQ(readAll(dir / kClientName), client("old", 0));
  EXPECT_TRUE(fs::exists(dir / kReceivedClientName));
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
    writeFile(dir / kReceivedClientName, c.received, fs::perms::owner_read);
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

}  // namespace
}  // namespace zirna::update
