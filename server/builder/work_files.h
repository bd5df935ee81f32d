// The builder's work files for a corpus built by parts: columns of per-token values appended
// in token order and read back in ranges, and files of sorted runs read back in order.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace zirna::halvik {

// A file written by appending and read at any place, with the first error kept (a full disk
// is seen at the write that fails, reported once the caller asks).
class WorkFile final {
 public:
  WorkFile() = default;
  ~WorkFile();
  WorkFile(const WorkFile&) = delete;
  WorkFile& operator=(const WorkFile&) = delete;

  bool open(const std::string& path);
  void append(const void* data, std::size_t size);
  // Writes what waits in the buffer; false once any write has failed.
  bool flush();
  // Reads size bytes at offset (written ones only) into out; false on a failure.
  bool read(std::uint64_t offset, void* out, std::size_t size);
  std::uint64_t size() const { return m_size; }
  bool ok() const { return m_error.empty(); }
  const std::string& error() const { return m_error; }
  // Closes and deletes the file.
  void remove();

 private:
  void fail(const std::string& what, int error);

  std::string m_path;
  int m_fd = -1;
  std::vector<char> m_buffer;
  std::uint64_t m_size = 0;     // bytes appended, buffered ones included
  std::uint64_t m_written = 0;  // bytes in the file
  std::string m_error;
};

// Per-token values in token order: in memory, or in a work file when built by parts.
template <class T>
class TokenColumn final {
 public:
  // In a work file at path; without one the values stay in memory.
  bool open(const std::string& path) {
    m_file = std::make_unique<WorkFile>();
    return m_file->open(path);
  }
  void push(T value) {
    if (m_file) {
      m_file->append(&value, sizeof value);
    } else {
      m_values.push_back(value);
    }
    ++m_size;
  }
  std::size_t size() const { return m_size; }
  // The values [from, to), valid until the next read.
  std::span<const T> read(std::size_t from, std::size_t to) {
    if (!m_file) return std::span<const T>(m_values).subspan(from, to - from);
    m_buffer.resize(to - from);
    if (!m_file->read(from * sizeof(T), m_buffer.data(), m_buffer.size() * sizeof(T))) {
      std::fill(m_buffer.begin(), m_buffer.end(), T{});
    }
    return m_buffer;
  }
  // The values of a column kept in memory.
  std::vector<T>& values() { return m_values; }
  bool inMemory() const { return !m_file; }
  bool ok() const { return !m_file || m_file->ok(); }
  std::string error() const { return m_file ? m_file->error() : std::string(); }
  bool flush() { return !m_file || m_file->flush(); }
  void drop() {
    if (m_file) m_file->remove();
    m_file.reset();
    std::vector<T>().swap(m_values);
    std::vector<T>().swap(m_buffer);
    m_size = 0;
  }

 private:
  std::unique_ptr<WorkFile> m_file;
  std::vector<T> m_values;
  std::vector<T> m_buffer;
  std::size_t m_size = 0;
};

// Reads a range of a work file in order, a buffer at a time.
class WorkReader final {
 public:
  WorkReader(WorkFile& file, std::uint64_t from, std::uint64_t to)
      : m_file(&file), m_next(from), m_end(to) {}
  // The next count values of type T (count * sizeof(T) bytes); false past the end or on a
  // failed read.
  template <class T>
  bool take(T* out, std::size_t count) {
    return bytes(reinterpret_cast<char*>(out), count * sizeof(T));
  }
  bool atEnd() const { return m_at == m_buffer.size() && m_next == m_end; }

 private:
  bool bytes(char* out, std::size_t size);

  WorkFile* m_file;
  std::uint64_t m_next;  // file offset of what the buffer does not hold yet
  std::uint64_t m_end;
  std::vector<char> m_buffer;
  std::size_t m_at = 0;
};

}  // namespace zirna::halvik
