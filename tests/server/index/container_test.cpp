// Index container files: round trip, and refusal of truncated, corrupt or foreign files.
#include "server/index/container.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>

#include "platform/cp1251.h"
#include "tests/test_dir.h"

namespace zirna::halvik {
namespace {

std::string tempPath(const std::string& name) {
  return (std::filesystem::path(zirna::testTempDir()) / name).string();
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string writeSample(const std::string& name) {
  ContainerWriter w;
  // Written from where they stand, among sections the writer holds (short ones too, whose
  // bytes move with the writer's list as it grows).
  const std::vector<std::uint16_t> inPlace{7, 8, 9};
  const std::vector<std::uint32_t> none;
  w.addArrayInPlace("in.place", inPlace);
  w.addArray("numbers", std::vector<std::uint32_t>{1, 2, 3, 0xFFFFFFFF});
  w.addBytes("odd", "12345");
  w.addArrayInPlace("in.place.empty", none);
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
  version[8] = 99;
  std::string table = good;
  table[40] ^= 1;  // a section name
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
    std::filesystem::remove_all(path);
    c.place(path);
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
  auto c = Container::open(path, error, 4);
  ASSERT_NE(c, nullptr) << error;
  EXPECT_FALSE(c->verifyRemaining(error));
  EXPECT_NE(error.find("контрольная сумма раздела «words."), std::string::npos) << error;
  EXPECT_EQ(Container::open(path, error, 64), nullptr);

  auto intact = Container::open(tempPath("later.zidx"), error, 4);
  ASSERT_NE(intact, nullptr);
  EXPECT_TRUE(intact->verifyRemaining(error)) << error;
}

TEST(Container, RefusesStringTablesWithBadOffsets) {
  ContainerWriter w;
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
  ASSERT_NE(c, nullptr) << error;
  StringTable t;
  for (const char* name : {"down", "past", "late", "nobytes"})
    EXPECT_FALSE(c->strings(name, t)) << name;
}

}  // namespace
}  // namespace zirna::halvik
