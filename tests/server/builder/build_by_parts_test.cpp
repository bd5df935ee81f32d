// Building by parts: tokens and postings through sorted runs in a work folder give the very
// files the build in memory writes, and a write that fails leaves neither a half-written
// index nor work files behind, the index that was there kept.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "server/builder/build.h"
#include "tests/test_dir.h"

namespace zirna::halvik {
namespace {

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Whether two index files are the same byte for byte but for the identity of their build,
// which is drawn at random on every build (its bytes and its entry in the section table).
::testing::AssertionResult sameIndexFile(const std::string& a, const std::string& b) {
  const std::string x = readAll(a);
  const std::string y = readAll(b);
  if (x.size() != y.size())
    return ::testing::AssertionFailure() << a << ": " << x.size() << " bytes, " << y.size();
  constexpr std::size_t kHeader = 32;
  constexpr std::size_t kEntry = 64;
  constexpr std::size_t kName = 40;
  if (x.size() < kHeader) return ::testing::AssertionFailure() << a << " is too short";
  std::uint32_t sections = 0;
  std::memcpy(&sections, x.data() + 12, sizeof sections);
  std::string maskedX = x;
  std::string maskedY = y;
  for (std::uint32_t i = 0; i < sections; ++i) {
    const std::size_t entry = kHeader + i * kEntry;
    if (std::strncmp(x.data() + entry, "build.identity", kName) != 0) continue;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::memcpy(&offset, x.data() + entry + kName, sizeof offset);
    std::memcpy(&size, x.data() + entry + kName + 8, sizeof size);
    for (std::string* m : {&maskedX, &maskedY}) {
      m->replace(offset, size, size, '\0');
      m->replace(entry + kName + 16, 8, 8, '\0');  // its checksum
      m->replace(24, 8, 8, '\0');                  // the table's checksum
    }
  }
  if (maskedX != maskedY) {
    std::size_t at = 0;
    while (maskedX[at] == maskedY[at]) ++at;
    return ::testing::AssertionFailure() << a << " and " << b << " differ at byte " << at;
  }
  return ::testing::AssertionSuccess();
}

BuildOptions fortunesBuild(const std::string& out) {
  BuildOptions o = defaultBuildOptions(testTempDir());
  o.fortunesConfig = std::string(ZIRNA_TEST_DATA) + "/../server/config/fortunes-ru.ini";
  o.morphDir = std::string(ZIRNA_SOURCES_DIR) + "/az/dicts";
  o.outDir = testTempDir() + out;
  o.progress = false;
  return o;
}

// The fortunes (some 300 000 tokens) and a generated corpus of 300 000 usages, in memory and
// in runs of a few thousand tokens: a hundred runs and more, merged.
TEST(BuildByPartsTest, WritesTheFilesTheBuildInMemoryWrites) {
  for (const std::uint64_t synthetic : {std::uint64_t{0}, std::uint64_t{300000}}) {
    SCOPED_TRACE(synthetic);
    BuildOptions memory = fortunesBuild("in-memory");
    memory.synthetic = synthetic;
    memory.partTokens = 0;
    BuildOptions parts = memory;
    parts.outDir = testTempDir() + "by-parts";
    parts.partTokens = 2500;
    parts.progress = true;  // the progress of the steps goes to the report
    std::ostringstream out;
    std::ostringstream err;
    ASSERT_EQ(runBuild(memory, out, err), 0) << err.str();
    std::ostringstream partsOut;
    ASSERT_EQ(runBuild(parts, partsOut, err), 0) << err.str();
    EXPECT_NE(partsOut.str().find("списки употреблений: токенов"), std::string::npos)
        << partsOut.str();
    for (const char* file : {"corpus.zidx", "dictionary.zidx"}) {
      EXPECT_TRUE(sameIndexFile(memory.outDir + "/" + file, parts.outDir + "/" + file));
    }
    EXPECT_FALSE(std::filesystem::exists(parts.outDir + ".parts"));
    std::filesystem::remove_all(memory.outDir);
    std::filesystem::remove_all(parts.outDir);
  }
}

// Files may grow only so far (as on a full disk): the build stops with the reason, the work
// folder goes, and the index built before stays as it was, with no partial file beside it.
TEST(BuildByPartsTest, AFailedWriteKeepsTheIndexAndLeavesNoWorkFiles) {
  BuildOptions first = fortunesBuild("kept");
  first.goldPath.clear();
  std::ostringstream out;
  std::ostringstream err;
  ASSERT_EQ(runBuild(first, out, err), 0) << err.str();
  const std::string before = readAll(first.outDir + "/corpus.zidx");
  const struct {
    rlim_t limit;
    const char* says;  // what the message names
  } cases[] = {
      {256 << 10, "рабочего файла сборки"},  // the token columns, while the texts are read
      {8 << 20, "файла индекса"},            // the corpus file, while the index is written
  };
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    BuildOptions o = first;
    o.partTokens = 20000;
    std::ostringstream failedOut;
    std::ostringstream failedErr;
    rlimit small = saved;
    small.rlim_cur = c.limit;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const int code = runBuild(o, failedOut, failedErr);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
    EXPECT_EQ(code, 1);
    EXPECT_NE(failedErr.str().find(c.says), std::string::npos) << failedErr.str();
    EXPECT_NE(failedErr.str().find("файл превысил допустимый размер"), std::string::npos)
        << failedErr.str();
    EXPECT_NE(failedErr.str().find("не изменён"), std::string::npos) << failedErr.str();
    EXPECT_FALSE(std::filesystem::exists(o.outDir + ".parts"));
    EXPECT_FALSE(std::filesystem::exists(o.outDir + "/corpus.zidx.part"));
    EXPECT_FALSE(std::filesystem::exists(o.outDir + "/dictionary.zidx.part"));
    EXPECT_TRUE(readAll(o.outDir + "/corpus.zidx") == before);
  }
  std::signal(SIGXFSZ, previous);
  std::filesystem::remove_all(first.outDir);
}

}  // namespace
}  // namespace zirna::halvik
