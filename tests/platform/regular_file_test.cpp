// Outside files taken as regular files only: each kind of thing that can stand under a name,
// and whether it is read, with the reason when it is not.
#include "platform/regular_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "tests/test_dir.h"

namespace zirna {
namespace {

namespace fs = std::filesystem;

// Puts one kind of thing after another under the same name, calls readRegularFile on it with a
// bound of twelve bytes, and compares the returned flag, the refusal, the reason and the content
// with the row. The plain file written first is both the source of the copied case and the target
// of one link, so it has to outlive the loop.
TEST(RegularFile, ReadsOnlyABoundedRegularFile) {
  const fs::path dir = fs::path(testTempDir()) / "regular";
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::ofstream(dir / "plain") << "twelve bytes";
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> place;
    FileRefusal refusal;
    const char* reason;
  };
  const Case cases[] = {
      {"a regular file", [&](const fs::path& p) { fs::copy_file(dir / "plain", p); },
       FileRefusal::None, ""},
      {"nothing", [](const fs::path&) {}, FileRefusal::Missing, "не найден"},
      {"a link to a regular file", [&](const fs::path& p) { fs::create_symlink(dir / "plain", p); },
       FileRefusal::Link, "символическая ссылка"},
      {"a link to a device", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
       FileRefusal::Link, "символическая ссылка"},
      {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       FileRefusal::NotRegular, "не обычный файл"},
      {"a folder", [](const fs::path& p) { fs::create_directory(p); }, FileRefusal::NotRegular,
       "не обычный файл"},
      {"larger than the bound", [](const fs::path& p) { std::ofstream(p) << "thirteen bytes"; },
       FileRefusal::TooLarge, "размер 14 байт больше допустимых 12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir / "under-test";
    // Clears what the previous case left, folders included. A link is removed itself, not what it
    // points to, so the plain file stays.
    fs::remove_all(path);
    c.place(path);
    std::string content;
    std::string reason;
    // No row expects Unreadable, so a call that left the refusal unset would show up even in the
    // successful case.
    FileRefusal refusal = FileRefusal::Unreadable;
    const bool read = readRegularFile(path.string(), 12, content, reason, &refusal);
    EXPECT_EQ(read, c.refusal == FileRefusal::None);
    EXPECT_EQ(refusal, c.refusal);
    // The successful row has an empty reason, which is found in any text.
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    EXPECT_EQ(content, read ? "twelve bytes" : "");
  }
}

}  // namespace
}  // namespace zirna
