// Index files: a versioned container of named, checksummed sections, written by the builder
// and memory-mapped by the server, which refuses a corrupt or truncated file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zirna::halvik {

// Bumped whenever the layout of any section or of the checksums changes. Version 2: XXH3-64
// checksums (version 1 had a multiply-and-add hash of its own).
inline constexpr std::uint32_t kIndexFormatVersion = 2;

// The checksum of the section table and of each section: XXH3-64 (seed 0) of the bytes.
std::uint64_t checksum64(std::string_view bytes);

// Why a file could not be written or read, in Russian, from an errno value.
std::string ioFailure(int error);

// Strings stored as one byte blob and count + 1 offsets into it.
class StringTable final {
 public:
  StringTable() = default;
  StringTable(std::span<const std::uint32_t> offsets, std::string_view bytes)
      : m_offsets(offsets), m_bytes(bytes) {}
  std::size_t size() const { return m_offsets.empty() ? 0 : m_offsets.size() - 1; }
  std::string_view operator[](std::size_t i) const {
    return m_bytes.substr(m_offsets[i], m_offsets[i + 1] - m_offsets[i]);
  }

 private:
  std::span<const std::uint32_t> m_offsets;
  std::string_view m_bytes;
};

// Collects sections and writes them as one container file.
class ContainerWriter final {
 public:
  void addBytes(std::string name, std::string bytes);
  template <class T>
  void addArray(std::string name, const std::vector<T>& values) {
    addBytes(std::move(name),
             std::string(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T)));
  }
  // The same without a copy: the section is written from where the values stand, which must
  // stay unchanged until the file is written (the builder's token arrays and postings, so that
  // writing does not hold the corpus twice).
  template <class T>
  void addArrayInPlace(std::string name, const std::vector<T>& values) {
    m_sections.push_back({std::move(name),
                          {},
                          reinterpret_cast<const char*>(values.data()),
                          values.size() * sizeof(T),
                          {}});
  }
  // Bytes handed over one piece after another when the file is written: `produce` calls
  // `write` with each piece in order and gives false, with a message, when it cannot (a work
  // file of the builder that will not read). For sections too large to hold in memory.
  using Write = std::function<bool(std::string_view piece)>;
  using Produce = std::function<bool(const Write& write, std::string& error)>;
  void addStreamed(std::string name, Produce produce);
  // Adds "<name>.offsets" and "<name>.bytes".
  void addStrings(const std::string& name, const std::vector<std::string>& strings);
  // Writes to a temporary file beside path and renames it into place.
  bool write(const std::string& path, std::string& error) const;
  // The first step of write: everything into the temporary file beside path, which is returned.
  bool writeBeside(const std::string& path, std::string& temp, std::string& error) const;

 private:
  struct Pending {
    std::string name;
    std::string owned;
    // Bytes held elsewhere; nullptr for the owned ones.
    const char* borrowed = nullptr;
    std::size_t borrowedSize = 0;
    Produce produce;  // set for a streamed section
    std::string_view data() const {
      return borrowed != nullptr ? std::string_view(borrowed, borrowedSize)
                                 : std::string_view(owned);
    }
  };
  std::vector<Pending> m_sections;
};

// One check of a large part of an index: the bytes it reads, and the check, which gives false
// and a message when the part is damaged.
struct IndexCheck {
  std::size_t bytes = 0;
  std::function<bool(std::string& error)> run;
};

// Runs the checks on several threads at once, the largest first (reading is bound by memory,
// which several cores read faster than one); false and the message of a failed one.
bool runChecksAtOnce(std::vector<IndexCheck> checks, std::string& error);

// A container file mapped read-only; every section has been bounds- and checksum-checked.
class Container final {
 public:
  // Nothing and a Russian message (UTF-8) when the file is missing, of an older version (to be
  // built again) or a newer one, truncated or corrupt. Sections larger than verifyLimit are
  // bounds-checked only; their checksums wait for verifyRemaining().
  static std::unique_ptr<Container> open(const std::string& path, std::string& error,
                                         std::size_t verifyLimit = static_cast<std::size_t>(-1));
  // Checks the checksums that open() left for later, several sections at once; false and a
  // message on a mismatch.
  bool verifyRemaining(std::string& error);
  // The same checks as tasks, one per section, to run beside other checks.
  void remainingChecks(std::vector<IndexCheck>& out);
  ~Container();
  Container(const Container&) = delete;
  Container& operator=(const Container&) = delete;

  bool has(std::string_view name) const;
  std::string_view bytes(std::string_view name) const;

  // The section as an array of T; false when it is missing or its size is no multiple of T.
  template <class T>
  bool array(std::string_view name, std::span<const T>& out) const {
    const std::string_view raw = bytes(name);
    if (!has(name) || raw.size() % sizeof(T) != 0) return false;
    out = std::span<const T>(reinterpret_cast<const T*>(raw.data()), raw.size() / sizeof(T));
    return true;
  }
  // A string table whose offsets are checked to be ordered and to end at its blob's size.
  bool strings(const std::string& name, StringTable& out) const;

  const std::string& path() const { return m_path; }

 private:
  Container() = default;
  struct Section {
    std::string name;
    std::string_view data;
    std::uint64_t checksum = 0;
    bool verified = false;
  };
  std::string m_path;
  const char* m_map = nullptr;
  std::size_t m_size = 0;
  // Held open with a shared lock while mapped: a writer sees that the file is served.
  int m_fd = -1;
  int m_guardSlot = -1;
  std::vector<Section> m_sections;
};

// Checks that values are non-decreasing and that the last one is at most limit; a helper for
// the offset arrays of the schema.
bool isOffsetArray(std::span<const std::uint32_t> offsets, std::uint64_t limit, bool lastEquals);

}  // namespace zirna::halvik
