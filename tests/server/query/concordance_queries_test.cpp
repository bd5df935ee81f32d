// The concordance requests over small corpora built by the real builder: characteristics and
// groups, value lists in every order and by every paging means, filter levels and
// co-occurrence, concordance lines with their paging, sorting and print form.
#include "server/query/concordance_queries.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>
#include <utility>
#include <vector>

#include "concordance/results/records.h"
#include "platform/cp1251.h"
#include "tests/server/query/concordance_fixture.h"

namespace zirna::halvik {
namespace {

using namespace std::string_literals;

// These codes are zero-based places in the characteristics list: the reply expected in
// CharacteristicsListEveryCodeWithItsValueCount has Текст in place 15, Цитата in 16 and Строка in
// 17. If the builder's order changes, these three must change with it. The quotation and the verse
// line serve below as base units in CharCode[0], the text as a filter level.
constexpr std::int32_t kQuote = 16;
constexpr std::int32_t kLine = 17;
constexpr std::int32_t kText = 15;

// The two indexes are built once for the suite and shared by its tests, which only read them. A
// test that needs other words builds its own index in its own directory.
class ConcordanceTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    s_tiny = buildTinyIndex(testTempDir() + "conc_tiny", error);
    ASSERT_NE(s_tiny, nullptr) << error;
    // RequestsDuringTheCheckAreAnsweredOnceItHasPassed opens this directory a second time and
    // compares its replies with those from s_poem, so the name must stay the same in both places.
    s_poem = buildPoemIndex(testTempDir() + "conc_poem", error);
    ASSERT_NE(s_poem, nullptr) << error;
  }
  static void TearDownTestSuite() {
    s_tiny.reset();
    s_poem.reset();
  }

  // Sends one request the way a client does: the position and parameters are encoded into the
  // argument, and the engine gets that text alone. A new engine answers each call, so no
  // concordance sorted for one request can affect the next.
  static std::string askRaw(const CorpusIndex& index, const std::string& code, tCConcPos pos,
                            const StringList& params) {
    tCDictPos dict;
    const auto argument = buildStateArgument(code, dict, pos, &params);
    return ConcordanceQueries(index).answer(code, *argument);
  }
  // Takes the position by value, so a test can go on changing its own copy after the call; what
  // the server changed is seen in the returned Reply alone.
  static Reply ask(const std::string& code, tCConcPos pos, const StringList& params) {
    return decodeReply(askRaw(*s_poem, code, std::move(pos), params));
  }

  static inline std::unique_ptr<CorpusIndex> s_tiny;
  static inline std::unique_ptr<CorpusIndex> s_poem;
};

// The whole reply is compared, so the test also fixes that no state records stand before the list.
// Grammemes this corpus lacks stay in it with a count of 0, which keeps a name's place equal to
// its code. Names containing a blank are quoted.
TEST_F(ConcordanceTest, CharacteristicsListEveryCodeWithItsValueCount) {
  const std::string reply = askRaw(*s_tiny, "CN_C", tCConcPos(), {"1=2"});
  EXPECT_EQ(reply,
            "$CN_C="s + w("Словоформа,10,Лемма,7,\"Часть речи\",4,Падеж,2,Число,2,Род,0,"
                          "Одушевлённость,0,Вид,0,Переходность,0,Лицо,0,Время,0,Наклонение,0,"
                          "Залог,0,Совместность,0,Автор,1,Текст,2,Цитата,3,Строка,4,"
                          "\"Словоформа (с учётом регистра)\",10,Разбор,3"));
}

// Each group has one digit per characteristic, in code order: the digit is its rank in the group,
// and 0 leaves it out. In «Основа» the 1 stands at place 16, the quotation, followed by 2 for the
// verse line and 3 at place 15 for the text. Places 5 to 13 are the grammemes without values, so
// they are 0 in the filter levels too.
TEST_F(ConcordanceTest, GroupsGiveRankDigitsAndLeaveOutEmptyCharacteristics) {
  const Reply r = decodeReply(askRaw(*s_tiny, "CN_Cx", startPosition(0, kQuote), {"1=2"}));
  EXPECT_EQ(r.code, "CN_Cx");
  // «Разбор» goes with the grammemes in the filter levels and the statistics.
  EXPECT_EQ(r.body, w("\"Уровни фильтра - 12344000000000560074\",\"Основа - 00000000000000031200\","
                      "\"Статистика - 12344000000000560004\",\"Печать - 00000000000000210000\""));
  // Unlike the characteristics reply, this one carries state records, and a parameter the server
  // has no use for comes back in them unchanged.
  EXPECT_EQ(r.params->value("1"), "2");
}

