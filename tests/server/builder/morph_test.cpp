// The DAWG reader on hand-made automata, and the morphological dictionary on the real one.
#include "server/builder/morph.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/cp1251.h"
#include "server/builder/dawg.h"

namespace zirna::halvik {
namespace {

namespace fs = std::filesystem;

using namespace std::string_literals;

// Keys "a\x01A" = 100, "b\x01B" = 200, "b\x01C" = 300: twelve units, then the guide. Each unit
// holds its label, a "key ends here" bit and the offset from which its children are found.
const std::string kSmallDawg =
    "\x0C\x00\x00\x00"s
    "\x00\x80\x01\x00"s  // 0 root: 'a' -> 1, 'b' -> 2
    "\x61\x0C\x00\x00"s  // 1 'a': 0x01 -> 3
    "\x62\x1C\x00\x00"s  // 2 'b': 0x01 -> 4
    "\x01\x28\x01\x00"s  // 3 separator: 'A' -> 8
    "\x01\x00\x01\x00"s  // 4 separator: 'B' -> 6, 'C' -> 7
    "\x00\x00\x00\x80"s  // 5 unused, marked so that no edge can land on it
    "\x42\x31\x00\x00"s  // 6 'B', a key ends: value in 10
    "\x43\x31\x00\x00"s  // 7 'C', a key ends: value in 11
    "\x41\x05\x00\x00"s  // 8 'A', a key ends: value in 9
    "\x64\x00\x00\x80"s  // 9 value 100
    "\xC8\x00\x00\x80"s  // 10 value 200
    "\x2C\x01\x00\x80"s  // 11 value 300
    "\x0C\x00\x00\x00"s  // guide: first child and next sibling of each node
    "\x61\x00"
    "\x01\x62"
    "\x01\x00"
    "\x41\x00"
    "\x42\x00"
    "\x00\x00"
    "\x00\x43"
    "\x00\x00"
    "\x00\x00"
    "\x00\x00"
    "\x00\x00"
    "\x00\x00"s;

// A failed load is reported but does not stop the caller, which then goes on with a Dawg that
// holds nothing.
Dawg loadDawg(const std::string& bytes) {
  Dawg dawg;
  std::string error;
  EXPECT_TRUE(dawg.load(bytes, error)) << error;
  return dawg;
}

// A key is found by following one edge per byte and then needs the "key ends here" bit. For
// "a\x01A" the path is unit 0, 1, 3, 8, and the value stands in unit 9.
TEST(Dawg, FindsTheValuesOfWholeKeysOnly) {
  const Dawg dawg = loadDawg(kSmallDawg);
  EXPECT_EQ(dawg.find("a\x01"
                      "A"),
            100u);
  EXPECT_EQ(dawg.find("b\x01"
                      "B"),
            200u);
  EXPECT_EQ(dawg.find("b\x01"
                      "C"),
            300u);
  // These keys stop short of an end, leave the automaton at some byte, or run on past a finished
  // key: "b\x01" is a mere prefix, "c" has no edge from the root, and "b\x01CC" has one byte too
  // many.
  for (const std::string& key : {""s, "a"s, "b\x01"s, "c"s,
                                 "a\x01"
                                 "B"s,
                                 "b\x01"
                                 "CC"s}) {
    EXPECT_FALSE(dawg.find(key).has_value()) << key;
  }
}

TEST(Dawg, CompletesInByteOrderWithinTheBounds) {
  const Dawg dawg = loadDawg(kSmallDawg);
  // The arguments after the node bound the number of keys and the length of a key. All three keys
  // are 3 bytes long, so 10 and 8 let everything through, a count of 2 drops the last one, and a
  // length of 2 gives none.
  EXPECT_EQ(dawg.completions(Dawg::kRoot, 10, 8), (std::vector<std::string>{"a\x01"
                                                                            "A",
                                                                            "b\x01"
                                                                            "B",
                                                                            "b\x01"
                                                                            "C"}));
  EXPECT_EQ(dawg.completions(Dawg::kRoot, 2, 8), (std::vector<std::string>{"a\x01"
                                                                           "A",
                                                                           "b\x01"
                                                                           "B"}));
  // A key longer than allowed ends the walk.
  EXPECT_TRUE(dawg.completions(Dawg::kRoot, 10, 2).empty());

  std::uint32_t node = Dawg::kRoot;
  ASSERT_TRUE(dawg.follow("b\x01", node));
  // Completions are relative to the node they start from: the "b\x01" already followed is not
  // repeated in them.
  EXPECT_EQ(dawg.completions(node, 10, 8), (std::vector<std::string>{"B", "C"}));
  // A step that fails must leave the node where it was; the same completions after it prove that.
  EXPECT_FALSE(dawg.follow("x", node));
  EXPECT_EQ(dawg.completions(node, 10, 8), (std::vector<std::string>{"B", "C"}));
}

TEST(Dawg, SimilarKeysPutTheKeyAsGivenFirst) {
  const Dawg dawg = loadDawg(kSmallDawg);
  // 'a' may stand for 'b' here, as "е" may stand for "ё" in the dictionary.
  const std::vector<Dawg::Match> both = dawg.similarKeys("a", "a", "b", 0x01);
  // A match gives the key as spelt in the automaton, without the separator, and the node reached
  // after the separator. Completions from that node are therefore just the payloads: "A" for "a",
  // and "B" and "C" for "b".
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0].key, "a");
  EXPECT_EQ(dawg.completions(both[0].index, 10, 8), (std::vector<std::string>{"A"}));
  EXPECT_EQ(both[1].key, "b");
  EXPECT_EQ(dawg.completions(both[1].index, 10, 8), (std::vector<std::string>{"B", "C"}));

