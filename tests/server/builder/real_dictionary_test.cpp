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
#include "server/builder/gold_standard.h"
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

// Without a folder, docs-ru is asked for by name before anything is read.
TEST(BuildCommandTest, DocsRuWithoutItsFolderIsAskedFor) {
  BuildOptions o = defaultBuildOptions(testTempDir());
  o.corpus = "docs-ru";
  o.docsRuDir.clear();
  o.outDir = testTempDir() + "no-docs-ru";
  o.progress = false;
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(runBuild(o, out, err), 1);
  EXPECT_NE(err.str().find("--docs-ru DIR"), std::string::npos) << err.str();
  EXPECT_FALSE(std::filesystem::exists(o.outDir));
}

class RealDictionaryTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    BuildOptions o = defaultBuildOptions(testTempDir());
    o.fortunesConfig = std::string(ZIRNA_TEST_DATA) + "/../server/config/fortunes-ru.ini";
    o.morphDir = std::string(ZIRNA_SOURCES_DIR) + "/az/dicts";
    o.outDir = testTempDir() + "fortunes-dictionary";
    o.progress = false;
    o.goldPath = std::string(ZIRNA_TEST_DATA) + "/server/builder/data/fortunes-gold.tsv";
    ASSERT_TRUE(std::filesystem::exists(o.fortunesDir)) << o.fortunesDir << ": run scripts/setup";
    ASSERT_TRUE(std::filesystem::exists(o.morphDir)) << o.morphDir << ": run scripts/setup";
    std::ostringstream err;
    ASSERT_EQ(runBuild(o, s_report, err), 0) << err.str();
    std::string error;
    s_index = CorpusIndex::open(o.outDir, error);
    ASSERT_NE(s_index, nullptr) << error;
  }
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

  // The lemma, part of speech and case of the word at `at` in every usage of a run of words
  // as written.
  static std::vector<std::string> readingsIn(const std::vector<std::string>& words,
                                             std::size_t at) {
    const CorpusIndex& x = *s_index;
    std::vector<std::string> out;
    std::vector<std::string> run(words.size());
    std::transform(words.begin(), words.end(), run.begin(), utf8ToCp1251);
    for (std::size_t t = 0; t + run.size() <= x.tokenSurface.size(); ++t) {
      bool same = true;
      for (std::size_t k = 0; k < run.size() && same; ++k)
        same = x.surfaces[x.tokenSurface[t + k]] == run[k];
      if (!same || x.tokenLemma[t + at] == kNone) continue;
      const std::string tag(x.tags[x.tokenTag[t + at]]);
      std::string gcase = "-";
      for (const char* c : {"nomn", "gent", "datv", "accs", "ablt", "loct"}) {
        if (tag.find(c) != std::string::npos) gcase = c;
      }
      out.push_back(cp1251ToUtf8(x.lemmas[x.tokenLemma[t + at]]) + " " +
                    tag.substr(0, tag.find_first_of(", ")) + " " + gcase);
    }
    return out;
  }

  static std::ostringstream s_report;
  static std::unique_ptr<CorpusIndex> s_index;
};

std::ostringstream RealDictionaryTest::s_report;
std::unique_ptr<CorpusIndex> RealDictionaryTest::s_index;

