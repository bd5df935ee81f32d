// The two files of an index as one build writes them: they carry one identity, so that a file
// of another build is refused beside them, and a write that fails leaves no partial file.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>

#include "tests/server/query/tiny_corpus.h"
#include "tests/test_dir.h"

namespace zirna::halvik {
namespace {

namespace fs = std::filesystem;

TEST(IndexBuild, AFileOfAnotherBuildIsRefusedBesideTheOther) {
  const std::string a = testTempDir() + "build_a";
  const std::string b = testTempDir() + "build_b";
  std::string error;
  ASSERT_NE(buildTinyIndex(a, error), nullptr) << error;
  ASSERT_NE(buildTinyIndex(b, error), nullptr) << error;
  // Each file of the other build in turn: the same corpus, so only the identity tells.
  for (const char* file : {"dictionary.zidx", "corpus.zidx"}) {
    SCOPED_TRACE(file);
    const std::string mixed = testTempDir() + "build_mixed";
    fs::remove_all(mixed);
    fs::copy(a, mixed);
    fs::copy_file(fs::path(b) / file, fs::path(mixed) / file, fs::copy_options::overwrite_existing);
    error.clear();
    EXPECT_EQ(CorpusIndex::open(mixed, error), nullptr);
    EXPECT_NE(error.find("из разных сборок"), std::string::npos) << error;
  }
  // Both files of one build open wherever they are.
  const std::string moved = testTempDir() + "build_moved";
  fs::copy(b, moved);
  EXPECT_NE(CorpusIndex::open(moved, error), nullptr) << error;
}

TEST(IndexBuild, AWriteThatFailsLeavesTheOldIndexAndNoPartialFile) {
  const std::string dir = testTempDir() + "build_full";
  std::string error;
  ASSERT_NE(buildTinyIndex(dir, error), nullptr) << error;
  // A disk that fills up: no file of this process may grow past 4 KiB.
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
  const rlimit small{4096, limit.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  error.clear();
  const bool built = buildTinyIndex(dir, error) != nullptr;
  setrlimit(RLIMIT_FSIZE, &limit);
  std::signal(SIGXFSZ, previous);
  EXPECT_FALSE(built);
  EXPECT_NE(error.find("ошибка записи файла индекса"), std::string::npos) << error;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    EXPECT_NE(entry.path().extension(), ".part") << entry.path();
  }
  EXPECT_NE(CorpusIndex::open(dir, error), nullptr) << error;
}

}  // namespace
}  // namespace zirna::halvik
