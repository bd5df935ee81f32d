// What keeps a served index safe from being changed under the server: a shared lock on every
// mapped index file, a lock that writers of an index directory hold while they replace its
// files, and a clear end instead of a crash when a mapped file is cut short all the same.
#pragma once

#include <cstddef>
#include <string>

namespace zirna::halvik {

// The lock file of an index directory: writers hold it exclusively while they write and
// rename; the server holds it shared while it opens the files, so that it never maps a pair
// from two builds.
std::string indexLockPath(const std::string& dir);

// A flock() on a file, released when the object goes.
class FileLock final {
 public:
  FileLock() = default;
  ~FileLock();
  FileLock(FileLock&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Exclusive, waiting for the holders; creates the file. False and a message on failure.
  bool lockExclusive(const std::string& path, std::string& error);
  // Shared, waiting for a writer; false (and no error) when the file does not exist.
  bool lockShared(const std::string& path);
  bool held() const { return m_fd >= 0; }

 private:
  int m_fd = -1;
};

// Whether a running server maps the file (holds its shared lock).
bool fileIsServed(const std::string& path);

// Registers a mapped range of an index file, so that a SIGBUS within it (the file was cut short
// under the server) ends the process with a Russian message naming the file and exit code 3,
// not a crash; a fault elsewhere still crashes. With the file's descriptor, a read lease on it
// ends the process the same way as soon as another program opens the file for writing, before
// it can change a byte (the owner of the file only; others get the SIGBUS guard alone).
// Returns a slot for unregisterMapping, or -1 when every slot is taken (nothing is guarded).
int registerMapping(const void* begin, std::size_t size, const std::string& path, int fd = -1);
void unregisterMapping(int slot);

// Installs the handlers of registerMapping (SIGBUS, and the lease's signal); done once by the
// server at start, before the index is opened.
void installMappingGuard();

// Exit code of a server stopped because a mapped index file was cut short.
inline constexpr int kIndexChangedExitCode = 3;

}  // namespace zirna::halvik
