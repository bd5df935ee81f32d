// Corpus sources: splitting fortune files into quotations and attributions, the INI
// configuration, fortune folders with their duplicates and exclusions, and plain-text folders.
#include "server/builder/sources.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/cp1251.h"
#include "tests/test_dir.h"

namespace zirna::halvik {

// GoogleTest picks this up by argument-dependent lookup, so it stands in the enclosing namespace
// and not in the unnamed one below. The bytes are converted to UTF-8 because raw Windows-1251
// would be unreadable in a failure message.
void PrintTo(const SourceQuote& q, std::ostream* os) {
  *os << "{\"" << cp1251ToUtf8(q.body) << "\" by \"" << cp1251ToUtf8(q.author) << "\"}";
}

namespace {

namespace fs = std::filesystem;

// Literals in these tests are UTF-8, while quotation bodies, authors and titles come out in
// Windows-1251. An expected Cyrillic text compared without this conversion would not match.
std::string w(const char* utf8) { return utf8ToCp1251(utf8); }

// The default empty author stands for a quotation without an attribution.
SourceQuote quote(const char* bodyUtf8, const char* authorUtf8 = "") {
  return {w(bodyUtf8), w(authorUtf8)};
}

// Matches a substring byte for byte, so a test can pin a file name without fixing the whole
// message. Warnings are in UTF-8, unlike the corpus texts, so Cyrillic parts are passed here
// without w().
bool anyContains(const std::vector<std::string>& lines, const std::string& part) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

// A fresh folder under the test temporary directory.
fs::path freshDir(const std::string& name) {
  fs::path dir = fs::path(zirna::testTempDir()) / ("sources_test_" + name);
  // Fixtures ask for the same name before each of their tests, so whatever the previous test or
  // run left must go first. Two tests that need their folders at the same time need different
  // names.
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// Takes a std::string so that NUL bytes inside the content are written too. The temporary stream
// is closed at the end of the statement, so the file is complete when the next line runs. The
// parent folder must already exist.
void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

struct SplitCase {
  const char* what;
  std::string text;  // Windows-1251
  std::vector<SourceQuote> quotes;
};

// Prints the description alone; the text is Windows-1251 and would garble the test listing.
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.what; }

class SplitFortunes : public testing::TestWithParam<SplitCase> {};

// Cases of this suite must split without a single problem. Input that is meant to raise problems
// belongs in the separate test further down.
TEST_P(SplitFortunes, GivesTheQuotations) {
  std::vector<std::string> problems;
  EXPECT_EQ(splitFortunes(GetParam().text, problems), GetParam().quotes) << GetParam().what;
  EXPECT_TRUE(problems.empty()) << GetParam().what;
}

// A separator is a percent sign at the very start of a line with nothing but blanks after it: "%
// \t" separates, while " %" and "%%" stay text. The final "%" adds no empty quotation, and CRLF
// input gives bodies with plain "\n".
INSTANTIATE_TEST_SUITE_P(
    Separators, SplitFortunes,
    testing::Values(SplitCase{"percent lines separate; blanks after the percent are allowed",
                              w("Раз.\n%\nДва.\n% \t\nТри.\n%\n"),
                              {quote("Раз."), quote("Два."), quote("Три.")}},
                    SplitCase{"CRLF line ends",
                              w("Раз,\r\nдва.\r\n\t\t-- Автор\r\n%\r\nТри.\r\n"),
                              {quote("Раз,\nдва.", "Автор"), quote("Три.")}},
                    SplitCase{"empty quotations and a file of separators give nothing",
                              w("%\n%\n\n  \n%\n"),
                              {}},
                    SplitCase{"a percent sign with other text is text",
                              w("100%\n %\n%%\n"),
                              {quote("100%\n %\n%%")}},
                    SplitCase{"no final separator and no final line end",
                              w("Раз\n%\nДва"),
                              {quote("Раз"), quote("Два")}}));

// Trimming works on whole blank lines, not on characters: the first body loses the lines "" and "
// " ahead of it but keeps its own leading and trailing blank. The other two cases mark the limits
// of an attribution: "-- Да." is not indented, and "--Автор" has no blank after the dashes.
INSTANTIATE_TEST_SUITE_P(
    Bodies, SplitFortunes,
    testing::Values(
        SplitCase{"line breaks, indents and inner blank lines stay; outer blank lines go",
                  w("\n \n Хлопчик на вишню полез.\n\n\tХруснула ветка. \n\n\t\n%\n"),
                  {quote(" Хлопчик на вишню полез.\n\n\tХруснула ветка. ")}},
        SplitCase{"dialogue dashes at the start of a line are text",
                  w("- Алло?\n-- Да.\n"),
                  {quote("- Алло?\n-- Да.")}},
        SplitCase{"a dash glued to a word is text",
                  w("Так.\n\t\t--Автор\n"),
                  {quote("Так.\n\t\t--Автор")}}));

// An attribution gathers lines until something ends it. An indented or lower-case line is joined
// with a blank, a further dash line with "; ". A line such as "\"Два.", neither indented nor
// lower-case, opens a new quotation even without a percent line. After a blank line the same kind
// of line is body text again, which is why " сначала" does not become part of "Первый".
INSTANTIATE_TEST_SUITE_P(
    Attributions, SplitFortunes,
    testing::Values(
        SplitCase{"the closing dash line is the author, its blanks collapsed",
                  w("Жизнь.\n\t\t--  Лев   Толстой \t\n\n%\nСмерть.\n  — Ф.М.\n"),
                  {quote("Жизнь.", "Лев Толстой"), quote("Смерть.", "Ф.М.")}},
        SplitCase{"a bare dash means no author", w("Так.\n\t\t--\n%\n"), {quote("Так.")}},
        SplitCase{"indented and lower-case lines continue the author",
                  w("Мира не ждут.\n\t\t-- Манифест \nсторонников мира\n\t\t   1950 г.\n"),
                  {quote("Мира не ждут.", "Манифест сторонников мира 1950 г.")}},
        SplitCase{"a second dash line adds an author",
                  w("Пиво.\n\t\t-- М. Светлов.\n\t\t-- Юрий Поляков\n"),
                  {quote("Пиво.", "М. Светлов.; Юрий Поляков")}},
        SplitCase{"text after an attribution without a separator is a new quotation",
                  w("Раз.\n\t\t-- Первый\n\"Два.\n\t\t-- Второй\nТри.\n"),
                  {quote("Раз.", "Первый"), quote("\"Два.", "Второй"), quote("Три.")}},
        SplitCase{"a blank line ends the attribution",
                  w("Раз.\n\t-- Первый\n\n сначала\n"),
                  {quote("Раз.", "Первый"), quote(" сначала")}}));

TEST(SplitFortunes, ReportsAndDropsAttributionsWithoutText) {
  std::vector<std::string> problems;
  const std::vector<SourceQuote> quotes =
      splitFortunes(w("\t\t-- Никто\n%\nТекст.\n\t-- Автор\n\n\t-- Лишний\n"), problems);
  EXPECT_EQ(quotes, (std::vector<SourceQuote>{quote("Текст.", "Автор")}));
  ASSERT_EQ(problems.size(), 2u);
  // Line numbers count from 1 through the whole file, separators and blank lines included, not
  // from the start of each quotation.
  EXPECT_NE(problems[0].find("строка 1"), std::string::npos) << problems[0];
  EXPECT_NE(problems[1].find("строка 6"), std::string::npos) << problems[1];
}

struct DecodeCase {
  const char* what;
  std::string bytes;
  std::string text;  // Windows-1251
  bool isUtf8;
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.what; }

class DecodeSourceBytes : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeSourceBytes, DetectsTheEncoding) {
  // Starts as the opposite of the expected flag, so a decoder that forgets to set it fails in each
  // case.
  bool isUtf8 = !GetParam().isUtf8;
  EXPECT_EQ(decodeSourceBytes(GetParam().bytes, isUtf8), GetParam().text) << GetParam().what;
  EXPECT_EQ(isUtf8, GetParam().isUtf8) << GetParam().what;
}

// One malformed sequence decides for the whole input: D0 81 D0 starts with a valid pair, yet all
// three bytes come back unchanged. In valid UTF-8 a character without a Windows-1251 counterpart
// becomes one "?", however many bytes it took. The literal before "b" is split because b is a
// hexadecimal digit and would otherwise be read as part of the \x80 escape.
INSTANTIATE_TEST_SUITE_P(
    Table, DecodeSourceBytes,
    testing::Values(
        DecodeCase{"empty", "", "", true}, DecodeCase{"ASCII", "abc\n", "abc\n", true},
        DecodeCase{"UTF-8 with a byte order mark", "\xEF\xBB\xBF\xD0\x81\xD0\xB6", "\xA8\xE6",
                   true},
        DecodeCase{"a character Windows-1251 lacks",
                   "a\xF0\x9F\x98\x80"
                   "b",
                   "a?b", true},
        DecodeCase{"Windows-1251", "\xCF\xF0\xE8\xE2\xE5\xF2", "\xCF\xF0\xE8\xE2\xE5\xF2", false},
        DecodeCase{"Windows-1251 letters that look like a UTF-8 lead", "\xD0\xE0\xE7",
                   "\xD0\xE0\xE7", false},
        DecodeCase{"a truncated sequence at the end", "\xD0\x81\xD0", "\xD0\x81\xD0", false},
        DecodeCase{"an overlong sequence", "\xC0\xAF", "\xC0\xAF", false},
        DecodeCase{"an encoded surrogate", "\xED\xA0\x80", "\xED\xA0\x80", false},
        DecodeCase{"beyond U+10FFFF", "\xF4\x90\x80\x80", "\xF4\x90\x80\x80", false}));

TEST(FortunesConfig, ReadsSectionsListsAndComments) {
  std::string error;
  const FortunesConfig c = parseFortunesConfig(
      "\xEF\xBB\xBF# comment\r\n"
      "[exclude]\r\n"
      "files = sex, d21 ,,d41\r\n"
      "files=more\r\n"
      "; another comment\r\n"
      "[titles]\r\n"
      "love=Женщина, любовь, семья\r\n"
      "2001.03 = Кащеев: март 2001 \r\n"
      "M$=Знак # и ; в названии\r\n"
      "[authors]\n"
      "fallback=Народ\n",
      error);
  ASSERT_EQ(error, "");
  // A repeated key adds to the list instead of replacing it: "sex, d21 ,,d41" gives three items,
  // trimmed and with the empty one dropped, and the second "files" line appends "more".
  EXPECT_EQ(c.exclude, (std::vector<std::string>{"sex", "d21", "d41", "more"}));
  // Titles are not split at commas, and "#" or ";" starts a comment only at the beginning of a
  // line, so both survive inside a title.
  EXPECT_EQ(c.titles, (std::map<std::string, std::string>{{"2001.03", w("Кащеев: март 2001")},
                                                          {"M$", w("Знак # и ; в названии")},
                                                          {"love", w("Женщина, любовь, семья")}}));
  EXPECT_EQ(c.collectionAuthorFallback, w("Народ"));
}

TEST(FortunesConfig, RefusesWhatItDoesNotUnderstand) {
  // The configuration has to be UTF-8. There is no fallback to Windows-1251 here, unlike for the
  // fortune files, so the last case is an error.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"a line that is no key", "[titles]\nlove\n"},
      {"a key before any section", "love=Любовь\n"},
      {"an unknown section", "[title]\nlove=Любовь\n"},
      {"an unknown key", "[exclude]\nfile=sex\n"},
      {"an empty title", "[titles]\nlove=\n"},
      {"an empty key", "[titles]\n=Любовь\n"},
      {"an unclosed section", "[titles\n"},
      {"not UTF-8", "[titles]\nlove=\xCB\xFE\xE1\xEE\xE2\xFC\n"},
  };
  for (const auto& [what, text] : cases) {
    std::string error;
    const FortunesConfig c = parseFortunesConfig(text, error);
    EXPECT_FALSE(error.empty()) << what;
    // A refused text must hand back an empty configuration along with the error, so that a caller
    // does not work with half of it.
    EXPECT_TRUE(c.titles.empty() && c.exclude.empty()) << what;
  }
  std::string error;
  // The path has to appear in the message, since it is what tells the user which file could not be
  // read.
  readFortunesConfig(zirna::testTempDir() + "/no-such-config.ini", error);
  EXPECT_NE(error.find("no-such-config.ini"), std::string::npos) << error;
}