  // The replacement works one way: "b" is not tried as "a", so a single match comes back.
  const std::vector<Dawg::Match> one = dawg.similarKeys("b", "a", "b", 0x01);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].key, "b");
  // Neither "ab" nor "bb" is a path here. The empty key fails because the root has no edge for the
  // separator.
  EXPECT_TRUE(dawg.similarKeys("ab", "a", "b", 0x01).empty());
  EXPECT_TRUE(dawg.similarKeys("", "a", "b", 0x01).empty());
}

// The whole automaton takes 80 bytes: 4 for the unit count, 48 for twelve units, 4 for the guide
// count and 24 for twelve guide pairs. Each case breaks that sum or the count itself. The huge
// count promises 4294967295 units; a size worked out in 32 bits, 4 + 4 * 4294967295, would wrap to
// 0 and seem to fit.
TEST(Dawg, RejectsFilesOfTheWrongSize) {
  const struct {
    std::string bytes;
    const char* what;
  } cases[] = {
      {"", "empty"},
      {"\x0B\x00\x00"s, "count cut"},
      {"\x00\x00\x00\x00"s, "no units"},
      {kSmallDawg.substr(0, 4 + 4 * 11), "units cut"},
      {kSmallDawg.substr(0, 4 + 4 * 12 + 2), "guide count cut"},
      {kSmallDawg.substr(0, kSmallDawg.size() - 1), "guide cut"},
      {kSmallDawg + "\x00"s, "stray byte"},
      {"\xFF\xFF\xFF\xFF"s, "huge count"},
  };
  for (const auto& c : cases) {
    Dawg dawg;
    std::string error;
    EXPECT_FALSE(dawg.load(c.bytes, error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
    // After a refused load the object must answer as an empty one, without touching units that
    // were not accepted.
    EXPECT_FALSE(dawg.find("a\x01"
                           "A")
                     .has_value())
        << c.what;
  }
  // The units alone are a DAWG without a guide: lookups work, completions give nothing.
  const Dawg bare = loadDawg(kSmallDawg.substr(0, 4 + 4 * 12));
  // These 52 bytes end exactly where the units do, which is accepted, while two bytes more were
  // refused above as a cut guide count. Lookups read units alone; completions need the guide to
  // know which child comes next.
  EXPECT_FALSE(bare.hasGuide());
  EXPECT_EQ(bare.find("b\x01"
                      "C"),
            300u);
  EXPECT_TRUE(bare.completions(Dawg::kRoot, 10, 8).empty());
}

TEST(Dawg, DamagedUnitsNeverLeadOutside) {
  // The root's offset points far past the units; the value of 'A' lies past them too.
  std::string broken = kSmallDawg;
  // Unit 0 starts at byte 4, after the count. The new root has offset 0x3FFFFF, so an edge from it
  // would land some four million units away, where there are just twelve.
  broken.replace(4, 4, "\x00\xFC\xFF\xFF"s);
  // Unit 8 keeps its label 'A' and its "key ends here" bit but gets offset 0x3FFF, so the value
  // would be sought in unit 16375.
  broken.replace(4 + 4 * 8, 4, "\x41\xFD\xFF\x00"s);
  const Dawg dawg = loadDawg(broken);
  std::uint32_t node = Dawg::kRoot;
  EXPECT_FALSE(dawg.follow("a", node));
  EXPECT_EQ(node, Dawg::kRoot);
  EXPECT_FALSE(dawg.value(8).has_value());
  EXPECT_FALSE(dawg.value(1000000).has_value());
  // The assignment yields node itself, so follow starts from a position a million units out and
  // must refuse it before reading anything there.
  EXPECT_FALSE(dawg.follow('a', node = 1000000));
  EXPECT_TRUE(dawg.completions(Dawg::kRoot, 10, 8).empty());
  EXPECT_TRUE(dawg.completions(1000000, 10, 8).empty());
  EXPECT_TRUE(dawg.similarKeys("a", "a", "b", 0x01).empty());
}

TEST(Dawg, ALoopIsWalkedNoDeeperThanTheBound) {
  // Node 1 is labelled 'a' and its 'a' edge leads back to itself; no key ever ends.
  const std::string looping =
      "\x02\x00\x00\x00"
      "\x00\x80\x01\x00"
      "\x61\x84\x01\x00"s
      "\x02\x00\x00\x00"
      "\x61\x00"
      "\x61\x00"s;
  const Dawg dawg = loadDawg(looping);
  // The guide names 'a' as the first child of both nodes, so the walk would go round for ever; the
  // length bound of 64 is what ends it.
  EXPECT_TRUE(dawg.completions(Dawg::kRoot, 10, 64).empty());
  // Lookup needs no bound of its own: it takes one step per byte of the key, so it stops after
  // 1000 rounds in node 1, where no key ends.
  EXPECT_FALSE(dawg.find(std::string(1000, 'a')).has_value());
}

std::string dictionaryDir() { return std::string(ZIRNA_SOURCES_DIR) + "/az/dicts"; }

// The real dictionary, loaded once for all the tests that read it.
class Dictionary : public testing::Test {
 protected:
  // Runs once before the first test of the suite. The pointer is released from its owner into a
  // static, so TearDownTestSuite has to delete it. The error is kept because the failure is
  // reported later, in SetUp.
  static void SetUpTestSuite() {
    std::string error;
    s_morphology = Morphology::open(dictionaryDir(), error).release();
    s_error = error;
  }
  static void TearDownTestSuite() {
    delete s_morphology;
    s_morphology = nullptr;
  }
  void SetUp() override {
    // A fatal failure here keeps the test body from running, so morph() never dereferences a null
    // pointer in a test.
    ASSERT_NE(s_morphology, nullptr)
        << "the dictionary did not load (scripts/setup installs it): " << s_error;
  }
  const Morphology& morph() const { return *s_morphology; }

  // Compares the whole tag text, so the order of grammemes and the space between its two halves
  // count.
  static bool hasReading(const std::vector<MorphParse>& parses, const std::string& lemma,
                         const std::string& tag) {
    return std::any_of(parses.begin(), parses.end(),
                       [&](const MorphParse& p) { return p.lemma == lemma && p.tag == tag; });
  }

  static inline Morphology* s_morphology = nullptr;
  static inline std::string s_error;
};

TEST_F(Dictionary, BestReadingOfEachForm) {
  const struct {
    std::string word, lemma, pos;
    std::vector<std::string> grammemes;  // some of the best reading's grammemes
  } cases[] = {
      {"стали", "стать", "VERB", {"perf", "past", "plur"}},
      {"ёлки", "ёлка", "NOUN", {"inan", "femn"}},
      {"елки", "ёлка", "NOUN", {"plur", "nomn"}},
      {"ЁЛКИ", "ёлка", "NOUN", {"femn"}},
      {"люди", "человек", "NOUN", {"anim", "plur", "nomn"}},
      {"шёл", "идти", "VERB", {"impf", "masc", "past"}},
      {"шел", "идти", "VERB", {"impf", "masc", "past"}},
      {"Шел", "идти", "VERB", {"sing"}},
      {"лучше", "хороший", "COMP", {"Qual"}},
      {"кто-нибудь", "кто-нибудь", "NPRO", {"masc", "nomn"}},
      {"из-за", "из-за", "PREP", {}},
      {"вера", "вера", "NOUN", {"inan", "femn"}},
      {"Вера", "вера", "NOUN", {"anim", "Name"}},
      {"Пушкина", "пушкин", "NOUN", {"masc", "sing", "gent"}},
      {"тыс", "тысяча", "NOUN", {"Abbr", "plur", "gent"}},
      {"высоконапряженного", "высоконапряженный", "ADJF", {"sing", "gent"}},
  };
  for (const auto& c : cases) {
    const std::vector<MorphParse> parses = morph().parse(c.word);
    // Fatal on purpose: front() on an empty list would be undefined. It ends the whole test, not
    // just this case.
    ASSERT_FALSE(parses.empty()) << c.word;
    const MorphParse& best = parses.front();
    EXPECT_EQ(best.lemma, c.lemma) << c.word;
    EXPECT_EQ(best.pos, c.pos) << c.word;
    // Only the listed grammemes are looked for; the reading may carry others, and their order does
    // not matter here.
    for (const std::string& g : c.grammemes) {
      EXPECT_NE(std::find(best.grammemes.begin(), best.grammemes.end(), g), best.grammemes.end())
          << c.word << " lacks " << g << " in " << best.tag;
    }
  }
}

TEST_F(Dictionary, OtherReadingsAreKept) {
  const struct {
    std::string word, lemma, tag;
  } cases[] = {
      {"стали", "сталь", "NOUN,inan,femn sing,gent"},
      {"стали", "сталь", "NOUN,inan,femn plur,nomn"},
      {"лучше", "лучше", "PRCL"},
      {"Пушкина", "пушкин", "NOUN,anim,masc,Sgtm,Surn sing,gent"},
      {"Пушкина", "пушкино", "NOUN,inan,neut,Sgtm,Geox sing,gent"},
      // "е" finds the form with "е" and the one with "ё"
      {"все", "весь", "ADJF,Subx,Apro plur,nomn"},
      {"все", "всё", "ADVB"},
      {"всё", "всё", "ADVB"},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(hasReading(morph().parse(c.word), c.lemma, c.tag)) << c.word << " " << c.tag;
  }
}

// Replacement goes from "е" to "ё" and not back: "елки" reaches "ёлка", but "ёль" does not reach
// "ель".
TEST_F(Dictionary, DottedLetterMatchesOnlyItself) {
  // The plural "все" is spelt with "е", so "всё" cannot reach it.
  for (const MorphParse& p : morph().parse("всё")) {
    EXPECT_EQ(std::find(p.grammemes.begin(), p.grammemes.end(), "plur"), p.grammemes.end())
        << p.tag;
  }
  EXPECT_FALSE(morph().parse("ёлка").empty());
  EXPECT_TRUE(morph().parse("ёль").empty());  // only "ель" is in the dictionary
  EXPECT_FALSE(morph().parse("ель").empty());
}

// The tag is split at commas and at the space alike. The part of speech comes first and is kept
// apart, so "NOUN,inan,femn sing,nomn" gives NOUN and four grammemes. The capital letter puts the
// given name before the common noun.
TEST_F(Dictionary, ReadingCarriesTheWholeTagSplit) {
  const std::vector<MorphParse> parses = morph().parse("Вера");
  ASSERT_EQ(parses.size(), 2u);
  EXPECT_EQ(parses[0].tag, "NOUN,anim,femn,Name sing,nomn");
  EXPECT_EQ(parses[0].pos, "NOUN");
  EXPECT_EQ(parses[0].grammemes,
            (std::vector<std::string>{"anim", "femn", "Name", "sing", "nomn"}));
  EXPECT_EQ(parses[1].tag, "NOUN,inan,femn sing,nomn");
  EXPECT_EQ(parses[1].grammemes, (std::vector<std::string>{"inan", "femn", "sing", "nomn"}));
}

TEST_F(Dictionary, UnknownAndBadInputGivesNothing) {
  // Words are matched exactly, with no trimming: a space, a hyphen, a null or a control byte makes
  // another word. Some strings are not valid UTF-8: a lone lead byte, a text cut inside its second
  // letter, code page 1251 bytes, and 300 lead bytes with nothing after them. The parser has to
  // give an empty list for these too, rather than read past the end.
  const std::string cases[] = {
      "зюзюкать",
      "",
      "hello",
      "HELLO",
      "iPhone",
      "стали ",
      " стали",
      "стали-",
      "ст\x00"
      "али"s,
      "стали\x01"s,
      "\x01"s,
      "\xD0",
      "\xD1\x81\xD1",
      "яю"_cp1251,
      "中文",
      "стали:VERB",
      std::string(600, 'a'),
      std::string(300, '\xD0') + "",
  };
  for (const std::string& word : cases) {
    EXPECT_TRUE(morph().parse(word).empty()) << word;
  }
}

TEST_F(Dictionary, ScoresFollowTheCorpusCounts) {
  // Counted: "елки" has P(t|w) for its three readings.
  const std::vector<MorphParse> counted = morph().parse("елки");
  // Fatal, since the lines below index three readings.
  ASSERT_EQ(counted.size(), 3u);
  EXPECT_EQ(counted[0].tag, "NOUN,inan,femn plur,nomn");
  EXPECT_DOUBLE_EQ(counted[0].score, 0.5);
  EXPECT_DOUBLE_EQ(counted[1].score, 0.25);
  EXPECT_DOUBLE_EQ(counted[2].score, 0.25);
  // Not counted: the corpus spelt the word without "ё", so the dictionary order stands.
  const std::vector<MorphParse> uncounted = morph().parse("ёлки");
  ASSERT_EQ(uncounted.size(), 3u);
  EXPECT_EQ(uncounted[0].tag, "NOUN,inan,femn sing,gent");
  EXPECT_EQ(uncounted[1].tag, "NOUN,inan,femn plur,nomn");
  EXPECT_EQ(uncounted[2].tag, "NOUN,inan,femn plur,accs");
  // Without counts the readings share the probability equally, so the scores still add up to 1 and
  // cannot decide the order.
  for (const MorphParse& p : uncounted) EXPECT_DOUBLE_EQ(p.score, 1.0 / 3);
  // The count is P(t|w) times a million.
  const std::vector<MorphParse> stali = morph().parse("стали");
  // The stored count is 983379. The tolerance is far below one millionth, the step between two
  // counts, so a neighbouring count would not pass.
  EXPECT_NEAR(stali.front().score, 0.983379, 1e-9);
}

TEST_F(Dictionary, LetterCaseDecidesWhereProperNamesGo) {
  const struct {
    std::string word;
    bool properFirst;
  } cases[] = {{"вера", false}, {"Вера", true},  {"ВЕРА", true}, {"остер", false},
               {"Остер", true}, {"роза", false}, {"Роза", true}, {"Пушкина", true}};
  // A reading counts as proper when it carries at least one of these grammemes.
  const auto isProper = [](const MorphParse& p) {
    for (const char* g : {"Name", "Surn", "Patr", "Geox", "Orgn", "Trad"}) {
      if (std::find(p.grammemes.begin(), p.grammemes.end(), g) != p.grammemes.end()) return true;
    }
    return false;
  };
  for (const auto& c : cases) {
    const std::vector<MorphParse> parses = morph().parse(c.word);
    ASSERT_FALSE(parses.empty()) << c.word;
    // One group, then the other; by score within each.
    const auto firstOfSecondGroup =
        std::find_if(parses.begin(), parses.end(),
                     [&](const MorphParse& p) { return isProper(p) != c.properFirst; });
    // From the first reading of the other kind to the end, all must be of that kind; otherwise the
    // two groups are mixed.
    EXPECT_TRUE(std::all_of(firstOfSecondGroup, parses.end(), [&](const MorphParse& p) {
      return isProper(p) != c.properFirst;
    })) << c.word;
    // A capitalised word must begin with a proper reading. A lower-case one must begin with an
    // ordinary reading, unless it has none: then the second group starts at the very beginning and
    // a proper reading in front is right.
    EXPECT_EQ(isProper(parses.front()), c.properFirst || firstOfSecondGroup == parses.begin())
        << c.word;
    for (auto it = parses.begin(); it + 1 < parses.end(); ++it) {
      // The pair that straddles the two groups is skipped, because the score may rise there, as it
      // does for "остер" below. Inside a group equal scores are allowed.
      if (it + 1 != firstOfSecondGroup) {
        EXPECT_GE(it->score, (it + 1)->score) << c.word;
      }
    }
  }
  // "остер": the surname is the likelier reading, yet a lower-case word puts it second.
  const std::vector<MorphParse> oster = morph().parse("остер");
  ASSERT_GE(oster.size(), 2u);
  EXPECT_EQ(oster[0].lemma, "острый");
  EXPECT_LT(oster[0].score, oster[1].score);
  EXPECT_EQ(morph().parse("Остер").front().tag, "NOUN,anim,masc,Sgtm,Surn sing,nomn");
}

TEST_F(Dictionary, ReadingsAreUniqueByLemmaAndTag) {
  // The dictionary lists this adjective twice; each reading comes once.
  const std::vector<MorphParse> parses = morph().parse("высоконапряженного");
  ASSERT_EQ(parses.size(), 3u);
  for (const char* word : {"высоконапряженного", "стали", "все", "тыс", "Пушкина"}) {
    const std::vector<MorphParse> all = morph().parse(word);
    // Compares each pair of readings once. Sharing a lemma or a tag alone is fine, as with the
    // several cases of "сталь"; only both together make a duplicate.
    for (std::size_t i = 0; i < all.size(); ++i) {
      for (std::size_t j = i + 1; j < all.size(); ++j) {
        EXPECT_FALSE(all[i].lemma == all[j].lemma && all[i].tag == all[j].tag)
            << word << " " << all[i].tag;
      }
    }
  }
}

TEST_F(Dictionary, GrammemesAndTheirCategories) {
  const struct {
    const char* name;
    const char* category;
  } cases[] = {{"nomn", "CAse"}, {"voct", "CAse"}, {"gen2", "CAse"},
               {"sing", "NMbr"}, {"NOUN", "POST"}, {"POST", "POST"},
               {"Surn", "Surn"}, {"Xyzw", "Xyzw"}, {"", ""}};
  // The category is not simply the parent: voct stands under nomn, yet its category is CAse. A
  // name at the top, such as POST, is its own category, and an unknown or empty name comes back
  // unchanged.
  for (const auto& c : cases) EXPECT_EQ(morph().category(c.name), c.category) << c.name;

  const GrammemeInfo* noun = morph().grammeme("NOUN");
  ASSERT_NE(noun, nullptr);
  EXPECT_EQ(noun->name, "NOUN");
  EXPECT_EQ(noun->parent, "POST");
  EXPECT_EQ(noun->alias, "СУЩ");
  EXPECT_EQ(noun->description, "имя существительное");
  const GrammemeInfo* voct = morph().grammeme("voct");
  ASSERT_NE(voct, nullptr);
  EXPECT_EQ(voct->parent, "nomn");
  EXPECT_EQ(voct->alias, "зв");
  // Names are matched with letter case, and an unknown one gives null, so callers have to check
  // the pointer.
  EXPECT_EQ(morph().grammeme("noun"), nullptr);
  EXPECT_EQ(morph().grammeme(""), nullptr);
  // Tied to the dictionary that is installed: another release of it would need a new figure here.
  EXPECT_EQ(morph().lexemeCount(), 389022u);
}

// A copy of the dictionary folder (links to the real files) where one file can be spoilt.
class SpoiltDictionary : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "morph_test_XXXXXX").string();
    // mkdtemp writes the final name over the X's in the string's own buffer. The folder is
    // remembered only after success, so TearDown has nothing to remove when this fails.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    m_dir = pattern;
    std::error_code ec;
    ASSERT_TRUE(fs::is_directory(dictionaryDir(), ec)) << dictionaryDir();
    for (const auto& entry : fs::directory_iterator(dictionaryDir())) {
      // The targets are absolute, because a relative one would be resolved from the temporary
      // folder and lead nowhere.
      fs::create_symlink(fs::absolute(entry.path()), m_dir / entry.path().filename());
    }
  }
  void TearDown() override {
    std::error_code ec;
    // Removes the links, not the dictionary files behind them; the error code keeps a failed
    // clean-up from throwing.
    if (!m_dir.empty()) fs::remove_all(m_dir, ec);
  }

  void replace(const std::string& name, const std::string& bytes) {
    // The link has to go first. Opening it for writing would follow it and overwrite the real
    // dictionary file.
    fs::remove(m_dir / name);
    std::ofstream(m_dir / name, std::ios::binary) << bytes;
  }
  // Reads from the real folder, so what a test has already spoilt does not matter. A file shorter
  // than asked for gives just the bytes it has.
  std::string head(const std::string& name, std::size_t count) {
    std::ifstream in(dictionaryDir() + "/" + name, std::ios::binary);
    std::string bytes(count, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(count));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
  }
  // Opening fails with one line that names the file.
  void expectFailure(const std::string& file) {
    std::string error;
    EXPECT_EQ(Morphology::open(m_dir.string(), error), nullptr) << file;
    EXPECT_NE(error.find(file), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }

  fs::path m_dir;
};

