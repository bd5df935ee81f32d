// Index locks and the SIGBUS guard of the mapped index files.
#include "server/index/mapped_files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>

namespace zirna::halvik {
namespace {

// Mapped ranges the SIGBUS handler knows; the handler only reads them, with atomics.
struct Slot {
  std::atomic<const char*> begin{nullptr};
  std::atomic<std::size_t> size{0};
  std::atomic<int> fd{-1};
  // The messages for this file, made when it is registered (a handler cannot format).
  std::atomic<const char*> cutMessage{nullptr};
  std::atomic<const char*> writeMessage{nullptr};
};
constexpr int kSlots = 64;
Slot g_slots[kSlots];
// Messages are kept for the whole run: a handler may still be reading one after unregistering.
char g_cutMessages[kSlots][1024];
char g_writeMessages[kSlots][1024];
// Sent when another program opens a served file for writing (the read lease is broken).
const int kLeaseSignal = SIGRTMIN + 2;

void writeAll(const char* text) {
  std::size_t left = std::strlen(text);
  while (left > 0) {
    const ssize_t n = ::write(STDERR_FILENO, text, left);
    if (n <= 0) return;
    text += n;
    left -= static_cast<std::size_t>(n);
  }
}

void onBusError(int signal, siginfo_t* info, void*) {
  const char* address = static_cast<const char*>(info->si_addr);
  for (Slot& slot : g_slots) {
    const char* begin = slot.begin.load();
    if (begin == nullptr || address < begin || address >= begin + slot.size.load()) continue;
    const char* message = slot.cutMessage.load();
    if (message != nullptr) writeAll(message);
    ::_exit(kIndexChangedExitCode);
  }
  // Not an index file: the fault it is.
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

void onLeaseBroken(int, siginfo_t* info, void*) {
  for (Slot& slot : g_slots) {
    if (slot.begin.load() == nullptr || slot.fd.load() != info->si_fd) continue;
    // The writer waits for the lease: the server ends before a byte of the file changes.
    const char* message = slot.writeMessage.load();
    if (message != nullptr) writeAll(message);
    ::_exit(kIndexChangedExitCode);
  }
}

}  // namespace

std::string indexLockPath(const std::string& dir) {
  return (std::filesystem::path(dir) / "index.lock").string();
}

FileLock::~FileLock() {
  if (m_fd >= 0) ::close(m_fd);
}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = other.m_fd;
    other.m_fd = -1;
  }
  return *this;
}

bool FileLock::lockExclusive(const std::string& path, std::string& error) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = "не удаётся открыть файл блокировки " + path + ": " + std::strerror(errno);
    return false;
  }
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    error = "не удаётся заблокировать " + path + ": " + std::strerror(errno);
    ::close(fd);
    return false;
  }
  if (m_fd >= 0) ::close(m_fd);
  m_fd = fd;
  return true;
}

bool FileLock::lockShared(const std::string& path) {
  // A FIFO in the lock file's place is not waited on.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  while (::flock(fd, LOCK_SH) != 0) {
    if (errno == EINTR) continue;
    ::close(fd);
    return false;
  }
  if (m_fd >= 0) ::close(m_fd);
  m_fd = fd;
  return true;
}

bool fileIsServed(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const bool served = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return served;
}

int registerMapping(const void* begin, std::size_t size, const std::string& path, int fd) {
  static std::mutex mutex;
  const std::lock_guard lock(mutex);
  for (int i = 0; i < kSlots; ++i) {
    Slot& slot = g_slots[i];
    if (slot.begin.load() != nullptr) continue;
    std::snprintf(g_cutMessages[i], sizeof g_cutMessages[i],
                  "Halvik: файл индекса %s изменён или обрезан, пока сервер его читал (его "
                  "заменили копированием поверх?). Сервер остановлен. Новый индекс собирайте "
                  "командой Halvik build: она заменяет файлы переименованием, и сервер "
                  "переходит на них по сигналу SIGHUP.\n",
                  path.c_str());
    std::snprintf(g_writeMessages[i], sizeof g_writeMessages[i],
                  "Halvik: файл индекса %s открыт другой программой для записи поверх, пока "
                  "сервер по нему отвечает. Сервер остановлен, чтобы не отвечать по "
                  "испорченным данным. Новый индекс собирайте командой Halvik build: она "
                  "заменяет файлы переименованием, и сервер переходит на них по сигналу "
                  "SIGHUP.\n",
                  path.c_str());
    slot.cutMessage.store(g_cutMessages[i]);
    slot.writeMessage.store(g_writeMessages[i]);
    slot.size.store(size);
    slot.fd.store(fd);
    // A read lease makes the kernel tell this process before anyone opens the file for
    // writing or cuts it, and hold that writer back meanwhile. Only the file's owner may take
    // one; without it the SIGBUS guard is left.
    if (fd >= 0 && ::fcntl(fd, F_SETSIG, kLeaseSignal) == 0) [[maybe_unused]]
      const int leased = ::fcntl(fd, F_SETLEASE, F_RDLCK);
    // Set last: a slot with a beginning is complete.
    slot.begin.store(static_cast<const char*>(begin));
    return i;
  }
  return -1;
}

void unregisterMapping(int slot) {
  if (slot < 0 || slot >= kSlots) return;
  const int fd = g_slots[slot].fd.exchange(-1);
  if (fd >= 0) [[maybe_unused]]
    const int released = ::fcntl(fd, F_SETLEASE, F_UNLCK);
  g_slots[slot].begin.store(nullptr);
}

void installMappingGuard() {
  struct sigaction action {};
  action.sa_sigaction = onBusError;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGBUS, &action, nullptr);
  struct sigaction lease {};
  lease.sa_sigaction = onLeaseBroken;
  lease.sa_flags = SA_SIGINFO;
  sigemptyset(&lease.sa_mask);
  ::sigaction(kLeaseSignal, &lease, nullptr);
}

}  // namespace zirna::halvik