TEST(FortunesConfig, ReadsAFileAndClearsAnEarlierError) {
  const fs::path dir = freshDir("config");
  writeFile(dir / "f.ini", "[titles]\nhaiku=Хайку\n");
  // Callers test the string for emptiness to learn of failure, so a successful read has to clear
  // what an earlier call left in it.
  std::string error = "left over";
  const FortunesConfig c = readFortunesConfig((dir / "f.ini").string(), error);
  EXPECT_EQ(error, "");
  EXPECT_EQ(c.titles.at("haiku"), w("Хайку"));
}

// A fortune folder laid out as Debian installs it: NAME in UTF-8, NAME.u8 a link to it, and
// NAME.dat the index, plus the odd cases.
class FortunesFolder : public testing::Test {
 protected:
  void SetUp() override {
    m_dir = freshDir("fortunes");
    writeFile(m_dir / "love",
              "Любовь - заболевание нежностью.\n\t\t-- Неизвестный автор\n%\n"
              "Любовь - это встреча навсегда.\n\t\t-- неизвестный автор\n%\n");
    // The target is relative, so the link resolves inside the folder. The plain file and the link
    // are one collection and must be read once, under the .u8 name.
    fs::create_symlink("love", m_dir / "love.u8");
    // The explicit length keeps the leading NUL bytes; built from the bare literal the string
    // would be empty.
    writeFile(m_dir / "love.dat", std::string("\0\0\0\x02\x01", 5));
    writeFile(m_dir / "haiku.u8", " Хруснула ветка.\n Всё.\n%\n Пожилая женщина\n Ох.\n%\n");
    // Differs from haiku.u8 on purpose: if the plain file were read instead of the .u8 one, or
    // beside it, the expected quotations would not match.
    writeFile(m_dir / "haiku", "stale copy that the .u8 file replaces\n%\n");
    // An old collection in Windows-1251 without a UTF-8 twin: "Мудрость.\n\t\t-- Неизвестный автор"
    writeFile(m_dir / "old",
              "\xCC\xF3\xE4\xF0\xEE\xF1\xF2\xFC.\n\t\t-- \xCD\xE5\xE8\xE7\xE2\xE5\xF1\xF2\xED"
              "\xFB\xE9 \xE0\xE2\xF2\xEE\xF0\n");
    writeFile(m_dir / "sex.u8", "Не для словаря.\n");
    writeFile(m_dir / "untitled.u8", "Без названия.\n");
    writeFile(m_dir / "blank.u8", "%\n\n%\n");
    // A folder with a collection's suffix, which has to be passed over rather than opened as a
    // file.
    fs::create_directory(m_dir / "sub.u8");
    // "gone" here and "typo" among the titles match no file, which the warnings test relies on.
    // Keys are collection names without the .u8 suffix.
    m_config.exclude = {"sex", "gone"};
    m_config.titles = {{"love", w("Женщина, любовь, семья")},
                       {"haiku", w("Хайку")},
                       {"old", w("Старое")},
                       {"sex", w("Секс")},
                       {"typo", w("Опечатка")}};
  }