// The base for the tests below: links alone do not stop the dictionary from opening, so a later
// failure comes from the file that was spoilt.
TEST_F(SpoiltDictionary, TheLinkedCopyOpens) {
  std::string error;
  EXPECT_NE(Morphology::open(m_dir.string(), error), nullptr) << error;
  EXPECT_TRUE(error.empty());
}

TEST_F(SpoiltDictionary, MissingFolder) {
  std::string error;
  const std::string missing = (m_dir / "nowhere").string();
  EXPECT_EQ(Morphology::open(missing, error), nullptr);
  EXPECT_NE(error.find(missing), std::string::npos) << error;
}

TEST_F(SpoiltDictionary, MissingFile) {
  for (const char* name :
       {"words.dawg", "paradigms.array", "suffixes.json", "gramtab-opencorpora-int.json",
        "grammemes.json", "p_t_given_w.intdawg", "meta.json"}) {
    SCOPED_TRACE(name);
    const fs::path saved = m_dir / (std::string(name) + ".away");
    fs::rename(m_dir / name, saved);
    expectFailure(name);
    // Put back before the next round, so that one file at a time is missing and the error can name
    // just that one. The checks in expectFailure are not fatal, so this runs even after one of
    // them fails.
    fs::rename(saved, m_dir / name);
  }
}

