// Thesaurus reader: relation kinds, merged repeated headwords, and malformed blocks skipped
// without losing their neighbours.
#include "server/builder/thesaurus.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/cp1251.h"
#include "tests/test_dir.h"

namespace zirna::halvik {
namespace {

using Words = std::vector<std::pair<Relation, std::string>>;

// The reader hands back Windows-1251 bytes, so a UTF-8 literal has to pass through here before it
// is compared with a headword or a word.
std::string w(const char* utf8) { return utf8ToCp1251(utf8); }

// A refused text is recorded with EXPECT, since ASSERT cannot be used in a function that returns a
// value. The empty Thesaurus returned then lets the caller's checks run on without reading an
// empty optional.
Thesaurus parseOk(const std::string& text) {
  std::string error;
  std::optional<Thesaurus> t = Thesaurus::parse(text, error);
  EXPECT_TRUE(t.has_value()) << error;
  return t ? std::move(*t) : Thesaurus();
}

// An absent headword and an entry without words both come out as an empty list. A test that has to
// tell them apart calls find itself.
Words wordsOf(const Thesaurus& t, const char* utf8Headword) {
  const ThesaurusEntry* e = t.find(w(utf8Headword));
  return e == nullptr ? Words{} : e->words;
}

TEST(Thesaurus, ReadsTheFourRelationsInFileOrder) {
  // The text mixes what a real file may hold: a byte order mark, LF endings in the first block and
  // CRLF in the second, and spaces around a word. The expected "снег" has neither the spaces nor
  // the carriage return.
  const Thesaurus t = parseOk(
      "\xEF\xBB\xBFUTF-8\n"
      "абонировать|2\n"
      "(синоним)|нанимать|брать в наем\n"
      "(сходный термин)|нанимать\n"
      "белый|2\r\n"
      "(антоним)|черный\r\n"
      "(связанный термин)| снег |\r\n");
  EXPECT_EQ(t.size(), 2u);
  EXPECT_EQ(t.blockCount(), 2u);
  EXPECT_TRUE(t.warnings().empty());
  // One relation line with two words gives two pairs of the same relation. "нанимать" stays twice
  // because its relations differ.
  EXPECT_EQ(wordsOf(t, "абонировать"), (Words{{Relation::Synonym, w("нанимать")},
                                              {Relation::Synonym, w("брать в наем")},
                                              {Relation::Similar, w("нанимать")}}));
  EXPECT_EQ(wordsOf(t, "белый"),
            (Words{{Relation::Antonym, w("черный")}, {Relation::Related, w("снег")}}));
  ASSERT_NE(t.find(w("белый")), nullptr);
  EXPECT_EQ(t.find(w("белый"))->headword, w("белый"));
}

TEST(Thesaurus, FindsOnlyWholeHeadwords) {
  // "аб" lies between the two headwords: longer than "а" and a beginning of "абзац". A lookup that
  // took prefixes, in either direction, would find something for it.
  const Thesaurus t = parseOk("UTF-8\nа|1\n(синоним)|но\nабзац|1\n(синоним)|отступ\n");
  EXPECT_NE(t.find(w("а")), nullptr);
  EXPECT_NE(t.find(w("абзац")), nullptr);
  EXPECT_EQ(t.find(w("аб")), nullptr);
  EXPECT_EQ(t.find(w("абзацы")), nullptr);
  // Lookup keeps case: a capital first letter makes a different headword.
  EXPECT_EQ(t.find(w("Абзац")), nullptr);
  EXPECT_EQ(t.find(""), nullptr);
  ASSERT_EQ(t.entries().size(), 2u);
  // Entries come sorted by headword, and a prefix sorts before the longer word.
  EXPECT_LT(t.entries()[0].headword, t.entries()[1].headword);
}

TEST(Thesaurus, MergesARepeatedHeadwordAndDropsEmptyAndRepeatedWords) {
  // The two "возрождение" blocks stand apart, with "воин" between them, so merging cannot rely on
  // neighbouring blocks. Repeats are judged by relation and word together: the second synonym
  // "Ренессанс" goes, while the same word as a related term stays. New words are added after those
  // of the earlier block.
  const Thesaurus t = parseOk(
      "UTF-8\n"
      "возрождение|1\n(синоним)|Ренессанс\n"
      "воин|1\n(синоним)||боец||\n"
      "возрождение|2\n(синоним)|восстановление|Ренессанс\n(связанный термин)|Ренессанс\n");
  // Blocks are counted as read, before merging, so three blocks make two entries.
  EXPECT_EQ(t.blockCount(), 3u);
  EXPECT_EQ(t.size(), 2u);
  EXPECT_EQ(wordsOf(t, "возрождение"), (Words{{Relation::Synonym, w("Ренессанс")},
                                              {Relation::Synonym, w("восстановление")},
                                              {Relation::Related, w("Ренессанс")}}));
  EXPECT_EQ(wordsOf(t, "воин"), (Words{{Relation::Synonym, w("боец")}}));
}

TEST(Thesaurus, ReadsAWindows1251File) {
  // The encoding line is plain ASCII, the same bytes in both encodings, so the body alone is
  // converted.
  const Thesaurus t = parseOk("CP1251\n" + w("дом|1\n(синоним)|жилище\n"));
  EXPECT_EQ(wordsOf(t, "дом"), (Words{{Relation::Synonym, w("жилище")}}));
}

struct MalformedCase {
  const char* what;
  std::string body;                    // after the encoding line, which is line 1
  std::vector<const char*> headwords;  // that remain
  std::size_t warnings;
  // Left empty in the rows that expect no warnings, where it is not looked at.
  const char* firstWarningLine;  // "строка N" of the first warning
};

// GoogleTest finds this overload through the namespace of the type and names a failing row by it
// instead of dumping its fields.
void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.what; }

class ThesaurusMalformed : public testing::TestWithParam<MalformedCase> {};

// A damaged block is a warning and not an error, so parseOk must still succeed for every row. The
// headwords of a row have to be listed in the order of entries(), because the two lists are
// compared as sequences.
TEST_P(ThesaurusMalformed, SkipsTheBlockAndKeepsTheOthers) {
  const MalformedCase& c = GetParam();
  const Thesaurus t = parseOk("UTF-8\n" + c.body);
  std::vector<std::string> kept;
  for (const ThesaurusEntry& e : t.entries()) kept.push_back(cp1251ToUtf8(e.headword));
  EXPECT_EQ(kept, std::vector<std::string>(c.headwords.begin(), c.headwords.end())) << c.what;
  // ASSERT and not EXPECT: a wrong count stops here, before the first warning is indexed.
  ASSERT_EQ(t.warnings().size(), c.warnings) << c.what;
  if (c.warnings > 0) {
    EXPECT_NE(t.warnings()[0].find(c.firstWarningLine), std::string::npos)
        << c.what << ": " << t.warnings()[0];
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ThesaurusMalformed,
    testing::Values(
        MalformedCase{"count beyond the end of the file",
                      "а|1\n(синоним)|но\nб|3\n(синоним)|в\n",
                      {"а"},
                      1,
                      "строка 4"},
        MalformedCase{"count beyond the next headword",
                      "б|3\n(синоним)|в\nг|1\n(синоним)|д\n",
                      {"г"},
                      1,
                      "строка 2"},
        MalformedCase{"relation line without a bar",
                      "б|2\n(синоним) в\n(антоним)|е\nг|1\n(синоним)|д\n",
                      {"г"},
                      1,
                      "строка 3"},
        MalformedCase{"relation without its closing parenthesis",
                      "б|1\n(синоним|в\nг|1\n(синоним)|д\n",
                      {"г"},
                      1,
                      "строка 3"},
        MalformedCase{
            "header without a count", "б|\n(синоним)|в\nг|1\n(синоним)|д\n", {"г"}, 1, "строка 2"},
        MalformedCase{
            "header without a bar", "б 1\n(синоним)|в\nг|1\n(синоним)|д\n", {"г"}, 1, "строка 2"},
        MalformedCase{"count that does not fit 64 bits",
                      "б|99999999999999999999\n(синоним)|в\nг|1\n(синоним)|д\n",
                      {"г"},
                      1,
                      "строка 2"},
        MalformedCase{"largest count", "б|18446744073709551615\n(синоним)|в\n", {}, 1, "строка 2"},
        MalformedCase{"fewer relation lines announced than given",
                      "б|1\n(синоним)|в\n(антоним)|е\nг|1\n(синоним)|д\n",
                      {"б", "г"},
                      1,
                      "строка 4"},
        MalformedCase{"unknown relation: only that line goes",
                      "б|2\n(сущ.)|в\n(антоним)|е\n",
                      {"б"},
                      1,
                      "строка 3"},
        MalformedCase{"damaged first word: only that word goes",
                      "б|1\n(синоним)гда|завсегда|постоянно\n",
                      {"б"},
                      1,
                      "строка 3"},
        MalformedCase{"blank lines between blocks are fine",
                      "\nб|1\n(синоним)|в\n\n\nг|1\n(синоним)|д\n\n",
                      {"б", "г"},
                      0,
                      ""}));

TEST(ThesaurusBadInput, KeepsTheRightWordsOfPartlyBadBlocks) {
  // The line with the unknown relation still counts towards the two that "б" announces, so the
  // antonym after it is read as part of the block. In "ж" the bar after "гда" ends the damaged
  // part, and the two words behind it survive.
  const Thesaurus t =
      parseOk("UTF-8\nб|2\n(сущ.)|в\n(антоним)|е\nж|1\n(синоним)гда|завсегда|постоянно\n");
  EXPECT_EQ(wordsOf(t, "б"), (Words{{Relation::Antonym, w("е")}}));
  EXPECT_EQ(wordsOf(t, "ж"),
            (Words{{Relation::Synonym, w("завсегда")}, {Relation::Synonym, w("постоянно")}}));
}

TEST(ThesaurusBadInput, CapsTheNumberOfWarningsKept) {
  std::string text = "UTF-8\n";
  for (int i = 0; i < 500; ++i) text += "junk\n";
  const Thesaurus t = parseOk(text);
  EXPECT_EQ(t.size(), 0u);
  // 500 junk lines give 100 kept warnings and a closing one that tells of the other 400.
  ASSERT_EQ(t.warnings().size(), 101u);
  EXPECT_NE(t.warnings().back().find("400"), std::string::npos) << t.warnings().back();
}

TEST(ThesaurusErrors, RefusesFilesItCannotRead) {
  // The same string serves every attempt, so it is cleared in between; otherwise an old message
  // could satisfy the next check.
  std::string error;
  EXPECT_FALSE(Thesaurus::parse("", error));
  EXPECT_FALSE(error.empty());
  error.clear();
  // A byte order mark followed by an empty first line names no encoding, so it is refused although
  // the text is not empty.
  EXPECT_FALSE(Thesaurus::parse("\xEF\xBB\xBF\n", error));
  EXPECT_FALSE(error.empty());
  error.clear();
  EXPECT_FALSE(Thesaurus::parse("KOI8-R\nБ|1\n(x)|y\n"_cp1251, error));
  EXPECT_NE(error.find("KOI8-R"), std::string::npos) << error;
  error.clear();
  EXPECT_FALSE(Thesaurus::read(zirna::testTempDir() + "/no-such-thesaurus.dat", error));
  EXPECT_NE(error.find("no-such-thesaurus.dat"), std::string::npos) << error;
}

TEST(ThesaurusFile, ReadsAFileFromDisk) {
  const std::string path = zirna::testTempDir() + "/thesaurus_test_th.dat";
  // The stream is a temporary, destroyed at the end of this statement, which flushes and closes
  // the file before it is read below. Truncation replaces a file left by a run that stopped at the
  // ASSERT, ahead of the removal.
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      << "\xEF\xBB\xBFUTF-8\r\nабзац|1\r\n(синоним)|отступ\r\n";
  std::string error;
  const std::optional<Thesaurus> t = Thesaurus::read(path, error);
  ASSERT_TRUE(t) << error;
  EXPECT_EQ(wordsOf(*t, "абзац"), (Words{{Relation::Synonym, w("отступ")}}));
  std::filesystem::remove(path);
}

// The installed mythes-ru file, which the project's setup installs.
TEST(ThesaurusFile, ReadsTheInstalledRussianThesaurus) {
  const std::string path = "/usr/share/mythes/th_ru_RU_v2.dat";
  // A missing file fails the test instead of skipping it.
  ASSERT_TRUE(std::filesystem::exists(path)) << path << " is missing: run scripts/setup";
  std::string error;
  const std::optional<Thesaurus> t = Thesaurus::read(path, error);
  ASSERT_TRUE(t) << error;
  // These exact counts belong to the installed data file. Another edition of it would need new
  // numbers here, with blocks and entries differing by the number of merged blocks.
  EXPECT_EQ(t->blockCount(), 11383u);
  EXPECT_EQ(t->size(), 11382u);  // "возрождение" has two blocks
  EXPECT_LE(t->warnings().size(), 10u);
  const Words abzac = wordsOf(*t, "абзац");
  EXPECT_NE(std::find(abzac.begin(), abzac.end(), std::make_pair(Relation::Synonym, w("отступ"))),
            abzac.end());
  std::size_t antonyms = 0;
  for (const ThesaurusEntry& e : t->entries()) {
    // The comparison adds 1 for an antonym and 0 for another relation.
    for (const auto& [relation, word] : e.words) antonyms += relation == Relation::Antonym;
  }
  EXPECT_GT(antonyms, 1000u);
}

}  // namespace
}  // namespace zirna::halvik
