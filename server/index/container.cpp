// Writing and mapping the container files of the index.
#include "server/index/container.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

#include "server/index/mapped_files.h"

namespace zirna::halvik {
namespace {

// Builds an index file from named sections and maps it back for reading. The file is a 32-byte
// header, a table of 64-byte entries and then the sections, each starting at a multiple of 8.
// ContainerWriter collects sections, streams them to a ".part" file, fills in the header and table
// last and renames the result into place. Container::open maps the file and checks header, table
// and sections in that order, since each step relies on sizes the one before has proved. Checksums
// of large sections can be put off and run later on several threads. The views handed out point
// into the mapping and end with the Container.
constexpr char kMagic[8] = {'Z', 'I', 'R', 'N', 'A', 'I', 'D', 'X'};
constexpr std::size_t kNameSize = 40;
constexpr std::size_t kAlign = 8;

struct FileHeader {
  char magic[8];
  std::uint32_t version;
  std::uint32_t sectionCount;
  std::uint64_t fileSize;
  std::uint64_t tableChecksum;
};

struct SectionEntry {
  char name[kNameSize];
  std::uint64_t offset;
  std::uint64_t size;
  std::uint64_t checksum;
};

// Both structs are written and read as raw memory, so their sizes are part of the file format; a
// changed field would shift what follows.
static_assert(sizeof(FileHeader) == 32);
static_assert(sizeof(SectionEntry) == 64);

// Rounds up to the next multiple of 8: 45 gives 48, and 48 stays 48.
std::size_t aligned(std::size_t n) { return (n + kAlign - 1) / kAlign * kAlign; }

}  // namespace

std::string ioFailure(int error) {
  switch (error) {
    case ENOSPC:
      return "на диске нет места";
    case EDQUOT:
      return "исчерпана дисковая квота";
    case EFBIG:
      return "файл превысил допустимый размер";
    case EACCES:
    case EPERM:
      return "нет прав на запись";
    case EROFS:
      return "файловая система только для чтения";
    case EIO:
      return "ошибка ввода-вывода";
    // A stream can fail without setting errno, so zero still gets a plain message.
    case 0:
      return "ошибка записи";
    default:
      return std::string("ошибка ") + std::to_string(error);
  }
}

namespace {}  // namespace

std::uint64_t checksum64(std::string_view bytes) { return XXH3_64bits(bytes.data(), bytes.size()); }

void ContainerWriter::addBytes(std::string name, std::string bytes) {
  m_sections.push_back({std::move(name), std::move(bytes), nullptr, 0, {}});
}

// The producer is kept and runs only when the file is written, once per write, so whatever it
// refers to must live until then.
void ContainerWriter::addStreamed(std::string name, Produce produce) {
  Pending p;
  p.name = std::move(name);
  p.produce = std::move(produce);
  m_sections.push_back(std::move(p));
}

// One more offset than strings is stored, so that string i runs from offsets[i] to offsets[i + 1]:
// "ab", "" and "c" give the bytes "abc" and the offsets 0, 2, 2, 3. An empty list still stores the
// single offset 0, which strings() needs to accept the table.
void ContainerWriter::addStrings(const std::string& name, const std::vector<std::string>& strings) {
  std::vector<std::uint32_t> offsets;
  offsets.reserve(strings.size() + 1);
  std::string blob;
  offsets.push_back(0);
  for (const std::string& s : strings) {
    blob += s;
    offsets.push_back(static_cast<std::uint32_t>(blob.size()));
  }
  addArray(name + ".offsets", offsets);
  addBytes(name + ".bytes", std::move(blob));
}

bool ContainerWriter::write(const std::string& path, std::string& error) const {
  std::string temp;
  if (!writeBeside(path, temp, error)) return false;
  // Rename replaces an existing file in one step, so a reader opening path finds the old index or
  // the new one, not a half-written one. Mappings of the old file keep its contents.
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    error = "не удаётся переименовать " + temp + " в " + path;
    return false;
  }
  return true;
}