TEST_F(SpoiltDictionary, TruncatedWords) {
  // The unit count stays 905728, which promises 3622912 bytes of units, so the file ends well
  // inside them.
  replace("words.dawg", head("words.dawg", 100000));
  expectFailure("words.dawg");
}

TEST_F(SpoiltDictionary, WordsWithoutGuide) {
  // The unit count of words.dawg is 905728: its units end at byte 4 + 4 * 905728.
  replace("words.dawg", head("words.dawg", 4 + 4 * 905728));
  // The loader of automata accepts units without a guide, as the bare automaton above shows, but
  // here the file is refused.
  expectFailure("words.dawg");
}

TEST_F(SpoiltDictionary, EmptyWords) {
  replace("words.dawg", "");
  expectFailure("words.dawg");
}

TEST_F(SpoiltDictionary, ProbabilitiesWithStrayBytes) {
  // The automaton in front is whole, so the four bytes after its 80 are the sole reason to refuse
  // the file.
  replace("p_t_given_w.intdawg", kSmallDawg + "junk");
  expectFailure("p_t_given_w.intdawg");
}

TEST_F(SpoiltDictionary, TruncatedParadigms) {
  replace("paradigms.array", head("paradigms.array", 5000));
  expectFailure("paradigms.array");
}

TEST_F(SpoiltDictionary, ParadigmReferencesOutsideTheTables) {
  // One paradigm of one form: suffix 0xFFFF, tag 0, prefix 0.
  replace("paradigms.array",
          "\x01\x00"
          "\x03\x00"
          "\xFF\xFF"
          "\x00\x00"
          "\x00\x00"s);
  // The numbers are 16 bits each, low byte first: the count of paradigms, then the length of each
  // and its values. A length of 3 is one form; its suffix number, 65535, is past the suffix table.
  expectFailure("paradigms.array");
  // Prefix 3 of three prefixes.
  replace("paradigms.array",
          "\x01\x00"
          "\x03\x00"
          "\x00\x00"
          "\x00\x00"
          "\x03\x00"s);
  // Numbers start at 0, so three prefixes allow 0 to 2 and 3 is the first one outside.
  expectFailure("paradigms.array");
  // A length that is no multiple of three.
  replace("paradigms.array",
          "\x01\x00"
          "\x02\x00"
          "\x00\x00"
          "\x00\x00"s);
  // Each form takes three values, so two values cannot make a whole form.
  expectFailure("paradigms.array");
}

