// The installation steps over POSIX calls: a lock on the client's executable tells when the
// client has ended, the received client is read through a descriptor that follows no link and
// checked in memory, the installer writes those checked bytes into a file of its own and
// rename() swaps that in one step, a pipe tells whether exec worked.
#include "update/velmor-install/installer.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/ini.h"
#include "platform/regular_file.h"
#include "update/signature_block.h"

extern char** environ;

namespace zirna::update {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Any well-formed version passes: whether the update is newer than the running client was the
// client's check, and the installer does not know which version ran.
constexpr std::string_view kAnyVersion = "0";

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

enum class Received { Read, Missing, Refused };

// Reads the received client whole through a descriptor opened without following a link and
// without waiting on a device or a pipe: only a regular file of at most maxBytes is taken.
Received readReceived(const std::string& path, std::size_t maxBytes, std::string& content,
                      std::string& why) {
  FileRefusal refusal = FileRefusal::None;
  if (readRegularFile(path, maxBytes, content, why, &refusal)) return Received::Read;
  if (refusal == FileRefusal::Missing) return Received::Missing;
  why = path + ": " + why;
  return Received::Refused;
}

// The trusted key of the client's Cnfg.ini (section "1", key "UpdateKey"), or the reason why
// there is none.
std::optional<PublicKey> trustedKey(const std::string& configPath, std::string& why) {
  std::string error;
  const auto ini = IniFile::load(configPath, error);
  if (!ini) {
    why = configPath + " не читается: " + error;
    return std::nullopt;
  }
  const std::string text = ini->value("1", "UpdateKey");
  if (text.empty()) {
    why = "в Cnfg.ini не задан ключ проверки обновлений UpdateKey";
    return std::nullopt;
  }
  auto key = publicKeyFromBase64(text);
  if (!key) why = "ключ проверки обновлений UpdateKey в Cnfg.ini не читается";
  return key;
}

// Writes the bytes into a new file of that name (an old one is removed first, a link is never
// followed); the file's identity, or nothing with the reason.
std::optional<struct stat> writeFresh(const std::string& path, std::string_view bytes, mode_t mode,
                                      std::string& why) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    why = errorText(path, errno);
    return std::nullopt;
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    why = errorText(path, errno);
    return std::nullopt;
  }
  std::size_t done = 0;
  int failure = 0;
  while (done < bytes.size() && failure == 0) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) failure = n < 0 ? errno : EIO;
    if (n > 0) done += static_cast<std::size_t>(n);
  }
  struct stat st {};
  if (failure == 0 && (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0 || ::fstat(fd, &st) != 0)) {
    failure = errno;
  }
  if (::close(fd) != 0 && failure == 0) failure = errno;
  if (failure != 0) {
    ::unlink(path.c_str());
    why = errorText(path, failure);
    return std::nullopt;
  }
  return st;
}

// The environment of a started client: the installer's own without the failure note, and with
// it when there is one.
std::vector<std::string> childEnvironment(const std::string& failure) {
  std::vector<std::string> out;
  const std::string prefix = std::string(kUpdateFailureVariable) + "=";
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    if (std::string_view(*e).substr(0, prefix.size()) != prefix) out.emplace_back(*e);
  }
  if (!failure.empty()) out.push_back(prefix + failure);
  return out;
}

enum class Started { Running, ExecFailed, Exited };

// Starts the program detached (own session, no arguments, working folder dir) and watches it for
// a moment: still running, or ended with 0, counts as started. A non-empty failure is handed to
// it in kUpdateFailureVariable.
Started start(const std::string& program, const std::string& dir, int checkMilliseconds,
              const std::string& failure, std::string& message) {
  std::vector<std::string> environment = childEnvironment(failure);
  std::vector<char*> envp;
  envp.reserve(environment.size() + 1);
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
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
    ::execve(program.c_str(), argv, envp.data());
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
                               ? ": завершилась по сигналу " + std::to_string(WTERMSIG(status))
                               : ": завершилась с кодом " + std::to_string(WEXITSTATUS(status)));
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
  const std::string fresh = dir + kNewClientName;
  const std::string old = dir + kOldClientName;
  const auto restartOld = [&](InstallResult result, const std::string& why) {
    std::string startMessage;
    message = why;
    if (exists(client) &&
        start(client, dir, options.startCheckMilliseconds, why, startMessage) != Started::Running) {
      message += "; " + startMessage;
    }
    return result;
  };
  // What failed the check is never used: it goes, and the old client stays.
  const auto refuse = [&](const std::string& why) {
    ::unlink(received.c_str());
    return restartOld(InstallResult::Refused, why + "; прежняя программа оставлена");
  };

  if (!waitForClient(client, options.waitMilliseconds)) {
    message = client + ": программа ещё работает; ничего не изменено";
    return InstallResult::ClientStillRunning;
  }
  std::string content;
  std::string why;
  switch (readReceived(received, options.maxClientBytes, content, why)) {
    case Received::Missing:
      return restartOld(InstallResult::NothingToInstall, received + ": нет обновления");
    case Received::Refused:
      return refuse(why);
    case Received::Read:
      break;
  }
  const auto key = trustedKey(dir + kConfigName, why);
  if (!key) return refuse(why);
  const Checked checked = checkFile(content, *key, Role::Executable, kAnyVersion);
  if (checked.verdict != Verdict::Ok) {
    return refuse(std::string(kReceivedClientName) + ": " + verdictText(checked.verdict, ""));
  }
  content.resize(checked.contentBytes);

  struct stat st {};
  const mode_t mode = ::stat(client.c_str(), &st) == 0 ? (st.st_mode & 0777) | 0700 : 0755;
  const auto written = writeFresh(fresh, content, mode, why);
  if (!written) return restartOld(InstallResult::ReplaceFailed, why);
  // The old client stays reachable as Velmor.old until the new one has started.
  if (::unlink(old.c_str()) != 0 && errno != ENOENT) {
    ::unlink(fresh.c_str());
    return restartOld(InstallResult::ReplaceFailed, errorText(old, errno));
  }
  const bool hadClient = exists(client);
  if (hadClient && ::link(client.c_str(), old.c_str()) != 0) {
    ::unlink(fresh.c_str());
    return restartOld(InstallResult::ReplaceFailed, errorText(old, errno));
  }
  if (::rename(fresh.c_str(), client.c_str()) != 0) {
    const std::string failed = errorText(client, errno);
    ::unlink(fresh.c_str());
    ::unlink(old.c_str());
    return restartOld(InstallResult::ReplaceFailed, failed);
  }
  ::unlink(received.c_str());
  // What is in place must be the file written above, and nothing put there meanwhile.
  struct stat placed {};
  if (::lstat(client.c_str(), &placed) != 0 || placed.st_dev != written->st_dev ||
      placed.st_ino != written->st_ino) {
    if (hadClient) ::rename(old.c_str(), client.c_str());
    return restartOld(InstallResult::ReplaceFailed,
                      client + ": файл подменён во время установки; прежняя программа оставлена");
  }

  std::string startMessage;
  if (start(client, dir, options.startCheckMilliseconds, "", startMessage) == Started::Running) {
    ::unlink(old.c_str());
    message = client + ": обновлена и запущена";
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
  return restartOld(InstallResult::StartFailed, "новая программа не запустилась (" + startMessage +
                                                    "); прежняя программа возвращена");
}

}  // namespace zirna::update