  // Reads at the time of the call, so a test changes m_config or adds files first. EXPECT is used
  // because the ASSERT macros return without a value and cannot stand in a function that returns
  // one.
  SourceCorpus read() {
    std::string error;
    SourceCorpus corpus = readFortunes(m_dir.string(), m_config, error);
    EXPECT_EQ(error, "");
    return corpus;
  }

  fs::path m_dir;
  FortunesConfig m_config;
};

TEST_F(FortunesFolder, ReadsEachCollectionOnceUnderItsTitle) {
  const SourceCorpus corpus = read();
  std::vector<std::pair<std::string, std::string>> texts;
  for (const SourceText& t : corpus.texts) texts.emplace_back(cp1251ToUtf8(t.name), t.file);
  // Collections follow the order of their file names, not of their titles; the tests below index
  // by it. One without a title goes by its name without the suffix. The excluded, the blank and
  // the folder entries leave no text.
  EXPECT_EQ(texts,
            (std::vector<std::pair<std::string, std::string>>{{"Хайку", "haiku.u8"},
                                                              {"Женщина, любовь, семья", "love.u8"},
                                                              {"Старое", "old"},
                                                              {"untitled", "untitled.u8"}}));
  ASSERT_EQ(corpus.texts.size(), 4u);
  EXPECT_EQ(corpus.texts[0].quotes, (std::vector<SourceQuote>{quote(" Хруснула ветка.\n Всё."),
                                                              quote(" Пожилая женщина\n Ох.")}));
}

