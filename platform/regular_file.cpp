// Opening outside files as regular files only.
#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/save_file.h"

namespace zirna {

// Opens a path without following a final link or waiting on a FIFO, then judges the open
// descriptor rather than the path, so what is checked is what is read. The outcome travels in a
// RegularFile, which fileRefusalText turns into words. readRegularFile joins the two, reads to the
// end and closes the descriptor on each way out.
RegularFile openRegularFile(const std::string& path, std::uint64_t maxBytes) {
  RegularFile out;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    out.error = errno;
    // With O_NOFOLLOW a link as the last part of the path makes open fail with ELOOP, which sets
    // it apart from other failures.
    out.refusal = out.error == ENOENT  ? FileRefusal::Missing
                  : out.error == ELOOP ? FileRefusal::Link
                                       : FileRefusal::Unreadable;
    return out;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    out.error = errno;
    out.refusal = FileRefusal::Unreadable;
  } else if (!S_ISREG(st.st_mode)) {
    out.refusal = FileRefusal::NotRegular;
  } else if (static_cast<std::uint64_t>(st.st_size) > maxBytes) {
    out.size = static_cast<std::uint64_t>(st.st_size);
    out.refusal = FileRefusal::TooLarge;
  }
  // A refused file is closed here while out.fd is still -1, so the caller has nothing to close.
  if (out.refusal != FileRefusal::None) {
    ::close(fd);
    return out;
  }
  // Reads of a regular file do not wait anyway; the flag only kept open() from waiting.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  out.fd = fd;
  out.size = static_cast<std::uint64_t>(st.st_size);
  return out;
}

std::string fileRefusalText(const RegularFile& file, std::uint64_t maxBytes) {
  switch (file.refusal) {
    case FileRefusal::None:
      return {};
    case FileRefusal::Missing:
      return "файл не найден";
    case FileRefusal::Link:
      return "символическая ссылка, а не файл";
    case FileRefusal::NotRegular:
      return "не обычный файл (папка, канал или устройство)";
    case FileRefusal::TooLarge:
      return "размер " + std::to_string(file.size) + " байт больше допустимых " +
             std::to_string(maxBytes);
    case FileRefusal::Unreadable:
      return fileErrorReason(file.error);
  }
  return {};
}

bool readRegularFile(const std::string& path, std::uint64_t maxBytes, std::string& content,
                     std::string& reason, FileRefusal* refusal) {
  const RegularFile file = openRegularFile(path, maxBytes);
  // Set on success too, to None; a failure during the read below overwrites it.
  if (refusal != nullptr) *refusal = file.refusal;
  if (file.refusal != FileRefusal::None) {
    reason = fileRefusalText(file, maxBytes);
    return false;
  }
  // Content is emptied only once the file is accepted, so a refusal at opening leaves the caller's
  // text alone.
  content.clear();
  content.reserve(static_cast<std::size_t>(file.size));
  char buffer[1 << 16];
  while (true) {
    const ssize_t n = ::read(file.fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // The reason is taken before close, which may change errno.
      reason = fileErrorReason(errno);
      if (refusal != nullptr) *refusal = FileRefusal::Unreadable;
      ::close(file.fd);
      return false;
    }
    if (n == 0) break;
    // Tested before appending, so content stays within maxBytes even when the file outgrows the
    // size fstat gave.
    if (content.size() + static_cast<std::uint64_t>(n) > maxBytes) {
      reason = "файл растёт во время чтения и стал больше допустимых " + std::to_string(maxBytes) +
               " байт";
      if (refusal != nullptr) *refusal = FileRefusal::TooLarge;
      ::close(file.fd);
      return false;
    }
    content.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(file.fd);
  return true;
}

}  // namespace zirna
