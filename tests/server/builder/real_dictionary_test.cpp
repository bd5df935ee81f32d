// The dictionary of the real fortunes index, built in process from the installed sources:
// frequent words under the lemma and part of speech no lexicographer doubts, letters and
// pairs of one script in alphabetical order, and word forms that letter case does not split.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "platform/cp1251.h"
#include "server/builder/build.h"
#include "server/builder/corpus_builder.h"
#include "server/builder/dictionary_builder.h"
#include "server/index/corpus_index.h"
#include "tests/test_dir.h"

namespace zirna::halvik {
namespace {

// Covers ASCII letters only, so digits and punctuation count as neither script and never make a
// pair look mixed.
bool isLatin(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
// Takes the whole upper half of Windows-1251. The cast matters where char is signed: the byte 0xC0
// would be -64 there and compare below 0x80.
bool isCyrillic(char c) { return static_cast<unsigned char>(c) >= 0x80; }

// The index is built once for the suite and held in static members. The tests only read it and the
// build report, so they can run in any order.
class RealDictionaryTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    BuildOptions o = defaultBuildOptions(testTempDir());
    o.fortunesConfig = std::string(ZIRNA_TEST_DATA) + "/../server/config/fortunes-ru.ini";
    o.morphDir = std::string(ZIRNA_SOURCES_DIR) + "/az/dicts";
    o.outDir = testTempDir() + "fortunes-dictionary";
    o.progress = false;
    // Checked before the build, so that an absent source is reported by its path and the script to
    // run, not as a failed build.
    ASSERT_TRUE(std::filesystem::exists(o.fortunesDir)) << o.fortunesDir << ": run scripts/setup";
    ASSERT_TRUE(std::filesystem::exists(o.morphDir)) << o.morphDir << ": run scripts/setup";
    std::ostringstream err;
    // The report goes to s_report because two tests search it for messages; err is kept apart and
    // printed only when the build returns non-zero.
    ASSERT_EQ(runBuild(o, s_report, err), 0) << err.str();
    std::string error;
    // Opened from the output folder, so the tests see the index as it is read back, not the
    // builder's own data.
    s_index = CorpusIndex::open(o.outDir, error);
    ASSERT_NE(s_index, nullptr) << error;
  }
  // Frees the index when the suite ends, not at the destruction of static objects.
  static void TearDownTestSuite() { s_index.reset(); }

  // The lemma and the lexeme's part of speech of every usage of a word form (lower case),
  // with their number of usages.
  static std::map<std::pair<std::string, std::string>, int> readingsOf(const std::string& utf8) {
    const CorpusIndex& x = *s_index;
    std::map<std::pair<std::string, std::string>, int> out;
    // The index holds Windows-1251, so the form is converted once and then compared byte for byte.
    // A form with a capital letter would not match its lower-case usages.
    const std::string form = utf8ToCp1251(utf8);
    for (std::size_t t = 0; t < x.tokenSurface.size(); ++t) {
      // Tokens without a lemma must be passed over before tokenLemma serves as an index below.
      if (x.tokenLemma[t] == kNone || x.surfaces[x.tokenSurface[t]] != form) continue;
      const std::string tag(x.tags[x.tokenTag[t]]);
      // Keeps the tag up to its first comma or space: "NOUN,inan" gives "NOUN". Without either,
      // find_first_of returns npos and substr keeps the whole tag.
      const std::string pos = tag.substr(0, tag.find_first_of(", "));
      // The part of speech passes through lexemePos before it enters the key, so usages are
      // grouped by the lexeme's part of speech, not the form's. A new key starts at 0.
      ++out[{cp1251ToUtf8(x.lemmas[x.tokenLemma[t]]), std::string(lexemePos(pos))}];
    }
    return out;
  }

