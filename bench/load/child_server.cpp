// A Halvik spawned by the generator, waited for until it accepts, and its threads' processor
// times.
#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/load/load.h"

extern char** environ;

namespace zirna::load {

ChildServer::ChildServer(const std::string& path, const std::string& indexDir, int port,
                         int threads, const std::string& localService, int perAddress) {
  std::vector<std::string> args = {path,
                                   "serve",
                                   "--index",
                                   indexDir,
                                   "--port",
                                   std::to_string(port),
                                   "--threads",
                                   std::to_string(threads),
                                   "--local-service",
                                   localService};
  if (perAddress > 0) {
    args.push_back("--max-connections-per-address");
    args.push_back(std::to_string(perAddress));
  }
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
  const int rc = posix_spawn(&m_pid, path.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw LoadError(errnoText("cannot start " + path, rc));
}

ChildServer::~ChildServer() {
  if (m_pid <= 0 || m_reaped) return;
  kill(m_pid, SIGTERM);
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (Clock::now() < deadline) {
    if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  kill(m_pid, SIGKILL);
  waitpid(m_pid, nullptr, 0);
}

void ChildServer::checkRunning() {
  int status = 0;
  if (m_reaped || waitpid(m_pid, &status, WNOHANG) != m_pid) return;
  m_reaped = true;
  if (WIFEXITED(status))
    throw LoadError("Halvik exited with status " + std::to_string(WEXITSTATUS(status)));
  throw LoadError("Halvik was ended by signal " + std::to_string(WTERMSIG(status)));
}

// Connects to a starting server as fast as possible until it accepts; the connection is given
// back with the time it was made.
std::pair<Fd, Clock::time_point> awaitListening(ChildServer& child, const Endpoint& e,
                                                double timeoutSeconds, bool tight) {
  const auto started = Clock::now();
  while (true) {
    Fd fd = tryConnect(e, 1.0);
    if (fd) return {std::move(fd), Clock::now()};
    child.checkRunning();
    if (secondsSince(started) > timeoutSeconds)
      throw LoadError("Halvik does not accept connections on " + e.text + " (time-out)");
    if (!tight) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Reads the thread times of a process from /proc.
ThreadTimes threadTimes(pid_t pid) {
  ThreadTimes times;
  const std::string dir = "/proc/" + std::to_string(pid) + "/task";
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return times;
  while (const dirent* entry = readdir(d)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream in(dir + "/" + entry->d_name + "/stat");
    std::string line;
    if (!std::getline(in, line)) continue;
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    std::uint64_t utime = 0;
    std::uint64_t stime = 0;
    // Fields from the state on: state(3) ... utime(14) stime(15).
    for (int i = 3; i <= 15 && fields >> field; ++i) {
      if (i == 14) utime = std::strtoull(field.c_str(), nullptr, 10);
      if (i == 15) stime = std::strtoull(field.c_str(), nullptr, 10);
    }
    times.emplace_back(entry->d_name, utime + stime);
  }
  closedir(d);
  return times;
}

}  // namespace zirna::load