TEST_F(FortunesFolder, MergesAuthorSpellingsThatDifferInCaseAcrossCollections) {
  const SourceCorpus corpus = read();
  ASSERT_EQ(corpus.texts.size(), 4u);
  // Two "Неизвестный автор" against one "неизвестный автор".
  EXPECT_EQ(corpus.texts[1].quotes[0].author, w("Неизвестный автор"));
  // Within "love" the two spellings stand one to one. It is the third use, in "old", that tips the
  // count, so spellings must be counted over all collections before any is replaced.
  EXPECT_EQ(corpus.texts[1].quotes[1].author, w("Неизвестный автор"));
  EXPECT_EQ(corpus.texts[2].quotes,
            (std::vector<SourceQuote>{quote("Мудрость.", "Неизвестный автор")}));
}

TEST_F(FortunesFolder, GivesUnattributedQuotationsTheFallbackAuthor) {
  // The other tests leave the fallback empty, in which case a quotation without attribution keeps
  // an empty author.
  m_config.collectionAuthorFallback = w("Народ");
  const SourceCorpus corpus = read();
  ASSERT_EQ(corpus.texts.size(), 4u);
  EXPECT_EQ(corpus.texts[0].quotes[1].author, w("Народ"));
  EXPECT_EQ(corpus.texts[1].quotes[0].author, w("Неизвестный автор"));
}