bool ContainerWriter::writeBeside(const std::string& path, std::string& temp,
                                  std::string& error) const {
  for (const Pending& p : m_sections) {
    // A name may have at most 39 bytes, as open() requires a zero byte within the 40 of the field.
    if (p.name.size() >= kNameSize) {
      error = "имя раздела индекса слишком длинное: " + p.name;
      return false;
    }
  }
  // The sections go first, each checksummed as it is written; the header and the table, which
  // give their places and checksums, are written over the space kept for them at the end.
  std::vector<SectionEntry> table(m_sections.size());
  const std::size_t head = sizeof(FileHeader) + table.size() * sizeof(SectionEntry);
  temp = path + ".part";
  std::ofstream out(temp, std::ios::binary | std::ios::trunc);
  if (!out) {
    error = "не удаётся записать файл индекса " + temp + ": " + ioFailure(errno);
    std::remove(temp.c_str());
    return false;
  }
  static const char zeros[kAlign] = {};
  const auto fail = [&](const std::string& why) {
    out.close();
    error = why.empty() ? "ошибка записи файла индекса " + temp + " (" + ioFailure(errno) +
                              "); неполный файл удалён"
                        : why;
    std::remove(temp.c_str());
    return false;
  };
  // Zeros hold the place of the header and table until their values are known. With two sections
  // head is 32 + 2 * 64 = 160; a first section of 13 bytes ends at 173, and the second starts at
  // 176 after three bytes of padding.
  std::vector<char> blank(head, 0);
  out.write(blank.data(), static_cast<std::streamsize>(head));
  std::size_t offset = head;
  XXH3_state_t* state = XXH3_createState();
  const std::unique_ptr<XXH3_state_t, decltype(&XXH3_freeState)> owned(state, XXH3_freeState);
  for (std::size_t i = 0; i < m_sections.size(); ++i) {
    const Pending& p = m_sections[i];
    const std::size_t at = aligned(offset);
    out.write(zeros, static_cast<std::streamsize>(at - offset));
    SectionEntry& e = table[i];
    // Clearing the entry ends the name with a zero byte and makes the bytes after it the same on
    // each build, which matters because the table is checksummed whole.
    std::memset(&e, 0, sizeof e);
    std::memcpy(e.name, p.name.data(), p.name.size());
    e.offset = at;
    XXH3_64bits_reset(state);
    std::size_t size = 0;
    // Hashes, writes and counts each piece in one pass, so a section's size need not be known
    // beforehand. False tells a producer that the stream has failed and that it can stop.
    const Write write = [&](std::string_view piece) {
      XXH3_64bits_update(state, piece.data(), piece.size());
      out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
      size += piece.size();
      return static_cast<bool>(out);
    };
    if (p.produce) {
      std::string why;
      // A producer that stopped because write gave false may leave the message empty; fail then
      // describes the stream's error instead.
      if (!p.produce(write, why)) return fail(why);
    } else {
      write(p.data());
    }
    if (!out) return fail({});
    e.size = size;
    e.checksum = XXH3_64bits_digest(state);
    // The size and checksum leave out the padding, which the next round or the final one adds.
    offset = at + size;
  }
  const std::size_t end = aligned(offset);
  out.write(zeros, static_cast<std::streamsize>(end - offset));
  FileHeader header{};
  std::memcpy(header.magic, kMagic, sizeof kMagic);
  header.version = kIndexFormatVersion;
  header.sectionCount = static_cast<std::uint32_t>(table.size());
  // Includes the final padding, because open() compares this with the real length of the file.
  header.fileSize = end;
  header.tableChecksum = checksum64(std::string_view(reinterpret_cast<const char*>(table.data()),
                                                     table.size() * sizeof(SectionEntry)));
  out.seekp(0);
  out.write(reinterpret_cast<const char*>(&header), sizeof header);
  out.write(reinterpret_cast<const char*>(table.data()),
            static_cast<std::streamsize>(table.size() * sizeof(SectionEntry)));
  // Closing pushes out what the stream still buffers, so some write errors show only now; the
  // check has to come after it.
  out.close();
  // A full disk: the part written so far goes, so that it does not keep the space.
  if (!out) return fail({});
  return true;
}

