// The installation steps over POSIX calls: a lock on the client's executable tells when the
// client has ended, rename() swaps the files in one step, a pipe tells whether exec worked.
#include "update/velmor-install/installer.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace zirna::update {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string errorText(const std::string& what, int error) {
  return what + ": " + std::strerror(error);
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Waits until nobody holds the lock that a running client keeps on its executable.
bool waitForClient(const std::string& client, int milliseconds) {
  const int fd = ::open(client.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;  // no client file: nothing runs from it
  const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  bool free = false;
  while (true) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      free = true;
      break;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) {
      free = true;  // locks unsupported here: go on as if the client had ended
      break;
    }
    if (Clock::now() >= deadline) break;
    std::this_thread::sleep_for(50ms);
  }
  ::close(fd);
  return free;
}

enum class Started { Running, ExecFailed, Exited };

// Starts the program detached (own session, no arguments, working folder dir) and watches it for
// a moment: still running, or ended with 0, counts as started.
Started start(const std::string& program, const std::string& dir, int checkMilliseconds,
              std::string& message) {
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    message = errorText("pipe", errno);
    return Started::ExecFailed;
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    message = errorText("fork", errno);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    return Started::ExecFailed;
  }
  if (pid == 0) {
    ::close(pipeFds[0]);
    ::setsid();
    if (::chdir(dir.c_str()) != 0) {
      // Started anyway; the client finds its folder from its own path.
    }
    char* const argv[] = {const_cast<char*>(program.c_str()), nullptr};
    ::execv(program.c_str(), argv);
    const int error = errno;
    [[maybe_unused]] const ssize_t n = ::write(pipeFds[1], &error, sizeof error);
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  int error = 0;
  ssize_t got;
  do {
    got = ::read(pipeFds[0], &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  ::close(pipeFds[0]);
  if (got == sizeof error) {
    ::waitpid(pid, nullptr, 0);
    message = errorText(program, error);
    return Started::ExecFailed;
  }
  const auto deadline = Clock::now() + std::chrono::milliseconds(checkMilliseconds);
  while (Clock::now() < deadline) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return Started::Running;
      message = program + (WIFSIGNALED(status)
                               ? ": ended by signal " + std::to_string(WTERMSIG(status))
                               : ": ended with code " + std::to_string(WEXITSTATUS(status)));
      return Started::Exited;
    }
    std::this_thread::sleep_for(20ms);
  }
  return Started::Running;
}

}  // namespace

InstallResult installUpdate(const InstallOptions& options, std::string& message) {
  const std::string dir =
      options.dir.empty() || options.dir.back() == '/' ? options.dir : options.dir + "/";
  const std::string client = dir + kClientName;
  const std::string received = dir + kReceivedClientName;
  const std::string old = dir + kOldClientName;
  const auto restartOld = [&](InstallResult result, const std::string& why) {
    std::string startMessage;
    message = why;
    if (exists(client) &&
        start(client, dir, options.startCheckMilliseconds, startMessage) != Started::Running) {
      message += "; " + startMessage;
    }
    return result;
  };

  if (!waitForClient(client, options.waitMilliseconds)) {
    message = client + ": the client is still running; nothing was changed";
    return InstallResult::ClientStillRunning;
  }
  if (!exists(received)) {
    return restartOld(InstallResult::NothingToInstall, received + ": no update to install");
  }

  struct stat st {};
  const mode_t mode = ::stat(client.c_str(), &st) == 0 ? (st.st_mode & 0777) | 0700 : 0755;
  if (::chmod(received.c_str(), mode) != 0) {
    return restartOld(InstallResult::ReplaceFailed, errorText(received, errno));
  }
  // The old client stays reachable as Velmor.old until the new one has started.
  if (::unlink(old.c_str()) != 0 && errno != ENOENT) {
    return restartOld(InstallResult::ReplaceFailed, errorText(old, errno));
  }
  const bool hadClient = exists(client);
  if (hadClient && ::link(client.c_str(), old.c_str()) != 0) {
    return restartOld(InstallResult::ReplaceFailed, errorText(old, errno));
  }
  if (::rename(received.c_str(), client.c_str()) != 0) {
    const std::string why = errorText(client, errno);
    ::unlink(old.c_str());
    return restartOld(InstallResult::ReplaceFailed, why);
  }

  std::string startMessage;
  if (start(client, dir, options.startCheckMilliseconds, startMessage) == Started::Running) {
    ::unlink(old.c_str());
    message = client + ": updated and started";
    return InstallResult::Installed;
  }
  if (!hadClient) {
    message = startMessage;
    return InstallResult::StartFailed;
  }
  if (::rename(old.c_str(), client.c_str()) != 0) {
    message = startMessage + "; " + errorText(old, errno);
    return InstallResult::StartFailed;
  }
  return restartOld(InstallResult::StartFailed, startMessage + "; the old client is back in place");
}

}  // namespace zirna::update