TEST_F(FortunesFolder, WarnsOfWhatTheConfigurationDoesNotMatch) {
  const SourceCorpus corpus = read();
  EXPECT_TRUE(anyContains(corpus.warnings, "untitled.u8")) << "no title";
  EXPECT_TRUE(anyContains(corpus.warnings, "blank.u8")) << "no quotation";
  EXPECT_TRUE(anyContains(corpus.warnings, "gone")) << "excluded but missing";
  EXPECT_TRUE(anyContains(corpus.warnings, "typo")) << "title of a missing collection";
  EXPECT_FALSE(anyContains(corpus.warnings, "sex"));
  EXPECT_FALSE(anyContains(corpus.warnings, "love"));
  // The exact count also shows that the link love.u8, the replaced copy of haiku and the folder
  // sub.u8 raise no warning.
  EXPECT_EQ(corpus.warnings.size(), 4u);
}

TEST_F(FortunesFolder, WarnsOfAUtf8FileThatIsNotUtf8AndOfSharedTitles) {
  // The name sorts ahead of "haiku", so this collection becomes texts[0]. Despite the .u8 suffix
  // its bytes are read as Windows-1251, with a warning instead of a refusal.
  writeFile(m_dir / "bad.u8", "\xCF\xF0\xE8\xE2\xE5\xF2.\n");
  // Gives the title that "haiku" already has. Both collections are kept, hence five texts below.
  m_config.titles["bad"] = w("Хайку");
  const SourceCorpus corpus = read();
  ASSERT_EQ(corpus.texts.size(), 5u);
  EXPECT_EQ(corpus.texts[0].quotes, (std::vector<SourceQuote>{quote("Привет.")}));
  EXPECT_TRUE(anyContains(corpus.warnings, "bad.u8: не UTF-8"));
  EXPECT_TRUE(anyContains(corpus.warnings, "то же название"));
}

TEST(FortunesErrors, RefusesAMissingOrEmptyFolder) {
  std::string error;
  SourceCorpus corpus = readFortunes(zirna::testTempDir() + "/no-such-fortunes", {}, error);
  EXPECT_NE(error.find("no-such-fortunes"), std::string::npos) << error;
  EXPECT_TRUE(corpus.texts.empty());

  // The folder exists but holds an index and a file of separators only. No quotation at all is an
  // error, not an empty success.
  const fs::path dir = freshDir("fortunes_empty");
  writeFile(dir / "x.dat", "index");
  writeFile(dir / "y.u8", "%\n");
  // Cleared before each further call, so that the previous message cannot pass for a new one.
  error.clear();
  corpus = readFortunes(dir.string(), {}, error);
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(corpus.texts.empty());

  error.clear();
  corpus = readFortunes((dir / "x.dat").string(), {}, error);
  EXPECT_FALSE(error.empty()) << "a file is not a folder";
}

class TextFolder : public testing::Test {
 protected:
  void SetUp() override {
    m_dir = freshDir("texts");
    // "Ёлки\r\n\r\nпалки\r\n\r\n" in UTF-8 with a byte order mark.
    writeFile(m_dir / "utf.txt",
              "\xEF\xBB\xBF\xD0\x81\xD0\xBB\xD0\xBA\xD0\xB8\r\n\r\n\xD0\xBF\xD0\xB0\xD0\xBB"
              "\xD0\xBA\xD0\xB8\r\n\r\n");
    // Sorts before utf.txt and so claims the shared stem first.
    writeFile(m_dir / "utf.md", "same stem\n");
    writeFile(m_dir / "win.txt", "\n\xC4\xEE\xEC.\n\t\xD1\xE0\xE4 -- \xF1\xE0\xE4.");
    // Line ends of a lone carriage return, which must come out as "\n".
    writeFile(m_dir / "mac", "one\rtwo\r");
    writeFile(m_dir / ".hidden.txt", "hidden\n");
    writeFile(m_dir / "blank.txt", " \n\t\n");
    // The NUL byte marks the content as not being text, whatever the file's suffix says; the
    // length of 5 keeps it in the string.
    writeFile(m_dir / "image.txt", std::string("GIF\0\x01", 5));
    fs::create_directory(m_dir / "sub");
    writeFile(m_dir / "sub" / "inner.txt", "inner\n");
  }

  fs::path m_dir;
};