// Each case sets one means of paging over a list of six values with pages of three, so the last
// full page starts at row 3. Moves and the scroll bar stop there, while a kept value or a typed
// ending found further down gives a shorter page.
TEST_F(ConcordanceTest, ValueListOrdersAndPaging) {
  struct Case {
    const char* name;
    // "A" orders by the text, "B" by the text read from its end, and "Q" by falling frequency with
    // ties in alphabetical order, as видит before кот at 5 usages each.
    std::string sort;
    std::string listPos;
    char mark;
    // The code of the value the client holds at level 1, or -1 for none. It is a code and not a
    // row: ежа has code 2 and also row 2, but ёж has code 0 and row 1.
    std::int32_t value;
    std::string search;
    std::string bar;
    // Text, value code, usage count and row in the chosen order. The row counts from 0 over the
    // whole list, so it also shows where the page starts.
    std::vector<std::string> lines;
    // The first row as a percentage of the last possible page start, rounded down and at most 100.
    // With 6 values and a page of 3 that start is 3: row 1 gives 33, row 2 gives 66, and row 4 is
    // held at 100.
    std::string barBack;
  };
  // Word forms of the poem: ёж 0 (4), видит 1 (5), ежа 2 (2), и 3 (2), кот 4 (5), кота 5 (3).
  const std::vector<Case> cases = {
      {"alphabetical, ё read as е",
       "A",
       "",
       ' ',
       -1,
       "",
       "",
       {"видит 1,5,0", "ёж 0,4,1", "ежа 2,2,2"},
       "0"},
      {"reverse", "B", "", ' ', -1, "", "", {"ежа 2,2,0", "кота 5,3,1", "ёж 0,4,2"}, "0"},
      {"frequency", "Q", "", ' ', -1, "", "", {"видит 1,5,0", "кот 4,5,1", "ёж 0,4,2"}, "0"},
      {"page forward from the first row",
       "A",
       "",
       '+',
       1,
       "",
       "",
       {"и 3,2,3", "кот 4,5,4", "кота 5,3,5"},
       "100"},
      {"page forward never leaves the last page",
       "A",
       "",
       '+',
       3,
       "",
       "",
       {"и 3,2,3", "кот 4,5,4", "кота 5,3,5"},
       "100"},
      {"page back", "A", "", '-', 4, "", "", {"ёж 0,4,1", "ежа 2,2,2", "и 3,2,3"}, "33"},
      {"top", "A", "TOP", ' ', 4, "", "", {"видит 1,5,0", "ёж 0,4,1", "ежа 2,2,2"}, "0"},
      {"end", "A", "END", ' ', -1, "", "", {"и 3,2,3", "кот 4,5,4", "кота 5,3,5"}, "100"},
      {"next after the last row",
       "A",
       "NEXT",
       ' ',
       2,
       "",
       "",
       {"и 3,2,3", "кот 4,5,4", "кота 5,3,5"},
       "100"},
      {"previous page", "A", "PREV", ' ', 3, "", "", {"видит 1,5,0", "ёж 0,4,1", "ежа 2,2,2"}, "0"},
      {"scroll bar", "A", "", ' ', -1, "", "67", {"ежа 2,2,2", "и 3,2,3", "кот 4,5,4"}, "66"},
      {"typed е finds ё", "A", "", ' ', -1, w("е"), "", {"ёж 0,4,1", "ежа 2,2,2", "и 3,2,3"}, "33"},
      {"typed text past every value",
       "A",
       "",
       ' ',
       -1,
       w("я"),
       "",
       {"и 3,2,3", "кот 4,5,4", "кота 5,3,5"},
       "100"},
      {"typed ending in the reverse order", "B", "", ' ', -1, w("от"), "", {"кот 4,5,5"}, "100"},
      {"typed start in the frequency order",
       "Q",
       "",
       ' ',
       -1,
       w("к"),
       "",
       {"кот 4,5,1", "ёж 0,4,2", "кота 5,3,3"},
       "33"},
      {"a kept value starts the page", "A", "", ' ', 4, "", "", {"кот 4,5,4", "кота 5,3,5"}, "100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tCConcPos pos = startPosition(kCharForm, kQuote);
    // Mark[1] moves the value list of level 1; Mark[0] is the one that moves the concordance
    // lines.
    pos.Mark[1] = c.mark;
    pos.ValueCode[1] = c.value;
    pos.SearchText[1] = c.search;
    StringList params{"1=2", "LBC_W_Max=3", "Extra=kept"};
    params.setValue("SortD", c.sort);
    params.setValue("ListPos", c.listPos);
    // The way in is the same scale as the way back: 67 percent of 3 possible steps is 2.01, so the
    // page starts at row 2, and the reply then states 66.
    params.setValue("ConcSBarW", c.bar);
    const Reply r = ask("CN_W", pos, params);
    EXPECT_EQ(valueLines(r.body), c.lines);
    EXPECT_EQ(r.params->value("ConcSBarW"), c.barBack);
    // ListPos is a single command. It comes back empty so that the client, which returns the
    // parameters with its next request, does not repeat the jump.
    EXPECT_EQ(r.params->value("ListPos"), "");
    EXPECT_EQ(r.params->value("Extra"), "kept");
    // ValueCode[0] carries the length of the whole list, not of the page, and Occurrences[1] the
    // usages with no filter in force: 4 + 5 + 2 + 2 + 5 + 3 = 21.
    EXPECT_EQ(r.pos.ValueCode[0], 6);
    EXPECT_EQ(r.pos.Occurrences[1], 21);
  }
}

// The value codes put Latin first, but the list shows Cyrillic first, so the expected rows differ
// from the codes: ёж has code 3 and row 0, abba code 0 and row 3. A list that simply followed the
// codes would fail here.
TEST(ValueListAlphabet, CyrillicValuesComeFirstAndTypedTextFindsBothScripts) {
  // Word forms by their codes: abba 0, bus 1, zoo 2, ёж 3, кот 4 (2 usages), яма 5.
  FakeAnalyzer morph;
  // The analyzer has no entries, so the corpus relies on the word forms alone. "Abba" is listed as
  // abba, since the word form characteristic ignores case.
  CorpusBuilder builder(morph);
  builder.addText(w("Смесь"), {{w("bus кот ёж Abba яма zoo кот"), ""}});
  CorpusData data = builder.finish();
  std::vector<std::string> posNames;
  for (std::uint32_t p : data.tagPos) posNames.push_back(data.characteristics[kCharPos].values[p]);
  buildDictionary(data, posNames, {});
  std::string error;
  const std::string dir = testTempDir() + "conc_alphabet";
  ASSERT_TRUE(writeCorpusIndex(dir, data, error)) << error;
  const std::unique_ptr<CorpusIndex> index = CorpusIndex::open(dir, error);
  ASSERT_NE(index, nullptr) << error;
  struct Case {
    const char* name;
    std::string sort;
    std::string listPos;
    char mark;
    std::int32_t value;
    std::string search;
    std::vector<std::string> lines;
  };
  // Read from their ends, the forms give яма, ёж, кот and then abba, zoo, bus, which is why the
  // typed ending "s" lands on bus in row 5. By frequency кот leads with 2 usages and the five
  // single ones follow alphabetically, Cyrillic before Latin, so zoo is row 5.
  const std::vector<Case> cases = {
      {"opens on Cyrillic", "A", "TOP", ' ', -1, "", {"ёж 3,1,0", "кот 4,2,1", "яма 5,1,2"}},
      {"Latin after the last Cyrillic value",
       "A",
       "NEXT",
       ' ',
       5,
       "",
       {"abba 0,1,3", "bus 1,1,4", "zoo 2,1,5"}},
      {"page forward", "A", "", '+', 3, "", {"abba 0,1,3", "bus 1,1,4", "zoo 2,1,5"}},
      {"page back to Cyrillic", "A", "", '-', 0, "", {"ёж 3,1,0", "кот 4,2,1", "яма 5,1,2"}},
      {"typed Latin", "A", "", ' ', -1, "b", {"bus 1,1,4", "zoo 2,1,5"}},
      {"typed last Cyrillic letter",
       "A",
       "",
       ' ',
       -1,
       w("я"),
       {"яма 5,1,2", "abba 0,1,3", "bus 1,1,4"}},
      {"typed е finds ё", "A", "", ' ', -1, w("е"), {"ёж 3,1,0", "кот 4,2,1", "яма 5,1,2"}},
      {"reverse opens on Cyrillic",
       "B",
       "TOP",
       ' ',
       -1,
       "",
       {"яма 5,1,0", "ёж 3,1,1", "кот 4,2,2"}},
      {"typed Latin ending", "B", "", ' ', -1, "s", {"bus 1,1,5"}},
      {"frequency, ties alphabetical",
       "Q",
       "TOP",
       ' ',
       -1,
       "",
       {"кот 4,2,0", "ёж 3,1,1", "яма 5,1,2"}},
      {"typed Latin start by frequency", "Q", "", ' ', -1, "z", {"zoo 2,1,5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tCConcPos pos = startPosition(kCharForm, kQuote);
    pos.Mark[1] = c.mark;
    pos.ValueCode[1] = c.value;
    pos.SearchText[1] = c.search;
    StringList params{"1=2", "LBC_W_Max=3"};
    params.setValue("SortD", c.sort);
    params.setValue("ListPos", c.listPos);
    tCDictPos dict;
    const auto argument = buildStateArgument("CN_W", dict, pos, &params);
    // The suite's ask() is tied to the poem index, so the request is encoded and answered here on
    // the local one.
    const Reply r = decodeReply(ConcordanceQueries(*index).answer("CN_W", *argument));
    EXPECT_EQ(valueLines(r.body), c.lines);
    EXPECT_EQ(r.pos.ValueCode[0], 6);
  }
}

// FULL sets the page size aside: LBC_W_Max is 2, yet six rows come back. The answer FILL tells the
// client that it holds the whole list, and the rows still follow the requested order.
TEST_F(ConcordanceTest, FullListIsAnsweredWholeWithFill) {
  const Reply r = ask("CN_W", startPosition(kCharForm, kQuote),
                      {"1=2", "LBC_W_Max=2", "ListPos=FULL", "SortD=Q"});
  EXPECT_EQ(r.params->value("ListPos"), "FILL");
  EXPECT_EQ(valueLines(r.body), (std::vector<std::string>{"видит 1,5,0", "кот 4,5,1", "ёж 0,4,2",
                                                          "кота 5,3,3", "ежа 2,2,4", "и 3,2,5"}));
}

// Level 2 is the current one and lists word forms, while level 1 may narrow them to the lemma кот.
// Its forms are кот with 5 usages and кота with 3, hence two rows and 8 occurrences at level 1.
TEST_F(ConcordanceTest, FilterLevelsRestrictTheListAndCountUsages) {
  struct Case {
    const char* name;
    // 'Y' makes the level a filter by itself; 'F' does so only together with SetFilter=True.
    char state1;
    std::string setFilter;
    std::int32_t distance;
    std::vector<std::string> lines;
    // Stays 0 when level 1 does not restrict the list, because its usages are then not counted.
    std::int32_t occurrences1;
  };
  // Level 1: lemma кот (ёж 0, видеть 1, и 2, кот 3). Level 2, current: word forms.
  const std::vector<Case> cases = {
      {"level 1 ticked", 'Y', "", 0, {"кот 4,5,0", "кота 5,3,1"}, 8},
      {"level 1 marked while filtering", 'F', "True", 0, {"кот 4,5,0", "кота 5,3,1"}, 8},
      {"marked without filtering restricts nothing",
       'F',
       "False",
       0,
       {"видит 1,5,0", "ёж 0,4,1", "ежа 2,2,2", "и 3,2,3", "кот 4,5,4", "кота 5,3,5"},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tCConcPos pos = startPosition(kCharLemma, kQuote);
    pos.ValueCode[1] = 3;
    pos.State[1] = c.state1;
    // The list is asked for the current level, so level 1 acts here as the filter and not as the
    // list being shown.
    pos.Level = 2;
    pos.CharCode[2] = kCharForm;
    pos.ValueCode[2] = -1;
    StringList params{"1=2", "LBC_W_Max=10"};
    params.setValue("SetFilter", c.setFilter);
    const Reply r = ask("CN_W", pos, params);
    EXPECT_EQ(valueLines(r.body), c.lines);
    // The list length follows the filter: 2 with the lemma in force, 6 without it.
    EXPECT_EQ(r.pos.ValueCode[0], static_cast<std::int32_t>(c.lines.size()));
    EXPECT_EQ(r.pos.Occurrences[1], c.occurrences1);
  }
}

// A level with a distance does not filter the key word itself; it asks for another word near it.
// The lines stay keyed on кот, and what changes is which of its five usages remain.
TEST_F(ConcordanceTest, ThreeLevelsAndCoOccurrence) {
  // Current level 1: word form кот (4). Level 2: word form видит (1) or ёж (0); level 3: text.
  struct Case {
    const char* name;
    std::int32_t value2;
    // Counted in words, with punctuation left out: positive looks after the key, negative before
    // it, up to that many words. In "ёж и кот. Кот и ёж" the first ёж is 3 words before the second
    // Кот although a full stop lies between, so -3 finds it.
    std::int32_t distance;
    std::int32_t text3;             // -1: level 3 off
    std::vector<std::string> keys;  // "left|key|right"
    // Near words must lie in the same base unit as the key. In "кот видит кота / ёж видит кота" ёж
    // is 3 words after кот but in the next verse line, so the quotation keeps that usage and the
    // verse line drops it.
    std::int32_t base = kQuote;     // the unit the near words lie in
  };
  const std::vector<Case> cases = {
      {"видит right after",
       1,
       1,
       -1,
       {"кота видит ёж,|кот|видит ежа", "|кот|видит ежа`кот видит кота",
        "кот видит ежа`|кот|видит кота`ёж видит кота"}},
      {"ёж within 3 words before",
       0,
       -3,
       -1,
       {"кота видит ёж,|кот|видит ежа", "ёж и кот.|Кот|и ёж", "ёж и|кот|. Кот и ёж"}},
      {"ёж within 3 words after, across a verse line",
       0,
       3,
       -1,
       {"кот видит ежа`|кот|видит кота`ёж видит кота", "ёж и кот.|Кот|и ёж",
        "ёж и|кот|. Кот и ёж"}},
      {"and in the text Проза", 1, 1, 1, {"кота видит ёж,|кот|видит ежа"}},
      {"ёж within 3 words after, inside the verse line",
       0,
       3,
       -1,
       {"ёж и кот.|Кот|и ёж", "ёж и|кот|. Кот и ёж"},
       kLine},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tCConcPos pos = startPosition(kCharForm, c.base);
    pos.ValueCode[1] = 4;
    pos.Mark[0] = 'C';
    pos.State[1] = 'Y';
    pos.State[2] = 'Y';
    pos.CharCode[2] = kCharForm;
    pos.ValueCode[2] = c.value2;
    pos.Distance[2] = c.distance;
    // Level 3 is a plain filter without a distance. Of the three usages followed by видит, one
    // lies in Проза, so one line is left.
    if (c.text3 >= 0) {
      pos.State[3] = 'Y';
      pos.CharCode[3] = kText;
      pos.ValueCode[3] = c.text3;
    }
    // SortSeq=RLC puts the right context first, which fixes the expected order: "видит ежа" ends
    // before "видит ежа`кот видит кота" and so precedes it. The backtick marks the verse line
    // break inside the context.
    const Reply r = ask("CT_N", pos, {"1=2", "LBC_L_Max=10", "SortSeq=RLC", "ConcWidth=5"});
    ASSERT_EQ(r.code, "CT_N") << cp1251ToUtf8(r.body);
    std::vector<std::string> keys;
    // The last character of the right context is cut before comparing, so these keys would not
    // show a change in it. For an empty right context size() - 1 wraps round to npos, and substr
    // still gives an empty string.
    for (const ConcordanceRecord& rec : decodeRecords(r.body, RecordVariant::LinesView))
      keys.push_back(cp1251ToUtf8(rec.left + "|" + rec.keyWord.value_or("") + "|" +
                                  rec.right.substr(0, rec.right.size() - 1)));
    EXPECT_EQ(keys, c.keys);
    EXPECT_EQ(r.pos.Occurrences[1], static_cast<std::int32_t>(c.keys.size()));
  }
  // Level 2 current with the distance: its value list offers the words right after кот, each
  // counted once per line that choosing it gives; choosing one gives those lines, keyed on кот.
  tCConcPos pos = startPosition(kCharForm, kQuote);
  // The words right after the five usages of кот are видит three times, кот once (across the full
  // stop) and и once, and the counts add up to 5. Of the two single ones кот comes before и, as
  // their totals in the corpus (5 and 2) would order them and not the alphabet.
  pos.ValueCode[1] = 4;
  pos.State[1] = 'Y';
  pos.Level = 2;
  pos.CharCode[2] = kCharForm;
  pos.ValueCode[2] = -1;
  pos.Distance[2] = 1;
  const Reply list = ask("CN_W", pos, {"1=2", "LBC_W_Max=10", "SortD=Q"});
  EXPECT_EQ(valueLines(list.body),
            (std::vector<std::string>{"видит 1,3,0", "кот 4,1,1", "и 3,1,2"}));
  pos.ValueCode[2] = 1;
  pos.Mark[0] = 'C';
  const Reply lines = ask("CT_N", pos, {"1=2", "LBC_L_Max=10", "SortSeq=CRL"});
  std::vector<std::string> keys;
  for (const ConcordanceRecord& rec : decodeRecords(lines.body, RecordVariant::LinesView))
    keys.push_back(cp1251ToUtf8(*rec.keyWord + "|" + rec.right.substr(0, rec.right.size() - 1)));
  EXPECT_EQ(keys, (std::vector<std::string>{"кот|видит ежа", "кот|видит ежа`кот видит кота",
                                            "кот|видит кота`ёж видит кота"}));
  // The same 3 that the value list promised for видит: the count beside a value has to equal the
  // number of lines that choosing it gives.
  EXPECT_EQ(lines.pos.Occurrences[2], 3);
}

// Compares the raw bytes of the reply body rather than decoded records, so a change of separators
// or blanks shows here even if decodeRecords would accept it. ConcWidth=2 leaves two words on
// either side of the key.
TEST_F(ConcordanceTest, LineRecordBytes) {
  tCConcPos pos = startPosition(kCharForm, kQuote);
  pos.ValueCode[1] = 2;  // ежа
  pos.Mark[0] = 'C';
  const Reply r = ask("CT_N", pos, {"1=2", "LBC_L_Max=3", "SortSeq=CLR", "ConcWidth=2"});
  // Equal left contexts: the line whose right context ends first sorts first.
  EXPECT_EQ(r.body, w("кот видит $@$ 0$$+2,ежа $+$ Проза $*$ $$$"
                      "кот видит $@$ 1$$+2,ежа $+$ Стихи $*$ `кот видит$$$"));
  EXPECT_EQ(r.params->value("ConcCount"), "(1-2)");
  EXPECT_EQ(r.params->value("ConcSBar"), "0");
  EXPECT_EQ(r.pos.Occurrences[1], 2);
  // The move has been carried out, so the mark is blanked; left in place, the next request of the
  // client would jump to the start again.
  EXPECT_EQ(r.pos.Mark[0], ' ');

  // The verse line bounds the context.
  pos.CharCode[0] = kLine;
  // With the verse line as base, neither usage has anything to its right, so left, key and right
  // are equal. The tie falls to the order in the corpus: Стихи now comes first, and the two line
  // numbers change places.
  const Reply line = ask("CT_N", pos, {"1=2", "LBC_L_Max=3", "SortSeq=LCR", "ConcWidth=2"});
  EXPECT_EQ(line.body, w("кот видит $@$ 0$$+2,ежа $+$ Стихи $*$ $$$"
                         "кот видит $@$ 1$$+2,ежа $+$ Проза $*$ $$$"));
}

TEST_F(ConcordanceTest, LinesPageInEveryDirection) {
  struct Case {
    char mark;
    std::int32_t first;
    std::string bar;
    std::vector<std::int32_t> numbers;
    std::string count;
    std::string barBack;
  };
  // Lemma кот: 8 usages, pages of 3.
  const std::vector<Case> cases = {
      {'C', 4, "", {0, 1, 2}, "(1-3)", "0"},   {'B', 4, "", {0, 1, 2}, "(1-3)", "0"},
      {'+', 0, "", {3, 4, 5}, "(4-6)", "60"},  {'+', 4, "", {5, 6, 7}, "(6-8)", "100"},
      {'-', 4, "", {1, 2, 3}, "(2-4)", "20"},  {'-', 1, "", {0, 1, 2}, "(1-3)", "0"},
      {'E', 0, "", {5, 6, 7}, "(6-8)", "100"}, {' ', 0, "50", {2, 3, 4}, "(3-5)", "40"},
      {' ', 2, "", {2, 3, 4}, "(3-5)", "40"},
  };
  for (const std::string seq : {"CLR", "CRL", "LCR", "LRC", "RCL", "RLC"}) {
    // A line number names the same line on whichever page it comes, and the pages cover all.
    std::map<std::int32_t, std::string> byNumber;
    for (const Case& c : cases) {
      SCOPED_TRACE(seq + " " + c.mark + std::to_string(c.first));
      tCConcPos pos = startPosition(kCharLemma, kQuote);
      pos.ValueCode[1] = 3;
      pos.Mark[0] = c.mark;
      pos.FirstLine = c.first;
      pos.CurrentLine = c.first + 1;
      StringList params{"1=2", "LBC_L_Max=3", "ConcWidth=3"};
      params.setValue("SortSeq", seq);
      params.setValue("ConcSBar", c.bar);
      const Reply r = ask("CT_N", pos, params);
      std::vector<std::int32_t> numbers;
      for (const ConcordanceRecord& rec : decodeRecords(r.body, RecordVariant::LinesView))
        numbers.push_back(rec.lineNumber);
      EXPECT_EQ(numbers, c.numbers);
      EXPECT_EQ(r.params->value("ConcCount"), c.count);
      EXPECT_EQ(r.params->value("ConcSBar"), c.barBack);
      EXPECT_EQ(r.pos.FirstLine, c.numbers.front());
      const bool kept = c.first + 1 >= c.numbers.front() && c.first + 1 <= c.numbers.back();
      EXPECT_EQ(r.pos.CurrentLine, kept ? c.first + 1 : c.numbers.front());
      for (const ConcordanceRecord& rec : decodeRecords(r.body, RecordVariant::LinesView)) {
        const std::string text = rec.left + "|" + rec.right;
        const auto [at, fresh] = byNumber.emplace(rec.lineNumber, text);
        if (!fresh) {
          EXPECT_EQ(at->second, text) << rec.lineNumber;
        }
      }
    }
    EXPECT_EQ(byNumber.size(), 8u);
  }
}

// The usage in Проза has no left context, and the two in Стихи have no right one, because the
// verse line bounds them. Orders that reach the left part before the right therefore start with
// Проза, and RLC ends with it. Between the other two, ёж sorts before кот as if written with е.
TEST_F(ConcordanceTest, SortOrdersCompareTheirPartsInTurn) {
  // Word form кота (5): three usages.
  struct Case {
    std::string seq;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"CLR", {"|кота|видит ёж,", "ёж видит|кота|", "кот видит|кота|"}},
      {"LCR", {"|кота|видит ёж,", "ёж видит|кота|", "кот видит|кота|"}},
      {"RLC", {"ёж видит|кота|", "кот видит|кота|", "|кота|видит ёж,"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seq);
    tCConcPos pos = startPosition(kCharForm, kLine);
    pos.ValueCode[1] = 5;
    pos.Mark[0] = 'C';
    StringList params{"1=2", "LBC_L_Max=5", "ConcWidth=2"};
    params.setValue("SortSeq", c.seq);
    const Reply r = ask("CT_N", pos, params);
    std::vector<std::string> lines;
    for (const ConcordanceRecord& rec : decodeRecords(r.body, RecordVariant::LinesView))
      lines.push_back(cp1251ToUtf8(rec.left + "|" + rec.keyWord.value_or("") + "|" +
                                   rec.right.substr(0, rec.right.size() - 1)));
    EXPECT_EQ(lines, c.lines);
  }
}

TEST_F(ConcordanceTest, LineOrderReadsYoAsYeAsTheValueListDoes) {
  // Byte order would put ё (0xB8) before а: вёл before вал, ёлку before ахи, ёрш before аист.
  FakeAnalyzer morph;
  // One lemma for three forms lets the lemma concordance hold different key words. With a word
  // form as the level the keys would be equal, and their order could not be tested.
  for (const char* form : {"ёрш", "аист", "енот"}) morph.add(form, "зверь", "NOUN", {});
  CorpusBuilder builder(morph);
  builder.addText(w("Т"), {{w("вёл кот ёлку"), ""},
                           {w("вал кот ахи"), ""},
                           {w("вил кот ели"), ""},
                           {w("ёрш плыл"), ""},
                           {w("аист летел"), ""},
                           {w("енот спал"), ""}});
  CorpusData data = builder.finish();
  std::vector<std::string> posNames;
  for (std::uint32_t p : data.tagPos) posNames.push_back(data.characteristics[kCharPos].values[p]);
  buildDictionary(data, posNames,
                  [](std::string_view) { return std::vector<std::pair<int, std::string>>{}; });
  std::string error;
  const std::string dir = testTempDir() + "conc_yo";
  ASSERT_TRUE(writeCorpusIndex(dir, data, error)) << error;
  const auto index = CorpusIndex::open(dir, error);
  ASSERT_NE(index, nullptr) << error;
  // Gives a value's code by its text, or -1 if the corpus lacks it. The assertion further down
  // stops the test on -1, which in a request would mean that no value is chosen.
  auto valueOf = [&](std::uint32_t code, const char* text) {
    const auto& values = index->characteristics[code].values;
    for (std::uint32_t v = 0; v < values.size(); ++v) {
      if (values[v] == w(text)) return static_cast<std::int32_t>(v);
    }
    return -1;
  };
  struct Case {
    const char* name;
    std::uint32_t code;
    const char* value;
    const char* seq;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"left context", kCharForm, "кот", "CLR", {"вал|кот|ахи", "вёл|кот|ёлку", "вил|кот|ели"}},
      {"right context", kCharForm, "кот", "CRL", {"вал|кот|ахи", "вил|кот|ели", "вёл|кот|ёлку"}},
      {"key", kCharLemma, "зверь", "CLR", {"|аист|летел", "|енот|спал", "|ёрш|плыл"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The base is one past the last code and so names no characteristic. The expected contexts
    // still end with their own quotation.
    tCConcPos pos = startPosition(static_cast<std::int32_t>(c.code),
                                  static_cast<std::int32_t>(index->characteristics.size()));
    pos.ValueCode[1] = valueOf(c.code, c.value);
    ASSERT_GE(pos.ValueCode[1], 0);
    pos.Mark[0] = 'C';
    StringList params{"1=2", "LBC_L_Max=10"};
    params.setValue("SortSeq", c.seq);
    const Reply r = decodeReply(askRaw(*index, "CT_N", pos, params));
    std::vector<std::string> lines;
    for (const ConcordanceRecord& rec : decodeRecords(r.body, RecordVariant::LinesView))
      lines.push_back(cp1251ToUtf8(rec.left + "|" + rec.keyWord.value_or("") + "|" +
                                   rec.right.substr(0, rec.right.size() - 1)));
    EXPECT_EQ(lines, c.lines);
  }
}

// Printing sets the page size aside: LBC_L_Max is 3, but the eight usages of the lemma come in one
// reply, and ConcCount reads "(1-8)". The group fields follow the order of the letters in Char3,
// text before author.
TEST_F(ConcordanceTest, PrintedConcordanceCarriesGroupFieldsAndEveryLine) {
  tCConcPos pos = startPosition(kCharLemma, kQuote);
  pos.ValueCode[1] = 3;
  pos.Mark[0] = 'C';
  const std::string char3 = "ЧЦ"_cp1251;  // text, author
  const Reply r =
      ask("CT_N", pos, {"1=2", "LBC_L_Max=3", "PrintConc=True", ("Char3=" + char3).c_str()});
  const auto records = decodeRecords(r.body, RecordVariant::BufferPrint);
  ASSERT_EQ(records.size(), 8u);
  EXPECT_EQ(static_cast<std::int32_t>(records.size()), r.pos.Occurrences[1]);
  EXPECT_EQ(records[0].groups, (std::vector<std::string>{w("Стихи"), w("Пушкин")}));
  EXPECT_EQ(r.params->value("ConcCount"), "(1-8)");
}

// A lines request that cannot be met is answered ZERO, while a value list request with a usable
// level keeps its own code and comes back empty. Without any usable level the value list gets ZERO
// as well.
TEST_F(ConcordanceTest, UnanswerableRequestsGetZeroOrAnEmptyList) {
  struct Case {
    const char* name;
    std::string code;
    std::int32_t level;
    std::int32_t charCode;
    std::int32_t value;
    std::string expectedCode;
  };
  const std::vector<Case> cases = {
      {"no level", "CN_W", 0, kCharForm, -1, "ZERO"},
      {"level past five", "CT_N", 9, kCharForm, 1, "ZERO"},
      {"characteristic past the list", "CN_W", 1, 99, -1, "CN_W"},
      {"context unit as a level", "CN_W", 1, kQuote, -1, "CN_W"},
      {"value past the list", "CT_N", 1, kCharForm, 600, "ZERO"},
      {"no value", "CT_N", 1, kCharForm, -1, "ZERO"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tCConcPos pos = startPosition(c.charCode, kQuote);
    pos.Level = c.level;
    // Levels outside 1 to 5 are sent in Level alone. Level 9 would index past the level entries,
    // and level 0 would overwrite the base in CharCode[0].
    if (c.level >= 1 && c.level <= 5) {
      pos.CharCode[c.level] = c.charCode;
      pos.ValueCode[c.level] = c.value;
    }
    const Reply r = ask(c.code, pos, {"1=2"});
    EXPECT_EQ(r.code, c.expectedCode);
    if (r.code == "CN_W") {
      EXPECT_TRUE(valueLines(r.body).empty());
    }
  }
  // A filter combination without usages.
  tCConcPos pos = startPosition(kCharForm, kQuote);
  // Both usages of и are in Стихи, so the filter on Проза leaves nothing, although each value
  // exists by itself.
  pos.ValueCode[1] = 3;  // и
  pos.State[2] = 'Y';
  pos.CharCode[2] = kText;
  pos.ValueCode[2] = 1;  // Проза
  EXPECT_EQ(ask("CT_N", pos, {"1=2"}).code, "ZERO");
  EXPECT_EQ(askRaw(*s_poem, "CN_W", pos, {"1=2"}).substr(0, 6), "$CN_W=");
}

// A word's number is its token position plus one, which leaves 0 free for the key word of the
// current line: кота at 16 gets 17, кот at 20 gets 0, ежа at 22 gets 23. Punctuation takes a
// position but no number, so ёж is 19 and the next видит 22.
TEST_F(ConcordanceTest, FullTextNumbersEveryWordForItsClick) {
  tCConcPos pos = startPosition(kCharForm, kQuote);
  pos.ValueCode[1] = 4;  // кот; line 1 in CLR is the one of Проза
  pos.CurrentLine = 1;
  const Reply r = ask("CT_W", pos, {"1=2", "SortSeq=CLR"});
  // Tokens of Проза: кота 16, видит 17, ёж 18, "," 19, кот 20, видит 21, ежа 22.
  EXPECT_EQ(r.body, w("кота $@$17$$$видит $@$18$$$ёж, $@$19$$$кот $@$0$$$видит $@$22$$$"
                      "ежа$@$23$$$Проза$$$"));
  // The note holds the token range shown, with its end excluded: 16 to 22 are the tokens of Проза.
  // It travels in the position, so the client brings it back with the click.
  EXPECT_EQ(r.pos.ServerNote, "T16-23");
  EXPECT_EQ(r.pos.CurrentLine, 1);

  // A click on "ёж" (number 19): the client sends CurrentLine 18 and "TabType" with '4'.
  tCConcPos click = r.pos;
  // The number on the word minus one is the token position. In this one request CurrentLine
  // carries a token and not a line; the note is what lets the server read it that way.
  click.CurrentLine = 18;
  click.FirstLine = 18;
  click.ValueCode[1] = -1;
  const Reply list = ask("CN_W", click, {"1=2", "SortSeq=CLR", "TabType=CONC4", "LBC_W_Max=2"});
  EXPECT_EQ(valueLines(list.body), (std::vector<std::string>{"ёж 0,4,1", "ежа 2,2,2"}));
  // The reply turns the click into an ordinary state: the clicked word becomes the search text,
  // the list opens on it, and CurrentLine is again a line number, now in the concordance of ёж.
  EXPECT_EQ(list.pos.SearchText[1], w("ёж"));
  EXPECT_EQ(list.pos.ServerNote, "");
  // The position names that occurrence as the current line of the concordance of ёж.
  tCConcPos next = list.pos;
  // The client chooses the first row of the list, ёж with code 0, before it asks for the lines.
  next.ValueCode[1] = 0;
  const Reply lines = ask("CT_N", next, {"1=2", "SortSeq=CLR", "LBC_L_Max=2"});
  const auto records = decodeRecords(lines.body, RecordVariant::LinesView);
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records[0].lineNumber, list.pos.CurrentLine);
  EXPECT_EQ(records[0].left, w("кота видит"));
  EXPECT_EQ(records[0].textName, w("Проза"));

  // The note holds for the request right after the text only: any other drops it.
  for (const std::string code : {"CT_R", "CN_Cx", "CN_W"}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(ask(code, r.pos, {"1=2", "SortSeq=CLR"}).pos.ServerNote, "");
  }

  // Without the note, a '4' only announces a level: the list keeps its position.
  tCConcPos plain = click;
  // The same request without the note: 18 is not taken as a token, and the list opens at its first
  // row, видит, instead of ёж.
  plain.ServerNote.clear();
  const Reply kept = ask("CN_W", plain, {"1=2", "TabType=CONC4", "LBC_W_Max=2"});
  EXPECT_EQ(valueLines(kept.body), (std::vector<std::string>{"видит 1,5,0", "ёж 0,4,1"}));
}

// A page of the full text is one base unit, and the moves go from the unit of the current line,
// tokens 3 to 5. '+' gives 6 to 8 and '-' gives 0 to 2. 'E' stops at 9 to 15, the last unit of
// Стихи, and does not run on into Проза, which starts at 16.
TEST_F(ConcordanceTest, FullTextPagesThroughTheText) {
  struct Case {
    char mark;
    std::string firstPiece;
    std::string note;
  };
  // Кот in the second verse line of Стихи, base unit the verse line.
  const std::vector<Case> cases = {
      {' ', "кот ", "T3-6"}, {'+', "ёж ", "T6-9"},  {'-', "кот ", "T0-3"},
      {'B', "кот ", "T0-3"}, {'E', "ёж ", "T9-16"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mark);
    tCConcPos pos = startPosition(kCharForm, kLine);
    pos.ValueCode[1] = 4;
    pos.CurrentLine = 1;  // CLR: the Стихи line "кот видит кота"
    pos.Mark[0] = c.mark;
    const Reply r = ask("CT_W", pos, {"1=2", "SortSeq=CLR"});
    EXPECT_EQ(r.pos.ServerNote, c.note);
    EXPECT_EQ(cp1251ToUtf8(r.body.substr(0, r.body.find("$@$"))), c.firstPiece);
    EXPECT_EQ(r.pos.Mark[0], ' ');
  }
}

TEST_F(ConcordanceTest, GridRowsPerLineOrPerContextWord) {
  tCConcPos pos = startPosition(kCharForm, kQuote);
  pos.ValueCode[1] = 4;
  pos.CurrentLine = 1;
  const Reply grid = ask("CT_D", pos, {"1=2", "SortSeq=CLR", "LBC_L_Max=3"});
  EXPECT_EQ(grid.body, w("№$$*Словоформа$$*Лемма$$*Часть речи$$*$$$"
                         "1$$,0$$*кот$$*кот$$*<NOUN>$$*$$$"
                         "2$$,1$$*кот$$+3+кот$$*<NOUN>$$*$$$"
                         "3$$,2$$*кот$$*кот$$*<NOUN>$$*$$$"));
  const Reply text =
      ask("CT_D", pos,
          {"1=2", "SortSeq=CLR", "TabType=TEXT", "ConcWidth=1", ("Char2="s + "ИЦ"_cp1251).c_str()});
  EXPECT_EQ(text.body, w("№$$*Словоформа$$*Автор$$*$$$"
                         "1$$,1$$*ёж$$*$$*$$$"
                         "2$$,1$$*кот$$+3+$$*$$$"
                         "3$$,1$$*видит$$*$$*$$$"));
}

// The tabs give the depth: lemma, word form, text. The counts add up level by level: 4 + 1 = 5, 2
// + 1 = 3, 5 + 3 = 8. The number in front is a concordance line, and a parent has that of the
// first child listed under it: кота shows 6, as Стихи does, though its Проза line is 5.
TEST_F(ConcordanceTest, TreeGroupsLemmaFormAndText) {
  tCConcPos pos = startPosition(kCharLemma, kQuote);
  pos.ValueCode[1] = 3;
  const Reply r = ask("CT_R", pos, {"1=2", "SortSeq=CLR"});
  EXPECT_EQ(r.body, w("0,,кот (8)$$*0,,\tкот (5)$$*0,,\t\tСтихи (4)$$*1,,\t\tПроза (1)$$*"
                      "6,,\tкота (3)$$*6,,\t\tСтихи (2)$$*5,,\t\tПроза (1)$$*"));
}

// The position and its '+' are in the argument and not in the engine, so a replay must give the
// same second page and not move on to the third.
TEST_F(ConcordanceTest, AReplayedRequestBringsBackTheSamePage) {
  tCConcPos pos = startPosition(kCharLemma, kQuote);
  pos.ValueCode[1] = 3;
  pos.Mark[0] = '+';
  const StringList params{"1=2", "SortSeq=LRC", "LBC_L_Max=3"};
  tCDictPos dict;
  const std::string argument = *buildStateArgument("CT_N", dict, pos, &params);
  ConcordanceQueries queries(*s_poem);
  const std::string first = queries.answer("CT_N", argument);
  // The argument as the request history stores it, read back the way a replay reads it.
  std::string stored = argument;
  tCConcPos replayed;
  std::unique_ptr<StringList> replayedParams;
  decodeReplayState(stored, replayed, dict, replayedParams);
  const std::string again =
      queries.answer("CT_N", *buildStateArgument("CT_N", dict, replayed, replayedParams.get()));
  EXPECT_EQ(first, again);
}

// Opens the index with the check of its large arrays put off and asks seven requests before that
// check runs. Each must wait and then give the same reply as the fully opened index.
TEST_F(ConcordanceTest, RequestsDuringTheCheckAreAnsweredOnceItHasPassed) {
  std::string error;
  const auto later =
      CorpusIndex::open(testTempDir() + "conc_poem", error, CorpusIndex::Checks::LargeLater);
  ASSERT_NE(later, nullptr) << error;
  tCConcPos pos = startPosition(kCharForm, kQuote);
  pos.ValueCode[1] = 2;
  const std::vector<std::string> codes = {"CN_C", "CN_Cx", "CN_W", "CT_N", "CT_W", "CT_D", "CT_R"};
  // Every request at once on one engine, as the server's workers ask it.
  const ConcordanceQueries queries(*later);
  std::vector<std::string> replies(codes.size());
  // One char per thread and not std::vector<bool>, whose packed bits would make writes to
  // neighbouring entries a data race. The replies need no lock either, since each thread writes
  // its own element and they are read after the join.
  std::vector<char> afterCheck(codes.size(), 0);
  std::vector<std::thread> asking;
  for (std::size_t i = 0; i < codes.size(); ++i) {
    asking.emplace_back([&, i] {
      tCDictPos dict;
      const StringList params{"1=2", "LBC_L_Max=3"};
      replies[i] = queries.answer(codes[i], *buildStateArgument(codes[i], dict, pos, &params));
      afterCheck[i] = later->fullyChecked() ? 1 : 0;
    });
  }
  // The requests wait while the check has not begun (a large index reads for seconds).
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(later->finishChecks(error)) << error;
  for (std::thread& t : asking) t.join();
  for (std::size_t i = 0; i < codes.size(); ++i) {
    SCOPED_TRACE(codes[i]);
    EXPECT_TRUE(afterCheck[i]);
    EXPECT_EQ(replies[i], askRaw(*s_poem, codes[i], pos, {"1=2", "LBC_L_Max=3"}));
    // Equal replies alone could both be ZERO; the prefix shows that each request was really
    // answered.
    EXPECT_EQ(replies[i].substr(0, codes[i].size() + 2), "$" + codes[i] + "=");
  }
}

TEST_F(ConcordanceTest, KeptSortedConcordancesAnswerAsFreshOnes) {
  // Every concordance kept (from one line on) against none kept, request by request; the
  // sorts beside the requests give the same replies whenever they finish.
  ConcordanceQueries kept(*s_poem, 1, false);
  ConcordanceQueries beside(*s_poem, 1, true);
  ConcordanceQueries fresh(*s_poem, 1u << 30);
  tCDictPos dict;
  for (const std::string seq : {"CLR", "RLC", "LRC"}) {
    for (const char mark : std::string("CB+-E ")) {
      for (const std::string code : {"CT_N", "CT_W", "CT_D", "CT_R"}) {
        SCOPED_TRACE(seq + " " + mark + " " + code);
        tCConcPos pos = startPosition(kCharLemma, kQuote);
        pos.ValueCode[1] = 3;
        pos.Mark[0] = mark;
        pos.FirstLine = 2;
        pos.CurrentLine = 3;
        pos.State[2] = 'Y';
        pos.CharCode[2] = kCharPos;
        pos.ValueCode[2] = 0;  // NOUN
        StringList params{"1=2", "LBC_L_Max=3"};
        params.setValue("SortSeq", seq);
        const std::string argument = *buildStateArgument(code, dict, pos, &params);
        const std::string expected = fresh.answer(code, argument);
        // Filtering кот by NOUN leaves its usages in place, so a real reply is due; without this
        // check three equal ZERO replies would pass.
        ASSERT_EQ(expected.substr(0, 6), "$" + code + "=");
        EXPECT_EQ(kept.answer(code, argument), expected);  // computed and kept
        EXPECT_EQ(kept.answer(code, argument), expected);  // from what was kept
        EXPECT_EQ(beside.answer(code, argument), expected);
        EXPECT_EQ(beside.answer(code, argument), expected);
      }
    }
  }
}

}  // namespace
}  // namespace zirna::halvik
