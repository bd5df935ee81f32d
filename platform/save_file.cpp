// Atomic saves: temporary file, fsync, rename.
#include "platform/save_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace zirna {

namespace {

// Names the folder for the temporary file, which must be on the target's file system for rename to
// work. "a.txt" gives ".", "/a.txt" gives "/" and "/x/a.txt" gives "/x".
std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string saveFailure(const std::string& path, const std::string& reason) {
  return "Не удалось сохранить файл «" + path + "»: " + reason + ".";
}

// write may take fewer bytes than offered, so the loop goes on from where it stopped, and a call
// interrupted by a signal is repeated. On false, errno still holds the cause, so the caller must
// read it before any other call.
bool writeAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

// Returns a phrase without a full stop, because the callers in this file put it after a colon and
// add the stop themselves. Numbers not listed get the system's own text.
std::string fileErrorReason(int errorNumber) {
  switch (errorNumber) {
    case EACCES:
    case EPERM:
      return "нет прав на запись или чтение";
    case ENOSPC:
    case EDQUOT:
      return "на диске нет места";
    case EROFS:
      return "диск доступен только для чтения";
    case EISDIR:
      return "на этом месте находится папка";
    case ENOENT:
      return "папка или файл не существует";
    case ENOTDIR:
      return "часть пути не является папкой";
    case ENAMETOOLONG:
      return "слишком длинное имя";
    case EIO:
      return "ошибка ввода-вывода";
    default:
      return std::strerror(errorNumber);
  }
}

bool pathExists(const std::string& path) {
  // stat follows symbolic links, so a link whose target is gone counts as absent.
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

std::string saveFileAtomically(const std::string& path, const std::string& bytes) {
  struct stat target {};
  const bool exists = ::stat(path.c_str(), &target) == 0;
  if (exists && S_ISDIR(target.st_mode)) return saveFailure(path, fileErrorReason(EISDIR));
  if (exists && !S_ISREG(target.st_mode)) return saveFailure(path, "это не обычный файл");
  // An existing file that its owner made read-only stays so: rename would replace it anyway.
  if (exists && ::access(path.c_str(), W_OK) != 0) return saveFailure(path, fileErrorReason(errno));

  std::string pattern = folderOf(path) + "/.velmor-save-XXXXXX";
  // mkstemp overwrites the X's in place with the name it chose, so it needs a writable, terminated
  // buffer.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return saveFailure(path, fileErrorReason(errno));
  const std::string temporary(name.data());

  // Holds the first error number. Each later step runs only while it is 0, and the clean-up calls
  // may change errno, so the cause is kept here for the message.
  int failure = 0;
  if (!writeAll(fd, bytes)) failure = errno;
  // The data must reach the disk before the rename; otherwise a crash could leave the target's
  // name on a file whose contents were never written.
  if (failure == 0 && ::fsync(fd) != 0) failure = errno;
  // The new file gets the old one's permissions, or the usual ones for a new file.
  if (failure == 0) {
    // mkstemp creates the file readable and writable by its owner alone, so the permissions have
    // to be set explicitly.
    mode_t mode = 0666;
    if (exists) {
      mode = target.st_mode & 07777;
    } else {
      // The mask can be read only by setting it, so it is put back at once. With a mask of 022 a
      // new file gets 0666 & ~022 = 0644.
      const mode_t mask = ::umask(0);
      ::umask(mask);
      mode &= ~mask;
    }
    ::fchmod(fd, mode);
  }
  // The descriptor is closed after a failure too, but an error from close counts only when nothing
  // failed earlier.
  if (::close(fd) != 0 && failure == 0) failure = errno;
  if (failure == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) failure = errno;
  if (failure != 0) {
    ::unlink(temporary.c_str());
    return saveFailure(path, fileErrorReason(failure));
  }
  return {};
}

std::string readWholeFile(const std::string& path, std::string& bytes) {
  bytes.clear();
  struct stat info {};
  // fopen can open a directory for reading on Linux and fail only at the first read, so this case
  // is answered beforehand.
  if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    return "Не удалось прочитать файл «" + path + "»: " + fileErrorReason(EISDIR) + ".";
  }
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    return "Не удалось прочитать файл «" + path + "»: " + fileErrorReason(errno) + ".";
  }
  char chunk[65536];
  std::size_t n = 0;
  while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, n);
  const bool failed = std::ferror(file) != 0;
  // Saved before fclose, which may change errno.
  const int error = errno;
  std::fclose(file);
  if (failed) {
    // A read that breaks off midway hands back no partial contents.
    bytes.clear();
    return "Не удалось прочитать файл «" + path + "»: " + fileErrorReason(error) + ".";
  }
  return {};
}

}  // namespace zirna
