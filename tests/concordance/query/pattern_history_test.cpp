// The pattern query history: where it is kept, what survives a new session, and the walk
// with Up and Down.
#include "concordance/query/pattern_history.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "platform/save_file.h"
#include "tests/test_dir.h"

namespace zirna {
namespace {

// The environment belongs to the whole process, so both variables are read first and put back at
// the end; otherwise later tests would see the made-up folders.
TEST(PatternHistory, KeptUnderTheUsersDataFolder) {
  const char* data = std::getenv("XDG_DATA_HOME");
  // Copied at once, because a later setenv may invalidate the pointer that getenv returned.
  const std::string saved = data != nullptr ? data : "";
  const char* home = std::getenv("HOME");
  const std::string savedHome = home != nullptr ? home : "";
  setenv("XDG_DATA_HOME", "/data/me", 1);
  EXPECT_EQ(patternHistoryPath(), "/data/me/zirna/queries.txt");
  // A relative value is not a base folder; the home folder's default is used.
  setenv("XDG_DATA_HOME", "rel", 1);
  setenv("HOME", "/home/me", 1);
  EXPECT_EQ(patternHistoryPath(), "/home/me/.local/share/zirna/queries.txt");
  setenv("HOME", savedHome.c_str(), 1);
  // Empty stands for both unset and set to nothing, and either case ends as unset.
  if (saved.empty())
    unsetenv("XDG_DATA_HOME");
  else
    setenv("XDG_DATA_HOME", saved.c_str(), 1);
}

TEST(PatternHistory, SurvivesTheSessionNewestLastAndOnce) {
  const std::string path = testTempDir() + "history/zirna/queries.txt";
  {
    // The scope ends this history before the file is read, so the second one can know the entries
    // only from disk.
    PatternHistory h(path);
    EXPECT_EQ(h.load(), "");
    EXPECT_EQ(h.add(R"([lemma="любовь"])"), "");
    // Outer blanks and the line break go and the tab becomes one space, which keeps one query to
    // one line of the file.
    EXPECT_EQ(h.add("  \"не\"\t[pos=\"VERB\"]\n"), "");
    // A repeated query moves to the end instead of being stored twice, so four calls leave two
    // lines.
    EXPECT_EQ(h.add(R"([lemma="любовь"])"), "");
    EXPECT_EQ(h.add("   "), "");
  }
  std::string bytes;
  ASSERT_EQ(readWholeFile(path, bytes), "");
  EXPECT_EQ(bytes, "\"не\" [pos=\"VERB\"]\n[lemma=\"любовь\"]\n");

  PatternHistory next(path);
  EXPECT_EQ(next.load(), "");
  EXPECT_EQ(next.entries(),
            (std::vector<std::string>{R"("не" [pos="VERB"])", R"([lemma="любовь"])"}));

  // A long file keeps its newest entries.
  std::string many;
  // Five more than the limit: w0 to w4 are dropped and w5 becomes the oldest. The \r of each line
  // end must not stay in the entry.
  for (std::size_t i = 0; i < PatternHistory::kMaxEntries + 5; ++i)
    many += "\"w" + std::to_string(i) + "\"\r\n";
  ASSERT_EQ(saveFileAtomically(path, many), "");
  EXPECT_EQ(next.load(), "");
  EXPECT_EQ(next.entries().size(), PatternHistory::kMaxEntries);
  EXPECT_EQ(next.entries().front(), "\"w5\"");
  EXPECT_EQ(next.entries().back(), "\"w" + std::to_string(PatternHistory::kMaxEntries + 4) + "\"");
}

TEST(PatternHistory, AFileThatCannotBeWrittenKeepsTheEntryForTheSession) {
  const std::string dir = testTempDir() + "readonly";
  std::filesystem::create_directories(dir + "/zirna");
  chmod((dir + "/zirna").c_str(), 0500);
  PatternHistory h(dir + "/zirna/queries.txt");
  const std::string error = h.add("\"а\"");
  // Root is not held back by the folder's mode, so the error is expected only for other users.
  if (geteuid() != 0) {
    EXPECT_NE(error.find("queries.txt"), std::string::npos) << error;
  }
  EXPECT_EQ(h.entries().size(), 1u);
  chmod((dir + "/zirna").c_str(), 0700);
}

// Only the first step up keeps the typed text; what later steps pass is ignored, so the walk down
// ends at "typed".
TEST(PatternHistory, UpWalksToTheOldestAndDownBackToWhatWasTyped) {
  PatternHistory h("");
  EXPECT_FALSE(h.older("typed").has_value());
  EXPECT_FALSE(h.newer().has_value());
  h.add("a");
  h.add("b");
  h.add("c");
  EXPECT_EQ(h.older("typed"), "c");
  EXPECT_EQ(h.older("ignored"), "b");
  EXPECT_EQ(h.older(""), "a");
  // A refused step leaves the position on "a", so the next step down gives "b".
  EXPECT_FALSE(h.older("").has_value());
  EXPECT_EQ(h.newer(), "b");
  EXPECT_EQ(h.newer(), "c");
  EXPECT_EQ(h.newer(), "typed");
  EXPECT_FALSE(h.newer().has_value());
  // A run starts the walk from the newest again.
  EXPECT_EQ(h.older("x"), "c");
  // Without the reset by add, the next step up would go on from "c" to "b".
  h.add("d");
  EXPECT_EQ(h.older(""), "d");
}

}  // namespace
}  // namespace zirna
