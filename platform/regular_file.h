// Files that come from outside, opened as regular files only: no symbolic link is followed at
// the last step, a FIFO or a device is never waited on or read, and the size is bounded.
#pragma once

#include <cstdint>
#include <string>

namespace zirna {

// What openRegularFile found.
enum class FileRefusal { None, Missing, Link, NotRegular, TooLarge, Unreadable };

struct RegularFile {
  // Open for reading (close-on-exec) when refusal is None; -1 otherwise. The caller closes it.
  int fd = -1;
  std::uint64_t size = 0;
  FileRefusal refusal = FileRefusal::None;
  // The system's error number for Unreadable.
  int error = 0;
};

// Opens path with O_NOFOLLOW and O_NONBLOCK and takes it only when fstat shows a regular file of
// at most maxBytes.
RegularFile openRegularFile(const std::string& path, std::uint64_t maxBytes);

// Why a file was refused, in Russian, without the file's name ("символическая ссылка, не
// файл"); empty for None.
std::string fileRefusalText(const RegularFile& file, std::uint64_t maxBytes);

// Reads a whole regular file of at most maxBytes; false with a Russian reason (without the
// file's name) otherwise, and what was refused in refusal when given. A file that grows past the
// bound while it is read is refused too (as TooLarge).
bool readRegularFile(const std::string& path, std::uint64_t maxBytes, std::string& content,
                     std::string& reason, FileRefusal* refusal = nullptr);

}  // namespace zirna