  static std::ostringstream s_report;
  static std::unique_ptr<CorpusIndex> s_index;
};

std::ostringstream RealDictionaryTest::s_report;
std::unique_ptr<CorpusIndex> RealDictionaryTest::s_index;

// Each form must have a single reading over all its usages in the corpus, so one stray usage under
// another lemma is enough to fail.
TEST_F(RealDictionaryTest, FrequentWordsTakeTheirLemmaAndPartOfSpeech) {
  const struct {
    const char* form;
    const char* lemma;
    const char* pos;
  } cases[] = {
      // Where the single most probable reading was wrong.
      {"горе", "горе", "NOUN"},
      {"это", "это", "NPRO"},
      {"чаще", "частый", "ADJF"},
      {"есть", "быть", "VERB"},
      {"море", "море", "NOUN"},
      {"рот", "рот", "NOUN"},
      {"мой", "мой", "ADJF"},
      {"поле", "поле", "NOUN"},
      {"вещей", "вещь", "NOUN"},
      {"покой", "покой", "NOUN"},
      {"хорошей", "хороший", "ADJF"},
      {"матери", "мать", "NOUN"},
      {"почти", "почти", "ADVB"},
      {"лев", "лев", "NOUN"},
      {"стали", "стать", "VERB"},
      {"лучше", "хороший", "ADJF"},
      {"ее", "её", "ADJF"},
      {"её", "её", "ADJF"},
      // Where it was right, and stays so.
      {"и", "и", "CONJ"},
      {"в", "в", "PREP"},
      {"не", "не", "PRCL"},
      {"на", "на", "PREP"},
      {"я", "я", "NPRO"},
      {"он", "он", "NPRO"},
      {"жизнь", "жизнь", "NOUN"},
      {"жизни", "жизнь", "NOUN"},
      {"любовь", "любовь", "NOUN"},
      {"женщина", "женщина", "NOUN"},
      {"человек", "человек", "NOUN"},
      {"время", "время", "NOUN"},
      {"никогда", "никогда", "ADVB"},
      {"всегда", "всегда", "ADVB"},
      {"очень", "очень", "ADVB"},
      {"был", "быть", "VERB"},
      {"будет", "быть", "VERB"},
      {"жить", "жить", "VERB"},
      {"любить", "любить", "VERB"},
      {"сказал", "сказать", "VERB"},
      {"умный", "умный", "ADJF"},
      {"умнее", "умный", "ADJF"},
      {"сердце", "сердце", "NOUN"},
      {"руки", "рука", "NOUN"},
      {"глаза", "глаз", "NOUN"},
      {"дом", "дом", "NOUN"},
      {"мир", "мир", "NOUN"},
      {"день", "день", "NOUN"},
      {"знает", "знать", "VERB"},
      {"говорит", "говорить", "VERB"},
      {"новый", "новый", "ADJF"},
      {"мужчина", "мужчина", "NOUN"},
  };
  for (const auto& c : cases) {
    const auto found = readingsOf(c.form);
    // Has to stop the test: the checks below dereference begin(), which an empty map does not
    // allow.
    ASSERT_FALSE(found.empty()) << c.form << " is not in the corpus";
    // Does not stop the test, so a form with several readings also shows its first one, in map
    // order, with its usages.
    EXPECT_EQ(found.size(), 1u) << c.form;
    EXPECT_EQ(found.begin()->first, std::make_pair(std::string(c.lemma), std::string(c.pos)))
        << c.form << ": " << found.begin()->second << " usages";
  }
  // The searched text stops before the number, so the check does not depend on how many lemmas
  // were chosen against the best parse.
  EXPECT_NE(s_report.str().find("не по лучшему разбору: лемма у "), std::string::npos)
      << s_report.str();
}

TEST_F(RealDictionaryTest, LettersAndPairsAreOfOneScriptInAlphabeticalOrder) {
  const CorpusIndex& x = *s_index;
  // More than the 26 letters of the Latin alphabet, and enough to make the access to the first
  // letter valid.
  ASSERT_GT(x.letters.size(), 26u);
  EXPECT_EQ(cp1251ToUtf8(x.letters[0]), "А");
  // Stays true once set, so a single Cyrillic letter after the first Latin one fails: А, Б, A, В
  // would fail at В.
  bool latinSeen = false;
  for (std::size_t l = 0; l < x.letters.size(); ++l) {
    const char c = x.letters[l][0];
    if (isLatin(c)) latinSeen = true;
    EXPECT_FALSE(latinSeen && isCyrillic(c)) << cp1251ToUtf8(x.letters[l]) << " after Latin";
  }
  for (std::size_t p = 0; p < x.pairs.size(); ++p) {
    const std::string_view pair = x.pairs[p];
    // A pair of a letter and a character of neither script sets at most one flag and passes.
    const bool latin = std::any_of(pair.begin(), pair.end(), isLatin);
    const bool cyrillic = std::any_of(pair.begin(), pair.end(), isCyrillic);
    EXPECT_FALSE(latin && cyrillic) << cp1251ToUtf8(pair);
  }
  // The look-alike headwords are gone: НО and ЭТО are written in Cyrillic only.
  std::set<std::string> headwords;
  for (std::size_t h = 0; h < x.headwords.size(); ++h) headwords.emplace(x.headwords[h]);
  // These look like Russian words on screen but differ in bytes: the first is a Latin H before a
  // Cyrillic О. Joining converted and plain literals keeps the two scripts apart in the source.
  for (const std::string& mixed : {"H" + utf8ToCp1251("О"), utf8ToCp1251("Н") + "O",
                                   utf8ToCp1251("ЭТ") + "O", utf8ToCp1251("Б") + "O"})
    EXPECT_EQ(headwords.count(mixed), 0u) << cp1251ToUtf8(mixed);
  // Shows that the word itself is still there, so the mixed spellings are not absent merely
  // because the word is.
  EXPECT_EQ(headwords.count(utf8ToCp1251("НО")), 1u);
  EXPECT_NE(s_report.str().find("смешанное письмо:   исправлено "), std::string::npos);
}

TEST_F(RealDictionaryTest, LetterCaseDoesNotSplitWordForms) {
  const CorpusIndex& x = *s_index;
  const CharacteristicView& forms = x.characteristics[kCharForm];
  std::set<std::string> folded;
  std::size_t withYo = 0;
  for (std::size_t v = 0; v < forms.values.size(); ++v) {
    const std::string value(forms.values[v]);
    // Lowering a value that is already lower case changes nothing, so equality proves the stored
    // case.
    EXPECT_EQ(value, lowerCase1251(value));
    // The second member is false when the value was already in the set, which catches a form
    // stored twice.
    EXPECT_TRUE(folded.insert(value).second) << cp1251ToUtf8(value);
    // 0xB8 is ё in Windows-1251. A form counts once, however many it has.
    withYo += value.find('\xB8') != std::string::npos ? 1 : 0;
  }
  // Would fail if folding the case also turned ё into е.
  EXPECT_GT(withYo, 100u);
  // An entry lists each form once, in lower case, with ё kept.
  for (std::size_t h = 0; h < x.headwords.size(); ++h) {
    if (x.headwords[h] != utf8ToCp1251("ВЗВЕШИВАТЬ")) continue;
    const std::string entry = cp1251ToUtf8(x.entryBodies[h]);
    EXPECT_NE(entry.find("ВЗВЕШИВАТЬ (глагол)"), std::string::npos) << entry;
    // The search is case-sensitive, so the headword in capitals does not match; only a capitalised
    // form listed on its own would.
    EXPECT_EQ(entry.find("Взвешивать"), std::string::npos) << entry;
    EXPECT_NE(entry.find("взвешивать — 2"), std::string::npos) << entry;
    // Leaves after the one entry of interest, so the failure below is reached only when the loop
    // finds no such headword.
    return;
  }
  ADD_FAILURE() << "no headword ВЗВЕШИВАТЬ";
}

}  // namespace
}  // namespace zirna::halvik
