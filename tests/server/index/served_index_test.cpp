// The served index replaced under a running Halvik, as an operator does it: a build into the
// served folder goes in on SIGHUP while the old one keeps answering, and a file copied over the
// served one ends the server with a message instead of a crash.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/cp1251.h"
#include "server/index/mapped_files.h"
#include "state/CS_Clss.h"
#include "tests/server/query/loopback_client.h"
#include "tests/test_dir.h"

extern char** environ;

namespace zirna::halvik {
namespace {

#ifdef ZIRNA_HALVIK

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr auto kPatience = std::chrono::seconds(60);

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Runs the program with `args`, its output and errors into `log`; gives the process id.
pid_t spawn(const std::vector<std::string>& args, const std::string& log) {
  std::vector<char*> argv;
  std::vector<std::string> copy = args;
  argv.reserve(copy.size() + 1);
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// Exit status of a finished program, -1 when it ended otherwise (a signal).
int waitFor(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Waits until the log holds `text` (UTF-8, as the server writes it).
bool logShows(const std::string& log, const std::string& text) {
  const auto deadline = Clock::now() + kPatience;
  while (Clock::now() < deadline) {
    if (readFile(log).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Builds an index of `texts` texts of a few words into `out`; the builder's output goes to
// `log`.
int build(const std::string& root, const std::string& out, int texts, const std::string& log) {
  const std::string dir = root + "/texts-" + std::to_string(texts);
  fs::create_directories(dir);
  for (int t = 0; t < texts; ++t) {
    std::ofstream(dir + "/" + std::to_string(t) + ".txt")
        << "Кот видит ежа, и ёж видит кота номер " << t << ".\n";
  }
  return waitFor(spawn(
      {ZIRNA_HALVIK, "build", "--texts", dir, "--thesaurus", "", "--out", out, "--quiet"}, log));
}

// The welcome a new user gets (UTF-8): it names the texts of the index being served.
std::string welcome(std::uint16_t port) {
  LoopbackClient c(port);
  if (!c.connected()) return "no connection";
  c.reply();  // the prompt
  c.sendRaw("NM", VersionRecord() + "Ann");
  return cp1251ToUtf8(c.reply());
}

TEST(ServedIndex, ABuildGoesInOnSigHupAndAFileCopiedOverEndsTheServerWithAMessage) {
  const std::string root = testTempDir() + "served";
  const std::string index = root + "/index";
  const std::string log = root + "/halvik.log";
  fs::create_directories(root);
  ASSERT_EQ(build(root, index, 1, log), 0) << readFile(log);
  const fs::path first = root + "/first.zidx";
  fs::copy_file(index + "/corpus.zidx", first);

  // Its own settings, not those of the build folder.
  const std::string config = root + "/halvik.ini";
  std::ofstream(config) << "[server]\nverbose = false\n";
  const pid_t server = spawn(
      {ZIRNA_HALVIK, "serve", "--config", config, "--index", index, "--port", "0", "--no-local"},
      log);
  ASSERT_GT(server, 0);
  // Ended whatever the test's end.
  struct Ender {
    pid_t pid;
    bool waited = false;
    ~Ender() {
      if (waited) return;
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  } ender{server};
  ASSERT_TRUE(logShows(log, "слушаю 127.0.0.1:")) << readFile(log);
  const std::string text = readFile(log);
  const std::size_t at = text.find("слушаю 127.0.0.1:") + std::string("слушаю 127.0.0.1:").size();
  const auto port = static_cast<std::uint16_t>(std::stoi(text.substr(at)));
  ASSERT_TRUE(logShows(log, "таблицы запросов построены")) << readFile(log);
  EXPECT_NE(welcome(port).find("В корпусе 1 текст,"), std::string::npos) << welcome(port);

  // A build into the served folder writes beside the files and renames them; the server
  // answers from the old ones until SIGHUP.
  LoopbackClient before(port);
  ASSERT_TRUE(before.connected());
  before.reply();
  before.sendRaw("NM", VersionRecord() + "Bob");
  before.reply();
  const std::string buildLog = root + "/build.log";
  ASSERT_EQ(build(root, index, 2, buildLog), 0) << readFile(buildLog);
  EXPECT_NE(readFile(buildLog).find("обслуживается сервером"), std::string::npos)
      << readFile(buildLog);
  EXPECT_NE(welcome(port).find("В корпусе 1 текст,"), std::string::npos) << welcome(port);

  ASSERT_EQ(kill(server, SIGHUP), 0);
  ASSERT_TRUE(logShows(log, "в работе новый индекс")) << readFile(log);
  EXPECT_NE(welcome(port).find("В корпусе 2 текста,"), std::string::npos) << welcome(port);
  // A connection of before the reload is served by the new index too.
  before.sendRaw("NM", VersionRecord() + "Bob");
  EXPECT_NE(cp1251ToUtf8(before.reply()).find("В корпусе 2 текста,"), std::string::npos);

  // Copying a file over the served one: the server ends, with a message and its own status,
  // before the file changes under it; the copy then goes in whole.
  {
    std::ofstream over(index + "/corpus.zidx", std::ios::binary | std::ios::trunc);
    over << readFile(first.string());
  }
  ender.waited = true;
  EXPECT_EQ(waitFor(server), kIndexChangedExitCode) << readFile(log);
  EXPECT_NE(readFile(log).find("Сервер остановлен"), std::string::npos) << readFile(log);
  EXPECT_EQ(readFile(index + "/corpus.zidx"), readFile(first.string()));
}

// The two files of one build belong together: a dictionary of another build put beside the
// served corpus is refused on SIGHUP (the old pair goes on serving) and at start.
TEST(ServedIndex, AFileOfAnotherBuildIsRefusedOnReloadAndAtStart) {
  const std::string root = testTempDir() + "mixed";
  const std::string index = root + "/index";
  const std::string other = root + "/other";
  const std::string log = root + "/halvik.log";
  fs::create_directories(root);
  ASSERT_EQ(build(root, index, 1, log), 0) << readFile(log);
  ASSERT_EQ(build(root, other, 2, log), 0) << readFile(log);
  const std::string config = root + "/halvik.ini";
  std::ofstream(config) << "[server]\nverbose = false\n";
  const std::vector<std::string> serve = {
      ZIRNA_HALVIK, "serve", "--config", config, "--index", index, "--port", "0", "--no-local"};
  const pid_t server = spawn(serve, log);
  ASSERT_GT(server, 0);
  struct Ender {
    pid_t pid;
    ~Ender() {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  } ender{server};
  ASSERT_TRUE(logShows(log, "слушаю 127.0.0.1:")) << readFile(log);
  const std::string text = readFile(log);
  const std::size_t at = text.find("слушаю 127.0.0.1:") + std::string("слушаю 127.0.0.1:").size();
  const auto port = static_cast<std::uint16_t>(std::stoi(text.substr(at)));

  // The other build's dictionary renamed into place, as a careless operator would.
  fs::copy_file(other + "/dictionary.zidx", index + "/dictionary.zidx.new");
  fs::rename(index + "/dictionary.zidx.new", index + "/dictionary.zidx");
  ASSERT_EQ(kill(server, SIGHUP), 0);
  ASSERT_TRUE(logShows(log, "новый индекс не принят")) << readFile(log);
  EXPECT_NE(readFile(log).find("из разных сборок"), std::string::npos) << readFile(log);
  EXPECT_NE(welcome(port).find("В корпусе 1 текст,"), std::string::npos) << welcome(port);

  const std::string startLog = root + "/start.log";
  EXPECT_EQ(waitFor(spawn(serve, startLog)), 1) << readFile(startLog);
  EXPECT_NE(readFile(startLog).find("из разных сборок"), std::string::npos) << readFile(startLog);
}

#endif

}  // namespace
}  // namespace zirna::halvik
