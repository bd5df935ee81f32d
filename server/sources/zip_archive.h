// A ZIP archive held in memory, read by libzip: its entry names and the bytes of an entry,
// each entry and all of them together bounded in size so that a small archive cannot unpack
// into more memory than a book takes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

typedef struct zip zip_t;

namespace zirna::halvik {

class ZipArchive final {
 public:
  // Largest entry and largest sum of entries read.
  static constexpr std::uint64_t kMaxEntry = 64u << 20;
  static constexpr std::uint64_t kMaxTotal = 512u << 20;

  // Opens the archive in bytes, which must outlive it; null and a Russian message (UTF-8)
  // when it is no readable ZIP archive.
  static std::unique_ptr<ZipArchive> open(std::string_view bytes, std::string& error);
  ~ZipArchive();
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;

  // Entry names as stored, in the archive's order.
  std::vector<std::string> names() const;
  // The bytes of an entry by its exact name; false and a message when it is missing, damaged
  // or over the bounds.
  bool read(const std::string& name, std::string& bytes, std::string& error);

 private:
  explicit ZipArchive(zip_t* archive) : m_archive(archive) {}
  zip_t* m_archive;
  std::uint64_t m_read = 0;
};

}  // namespace zirna::halvik