// Until the Container exists, each failure closes the descriptor by hand; afterwards its
// destructor undoes the mapping, the registration and the descriptor on any early return. The
// caller gets either a container whose table has been checked or nullptr with a message.
std::unique_ptr<Container> Container::open(const std::string& path, std::string& error,
                                           std::size_t verifyLimit) {
  // Never a FIFO or a device to wait on, never what a link points to: only a regular file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = errno == ELOOP ? "файл индекса " + path + " — символическая ссылка, а не файл"
                           : "нет файла индекса " + path + " (соберите индекс: Halvik build)";
    return nullptr;
  }
  struct stat st {};
  if (::fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) {
    ::close(fd);
    error = "файл индекса " + path + " не обычный файл (канал, устройство или папка)";
    return nullptr;
  }
  // Makes the header copy below stay inside the mapping, and keeps size - sizeof(FileHeader) from
  // wrapping later.
  if (st.st_size < static_cast<off_t>(sizeof(FileHeader))) {
    ::close(fd);
    error = "файл индекса " + path + " обрезан или пуст";
    return nullptr;
  }
  const auto size = static_cast<std::size_t>(st.st_size);
  void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (map == MAP_FAILED) {
    ::close(fd);
    error = "не удаётся отобразить в память файл индекса " + path;
    return nullptr;
  }
  // The shared lock tells a writer that the file is served; it is advisory and never waited for.
  [[maybe_unused]] const int locked = ::flock(fd, LOCK_SH | LOCK_NB);
  std::unique_ptr<Container> c(new Container());
  c->m_path = path;
  c->m_map = static_cast<const char*>(map);
  c->m_size = size;
  c->m_fd = fd;
  c->m_guardSlot = registerMapping(map, size, path, fd);

  FileHeader header;
  std::memcpy(&header, c->m_map, sizeof header);
  const std::string broken = "файл индекса " + path + " повреждён: ";
  if (std::memcmp(header.magic, kMagic, sizeof kMagic) != 0) {
    error = "файл " + path + " не является индексом Зирны";
    return nullptr;
  }
  // An index of an older version is whole but read differently: it is built again, not
  // reported as damaged.
  if (header.version < kIndexFormatVersion) {
    error = "индекс старого формата: перестройте его командой Halvik build";
    return nullptr;
  }
  if (header.version != kIndexFormatVersion) {
    error = "индекс " + path + " другой версии (" + std::to_string(header.version) + ", нужна " +
            std::to_string(kIndexFormatVersion) + "): соберите его заново";
    return nullptr;
  }
  if (header.fileSize != size) {
    error = broken + "длина " + std::to_string(size) + " вместо " +
            std::to_string(header.fileSize) + " (файл обрезан?)";
    return nullptr;
  }
  // Multiplied in 64 bits, so that even the largest section count cannot wrap to a small table.
  const std::uint64_t tableBytes = std::uint64_t{header.sectionCount} * sizeof(SectionEntry);
  if (tableBytes > size - sizeof(FileHeader)) {
    error = broken + "таблица разделов выходит за конец файла";
    return nullptr;
  }
  const std::string_view table(c->m_map + sizeof(FileHeader), tableBytes);
  if (checksum64(table) != header.tableChecksum) {
    error = broken + "не сходится контрольная сумма таблицы разделов";
    return nullptr;
  }
  for (std::uint32_t i = 0; i < header.sectionCount; ++i) {
    SectionEntry e;
    std::memcpy(&e, table.data() + i * sizeof(SectionEntry), sizeof e);
    const std::size_t nameLength = strnlen(e.name, kNameSize);
    std::string name(e.name, nameLength);
    // The offset is compared first, so that size - e.offset cannot go below zero, and no sum is
    // formed that could wrap: in a file of 200 bytes, offset 176 with size 30 fails because only
    // 24 remain. The multiple of 8 lets array() view the mapped bytes as numbers of up to 8 bytes.
    if (nameLength == kNameSize || e.offset % kAlign != 0 || e.offset > size ||
        e.size > size - e.offset) {
      error = broken + "раздел «" + name + "» выходит за границы файла";
      return nullptr;
    }
    const std::string_view data(c->m_map + e.offset, e.size);
    // With the default limit all sections are checked here; larger ones than a given limit are
    // marked unverified for remainingChecks.
    const bool now = data.size() <= verifyLimit;
    if (now && checksum64(data) != e.checksum) {
      error = broken + "не сходится контрольная сумма раздела «" + name + "»";
      return nullptr;
    }
    c->m_sections.push_back(Section{std::move(name), data, e.checksum, now});
  }
  return c;
}