TEST_F(TextFolder, ReadsOneQuotationPerFile) {
  std::string error;
  const SourceCorpus corpus = readTextFolder(m_dir.string(), error);
  ASSERT_EQ(error, "");
  std::vector<std::string> names;
  // These names are plain ASCII, so they need no conversion from Windows-1251. Texts come in the
  // order of their paths, which puts sub/inner.txt between mac and utf.md.
  for (const SourceText& t : corpus.texts) names.push_back(t.name + " | " + t.file);
  // utf.md comes first and takes the name "utf"; utf.txt keeps its file name. Sub-folders
  // are read too.
  EXPECT_EQ(names, (std::vector<std::string>{"mac | mac", "inner | sub/inner.txt", "utf | utf.md",
                                             "utf.txt | utf.txt", "win | win.txt"}));
  ASSERT_EQ(corpus.texts.size(), 5u);
  EXPECT_EQ(corpus.texts[0].quotes, (std::vector<SourceQuote>{quote("one\ntwo")}));
  // The byte order mark is gone, CRLF has become "\n", the inner blank line stays and the closing
  // ones are dropped.
  EXPECT_EQ(corpus.texts[3].quotes, (std::vector<SourceQuote>{quote("Ёлки\n\nпалки")}));
  // The dash line stays text: plain texts have no attributions.
  EXPECT_EQ(corpus.texts[4].quotes, (std::vector<SourceQuote>{quote("Дом.\n\tСад -- сад.")}));
}

TEST_F(TextFolder, WarnsOfSkippedFiles) {
  std::string error;
  const SourceCorpus corpus = readTextFolder(m_dir.string(), error);
  EXPECT_TRUE(anyContains(corpus.warnings, "blank.txt"));
  EXPECT_TRUE(anyContains(corpus.warnings, "image.txt"));
  EXPECT_TRUE(anyContains(corpus.warnings, "utf.txt"));
  EXPECT_FALSE(anyContains(corpus.warnings, "hidden"));
  // A file whose name was already taken is read but still warned about, while the hidden file is
  // passed over silently.
  EXPECT_EQ(corpus.warnings.size(), 3u);
}

// The format fixtures of the source readers, with a damaged file of each kind, in a tree.
TEST(BookFolder, ReadsBooksAndPagesByTheirFormatsAndSkipsDamagedOnes) {
  const fs::path dir = freshDir("books");
  fs::create_directories(dir / "shelf" / ".cache");
  for (const char* name : {"poem.fb2", "tale.fb2.zip", "chapters.epub", "page.html", "broken.fb2",
                           "broken.fb2.zip", "broken.epub", "broken.html"}) {
    fs::copy_file(fs::path(ZIRNA_TEST_DATA) / "server/sources/data" / name, dir / "shelf" / name);
  }
  // The file's own name is not hidden, only its folder's, so this checks that the walk does not
  // enter such folders.
  writeFile(dir / "shelf" / ".cache" / "x.html", "<p>hidden folder</p>");
  writeFile(dir / "Колобок.txt", "Колобок\n");
  std::string error;
  SourceCorpus corpus = readTextFolder(dir.string(), error);
  ASSERT_EQ(error, "");
  std::vector<std::string> texts;
  // Each row is title, path, genre, year, number of quotations and the first one's author. Taking
  // front() relies on the reader returning no text without a quotation.
  for (const SourceText& t : corpus.texts) {
    texts.push_back(cp1251ToUtf8(t.name) + " | " + cp1251ToUtf8(t.file) + " | " +
                    cp1251ToUtf8(t.genre) + " | " + t.year + " | " +
                    std::to_string(t.quotes.size()) + " | " +
                    cp1251ToUtf8(t.quotes.front().author));
  }
  // The plain text "Колобок.txt" would take the name of the zipped book, which comes first in
  // byte order of the paths: it is named by its file name instead.
  EXPECT_EQ(texts, (std::vector<std::string>{
                       std::string("Две главы | shelf/chapters.epub | Повесть | 1999 | 4 | ") +
                           "Иван Петров, Пётр Иванов",
                       "Страница справки | shelf/page.html |  |  | 6 | Редакция",
                       std::string("Зимний вечер | shelf/poem.fb2 | Поэзия | 1825 | 5 | ") +
                           "Александр Сергеевич Пушкин",
                       "Колобок | shelf/tale.fb2.zip | Народные сказки |  | 2 | Народ",
                       "Колобок.txt | Колобок.txt |  |  | 1 | "}));
  // A stanza is one quotation, its verse lines its lines.
  EXPECT_EQ(corpus.texts[2].quotes[2].body, w("Буря мглою небо кроет,\nВихри снежные крутя;"));
  // A warning about a damaged book gives its path within the folder and then the format in
  // brackets, so a book and its zipped twin can be told apart.
  for (const char* name : {"broken.fb2 (FB2)", "broken.fb2.zip (FB2 в ZIP)", "broken.epub (EPUB)",
                           "broken.html (HTML)"}) {
    EXPECT_TRUE(anyContains(corpus.warnings, std::string("shelf/") + name)) << name;
  }
  EXPECT_FALSE(anyContains(corpus.warnings, "hidden"));
  // FB2, FB2 in ZIP, EPUB, HTML, text: one read and one skipped of each markup format.
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(corpus.formats[i].read, 1u) << i;
    EXPECT_EQ(corpus.formats[i].skipped, 1u) << i;
  }
  EXPECT_EQ(corpus.formats[4].read, 1u);

  // Markup only, a file name left out.
  corpus = readTextFolder(dir.string(), error, FolderFilter{true, {"page.html"}});
  // The filter drops Колобок.txt as plain text and page.html by its bare file name, though it lies
  // in shelf. Of the five texts three remain.
  ASSERT_EQ(corpus.texts.size(), 3u);
  // The one left is broken.html, counted as skipped. A file the filter leaves out counts neither
  // as read nor as skipped.
  EXPECT_EQ(corpus.formats[3].read + corpus.formats[3].skipped + corpus.formats[4].read, 1u);
}

