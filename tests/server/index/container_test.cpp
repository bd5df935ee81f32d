// Index container files: round trip, and refusal of truncated, corrupt or foreign files.
#include "server/index/container.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>

#include "platform/cp1251.h"
#include "tests/test_dir.h"

namespace zirna::halvik {
namespace {

// The tests of this file share one folder, so a name used twice means the same file.
std::string tempPath(const std::string& name) {
  return (std::filesystem::path(zirna::testTempDir()) / name).string();
}

// A file that cannot be opened reads as an empty string.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The temporary stream is closed at the end of the statement, so the bytes are on hand when
// Container::open follows.
void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The string table goes in last, because the damage tests flip a byte near the end of the file and
// expect it in a section of "words". Changing the order or the sizes here moves what the fixed
// positions in those tests hit.
std::string writeSample(const std::string& name) {
  ContainerWriter w;
  // Written from where they stand, among sections the writer holds (short ones too, whose
  // bytes move with the writer's list as it grows).
  const std::vector<std::uint16_t> inPlace{7, 8, 9};
  // Both vectors are declared ahead of the write and live until the function returns, as sections
  // added in place are read from them when the file is written.
  const std::vector<std::uint32_t> none;
  w.addArrayInPlace("in.place", inPlace);
  w.addArray("numbers", std::vector<std::uint32_t>{1, 2, 3, 0xFFFFFFFF});
  // Five bytes, not a multiple of four, so reading this section as 32-bit numbers has to be
  // refused.
  w.addBytes("odd", "12345");
  w.addArrayInPlace("in.place.empty", none);
  // The explicit length keeps the zero byte and the "b" after it; built from the literal alone,
  // the string would end at "a".
  w.addStrings("words", {"", "АБ"_cp1251, std::string("a\0b", 3)});
  std::string path = tempPath(name);
  std::string error;
  EXPECT_TRUE(w.write(path, error)) << error;
  return path;
}

TEST(Container, ReadsBackWhatWasWritten) {
  const std::string path = writeSample("sample.zidx");
  std::string error;
  auto c = Container::open(path, error);
  ASSERT_NE(c, nullptr) << error;
  std::span<const std::uint32_t> numbers;
  ASSERT_TRUE(c->array("numbers", numbers));
  EXPECT_EQ(std::vector<std::uint32_t>(numbers.begin(), numbers.end()),
            (std::vector<std::uint32_t>{1, 2, 3, 0xFFFFFFFF}));
  EXPECT_EQ(c->bytes("odd"), "12345");
  std::span<const std::uint16_t> inPlace;
  ASSERT_TRUE(c->array("in.place", inPlace));
  EXPECT_EQ(std::vector<std::uint16_t>(inPlace.begin(), inPlace.end()),
            (std::vector<std::uint16_t>{7, 8, 9}));
  // A section without contents is still listed, which sets it apart from one that was not written.
  EXPECT_TRUE(c->has("in.place.empty"));
  EXPECT_EQ(c->bytes("in.place.empty").size(), 0u);
  std::span<const std::uint32_t> wrongWidth;
  EXPECT_FALSE(c->array("odd", wrongWidth));
  StringTable words;
  ASSERT_TRUE(c->strings("words", words));
  ASSERT_EQ(words.size(), 3u);
  EXPECT_EQ(words[0], "");
  EXPECT_EQ(words[1], "АБ"_cp1251);
  EXPECT_EQ(words[2], std::string_view("a\0b", 3));
  EXPECT_FALSE(c->has("missing"));
  EXPECT_FALSE(c->strings("missing", words));
}

TEST(Container, RefusesDamagedFiles) {
  const std::string good = readFile(writeSample("good.zidx"));
  struct Damage {
    const char* name;
    std::string bytes;
    const char* message;
  };
  std::string flipped = good;
  flipped[flipped.size() - 9] ^= 0x40;  // inside the last section
  std::string version = good;
  // The version is a 32-bit field at byte 8, and this sets its lowest byte.
  version[8] = 99;
  std::string table = good;
  // The section table starts after the 32-byte header, so byte 40 is byte 8 of the first entry,
  // ahead of the offset at byte 40 of that entry.
  table[40] ^= 1;  // a section name
  // Each row is refused for a reason of its own, shown by a part of the message. 20 bytes are less
  // than the 32-byte header. Cutting 8 bytes off the end, or adding one, leaves the header whole
  // but the length wrong. The 64 foreign bytes are enough for a header, so they are refused by
  // what they contain.
  const Damage cases[] = {
      {"empty", "", "обрезан"},
      {"short", good.substr(0, 20), "обрезан"},
      {"truncated", good.substr(0, good.size() - 8), "длина"},
      {"longer", good + "x", "длина"},
      {"flipped", flipped, "контрольная сумма раздела"},
      {"version", version, "версии"},
      {"table", table, "таблицы разделов"},
      {"foreign", std::string(64, 'Q'), "не является индексом"},
  };
  for (const Damage& d : cases) {
    const std::string path = tempPath(std::string(d.name) + ".zidx");
    writeFile(path, d.bytes);
    std::string error;
    EXPECT_EQ(Container::open(path, error), nullptr) << d.name;
    EXPECT_NE(error.find(d.message), std::string::npos) << d.name << ": " << error;
  }
  std::string error;
  EXPECT_EQ(Container::open(tempPath("absent.zidx"), error), nullptr);
  EXPECT_NE(error.find("нет файла"), std::string::npos);
}

// The section checksum of version 1 files, a multiply-and-add of their own, so that the test
// can write a file exactly as that version did.
std::uint64_t versionOneChecksum(std::string_view bytes) {
  // The length goes into the start value, so texts that differ just in zero bytes at the end,
  // which the padded tail below cannot tell apart, start from different values.
  std::uint64_t h = 0x243F6A8885A308D3ull ^ bytes.size();
  std::size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t w = 0;
    // Copied and not read through a cast pointer, because a section's bytes need not be aligned
    // for a 64-bit load.
    std::memcpy(&w, bytes.data() + i, 8);
    h = (h ^ w) * 0x9E3779B97F4A7C15ull;
    h ^= h >> 29;
  }
  std::uint64_t tail = 0;
  // The remaining bytes are padded with zeros: 13 bytes make one round of the loop and a tail of
  // 5. With 16 bytes nothing is left, yet the mixing step below still runs, with a tail of 0.
  if (i < bytes.size()) std::memcpy(&tail, bytes.data() + i, bytes.size() - i);
  h = (h ^ tail) * 0x9E3779B97F4A7C15ull;
  return h ^ (h >> 32);
}

// A file as version 1 wrote it: the same layout, its own checksums, version 1 in the header.
std::string versionOneFile(std::string bytes) {
  // The section count stands at byte 12 of the header. The argument was taken by value, so the
  // caller's bytes stay as they were.
  std::uint32_t count = 0;
  std::memcpy(&count, bytes.data() + 12, 4);
  for (std::uint32_t i = 0; i < count; ++i) {
    // Entries are 64 bytes each, after the 32-byte header: offset at 40, size at 48, checksum at
    // 56. The second entry thus begins at byte 96.
    const std::size_t entry = 32 + i * 64;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::memcpy(&offset, bytes.data() + entry + 40, 8);
    std::memcpy(&size, bytes.data() + entry + 48, 8);
    const std::uint64_t sum = versionOneChecksum(std::string_view(bytes).substr(offset, size));
    std::memcpy(bytes.data() + entry + 56, &sum, 8);
  }
  const std::uint32_t version = 1;
  std::memcpy(bytes.data() + 8, &version, 4);
  // This has to follow the loop, because the table's checksum covers the section checksums just
  // replaced.
  const std::uint64_t table = versionOneChecksum(std::string_view(bytes).substr(32, count * 64));
  std::memcpy(bytes.data() + 24, &table, 8);
  return bytes;
}

TEST(Container, SectionsAreCheckedWithXxh3) {
  // The published XXH3-64 value of the empty input (seed 0), and a section as written.
  EXPECT_EQ(checksum64(""), 0x2D06800538D394C2ull);
  const std::string good = readFile(writeSample("xxh3.zidx"));
  std::uint64_t stored = 0;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  // 32 skips the header to the first entry; 40, 48 and 56 are the fields within it.
  std::memcpy(&offset, good.data() + 32 + 40, 8);
  std::memcpy(&size, good.data() + 32 + 48, 8);
  std::memcpy(&stored, good.data() + 32 + 56, 8);
  EXPECT_EQ(stored, checksum64(std::string_view(good).substr(offset, size)));
}

// An index of the older format is whole, only read otherwise: the message says to build it again
// and does not call it damaged, whatever its checksums.
TEST(Container, RefusesAnIndexOfTheOlderFormatAsOldNotDamaged) {
  const std::string good = readFile(writeSample("current.zidx"));
  std::string relabelled = good;
  // The checksums remain those of the current format and do not fit version 1. The same message is
  // still expected, so the version has to be judged before any checksum.
  relabelled[8] = 1;
  std::string newer = good;
  // One byness is enough while the version number stays small; the other three bytes of the field
  // are left alone.
  newer[8] = static_cast<char>(kIndexFormatVersion + 1);
  const struct {
    const char* name;
    std::string bytes;
    std::string message;
  } cases[] = {
      {"written by version 1", versionOneFile(good),
       "индекс старого формата: перестройте его командой Halvik build"},
      {"version 1 in the header only", relabelled,
       "индекс старого формата: перестройте его командой Halvik build"},
      {"version 0", std::string(good).replace(8, 1, 1, '\0'),
       "индекс старого формата: перестройте его командой Halvik build"},
  };
  for (const auto& c : cases) {
    const std::string path = tempPath("old.zidx");
    writeFile(path, c.bytes);
    std::string error;
    EXPECT_EQ(Container::open(path, error), nullptr) << c.name;
    // The whole message is compared, not a part of it, so added words about damage would fail
    // here.
    EXPECT_EQ(error, c.message) << c.name;
  }
  const std::string path = tempPath("newer.zidx");
  writeFile(path, newer);
  std::string error;
  EXPECT_EQ(Container::open(path, error), nullptr);
  EXPECT_NE(error.find("другой версии"), std::string::npos) << error;
}

// Only a regular file is mapped: a FIFO in the index's place is not waited on (the server would
// never start), and a link is not followed.
TEST(Container, RefusesWhatIsNotARegularFile) {
  const std::string good = writeSample("regular.zidx");
  struct Case {
    const char* name;
    std::function<void(const std::string&)> place;
    const char* message;
  };
  const Case cases[] = {
      {"a FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       "не обычный файл"},
      {"a folder", [](const std::string& p) { std::filesystem::create_directory(p); },
       "не обычный файл"},
      {"a link to an index",
       [&](const std::string& p) { std::filesystem::create_symlink(good, p); },
       "символическая ссылка"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = tempPath("irregular.zidx");
    // The previous row left its FIFO or folder under this name. For a link, the link itself is
    // removed and not the index it points to.
    std::filesystem::remove_all(path);
    c.place(path);
    // The open runs on another thread so that a blocking one can be noticed. Its result and
    // message come back as a pair, and the threads share no error string.
    auto opened = std::async(std::launch::async, [&] {
      std::string error;
      const bool refused = Container::open(path, error) == nullptr;
      return std::pair{refused, error};
    });
    if (opened.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << "open waits on " << c.name;
      // A writer lets the waiting open go.
      ::close(::open(path.c_str(), O_WRONLY | O_NONBLOCK));
    }
    const auto [refused, error] = opened.get();
    EXPECT_TRUE(refused);
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

TEST(Container, ChecksLargeSectionsLaterWhenAsked) {
  const std::string good = readFile(writeSample("later.zidx"));
  std::string flipped = good;
  flipped[flipped.size() - 9] ^= 0x40;  // inside one of the last sections, of 16 bytes at most
  const std::string path = tempPath("later_flipped.zidx");
  writeFile(path, flipped);
  std::string error;
  // With a limit of 4 bytes the damaged section is too large to be checked on opening, so the
  // container opens and verifyRemaining finds the fault. With 64, below, the section is within the
  // limit and the open itself fails.
  auto c = Container::open(path, error, 4);
  ASSERT_NE(c, nullptr) << error;
  EXPECT_FALSE(c->verifyRemaining(error));
  EXPECT_NE(error.find("контрольная сумма раздела «words."), std::string::npos) << error;
  EXPECT_EQ(Container::open(path, error, 64), nullptr);

  // writeSample left this undamaged file at the start of the test.
  auto intact = Container::open(tempPath("later.zidx"), error, 4);
  ASSERT_NE(intact, nullptr);
  EXPECT_TRUE(intact->verifyRemaining(error)) << error;
}

TEST(Container, RefusesStringTablesWithBadOffsets) {
  ContainerWriter w;
  // "down" has an offset that falls from 5 to 3, "past" ends at 9 with 5 bytes present, "late"
  // starts at 1 and not 0, and "nobytes" has no section of bytes beside its offsets.
  w.addArray("down.offsets", std::vector<std::uint32_t>{0, 5, 3});
  w.addBytes("down.bytes", "12345");
  w.addArray("past.offsets", std::vector<std::uint32_t>{0, 9});
  w.addBytes("past.bytes", "12345");
  w.addArray("late.offsets", std::vector<std::uint32_t>{1, 5});
  w.addBytes("late.bytes", "12345");
  w.addArray("nobytes.offsets", std::vector<std::uint32_t>{0});
  const std::string path = tempPath("offsets.zidx");
  std::string error;
  ASSERT_TRUE(w.write(path, error));
  auto c = Container::open(path, error);
  // The file itself is well formed and its checksums match, so opening succeeds; the offsets are
  // judged when strings() is called.
  ASSERT_NE(c, nullptr) << error;
  StringTable t;
  for (const char* name : {"down", "past", "late", "nobytes"})
    EXPECT_FALSE(c->strings(name, t)) << name;
}

}  // namespace
}  // namespace zirna::halvik