TEST_F(SpoiltDictionary, BadJson) {
  const struct {
    const char* file;
    std::string text;
  } cases[] = {
      {"suffixes.json", "[\"\", \"а\""},
      {"suffixes.json", "[\"\", 5]"},
      {"suffixes.json", "[\"\", \"а\"]"},  // fewer than meta.json says
      {"gramtab-opencorpora-int.json", "{\"NOUN\": 1}"},
      {"grammemes.json", "[[\"NOUN\", \"POST\", \"СУЩ\"]]"},
      {"grammemes.json", "not json"},
      {"meta.json", "[[\"format_version\", \"2.3\"], [\"source_lexemes_count\", 5]]"},
      {"meta.json", "[[\"format_version\", \"2.4\"]]"},
      {"meta.json", "[[\"format_version\", \"2.4\"], [\"source_lexemes_count\", -5]]"},
      {"meta.json", "[\"format_version\", \"2.4\"]"},
  };
  // The rows cover text cut short, a value of the wrong type, an object in place of a list, a
  // grammeme with three fields where four are needed, another format version, and a missing or
  // negative lexeme count. When two files disagree on the number of suffixes, suffixes.json is the
  // one the error must name.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    replace(c.file, c.text);
    expectFailure(c.file);
    // Takes away the spoilt file and links the real one again, so the next row starts from a whole
    // dictionary.
    fs::remove(m_dir / c.file);
    fs::create_symlink(fs::absolute(fs::path(dictionaryDir()) / c.file), m_dir / c.file);
  }
}

}  // namespace
}  // namespace zirna::halvik