// What the walk of a text folder gave, as a child process saw it.
struct WalkSeen {
  std::string texts;     // the files read, one per line
  std::string warnings;  // one per line
  std::size_t links = 0;
  // Set only when the child exited with status 0. It stays false if the pipe could not be made,
  // the child could not change its identity, or the alarm killed it.
  bool finished = false;
};

// Reads the folder in a child process that cannot read what its mode forbids even where this
// test runs as root (it takes the identity of nobody), and that ends after 20 s if the walk
// waits on something.
WalkSeen walkAsAUser(const fs::path& dir) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  // The child leaves through _exit, so it neither runs the test program's exit handlers nor
  // flushes a second copy of its buffered output.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    ::alarm(20);
    // Root ignores permission bits, which would make a locked folder readable. The group is
    // changed first, because once the user is no longer root the process may not change it.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    std::string error;
    const SourceCorpus corpus = readTextFolder(dir.string(), error);
    // The report is the number of skipped links, a line for each text with its path and body, a
    // line "--", then the warnings. Bodies are included so that content from outside the folder
    // would show up. The parent cuts at the first "--", so no text in the folder may end a line
    // with it.
    std::string out = std::to_string(corpus.skippedLinks) + "\n";
    for (const SourceText& t : corpus.texts) out += t.file + "\t" + t.quotes.front().body + "\n";
    out += "--\n";
    for (const std::string& w : corpus.warnings) out += w + "\n";
    [[maybe_unused]] const ssize_t n = ::write(fds[1], out.data(), out.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  // Reading stops at end of file, which comes once no process holds the write end; that is why the
  // parent has closed its own copy. Draining the pipe before waitpid also keeps the child from
  // blocking on a full one.
  std::string got;
  char buffer[4096];
  ssize_t n = 0;
  while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) got.append(buffer, n);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  WalkSeen seen;
  seen.finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  const std::size_t line = got.find('\n');
  const std::size_t cut = got.find("--\n");
  // Without both marks the child reported nothing usable, and stoul or substr below could throw.
  if (line == std::string::npos || cut == std::string::npos) return seen;
  seen.links = std::stoul(got.substr(0, line));
  // For "2\nown.txt\town text\n--\n" line is 1 and cut is 19, so 17 characters from index 2 are
  // the texts, and the warnings start at 22.
  seen.texts = got.substr(line + 1, cut - line - 1);
  seen.warnings = got.substr(cut + 3);
  return seen;
}

// The walk of a text folder never leaves it: links to a file or a folder outside are skipped
// and counted, a FIFO is not waited on, and a subfolder that cannot be read is named.
// Pages of one title are told apart by their folder, then by their path, without a warning.
TEST(BookFolder, PagesOfOneTitleAreNamedByTheirFolder) {
  const fs::path dir = freshDir("same-titles");
  const std::string page = "<html><head><title>Справка</title></head><body><p>Текст</p></body>";
  for (const char* name : {"a/one.html", "a/two.html", "a/zwei.html", "b/one.html"}) {
    fs::create_directories((dir / name).parent_path());
    writeFile(dir / name, page);
  }
  std::string error;
  const SourceCorpus corpus = readTextFolder(dir.string(), error);
  ASSERT_EQ(error, "");
  std::vector<std::string> names;
  for (const SourceText& t : corpus.texts) names.push_back(cp1251ToUtf8(t.name));
  EXPECT_EQ(names, (std::vector<std::string>{"Справка", "Справка (a)", "Справка (a/zwei.html)",
                                             "Справка (b)"}));
  EXPECT_FALSE(anyContains(corpus.warnings, "уже занято"));
}

