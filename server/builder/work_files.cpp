// Work files: buffered appends, reads at a place, the first failure kept with its reason.
#include "server/builder/work_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "server/index/container.h"

namespace zirna::halvik {
namespace {

// Appended bytes gather in a buffer of 1 MiB, go out with pwrite at the file's end and come back
// with pread, so reading and writing share no file position. Appending returns nothing: the first
// failure stays in m_error, and callers learn of it from flush, read or ok. WorkReader refills its
// own buffer through WorkFile::read, which flushes first when the wanted range is not yet in the
// file.
constexpr std::size_t kBufferBytes = std::size_t{1} << 20;

}  // namespace

WorkFile::~WorkFile() {
  if (m_fd >= 0) ::close(m_fd);
}

void WorkFile::fail(const std::string& what, int error) {
  if (m_error.empty()) m_error = what + " " + m_path + ": " + ioFailure(error);
}

bool WorkFile::open(const std::string& path) {
  m_path = path;
  m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (m_fd < 0) {
    fail("не удаётся создать рабочий файл сборки", errno);
    return false;
  }
  m_buffer.reserve(kBufferBytes);
  return true;
}

void WorkFile::append(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  m_size += size;
  // Flushing before the insert keeps the buffer within its reserved size; a piece larger than that
  // goes in alone and is written at once.
  if (m_buffer.size() + size > kBufferBytes) flush();
  if (size > kBufferBytes) {
    m_buffer.insert(m_buffer.end(), bytes, bytes + size);
    flush();
    return;
  }
  m_buffer.insert(m_buffer.end(), bytes, bytes + size);
}

bool WorkFile::flush() {
  // After a failure the waiting bytes are dropped but still counted, so m_written plus the buffer
  // stays equal to m_size and memory does not grow.
  if (!ok() || m_fd < 0) {
    m_written += m_buffer.size();
    m_buffer.clear();
    return ok();
  }
  std::size_t done = 0;
  while (done < m_buffer.size()) {
    const ssize_t n = ::pwrite(m_fd, m_buffer.data() + done, m_buffer.size() - done,
                               static_cast<off_t>(m_written + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      fail("ошибка записи рабочего файла сборки", n < 0 ? errno : ENOSPC);
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  m_written += m_buffer.size();
  m_buffer.clear();
  return ok();
}

bool WorkFile::read(std::uint64_t offset, void* out, std::size_t size) {
  if (offset + size > m_written && !flush()) return false;
  if (!ok()) return false;
  auto* bytes = static_cast<char*>(out);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(m_fd, bytes + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    // Zero means the file ended before the range did; errno is not set then, so EIO stands in.
    if (n <= 0) {
      fail("ошибка чтения рабочего файла сборки", n < 0 ? errno : EIO);
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

void WorkFile::remove() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  if (!m_path.empty()) std::remove(m_path.c_str());
  std::vector<char>().swap(m_buffer);
}

bool WorkReader::bytes(char* out, std::size_t size) {
  while (size > 0) {
    if (m_at == m_buffer.size()) {
      if (m_next == m_end) return false;
      // Takes 256 KiB, or the whole request if larger, but stops at m_end: with 100 bytes left and
      // 8 wanted, n is 100.
      const std::size_t n = static_cast<std::size_t>(
          std::min<std::uint64_t>(m_end - m_next, std::max<std::uint64_t>(kBufferBytes / 4, size)));
      m_buffer.resize(n);
      if (!m_file->read(m_next, m_buffer.data(), n)) return false;
      m_next += n;
      m_at = 0;
    }
    const std::size_t n = std::min(size, m_buffer.size() - m_at);
    std::memcpy(out, m_buffer.data() + m_at, n);
    m_at += n;
    out += n;
    size -= n;
  }
  return true;
}

}  // namespace zirna::halvik