bool Container::verifyRemaining(std::string& error) {
  std::vector<IndexCheck> checks;
  remainingChecks(checks);
  return runChecksAtOnce(std::move(checks), error);
}

// Each task refers to this container and to one of its sections, so the container must outlive the
// tasks. A section that passes is marked and not offered again; one that fails stays unverified.
void Container::remainingChecks(std::vector<IndexCheck>& out) {
  for (Section& s : m_sections) {
    if (s.verified) continue;
    out.push_back({s.data.size(), [this, &s](std::string& error) {
                     if (checksum64(s.data) != s.checksum) {
                       error = "файл индекса " + m_path +
                               " повреждён: не сходится контрольная сумма раздела «" + s.name + "»";
                       return false;
                     }
                     s.verified = true;
                     return true;
                   }});
  }
}

bool runChecksAtOnce(std::vector<IndexCheck> checks, std::string& error) {
  // Starting with the largest keeps a long check from beginning last while the other threads stand
  // idle.
  std::sort(checks.begin(), checks.end(),
            [](const IndexCheck& a, const IndexCheck& b) { return a.bytes > b.bytes; });
  // The calling thread counts as one: 3 checks on 16 cores give 3 threads, two of them helpers. An
  // unknown core count is reported as 0 and raised to 1.
  const std::size_t threads =
      std::min<std::size_t>(checks.size(), std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex errorMutex;
  auto work = [&] {
    std::string mine;
    // The shared counter hands each check to one thread. After a failure no new check starts, but
    // those already running finish.
    for (std::size_t i = next++; i < checks.size() && !failed.load(); i = next++) {
      if (checks[i].run(mine)) continue;
      const std::lock_guard lock(errorMutex);
      // Only the first failure to get here sets the message; on success error is left as it was.
      if (!failed.exchange(true)) error = mine;
    }
  };
  {
    // Leaving this block joins the helpers, so the result is read after all of them have ended.
    std::vector<std::jthread> helpers;
    for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back(work);
    work();
  }
  return !failed.load();
}

Container::~Container() {
  // The registration goes before the mapping, so it does not outlast the addresses it names.
  // Closing the descriptor last also gives up the shared lock.
  unregisterMapping(m_guardSlot);
  if (m_map != nullptr) ::munmap(const_cast<char*>(m_map), m_size);
  if (m_fd >= 0) ::close(m_fd);
}

bool Container::has(std::string_view name) const {
  for (const Section& s : m_sections) {
    if (s.name == name) return true;
  }
  return false;
}

std::string_view Container::bytes(std::string_view name) const {
  for (const Section& s : m_sections) {
    if (s.name == name) return s.data;
  }
  // A missing section and an empty one look alike here; has() tells them apart.
  return {};
}

bool Container::strings(const std::string& name, StringTable& out) const {
  std::span<const std::uint32_t> offsets;
  if (!array(name + ".offsets", offsets) || !has(name + ".bytes") || offsets.empty()) return false;
  const std::string_view blob = bytes(name + ".bytes");
  // Offsets that start at 0, do not fall and end at the blob's size keep each string of the table
  // inside the blob.
  if (offsets.front() != 0 || !isOffsetArray(offsets, blob.size(), true)) return false;
  out = StringTable(offsets, blob);
  return true;
}

// Equal neighbours pass, as they stand for empty ranges; 0, 5, 3 fails. With lastEquals the last
// offset must be exactly limit, otherwise it may be smaller.
bool isOffsetArray(std::span<const std::uint32_t> offsets, std::uint64_t limit, bool lastEquals) {
  if (offsets.empty()) return false;
  for (std::size_t i = 1; i < offsets.size(); ++i) {
    if (offsets[i] < offsets[i - 1]) return false;
  }
  return lastEquals ? offsets.back() == limit : offsets.back() <= limit;
}

}  // namespace zirna::halvik