TEST_F(RealDictionaryTest, FrequentWordsTakeTheirLemmaAndPartOfSpeech) {
  const struct {
    const char* form;
    const char* lemma;
    const char* pos;
  } cases[] = {
      // Where the single most probable reading was wrong.
      {"горе", "горе", "NOUN"},
      {"чаще", "частый", "ADJF"},
      {"есть", "быть", "VERB"},
      {"море", "море", "NOUN"},
      {"рот", "рот", "NOUN"},
      {"мой", "мой", "ADJF"},
      {"вещей", "вещь", "NOUN"},
      {"покой", "покой", "NOUN"},
      {"хорошей", "хороший", "ADJF"},
      {"матери", "мать", "NOUN"},
      {"лев", "лев", "NOUN"},
      {"стали", "стать", "VERB"},
      {"лучше", "хороший", "ADJF"},
      {"поле", "поле", "NOUN"},
      {"почти", "почти", "ADVB"},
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
  // Most usages of each form: the usages are analysed in their context, one by one.
  for (const auto& c : cases) {
    const auto found = readingsOf(c.form);
    ASSERT_FALSE(found.empty()) << c.form << " is not in the corpus";
    const auto most =
        std::max_element(found.begin(), found.end(),
                         [](const auto& a, const auto& b) { return a.second < b.second; });
    EXPECT_EQ(most->first, std::make_pair(std::string(c.lemma), std::string(c.pos)))
        << c.form << ": " << most->second << " usages";
  }
  EXPECT_NE(s_report.str().find("не по лучшему разбору словаря: лемма у "), std::string::npos)
      << s_report.str();
}

// Readings that were plainly wrong when each form took one analysis whatever its context.
TEST_F(RealDictionaryTest, UsagesTakeTheReadingTheirContextGives) {
  // Capitalised common words at the start of a quotation: every usage a common word.
  const struct {
    const char* form;
    const char* lemma;
  } capitals[] = {
      {"Из", "из"},     {"ИЗ", "из"}, {"Любой", "любой"}, {"Дай", "дать"},
      {"Горе", "горе"}, {"Ад", "ад"}, {"Иду", "идти"},    {"Того", "тот"},
  };
  for (const auto& c : capitals) {
    const auto found = readingsOf(c.form);
    ASSERT_FALSE(found.empty()) << c.form;
    for (const auto& [reading, n] : found)
      EXPECT_EQ(reading.first, c.lemma) << c.form << ": " << n << " usages";
  }
  // Personal pronoun and possessive both, the pronoun at least two usages in five.
  for (const char* form : {"его", "её", "ее", "их"}) {
    int pronoun = 0, possessive = 0;
    for (const auto& [reading, n] : readingsOf(form)) {
      if (reading.second == "NPRO") pronoun += n;
      if (reading.second == "ADJF") possessive += n;
    }
    EXPECT_GE(pronoun * 5, (pronoun + possessive) * 2) << form;
    EXPECT_GT(possessive, 0) << form;
  }
  // Adverb, adjective and noun where the dictionary's first reading is another.
  const struct {
    const char* form;
    const char* lemma;
    const char* pos;
  } readings[] = {
      {"еще", "ещё", "ADVB"},       {"ещё", "ещё", "ADVB"}, {"бывший", "бывший", "ADJF"},
      {"бывшая", "бывший", "ADJF"}, {"Е", "е", "NOUN"},     {"Лень", "лень", "NOUN"},
  };
  for (const auto& c : readings) {
    const auto found = readingsOf(c.form);
    ASSERT_FALSE(found.empty()) << c.form;
    const auto most =
        std::max_element(found.begin(), found.end(),
                         [](const auto& a, const auto& b) { return a.second < b.second; });
    EXPECT_EQ(most->first, std::make_pair(std::string(c.lemma), std::string(c.pos))) << c.form;
  }
  // Usages the words around them decide: after a preposition a third-person pronoun takes
  // its н-form, so его, её, их there are the possessive, in the case of the noun after them;
  // without a noun after them they are the pronoun; an adjective agrees with its noun.
  const struct {
    std::vector<std::string> words;
    std::size_t at;
    const char* reading;
  } usages[] = {
      {{"в", "его", "душе"}, 1, "его ADJF loct"},
      {{"с", "его", "помощью"}, 1, "его ADJF ablt"},
      {{"по", "его", "вопросам"}, 1, "его ADJF datv"},
      {{"на", "ее", "лицо"}, 1, "её ADJF accs"},
      {{"у", "её", "ног"}, 1, "её ADJF gent"},
      {{"по", "их", "поводу"}, 1, "их ADJF datv"},
      {{"прожить", "ее", ","}, 1, "она NPRO accs"},
      {{"продать", "его"}, 1, "он NPRO accs"},
      {{"слизистой", "оболочки"}, 0, "слизистый ADJF gent"},
  };
  for (const auto& u : usages) {
    const std::vector<std::string> found = readingsIn(u.words, u.at);
    ASSERT_FALSE(found.empty()) << u.words[u.at];
    for (const std::string& r : found) EXPECT_EQ(r, u.reading) << u.words[u.at];
  }
  // любовь is not always nominative.
  const CorpusIndex& x = *s_index;
  std::set<std::string> cases;
  for (std::size_t t = 0; t < x.tokenSurface.size(); ++t) {
    if (x.tokenLemma[t] == kNone || x.surfaces[x.tokenSurface[t]] != utf8ToCp1251("любовь"))
      continue;
    const std::string tag(x.tags[x.tokenTag[t]]);
    cases.insert(tag.substr(tag.rfind(',') + 1));
  }
  EXPECT_TRUE(cases.count("nomn") == 1 && cases.count("accs") == 1) << cases.size();
}

// The usages analysed by hand: the build report gives the share the index agrees on, and
// the index keeps at least what it reaches today.
TEST_F(RealDictionaryTest, AgreesWithTheUsagesAnalysedByHand) {
  std::string error;
  const std::vector<GoldUsage> gold = readGoldStandard(
      std::string(ZIRNA_TEST_DATA) + "/server/builder/data/fortunes-gold.tsv", error);
  ASSERT_TRUE(error.empty()) << error;
  ASSERT_GE(gold.size(), 500u);
  const CorpusIndex& x = *s_index;
  CorpusData d;
  d.tokenSurface.assign(x.tokenSurface.begin(), x.tokenSurface.end());
  d.tokenLemma.assign(x.tokenLemma.begin(), x.tokenLemma.end());
  d.tokenTag.assign(x.tokenTag.begin(), x.tokenTag.end());
  for (std::size_t i = 0; i < x.surfaces.size(); ++i) d.surfaces.emplace_back(x.surfaces[i]);
  for (std::size_t i = 0; i < x.lemmas.size(); ++i) d.lemmas.emplace_back(x.lemmas[i]);
  for (std::size_t i = 0; i < x.tags.size(); ++i) d.tags.emplace_back(x.tags[i]);
  const GoldScore score = scoreGoldStandard(d, gold);
  EXPECT_EQ(score.found, gold.size());
  EXPECT_GE(score.lemma.percent(), 95.0);
  EXPECT_GE(score.pos.percent(), 90.0);
  EXPECT_GE(score.gcase.percent(), 78.0);
  EXPECT_GE(score.hardLemma.percent(), 93.0);
  EXPECT_GE(score.hardPos.percent(), 87.0);
  EXPECT_GE(score.hardCase.percent(), 73.0);
  EXPECT_NE(s_report.str().find("ручная разметка:    " + std::to_string(gold.size())),
            std::string::npos)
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
    EXPECT_EQ(value, lowerCase1251(value));
    EXPECT_TRUE(folded.insert(value).second) << cp1251ToUtf8(value);
    withYo += value.find(u'ё'_cp1251) != std::string::npos ? 1 : 0;
  }
  EXPECT_GT(withYo, 100u);
  // An entry lists each form once, in lower case, with ё kept.
  for (std::size_t h = 0; h < x.headwords.size(); ++h) {
    if (x.headwords[h] != utf8ToCp1251("ВЗВЕШИВАТЬ")) continue;
    const std::string entry = cp1251ToUtf8(x.entryBodies[h]);
    EXPECT_NE(entry.find("ВЗВЕШИВАТЬ (глагол)"), std::string::npos) << entry;
    EXPECT_EQ(entry.find("Взвешивать"), std::string::npos) << entry;
    EXPECT_NE(entry.find("взвешивать — 2"), std::string::npos) << entry;
    return;
  }
  ADD_FAILURE() << "no headword ВЗВЕШИВАТЬ";
}

