// Atomic saves and whole-file reads: the target is replaced whole or left as it was, and every
// failure is told in Russian with the file's name.
#include "platform/save_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/test_dir.h"

namespace zirna {
namespace {

namespace fs = std::filesystem;

// Reads through a plain stream and not through readWholeFile, so a save is checked without relying
// on the code under test.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Counts files and folders directly inside, without going deeper; a leftover temporary file would
// raise the number.
std::size_t entriesIn(const fs::path& folder) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), {}));
}

TEST(SaveFileTest, ReplacesAnExistingFileWholeAndLeavesNoTemporaryBehind) {
  const fs::path folder = fs::path(testTempDir()) / "replace";
  fs::create_directories(folder);
  const fs::path file = folder / "lines.txt";
  // The unnamed stream is closed at the end of this statement, so the old text is in the file
  // before the save. It is longer than the new one, so a write over it without cutting would leave
  // a tail.
  std::ofstream(file) << "old contents that are longer than the new ones\n";
  ::chmod(file.c_str(), 0640);

  // An empty string means success; anything else is the message for the user.
  EXPECT_EQ(saveFileAtomically(file.string(), "новое\n"), "");
  EXPECT_EQ(slurp(file), "новое\n");
  EXPECT_EQ(entriesIn(folder), 1u);
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // The mask drops the file-type bits of st_mode and leaves the permissions.
  EXPECT_EQ(info.st_mode & 0777, 0640u) << "the replaced file keeps its permissions";

  std::string back;
  EXPECT_EQ(readWholeFile(file.string(), back), "");
  EXPECT_EQ(back, "новое\n");
}

TEST(SaveFileTest, FailuresNameTheFileAndTheReasonAndChangeNothing) {
  const fs::path folder = fs::path(testTempDir()) / "failures";
  // A folder takes the very name to be saved to, so the save meets a target that it cannot
  // replace.
  fs::create_directories(folder / "taken.txt");
  struct Case {
    fs::path path;
    std::string reason;
  };
  const Case cases[] = {
      {folder / "taken.txt", "на этом месте находится папка"},
      {folder / "missing" / "a.txt", "папка или файл не существует"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    const std::string error = saveFileAtomically(c.path.string(), "x\n");
    EXPECT_NE(error.find("Не удалось сохранить файл «" + c.path.string() + "»"), std::string::npos)
        << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
  EXPECT_TRUE(fs::is_directory(folder / "taken.txt"));
  // The one entry is the folder taken.txt. The count also shows that the failed save did not
  // create "missing".
  EXPECT_EQ(entriesIn(folder), 1u) << "no temporary file is left";

  std::string bytes = "kept";
  const std::string readError = readWholeFile((folder / "taken.txt").string(), bytes);
  EXPECT_NE(readError.find("Не удалось прочитать файл"), std::string::npos);
  EXPECT_NE(readError.find("папка"), std::string::npos);
  EXPECT_NE(readWholeFile((folder / "none.txt").string(), bytes), "");
}

TEST(SaveFileTest, ReadOnlyFolderIsRefusedAndItsFileStaysAsItWas) {
  // Permission bits do not stop the superuser, so the save would succeed and the test would fail
  // for no reason.
  if (::geteuid() == 0) GTEST_SKIP() << "the superuser writes into read-only folders";
  const fs::path folder = fs::path(testTempDir()) / "readonly";
  fs::create_directories(folder);
  const fs::path file = folder / "kept.txt";
  std::ofstream(file) << "kept\n";
  ::chmod(folder.c_str(), 0555);
  // Only the folder is locked, not the file, so writing over kept.txt in place could still
  // succeed; adding or renaming an entry cannot. The permissions come back before the checks, so a
  // failed check does not leave a locked folder behind.
  const std::string error = saveFileAtomically(file.string(), "new\n");
  ::chmod(folder.c_str(), 0755);
  EXPECT_NE(error.find("нет прав"), std::string::npos) << error;
  EXPECT_EQ(slurp(file), "kept\n");
}

}  // namespace
}  // namespace zirna