TEST(TextFolderTrust, NeverLeavesTheFolderAndNamesWhatItCannotRead) {
  const fs::path outside = freshDir("texts_outside");
  writeFile(outside / "shadow", "root:x:0:0 secret\n");
  fs::create_directory(outside / "shelf");
  writeFile(outside / "shelf" / "far.txt", "far away\n");
  const fs::path dir = freshDir("texts_trust");
  writeFile(dir / "own.txt", "own text\n");
  fs::create_symlink(outside / "shadow", dir / "passwd.txt");
  fs::create_symlink(outside / "shelf", dir / "linked");
  // Opening a FIFO for reading blocks until a writer appears, and none does here. The alarm in the
  // child turns such a hang into a failure.
  ASSERT_EQ(::mkfifo((dir / "pipe.txt").c_str(), 0644), 0);
  fs::create_directory(dir / "locked");
  writeFile(dir / "locked" / "inside.txt", "inside\n");
  fs::permissions(dir / "locked", fs::perms::none);
  // As nobody, the child needs access to the folder it walks. The outside folder is opened as
  // well, so that a link left unread is due to the walk and not to permissions on that folder.
  for (const fs::path& p : {outside, dir}) {
    fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
  }
  const WalkSeen seen = walkAsAUser(dir);
  // Done before the first ASSERT, which may leave the test. An ordinary user could not clear a
  // folder without permissions, and freshDir would fail on the next run.
  fs::permissions(dir / "locked", fs::perms::owner_all);
  ASSERT_TRUE(seen.finished) << "the walk did not end";
  EXPECT_EQ(seen.texts, "own.txt\town text\n");
  // One link to a file and one to a folder; the linked folder counts once, not by its contents.
  EXPECT_EQ(seen.links, 2u);
  EXPECT_NE(seen.warnings.find("locked: каталог не читается"), std::string::npos) << seen.warnings;
  EXPECT_NE(seen.warnings.find("pipe.txt: не обычный файл"), std::string::npos) << seen.warnings;
  EXPECT_EQ(seen.warnings.find("secret"), std::string::npos) << seen.warnings;
}

TEST(TextFolderErrors, RefusesAMissingOrEmptyFolder) {
  std::string error;
  readTextFolder(zirna::testTempDir() + "/no-such-texts", error);
  EXPECT_NE(error.find("no-such-texts"), std::string::npos) << error;
  const fs::path dir = freshDir("texts_empty");
  // An empty file gives no quotation, so the folder counts as holding nothing to read and is
  // refused.
  writeFile(dir / "empty.txt", "");
  error.clear();
  const SourceCorpus corpus = readTextFolder(dir.string(), error);
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(corpus.texts.empty());
}

// Debian's fortunes-ru, which the project's setup installs, with the committed configuration.
TEST(FortunesInstalled, ReadsTheRussianFortunesWithTheProjectConfiguration) {
  const std::string dir = "/usr/share/games/fortunes/ru";
  // Stops here, because the figures below make sense only with the installed collections.
  ASSERT_TRUE(fs::is_directory(dir)) << dir << " is missing: run scripts/setup";
  std::string error;
  const FortunesConfig config =
      readFortunesConfig(std::string(ZIRNA_TEST_DATA) + "/../server/config/fortunes-ru.ini", error);
  ASSERT_EQ(error, "");
  const SourceCorpus corpus = readFortunes(dir, config, error);
  ASSERT_EQ(error, "");
  EXPECT_EQ(corpus.texts.size(), 95u);  // 98 collections less the three adult ones
  EXPECT_FALSE(anyContains(corpus.warnings, "нет названия"));
  std::size_t quotes = 0;
  std::size_t attributed = 0;
  for (const SourceText& t : corpus.texts) {
    EXPECT_NE(t.file, "sex.u8");
    for (const SourceQuote& q : t.quotes) {
      ++quotes;
      attributed += q.author.empty() ? 0 : 1;
      EXPECT_FALSE(q.body.empty());
      EXPECT_EQ(q.body.find('\r'), std::string::npos);
    }
  }
  // The total and the share of attributed quotations are held within bounds, so a splitter that
  // merges quotations or loses authors is noticed. The share is compared without division: for
  // 20000 quotations, more than 15000 and fewer than 17000 must have an author.
  EXPECT_GT(quotes, 19000u);
  EXPECT_LT(quotes, 21000u);
  EXPECT_GT(attributed * 100, quotes * 75);
  EXPECT_LT(attributed * 100, quotes * 85);
}

}  // namespace
}  // namespace zirna::halvik