// A small generated corpus: the forms it has beyond the fortunes' come from the whole
// dictionary, not from the first letters of the alphabet where its forms begin in byte order.
TEST_F(RealDictionaryTest, ASmallSyntheticCorpusDrawsFromTheWholeDictionary) {
  BuildOptions o = defaultBuildOptions(testTempDir());
  o.fortunesConfig = std::string(ZIRNA_TEST_DATA) + "/../server/config/fortunes-ru.ini";
  o.morphDir = std::string(ZIRNA_SOURCES_DIR) + "/az/dicts";
  o.outDir = testTempDir() + "synthetic-small";
  o.progress = false;
  o.goldPath.clear();
  o.synthetic = 300000;
  std::ostringstream out;
  std::ostringstream err;
  ASSERT_EQ(runBuild(o, out, err), 0) << err.str();
  std::string error;
  const auto generated = CorpusIndex::open(o.outDir, error);
  ASSERT_NE(generated, nullptr) << error;
  std::set<std::string> real;
  const StringTable& realForms = s_index->characteristics[kCharForm].values;
  for (std::size_t v = 0; v < realForms.size(); ++v) real.emplace(realForms[v]);
  std::map<char, std::size_t> byFirstLetter;
  std::size_t beyond = 0;
  const StringTable& forms = generated->characteristics[kCharForm].values;
  for (std::size_t v = 0; v < forms.size(); ++v) {
    const std::string form(forms[v]);
    if (form.empty() || real.count(form)) continue;
    ++beyond;
    ++byFirstLetter[form[0]];
  }
  ASSERT_GT(beyond, 1000u);
  std::size_t most = 0;
  for (const auto& [letter, n] : byFirstLetter) most = std::max(most, n);
  // Russian words begin with some 28 letters, none with more than a sixth of them (п).
  EXPECT_GE(byFirstLetter.size(), 25u);
  EXPECT_LT(most, beyond / 4);
  std::filesystem::remove_all(o.outDir);
}

}  // namespace
}  // namespace zirna::halvik
