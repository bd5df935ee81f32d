// A served index file: its lock, its replacement by a writer beside it, and the end of the
// server when the file is cut short under it anyway.
#include "server/index/mapped_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "server/index/container.h"
#include "tests/test_dir.h"

namespace zirna::halvik {
namespace {

std::string tempPath(const std::string& name) {
  return (std::filesystem::path(zirna::testTempDir()) / name).string();
}

// A container with one section of `size` bytes of `fill`.
std::string writeContainer(const std::string& path, char fill, std::size_t size) {
  ContainerWriter w;
  w.addBytes("data", std::string(size, fill));
  std::string error;
  EXPECT_TRUE(w.write(path, error)) << error;
  return path;
}

TEST(MappedFiles, AServedFileIsSeenAsServedAndOutlivesItsReplacement) {
  const std::string path = writeContainer(tempPath("served.zidx"), 'a', 1 << 20);
  EXPECT_FALSE(fileIsServed(path));
  std::string error;
  auto served = Container::open(path, error);
  ASSERT_NE(served, nullptr) << error;
  EXPECT_TRUE(fileIsServed(path));

  // A writer puts its file beside and renames it: the mapped one stays whole.
  writeContainer(path, 'b', 1 << 19);
  EXPECT_FALSE(fileIsServed(path)) << "the new file is no one's yet";
  EXPECT_EQ(served->bytes("data"), std::string(1 << 20, 'a'));
  auto fresh = Container::open(path, error);
  ASSERT_NE(fresh, nullptr) << error;
  EXPECT_EQ(fresh->bytes("data"), std::string(1 << 19, 'b'));
  served.reset();
  fresh.reset();
  EXPECT_FALSE(fileIsServed(path));
}

TEST(MappedFiles, TheDirectoryLockMakesOneWriterWaitForAnother) {
  const std::string lockPath = indexLockPath(zirna::testTempDir());
  FileLock reader;
  EXPECT_FALSE(reader.lockShared(lockPath)) << "no lock file before the first writer";
  std::string error;
  FileLock writer;
  ASSERT_TRUE(writer.lockExclusive(lockPath, error)) << error;
  EXPECT_TRUE(writer.held());
  writer = FileLock();
  ASSERT_TRUE(reader.lockShared(lockPath));
  EXPECT_TRUE(reader.held());
}

using MappedFilesDeathTest = ::testing::Test;

TEST(MappedFilesDeathTest, AFileCutShortUnderTheServerEndsItWithAMessage) {
  const std::string path = writeContainer(tempPath("cut.zidx"), 'c', 4 << 20);
  EXPECT_EXIT(
      {
        installMappingGuard();
        std::string error;
        auto c = Container::open(path, error);
        if (!c) _exit(10);
        // What copying a new file over the served one does first.
        if (truncate(path.c_str(), 0) != 0) _exit(11);
        const std::string_view data = c->bytes("data");
        volatile char sum = 0;
        for (std::size_t i = 0; i < data.size(); i += 4096) sum = static_cast<char>(sum + data[i]);
        _exit(12);
      },
      ::testing::ExitedWithCode(kIndexChangedExitCode), "cut\\.zidx .*SIGHUP");
}

TEST(MappedFilesDeathTest, AFileOpenedForWritingUnderTheServerEndsItBeforeItChanges) {
  const std::string path = writeContainer(tempPath("over.zidx"), 'd', 1 << 20);
  EXPECT_EXIT(
      {
        installMappingGuard();
        std::string error;
        auto c = Container::open(path, error);
        if (!c) _exit(10);
        // What "cp new.zidx over.zidx" does first: the open waits while the server ends.
        std::ofstream over(path, std::ios::binary | std::ios::trunc);
        _exit(12);
      },
      ::testing::ExitedWithCode(kIndexChangedExitCode), "over\\.zidx .*SIGHUP");
  std::string error;
  auto c = Container::open(path, error);
  ASSERT_NE(c, nullptr) << "the file was left whole: " << error;
}

}  // namespace
}  // namespace zirna::halvik
