// Profile files: sections, keys, comments, repeats, line ends and the bytes of values.
#include "platform/ini.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "platform/cp1251.h"

namespace zirna {
namespace {

using namespace std::string_literals;

// Checks how profile texts are read, listed, loaded from disk and changed. Lookups ignore the
// letter case of names, and the first section and the first key of a name win over later ones.
// Values keep their bytes apart from the blanks around them. A row of the lookup table drives both
// has() and value(), with an empty optional for a missing key. What withValue() writes is parsed
// again, so the writer is held to the reader's rules.
struct LookupCase {
  const char* what;
  // A std::string with its own length, so that a row can hold a zero byte through the s suffix.
  std::string text;
  std::string section;
  std::string key;
  std::optional<std::string> value;  // nothing: the key is missing
};

TEST(IniFile, LooksUpValuesByWindowsProfileRules) {
  // Keys ahead of any bracket belong to the section with the empty name. In "[s] k=1, [S] j=3" the
  // second section is not merged into the first, so j is missing.
  const LookupCase cases[] = {
      {"plain key", "[server]\nport=1024\n", "server", "port", "1024"},
      {"section name ignores case", "[Server]\nport=1\n", "SERVER", "port", "1"},
      {"key name ignores case", "[s]\nMax_Request_Bytes=5\n", "s", "max_request_BYTES", "5"},
      {"Cyrillic names fold too", "[Права]\nИван=DICT\n"_cp1251, "права"_cp1251, "иван"_cp1251,
       "DICT"},
      {"blanks and tabs around key and value", "[s]\n \t key \t=\t  v a l \t\n", "s", "key",
       "v a l"},
      {"blanks around the section name", "[  s  ]\nk=1\n", "s", "k", "1"},
      {"blanks before the section bracket", "   [s]\nk=1\n", "s", "k", "1"},
      {"empty value is present", "[s]\nk=\n", "s", "k", ""},
      {"only the first = separates", "[s]\nk=a=b\n", "s", "k", "a=b"},
      {"commas are not interpreted", "[rights]\ndefault=DICT, CONC\n", "rights", "default",
       "DICT, CONC"},
      {"quotes are kept", "[s]\nk=\"quoted\"\n", "s", "k", "\"quoted\""},
      {"an inline ; is part of the value", "[s]\nk=a ; b\n", "s", "k", "a ; b"},
      {"first duplicate key wins", "[s]\nk=1\nK=2\n", "s", "k", "1"},
      {"first duplicate section wins", "[s]\nk=1\n[t]\nx=0\n[S]\nk=2\nj=3\n", "s", "k", "1"},
      {"keys of a repeated section are ignored", "[s]\nk=1\n[S]\nj=3\n", "s", "j", std::nullopt},
      {"a key belongs to its own section only", "[a]\nk=1\n[b]\n", "b", "k", std::nullopt},
      {"missing section", "[a]\nk=1\n", "b", "k", std::nullopt},
      {"semicolon comment", "[s]\n;k=1\n", "s", "k", std::nullopt},
      {"hash comment", "[s]\n#k=1\n", "s", "k", std::nullopt},
      {"indented comment", "[s]\n  ; k=1\n", "s", "k", std::nullopt},
      {"hash inside a key line is kept", "[s]\nk=#1\n", "s", "k", "#1"},
      {"CRLF line ends", "[s]\r\nk=1\r\nj=2\r\n", "s", "j", "2"},
      {"CRLF stripped from the value", "[s]\r\nk=1\r\n", "s", "k", "1"},
      {"no line end on the last line", "[s]\nk=last", "s", "k", "last"},
      {"UTF-8 byte-order mark skipped", "\xEF\xBB\xBF[s]\nk=1\n", "s", "k", "1"},
      {"line without = is ignored", "[s]\njunk\nk=1\n", "s", "junk", std::nullopt},
      {"empty key is ignored", "[s]\n=1\n", "s", "", std::nullopt},
      {"keys before any section", "k=1\n[s]\n", "", "k", "1"},
      {"text after the closing bracket ignored", "[s] tail\nk=1\n", "s", "k", "1"},
      {"UTF-8 value bytes kept", "[notice]\ninfo=\xD0\x9F\xD1\x80\xD0\xB8\n", "notice", "info",
       "\xD0\x9F\xD1\x80\xD0\xB8"},
      {"Windows-1251 value bytes kept", "[notice]\ninfo=При\n"_cp1251, "notice", "info",
       "При"_cp1251},
      {"zero byte inside a value kept", "[s]\nk=a\0b\n"s, "s", "k", "a\0b"s},
      {"blank lines between", "\n\n[s]\n\n\nk=1\n\n", "s", "k", "1"},
  };
  for (const auto& c : cases) {
    const IniFile ini = IniFile::parse(c.text);
    // Tells an empty value from a missing key: "k=" is present with the value "".
    EXPECT_EQ(ini.has(c.section, c.key), c.value.has_value()) << c.what;
    // The default is a text that no row uses as a value, so a missing key cannot pass for a found
    // one; an empty value must come back as "" and not as the default.
    EXPECT_EQ(ini.value(c.section, c.key, "<default>"), c.value.value_or("<default>")) << c.what;
  }
}

TEST(IniFile, ListsKeysOnceInFileOrder) {
  const IniFile ini = IniFile::parse(
      "[rights]\ndefault=NONE\nAnna=DICT\n; bob=CONC\nanna=CONC\nboris=DICT,CONC\n"
      "[other]\nx=1\n[RIGHTS]\nlater=DICT\n");
  // "anna" repeats "Anna" in another case and is dropped, and the first spelling is kept. The
  // commented "bob" is no key, and "later" sits in a repeated section that is ignored.
  EXPECT_EQ(ini.keys("rights"), (std::vector<std::string>{"default", "Anna", "boris"}));
  EXPECT_EQ(ini.keys("Other"), (std::vector<std::string>{"x"}));
  EXPECT_TRUE(ini.keys("missing").empty());
  EXPECT_TRUE(ini.hasSection("OTHER"));
  EXPECT_FALSE(ini.hasSection("missing"));
}

TEST(IniFile, EmptyAndCommentOnlyTextsHoldNothing) {
  // With nothing but a byte-order mark, comments or line ends, not even the section with the empty
  // name has a key.
  for (const std::string text : {"", "\xEF\xBB\xBF", "; only\n# comments\n", "\r\n\r\n"}) {
    const IniFile ini = IniFile::parse(text);
    EXPECT_FALSE(ini.has("", "")) << text;
    EXPECT_EQ(ini.value("s", "k", "d"), "d") << text;
  }
}

TEST(IniFile, LoadsAFileAndReportsAMissingOne) {
  // The process id in the name keeps test runs going on at the same time out of each other's
  // folder.
  const auto dir =
      std::filesystem::temp_directory_path() / ("zirna_ini_test_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const auto path = dir / "a.ini";
  {
    // Binary mode writes the line ends exactly as given. The stream is closed at the end of this
    // block, so the whole text is on disk before load() opens the file.
    std::ofstream out(path, std::ios::binary);
    out << "\xEF\xBB\xBF[server]\r\nport = 2048\r\n";
  }
  std::string error;
  const auto ini = IniFile::load(path.string(), error);
  ASSERT_TRUE(ini.has_value()) << error;
  // The file also has a byte-order mark, Windows line ends and blanks around "=", and none of them
  // may end up in the value.
  EXPECT_EQ(ini->value("server", "port"), "2048");

  const auto missing = IniFile::load((dir / "missing.ini").string(), error);
  EXPECT_FALSE(missing.has_value());
  // The message must name the file that could not be loaded.
  EXPECT_NE(error.find("missing.ini"), std::string::npos);

  // The failure above left its message here; without clearing it the check below would pass even
  // if load() reported nothing.
  error.clear();
  // A path that exists but is a folder must fail with a message, not load as an empty profile.
  EXPECT_FALSE(IniFile::load(dir.string(), error).has_value());
  EXPECT_FALSE(error.empty());
  std::filesystem::remove_all(dir);
}

TEST(IniFile, SetsOneKeyAndKeepsEveryOtherLine) {
  // A new key goes after the last key line of its section, or right below the header if there is
  // none. So "IP" lands before the blank line that follows "Port=1024", and above the comment
  // ";IP=1".
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      // A new file: the section and the key, in Windows line ends.
      {"", "[1]\r\nIP=10.1.2.3\r\n"},
      // The key's line is rewritten in its own spelling; comments and other keys stay.
      {"; сервер\r\n[1]\r\nip = LOCAL\r\nPort=1024\r\n",
       "; сервер\r\n[1]\r\nip=10.1.2.3\r\nPort=1024\r\n"},
      // A missing key joins the end of its section, before the next one, in the file's line ends.
      {"[1]\nPort=1024\n\n[2]\nIP=x\n", "[1]\nPort=1024\nIP=10.1.2.3\n\n[2]\nIP=x\n"},
      // Only the first section of the name counts, as the reader takes it.
      {"[1]\nA=1\n[1]\nIP=old\n", "[1]\nA=1\nIP=10.1.2.3\n[1]\nIP=old\n"},
      // A missing section goes at the end; a last line without its end gets one.
      {"[2]\nA=1", "[2]\nA=1\n[1]\nIP=10.1.2.3\n"},
      // A key in a comment is no key.
      {"[1]\n;IP=1\n", "[1]\nIP=10.1.2.3\n;IP=1\n"},
  };
  for (const auto& c : cases) {
    // Takes a text and returns the changed text, so no file is needed here.
    const std::string out = IniFile::withValue(c.text, "1", "IP", "10.1.2.3");
    EXPECT_EQ(out, c.expected) << c.text;
    // With "[1]" given twice, a key written to the second one would look right in the text but not
    // be found by the reader.
    EXPECT_EQ(IniFile::parse(out).value("1", "IP"), "10.1.2.3") << c.text;
  }
}

}  // namespace
}  // namespace zirna
