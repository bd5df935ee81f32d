// The concordance flows against the real fortunes index, built in process from the installed
// sources: first opening, value lists, pages of a long concordance in every order (a page
// selected alone equals the page of the whole sort), filter levels with the printed count,
// co-occurrence, the full text of a line, the grid and the tree of a page and a replayed
// request.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <map>
#include <numeric>
#include <random>
#include <sstream>
#include <thread>
#include <utility>

#include "concordance/results/records.h"
#include "platform/cp1251.h"
#include "platform/numbers.h"
#include "server/builder/build.h"
#include "server/builder/dictionary_builder.h"
#include "server/query/corpus_tables.h"
#include "server/query/dictionary_queries.h"
#include "server/query/halvik_service.h"
#include "server/query/line_order.h"
#include "server/query/query_caches.h"
#include "server/query/usage_filters.h"
#include "tests/server/query/concordance_fixture.h"
#include "tests/server/query/flow_client.h"
#include "tests/server/query/loopback_server.h"

namespace zirna::halvik {
namespace {

std::vector<std::string> splitOn(std::string_view text, std::string_view mark) {
  std::vector<std::string> out;
  for (std::size_t at = 0;;) {
    const std::size_t next = text.find(mark, at);
    if (next == std::string_view::npos) {
      if (at < text.size()) out.emplace_back(text.substr(at));
      return out;
    }
    out.emplace_back(text.substr(at, next - at));
    at = next + mark.size();
  }
}

// The key a value list is ordered and searched by: lower case, ё read as е.
std::string folded(std::string_view text) {
  std::string out = lowerCase1251(text);
  std::replace(out.begin(), out.end(), u'ё'_cp1251, u'е'_cp1251);
  return out;
}

// A value's place in the lists: folded, Cyrillic letters before Latin ones.
std::string listKey(std::string_view text) { return alphabetKey1251(folded(text)); }

class RealIndexTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    BuildOptions o = defaultBuildOptions(testTempDir());
    o.fortunesConfig = std::string(ZIRNA_TEST_DATA) + "/../server/config/fortunes-ru.ini";
    o.morphDir = std::string(ZIRNA_SOURCES_DIR) + "/az/dicts";
    o.outDir = s_dir = testTempDir() + "fortunes";
    o.progress = false;
    ASSERT_TRUE(std::filesystem::exists(o.fortunesDir)) << o.fortunesDir << ": run scripts/setup";
    ASSERT_TRUE(std::filesystem::exists(o.morphDir)) << o.morphDir << ": run scripts/setup";
    std::ostringstream out;
    std::ostringstream err;
    ASSERT_EQ(runBuild(o, out, err), 0) << err.str();
    std::string error;
    s_index = CorpusIndex::open(o.outDir, error);
    ASSERT_NE(s_index, nullptr) << error;
    s_queries = std::make_unique<ConcordanceQueries>(*s_index);
    s_quote = s_queries->quoteCode();
    // The most frequent word form and lemma.
    for (std::uint32_t code : {kCharForm, kCharLemma}) {
      const CharacteristicView& c = s_index->characteristics[code];
      std::uint32_t best = 0;
      for (std::uint32_t v = 0; v < c.values.size(); ++v) {
        if (c.postingsOf(v).size() > c.postingsOf(best).size()) best = v;
      }
      (code == kCharForm ? s_form : s_lemma) = static_cast<std::int32_t>(best);
    }
  }
  static void TearDownTestSuite() {
    s_queries.reset();
    s_index.reset();
  }

  static std::string argumentOf(const std::string& code, tCConcPos pos, const StringList& p) {
    tCDictPos dict;
    return *buildStateArgument(code, dict, pos, &p);
  }
  static Reply ask(const std::string& code, tCConcPos pos, const StringList& params,
                   const ConcordanceQueries& q = *s_queries) {
    return decodeReply(q.answer(code, argumentOf(code, std::move(pos), params)));
  }
  static std::size_t usages(std::int32_t code, std::int32_t value) {
    return s_index->characteristics[static_cast<std::size_t>(code)]
        .postingsOf(static_cast<std::uint32_t>(value))
        .size();
  }

  // A client registered with the server over this index on loopback, past the first opening:
  // characteristics, groups (their code strings set as the client sets them), the first page
  // of word forms by frequency and the first page of lines of its first value.
  void connect(const char* sortSeq = "CLR") {
    std::string error;
    ASSERT_TRUE(m_server.start(CorpusIndex::open(s_dir, error), error)) << error;
    m_client = std::make_unique<FlowClient>(m_server.port());
    FlowClient& c = *m_client;
    ASSERT_NO_FATAL_FAILURE(c.registerAs("user"));
    c.params->setValue("SortSeq", sortSeq);
    c.params->setValue("SortD", "Q");
    c.params->setValue("LBC_W_Max", "40");
    c.params->setValue("LBC_L_Max", "40");
    ASSERT_EQ(c.ask("CN_C"), "CN_C");
    ASSERT_EQ(StringList::fromCommaText(c.body).size(),
              static_cast<std::size_t>(2 * s_queries->characteristicCount()));
    ASSERT_EQ(c.ask("CN_Cx"), "CN_Cx");
    ASSERT_NO_FATAL_FAILURE(c.takeGroups());
    ASSERT_EQ(c.pos.CharCode[1], 0);
    ASSERT_EQ(c.pos.CharCode[0], 0);
    ASSERT_EQ(c.ask("CN_W"), "CN_W");
    ASSERT_EQ(c.pos.CharCode[0], s_quote);
    const auto rows = splitListElements(c.body);
    ASSERT_EQ(rows.size(), 40u);
    c.pos.ValueCode[1] = parseItemReference(rows[0])->Reference;
    ASSERT_EQ(c.pos.ValueCode[1], s_form);
    c.params->setValue("TabType", "CONC2");
    ASSERT_EQ(c.ask("CT_N"), "CT_N");
  }

  LoopbackServer m_server;
  std::unique_ptr<FlowClient> m_client;

  static inline std::string s_dir;
  static inline std::unique_ptr<CorpusIndex> s_index;
  static inline std::unique_ptr<ConcordanceQueries> s_queries;
  static inline std::int32_t s_quote = 0;
  static inline std::int32_t s_form = 0;
  static inline std::int32_t s_lemma = 0;
};

TEST_F(RealIndexTest, FirstOpeningFromCharacteristicsToTheFirstLines) {
  const Reply chars = ask("CN_C", tCConcPos(), {"1=2"});
  ASSERT_EQ(chars.code, "CN_C");
  const StringList list = StringList::fromCommaText(chars.body);
  ASSERT_EQ(list.size(), static_cast<std::size_t>(2 * s_queries->characteristicCount()));
  EXPECT_EQ(list[0], w("Словоформа"));
  EXPECT_EQ(list[2], w("Лемма"));
  EXPECT_EQ(list[static_cast<std::size_t>(2 * s_quote)], w("Цитата"));
  EXPECT_EQ(ask("CN_Cx", startPosition(0, s_quote), {"1=2"}).code, "CN_Cx");

  const Reply values = ask("CN_W", startPosition(0, s_quote), {"1=2", "LBC_W_Max=40", "SortD=Q"});
  ASSERT_EQ(values.code, "CN_W");
  const auto rows = splitListElements(values.body);
  ASSERT_EQ(rows.size(), 40u);
  EXPECT_EQ(parseItemReference(rows[0])->Reference, s_form);
  for (std::size_t i = 1; i < rows.size(); ++i)
    EXPECT_GE(parseItemReference(rows[i - 1])->Volume, parseItemReference(rows[i])->Volume);
  EXPECT_EQ(values.pos.ValueCode[0],
            static_cast<std::int32_t>(s_index->characteristics[kCharForm].values.size()));

  tCConcPos pos = startPosition(0, s_quote);
  pos.ValueCode[1] = s_form;
  pos.Mark[0] = 'C';
  const Reply lines = ask("CT_N", pos, {"1=2", "LBC_L_Max=40", "SortSeq=CLR"});
  ASSERT_EQ(lines.code, "CT_N");
  EXPECT_EQ(lines.pos.Occurrences[1], static_cast<std::int32_t>(usages(kCharForm, s_form)));
  EXPECT_EQ(lines.params->value("ConcCount"), "(1-40)");
  const auto records = decodeRecords(lines.body, RecordVariant::LinesView);
  ASSERT_EQ(records.size(), 40u);
}

TEST_F(RealIndexTest, ValueListSearchAndFullList) {
  tCConcPos pos = startPosition(0, s_quote);
  pos.SearchText[1] = w("кот");
  const Reply found = ask("CN_W", pos, {"1=2", "LBC_W_Max=5", "SortD=A"});
  const auto first = valueLines(found.body);
  ASSERT_FALSE(first.empty());
  EXPECT_GE(first[0], std::string("кот"));
  const Reply full = ask("CN_W", startPosition(0, s_quote), {"1=2", "ListPos=FULL", "SortD=A"});
  EXPECT_EQ(full.params->value("ListPos"), "FILL");
  EXPECT_EQ(splitListElements(full.body).size(), static_cast<std::size_t>(full.pos.ValueCode[0]));
}

// A typed text starts the page at the first value not below it, compared byte by byte the way
// the list is ordered: Latin letters before Cyrillic ones, in the reverse order by endings.
// One count of word usages: the greeting, the dictionary's heading and the index's summary
// give the same figure, and it is the number of usages the word forms' list counts.
TEST_F(RealIndexTest, GreetingDictionaryHeadingAndSummaryGiveOneWordUsageCount) {
  const CorpusSummary& s = s_index->summary();
  ASSERT_GT(s.words, 100000u);
  const std::string usages = countedPhrase(s.words, "словоупотребление"_cp1251,
                                           "словоупотребления"_cp1251, "словоупотреблений"_cp1251);
  const std::string greeting = HalvikService(*s_index).welcomeMessage("X");
  EXPECT_NE(greeting.find(", " + usages + ";"), std::string::npos) << cp1251ToUtf8(greeting);

  tCDictPos dict;
  tCConcPos none;
  const StringList p{"1=2"};
  const std::string letters =
      DictionaryQueries(*s_index).answer("DC_C", *buildStateArgument("DC_C", dict, none, &p));
  const auto elements = splitListElements(letters.substr(letters.find('=') + 1));
  ASSERT_FALSE(elements.empty());
  EXPECT_EQ(elementText(elements[0]), dictionarySummary(s.headwords, s.words));
  EXPECT_NE(elementText(elements[0]).find(", " + usages), std::string::npos);
  const auto heading = parseItemReference(elements[0]);
  ASSERT_TRUE(heading);
  EXPECT_EQ(heading->Reference, static_cast<std::int32_t>(s.headwords));
  EXPECT_EQ(heading->Volume, static_cast<std::int32_t>(s.words));

  const Reply forms = ask("CN_W", startPosition(kCharForm, s_quote), {"1=2", "LBC_W_Max=5"});
  EXPECT_EQ(forms.pos.Occurrences[1], static_cast<std::int32_t>(s.words));
}

TEST_F(RealIndexTest, TypedTextStartsThePageAtTheFirstValueNotBelowIt) {
  for (const char* sort : {"A", "B"}) {
    const bool reverse = sort[0] == 'B';
    StringList p{"1=2", "ListPos=FULL"};
    p.setValue("SortD", sort);
    const Reply full = ask("CN_W", startPosition(kCharForm, s_quote), p);
    std::vector<std::string> keys;
    for (const std::string& e : splitListElements(full.body)) {
      std::string k = listKey(elementText(e));
      if (reverse) std::reverse(k.begin(), k.end());
      keys.push_back(k);
    }
    ASSERT_GT(keys.size(), 1000u);
    ASSERT_TRUE(std::is_sorted(keys.begin(), keys.end())) << sort;
    // A Russian corpus: the list opens on a Cyrillic value.
    const auto first = static_cast<unsigned char>(elementText(splitListElements(full.body)[0])[0]);
    EXPECT_GE(first, 0xC0) << sort;
    for (const char* typed :
         {"a", "the", "z", "то"_cp1251, "ся"_cp1251, "ё"_cp1251, "яяя"_cp1251, "0"}) {
      SCOPED_TRACE(std::string(sort) + " " + cp1251ToUtf8(typed));
      std::string key = listKey(typed);
      if (reverse) std::reverse(key.begin(), key.end());
      const auto at = std::lower_bound(keys.begin(), keys.end(), key) - keys.begin();
      const auto expected = at == static_cast<std::ptrdiff_t>(keys.size())
                                ? static_cast<std::ptrdiff_t>(keys.size()) - 5
                                : at;
      tCConcPos pos = startPosition(kCharForm, s_quote);
      pos.SearchText[1] = typed;
      StringList page{"1=2", "LBC_W_Max=5"};
      page.setValue("SortD", sort);
      const auto rows = splitListElements(ask("CN_W", pos, page).body);
      ASSERT_FALSE(rows.empty());
      EXPECT_EQ(parseItemReference(rows[0])->Ordinal, expected);
    }
  }
}

// Under filter levels a value list carries each value with the usages the filters leave,
// counted here token by token, in the unfiltered list's order or by those counts.
TEST_F(RealIndexTest, FilteredValueListsCountTheAdmittedUsages) {
  const std::uint32_t token =
      s_index->characteristics[kCharLemma].postingsOf(static_cast<std::uint32_t>(s_lemma))[0];
  const auto partOfSpeech = static_cast<std::int32_t>(s_queries->valueAt(kCharPos, token));
  const auto text = static_cast<std::int32_t>(s_queries->valueAt(s_quote - 1, token));
  struct Case {
    const char* name;
    bool byText;
  };
  for (const Case c : {Case{"part of speech", false}, Case{"part of speech and text", true}}) {
    tCConcPos pos = startPosition(kCharPos, s_quote);
    pos.ValueCode[1] = partOfSpeech;
    pos.State[1] = 'Y';
    if (c.byText) {
      pos.CharCode[3] = s_quote - 1;
      pos.ValueCode[3] = text;
      pos.State[3] = 'F';
    }
    pos.Level = 2;
    pos.CharCode[2] = kCharForm;
    pos.ValueCode[2] = -1;
    std::map<std::int32_t, std::int32_t> expected;
    std::int32_t admitted = 0;
    for (std::uint32_t t :
         s_index->characteristics[kCharPos].postingsOf(static_cast<std::uint32_t>(partOfSpeech))) {
      if (c.byText && s_queries->valueAt(s_quote - 1, t) != static_cast<std::uint32_t>(text))
        continue;
      ++admitted;
      ++expected[static_cast<std::int32_t>(s_queries->valueAt(kCharForm, t))];
    }
    ASSERT_GT(admitted, 0) << c.name;
    for (const char* sort : {"A", "B", "Q"}) {
      SCOPED_TRACE(std::string(c.name) + ", " + sort);
      StringList p{"1=2", "ListPos=FULL", "SetFilter=True"};
      p.setValue("SortD", sort);
      const Reply filtered = ask("CN_W", pos, p);
      std::map<std::int32_t, std::int32_t> got;
      std::vector<std::int32_t> order;
      std::vector<std::int32_t> counts;
      for (const std::string& e : splitListElements(filtered.body)) {
        const auto ref = parseItemReference(e);
        ASSERT_TRUE(ref);
        got[ref->Reference] = ref->Volume;
        order.push_back(ref->Reference);
        counts.push_back(ref->Volume);
      }
      EXPECT_EQ(got, expected);
      EXPECT_EQ(filtered.pos.Occurrences[1], admitted);
      EXPECT_EQ(filtered.pos.Occurrences[2], admitted);
      EXPECT_EQ(filtered.pos.ValueCode[0], static_cast<std::int32_t>(expected.size()));
      if (sort[0] == 'Q') {
        EXPECT_TRUE(std::is_sorted(counts.rbegin(), counts.rend()));
      } else {
        // The unfiltered list's order with the values the filters drop left out.
        tCConcPos plain = pos;
        plain.State[1] = 'N';
        plain.State[3] = 'N';
        std::vector<std::int32_t> unfiltered;
        for (const std::string& e : splitListElements(ask("CN_W", plain, p).body)) {
          const std::int32_t v = parseItemReference(e)->Reference;
          if (expected.count(v)) unfiltered.push_back(v);
        }
        EXPECT_EQ(order, unfiltered);
      }
      // Asked again (counted and kept by now), and of an engine that has counted nothing.
      const std::string argument = argumentOf("CN_W", pos, p);
      EXPECT_EQ(s_queries->answer("CN_W", argument),
                ConcordanceQueries(*s_index).answer("CN_W", argument));
    }
  }
}

// A long concordance's page is selected alone on the first request and copied from the whole
// sort afterwards: both must give the same lines, in every order and at every place. A form
// whose usages keep their nearest words (here every form) selects its page from them: the
// same lines again, in every context unit and under a filter that leaves some of its usages.
TEST_F(RealIndexTest, SelectedPagesEqualThePagesOfTheWholeSort) {
  ASSERT_GT(usages(kCharForm, s_form), 4096u);
  const ConcordanceQueries selecting(*s_index, 1u << 30, false);
  const ConcordanceQueries fromSides(*s_index, 1u << 30, false, 1);
  const ConcordanceQueries sorting(*s_index, 0, false);
  struct Place {
    char mark;
    const char* bar;
  };
  const Place places[] = {{'B', ""}, {' ', "37"}, {' ', "81"}, {'E', ""}};
  // The form as written at the form's first usage: most of its usages, not all.
  const std::int32_t cased = s_quote + 2;
  const std::uint32_t first =
      s_index->characteristics[kCharForm].postingsOf(static_cast<std::uint32_t>(s_form))[0];
  const auto written = static_cast<std::int32_t>(s_queries->valueAt(cased, first));
  ASSERT_NE(s_queries->valueAt(cased, first), kNone);
  // The lemma of the most frequent form, whose usages are all of that form: its lines order
  // as the form's.
  const auto lemmaOfForm = static_cast<std::int32_t>(s_queries->valueAt(kCharLemma, first));
  const auto lemmaUsages =
      s_index->characteristics[kCharLemma].postingsOf(static_cast<std::uint32_t>(lemmaOfForm));
  const auto formUsages =
      s_index->characteristics[kCharForm].postingsOf(static_cast<std::uint32_t>(s_form));
  ASSERT_TRUE(
      std::equal(lemmaUsages.begin(), lemmaUsages.end(), formUsages.begin(), formUsages.end()));
  struct Concordance {
    std::int32_t code;
    std::int32_t value;
    std::int32_t base;
    bool filtered;
  };
  const std::int32_t form = kCharForm;
  const std::int32_t lemma = kCharLemma;
  const Concordance concordances[] = {
      {form, s_form, s_quote, false},       {lemma, s_lemma, s_quote, false},
      {lemma, lemmaOfForm, s_quote, false}, {form, s_form, s_quote, true},
      {form, s_form, s_quote + 1, false},   {form, s_form, s_quote - 1, false},
      {form, s_form, s_quote + 1, true},    {lemma, lemmaOfForm, s_quote + 1, true},
  };
  for (const Concordance& c : concordances) {
    tCConcPos pos = startPosition(c.code, c.base);
    if (c.filtered) {
      pos.CharCode[1] = cased;
      pos.ValueCode[1] = written;
      pos.State[1] = 'Y';
      pos.Level = 2;
      pos.CharCode[2] = c.code;
    }
    pos.ValueCode[pos.Level] = c.value;
    for (const char* seq : {"CLR", "CRL", "LCR", "LRC", "RCL", "RLC"}) {
      for (const char* width : {"1", "5"}) {
        for (const Place& place : places) {
          pos.Mark[0] = place.mark;
          StringList p{"1=2", "LBC_L_Max=40"};
          p.setValue("SortSeq", seq);
          p.setValue("ConcWidth", width);
          p.setValue("ConcSBar", place.bar);
          const std::string argument = argumentOf("CT_N", pos, p);
          const std::string sorted = sorting.answer("CT_N", argument);
          const std::string where = "code " + std::to_string(c.code) + ", value " +
                                    std::to_string(c.value) + ", base " + std::to_string(c.base) +
                                    (c.filtered ? ", filtered, " : ", ") + seq + ", width " +
                                    width + ", mark '" + place.mark + "', bar " + place.bar;
          EXPECT_EQ(selecting.answer("CT_N", argument), sorted) << where;
          EXPECT_EQ(fromSides.answer("CT_N", argument), sorted) << where;
        }
      }
    }
    if (c.filtered) {
      const Reply r = ask("CT_N", pos, {"1=2", "LBC_L_Max=40", "SortSeq=CLR"}, sorting);
      EXPECT_GT(r.pos.Occurrences[2], 4096);
      EXPECT_LT(r.pos.Occurrences[2], static_cast<std::int32_t>(usages(kCharForm, s_form)));
    }
  }
}

// Whole sorts in every order and context width, with the order that reads the sides the other
// way round given from the same reading of the lines: each stands as the comparison of one
// line with another puts them, ties (many at width 1, all at width 0) in token order. Widths
// 6 and 7 are those whose codes just fill, and just overflow, what is read ahead of a sort.
TEST_F(RealIndexTest, WholeSortsAndTheirMirrorsOrderAsLinesCompare) {
  const CorpusTables tables(*s_index);
  const ValueOrdersCache orders(tables);
  const std::uint32_t* collation = orders.formCollation();
  struct Concordance {
    std::int32_t code, value;
    const char* distinct;  // the parts of "CLR" that tell its lines apart
  };
  const Concordance concordances[] = {{kCharForm, s_form, "LR"}, {kCharLemma, s_lemma, "CLR"}};
  for (const Concordance& c : concordances) {
    for (const char* seq : {"CLR", "CRL", "LCR", "LRC", "RCL", "RLC"}) {
      for (const char* width : {"0", "1", "5", "6", "7"}) {
        const std::string where =
            "code " + std::to_string(c.code) + ", " + seq + ", width " + width;
        tCConcPos pos = startPosition(c.code, s_quote);
        pos.ValueCode[1] = c.value;
        StringList p{"1=2", "LBC_L_Max=40"};
        p.setValue("SortSeq", seq);
        p.setValue("ConcWidth", width);
        ConcRequest r = decodeConcRequest("CT_N", argumentOf("CT_N", pos, p));
        std::string distinct = seq;
        std::erase_if(distinct, [&](char ch) {
          return std::string_view(c.distinct).find(ch) == std::string_view::npos;
        });
        EXPECT_EQ(distinctSeq(tables, r), distinct) << where;
        std::vector<std::uint32_t> lines;
        ASSERT_TRUE(concordanceUsages(tables, r, lines)) << where;
        ASSERT_GT(lines.size(), 4096u) << where;
        std::vector<std::uint32_t> expected = lines;
        std::sort(expected.begin(), expected.end(), LineOrder(tables, collation, r));
        std::vector<std::uint32_t> mirrored;
        const bool both = orderWhole(tables, collation, r, lines, &mirrored);
        EXPECT_TRUE(lines == expected) << where;
        // A lemma whose usages are all of one form has one key word too.
        if (c.code == kCharForm) {
          EXPECT_EQ(both, std::string_view(width) != "7") << where;
        }
        if (!both) continue;
        // The same request with the sides read the other way round.
        std::string other = seq;
        std::reverse(other.begin(), other.end());
        StringList q{"1=2", "LBC_L_Max=40"};
        q.setValue("SortSeq", other);
        q.setValue("ConcWidth", width);
        const ConcRequest o = decodeConcRequest("CT_N", argumentOf("CT_N", pos, q));
        std::sort(expected.begin(), expected.end(), LineOrder(tables, collation, o));
        EXPECT_TRUE(mirrored == expected) << where;
      }
    }
  }
}

// Filter levels that each admit their value's usages: every level counts the usages that
// have all the filters' values, and the lines are the level's own usages among them, as a
// scan of every token finds them. The broadest pair walks its shortest list in several chunks.
TEST_F(RealIndexTest, PlainFilterLevelsCountAndKeepWhatAScanOfTheTokensFinds) {
  const CorpusTables tables(*s_index);
  struct Level {
    std::int32_t code;
    std::int32_t value;
  };
  // The value of a characteristic with the most usages.
  auto broadest = [&](std::int32_t code) {
    const CharacteristicView& c = *tables.characteristic(code);
    std::uint32_t best = 0;
    for (std::uint32_t v = 0; v < c.values.size(); ++v) {
      if (c.postingsOf(v).size() > c.postingsOf(best).size()) best = v;
    }
    return Level{code, static_cast<std::int32_t>(best)};
  };
  const std::uint32_t first =
      s_index->characteristics[kCharForm].postingsOf(static_cast<std::uint32_t>(s_form))[0];
  auto at = [&](std::int32_t code) {
    return Level{code, static_cast<std::int32_t>(tables.valueAt(code, first))};
  };
  const std::int32_t cased = s_quote + 2;
  const Level form{kCharForm, s_form};
  const Level category = broadest(static_cast<std::int32_t>(kFirstCategory));
  const Level partOfSpeech = broadest(kCharPos);
  struct Case {
    const char* name;
    std::vector<Level> levels;  // the filters, then the current level
  };
  const Case cases[] = {
      {"form under its part of speech", {at(kCharPos), form}},
      {"form under its part of speech and as written", {at(kCharPos), at(cased), form}},
      {"lemma under three levels", {at(kCharPos), at(cased), form, at(kCharLemma)}},
      {"the broadest part of speech under the broadest grammeme", {category, partOfSpeech}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tCConcPos pos = startPosition(c.levels.back().code, s_quote);
    pos.Level = static_cast<std::int32_t>(c.levels.size());
    for (std::size_t s = 1; s <= c.levels.size(); ++s) {
      pos.CharCode[s] = c.levels[s - 1].code;
      pos.ValueCode[s] = c.levels[s - 1].value;
      pos.State[s] = s < c.levels.size() ? 'Y' : 'N';
    }
    ConcRequest r = decodeConcRequest("CT_N", argumentOf("CT_N", pos, {"1=2"}));
    std::vector<std::uint32_t> lines;
    ASSERT_TRUE(concordanceUsages(tables, r, lines));
    std::vector<std::uint32_t> expected;
    std::int32_t admitted = 0;
    for (std::uint32_t t = 0; t < s_index->tokenFlags.size(); ++t) {
      const bool passes = std::all_of(c.levels.begin(), c.levels.end() - 1, [&](const Level& l) {
        return tables.valueAt(l.code, t) == static_cast<std::uint32_t>(l.value);
      });
      if (!passes) continue;
      ++admitted;
      const Level& own = c.levels.back();
      if (tables.valueAt(own.code, t) == static_cast<std::uint32_t>(own.value))
        expected.push_back(t);
    }
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(lines, expected);
    for (std::size_t s = 1; s < c.levels.size(); ++s) EXPECT_EQ(r.pos.Occurrences[s], admitted);
    EXPECT_EQ(r.pos.Occurrences[c.levels.size()], static_cast<std::int32_t>(expected.size()));
  }
  EXPECT_GE(std::min(tables.characteristic(category.code)->postingsOf(category.value).size(),
                     tables.characteristic(kCharPos)->postingsOf(partOfSpeech.value).size()),
            2u * 16384u);
}

TEST_F(RealIndexTest, TwoFilterLevelsPrintAsManyLinesAsTheirOccurrences) {
  const std::uint32_t token =
      s_index->characteristics[kCharLemma].postingsOf(static_cast<std::uint32_t>(s_lemma))[0];
  tCConcPos pos = startPosition(kCharPos, s_quote);
  pos.ValueCode[1] = static_cast<std::int32_t>(s_queries->valueAt(kCharPos, token));
  pos.State[1] = 'Y';
  pos.CharCode[2] = s_quote - 1;  // the text of the lemma's first usage
  pos.ValueCode[2] = static_cast<std::int32_t>(s_queries->valueAt(s_quote - 1, token));
  pos.State[2] = 'Y';
  pos.Level = 3;
  pos.CharCode[3] = kCharLemma;
  pos.ValueCode[3] = s_lemma;
  pos.Mark[0] = 'C';
  const Reply printed = ask("CT_N", pos, {"1=2", "PrintConc=True", "SortSeq=CLR"});
  ASSERT_EQ(printed.code, "CT_N");
  const auto records = decodeRecords(printed.body, RecordVariant::LinesView);
  EXPECT_GT(records.size(), 0u);
  EXPECT_LT(records.size(), usages(kCharLemma, s_lemma));
  EXPECT_EQ(static_cast<std::int32_t>(records.size()), printed.pos.Occurrences[3]);

  // Made a part at a time as it is sent, the printed concordance is the same to the byte, and
  // its length is known before its first part.
  const std::string argument = argumentOf("CT_N", pos, {"1=2", "PrintConc=True", "SortSeq=CLR"});
  const std::string whole = s_queries->answer("CT_N", argument);
  ServiceReply streamed = s_queries->reply("CT_N", argument);
  ASSERT_NE(streamed.stream, nullptr);
  EXPECT_EQ(streamed.stream->size(), whole.size());
  std::string parts;
  while (parts.size() < streamed.stream->size()) {
    const std::size_t before = parts.size();
    streamed.stream->next(parts, 300);
    ASSERT_GT(parts.size(), before);
  }
  EXPECT_TRUE(parts == whole);
  EXPECT_EQ(s_queries->reply("CT_N", argumentOf("CT_N", pos, {"1=2"})).stream, nullptr)
      << "a page of lines comes whole";

  // Co-occurrence: the lemma's usages with the most frequent form within 3 words after, or
  // before; either way no more than the lemma's usages.
  tCConcPos near = startPosition(kCharLemma, s_quote);
  near.ValueCode[1] = s_lemma;
  near.State[2] = 'Y';
  near.CharCode[2] = kCharForm;
  near.ValueCode[2] = s_form;
  for (std::int32_t distance : {3, -3}) {
    near.Distance[2] = distance;
    near.Mark[0] = 'C';
    const Reply r = ask("CT_N", near, {"1=2", "LBC_L_Max=40", "SortSeq=CLR"});
    ASSERT_EQ(r.code, "CT_N") << distance;
    EXPECT_GT(r.pos.Occurrences[1], 0) << distance;
    EXPECT_LT(r.pos.Occurrences[1], static_cast<std::int32_t>(usages(kCharLemma, s_lemma)));
  }
}

// The grid of a page has a row per line with the line's key word and one marked cell at the
// current line; in the context mode a row per word around the current line. The tree groups
// every line under its lemma, form and text, and each leaf names a line of its text.
TEST_F(RealIndexTest, GridAndTreeOfAPage) {
  tCConcPos pos = startPosition(kCharLemma, s_quote);
  pos.ValueCode[1] = s_lemma;
  pos.FirstLine = 200;
  pos.CurrentLine = 213;
  const StringList p{"1=2", "LBC_L_Max=40", "SortSeq=RCL"};
  const Reply lines = ask("CT_N", pos, p);
  const auto records = decodeRecords(lines.body, RecordVariant::LinesView);
  ASSERT_EQ(records.size(), 40u);

  const Reply grid = ask("CT_D", pos, p);
  ASSERT_EQ(grid.code, "CT_D");
  const auto rows = splitOn(grid.body, "$$$");
  ASSERT_EQ(rows.size(), 41u);
  EXPECT_EQ(splitOn(rows[0], "$$*")[1], w("Словоформа"));
  int marked = 0;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    const std::string number = std::to_string(i) + "$$," + std::to_string(199 + i) + "$$*";
    ASSERT_TRUE(rows[i].starts_with(number)) << rows[i];
    const std::string form =
        rows[i].substr(number.size(), rows[i].find("$$", number.size()) - number.size());
    EXPECT_EQ(folded(form), folded(*records[i - 1].keyWord));
    if (rows[i].find("$$+") != std::string::npos) {
      ++marked;
      EXPECT_EQ(i, 14u);
    }
  }
  EXPECT_EQ(marked, 1);

  const StringList context{"1=2", "LBC_L_Max=40", "SortSeq=RCL", "TabType=TEXT", "ConcWidth=3"};
  const auto words = splitOn(ask("CT_D", pos, context).body, "$$$");
  ASSERT_GE(words.size(), 2u);
  EXPECT_LE(words.size(), 1u + 7u);
  int keys = 0;
  for (std::size_t i = 1; i < words.size(); ++i) {
    EXPECT_TRUE(words[i].starts_with(std::to_string(i) + "$$,213$$*")) << words[i];
    keys += words[i].find("$$+") != std::string::npos ? 1 : 0;
  }
  EXPECT_EQ(keys, 1);

  const Reply tree = ask("CT_R", pos, p);
  ASSERT_EQ(tree.code, "CT_R");
  const std::int32_t total = lines.pos.Occurrences[1];
  std::int64_t sums[3] = {0, 0, 0};
  std::int64_t left[2] = {0, 0};  // of the open lemma and form, not yet found in children
  std::vector<std::pair<std::int32_t, std::string>> leaves;  // line, text name
  for (const std::string& item : splitOn(tree.body, "$$*")) {
    const auto comma = item.find(",,");
    ASSERT_NE(comma, std::string::npos) << item;
    const std::int32_t line = std::stoi(item.substr(0, comma));
    const std::size_t level = item.find_first_not_of('\t', comma + 2) - comma - 2;
    ASSERT_LT(level, 3u) << item;
    const auto open = item.rfind(" (");
    const std::int64_t count = std::stoll(item.substr(open + 2));
    EXPECT_GE(line, 0);
    EXPECT_LT(line, total);
    // Each node's count is the sum of its children's.
    if (level > 0) left[level - 1] -= count;
    if (level < 2) {
      for (std::size_t l = level; l < 2; ++l) EXPECT_EQ(left[l], 0) << item;
      left[level] = count;
    }
    sums[level] += count;
    if (level == 2) leaves.emplace_back(line, item.substr(comma + 4, open - comma - 4));
  }
  EXPECT_EQ(left[0], 0);
  EXPECT_EQ(left[1], 0);
  EXPECT_EQ(sums[0], total);
  EXPECT_EQ(sums[1], total);
  EXPECT_EQ(sums[2], total);
  ASSERT_FALSE(leaves.empty());
  for (std::size_t i = 0; i < leaves.size(); i += std::max<std::size_t>(1, leaves.size() / 7)) {
    tCConcPos at = pos;
    at.FirstLine = leaves[i].first;
    at.CurrentLine = leaves[i].first;
    const auto named = decodeRecords(ask("CT_N", at, p).body, RecordVariant::LinesView);
    ASSERT_FALSE(named.empty());
    EXPECT_EQ(named[0].lineNumber, leaves[i].first);
    EXPECT_EQ(named[0].textName, leaves[i].second);
    // As the client asks after a click on the leaf: the line changes, the page does not. The
    // reply is the page that holds the line, with that line selected.
    tCConcPos clicked = pos;
    clicked.CurrentLine = leaves[i].first;
    const Reply page = ask("CT_N", clicked, p);
    EXPECT_EQ(page.pos.CurrentLine, leaves[i].first);
    bool shown = false;
    for (const ConcordanceRecord& r : decodeRecords(page.body, RecordVariant::LinesView)) {
      if (r.lineNumber != leaves[i].first) continue;
      shown = true;
      EXPECT_EQ(r.textName, leaves[i].second);
    }
    EXPECT_TRUE(shown) << "line " << leaves[i].first << ", page from " << page.pos.FirstLine;
  }
}

// The lines of «не» compare their words with the value list's collation (ё read as е, letter
// case aside): in the whole sort, in kept sorts and in pages selected code by code.
TEST_F(RealIndexTest, LinesCompareWordsAsTheValueListOrdersThem) {
  std::int32_t ne = -1;
  const CharacteristicView& lemmas = s_index->characteristics[kCharLemma];
  for (std::uint32_t v = 0; v < lemmas.values.size(); ++v) {
    if (lemmas.values[v] == w("не")) ne = static_cast<std::int32_t>(v);
  }
  ASSERT_GE(ne, 0);
  ASSERT_GT(usages(kCharLemma, ne), 4096u);  // long enough for pages selected code by code
  const ConcordanceQueries selecting(*s_index, 1u << 30, false);
  const ConcordanceQueries sorting(*s_index, 0, false);
  struct Case {
    const char* seq;
    const char* first;  // parts of the two lines as "left|key|right", the first before the other
    const char* second;
  };
  const Case cases[] = {
      {"CLR", "На лице важна|не|", "К милому и семь вёрст|не|"},
      {"CRL", "|Не|везде", "|не|везёт в жизни"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seq);
    tCConcPos pos = startPosition(kCharLemma, s_quote);
    pos.ValueCode[1] = ne;
    pos.Mark[0] = 'C';
    StringList p{"1=2", "PrintConc=True"};
    p.setValue("SortSeq", c.seq);
    const Reply printed = ask("CT_N", pos, p, selecting);
    std::vector<std::string> lines;
    for (const ConcordanceRecord& r : decodeRecords(printed.body, RecordVariant::LinesView))
      lines.push_back(cp1251ToUtf8(r.left + "|" + r.keyWord.value_or("") + "|" + r.right));
    ASSERT_EQ(lines.size(), usages(kCharLemma, ne));
    auto find = [&](const char* part) {
      const auto at = std::find_if(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find(part) != std::string::npos;
      });
      return at - lines.begin();
    };
    const auto first = find(c.first);
    const auto second = find(c.second);
    ASSERT_LT(second, static_cast<std::ptrdiff_t>(lines.size()));
    EXPECT_LT(first, second);
    // The page of 40 lines that holds the second line: selected alone and from a kept sort.
    pos.Mark[0] = ' ';
    pos.FirstLine = pos.CurrentLine = static_cast<std::int32_t>(second / 40 * 40);
    StringList page{"1=2", "LBC_L_Max=40"};
    page.setValue("SortSeq", c.seq);
    const std::string argument = argumentOf("CT_N", pos, page);
    const Reply selected = decodeReply(selecting.answer("CT_N", argument));
    const auto records = decodeRecords(selected.body, RecordVariant::LinesView);
    ASSERT_FALSE(records.empty());
    for (std::size_t i = 0; i < records.size(); ++i) {
      const std::size_t at = static_cast<std::size_t>(records[i].lineNumber);
      ASSERT_LT(at, lines.size());
      EXPECT_EQ(cp1251ToUtf8(records[i].left), lines[at].substr(0, lines[at].find('|')));
    }
    EXPECT_EQ(sorting.answer("CT_N", argument), selecting.answer("CT_N", argument));
  }
}

// Over TCP, as the client chains them: the first opening ends with the dictionary entry of the
// first line's headword; the value list pages by every means.
TEST_F(RealIndexTest, OverTcpFirstOpeningAndValueListPaging) {
  ASSERT_NO_FATAL_FAILURE(connect());
  FlowClient& c = *m_client;
  EXPECT_EQ(c.params->value("ConcCount"), "(1-40)");
  EXPECT_EQ(c.pos.Occurrences[1], static_cast<std::int32_t>(usages(kCharForm, s_form)));
  const auto lines = decodeRecords(c.body, RecordVariant::LinesView);
  ASSERT_EQ(lines.size(), 40u);
  const std::int32_t h = lines[0].headwordRef + 1;
  ASSERT_GE(h, 2);
  c.dict = {0, 0, h - 2, 'A'};
  ASSERT_EQ(c.ask("DC_S"), "DC_S");
  EXPECT_EQ(c.params->value("DTCC"), "1");
  const std::string lemma =
      std::string(s_index->characteristics[kCharLemma].values[std::stoul(c.params->value("DTCR"))]);
  EXPECT_NE(c.body.find(upperCase1251(lemma)), std::string::npos);

  const std::int32_t total =
      static_cast<std::int32_t>(s_index->characteristics[kCharForm].values.size());
  struct Step {
    const char* name;
    char mark;
    const char* listPos;
    const char* bar;
    std::int32_t first;  // ordinal of the first row
    std::size_t rows;
  };
  const Step steps[] = {
      {"page forward", '+', "", "", 40, 40},
      {"and again", '+', "", "", 80, 40},
      {"page back", '-', "", "", 40, 40},
      {"end", ' ', "END", "", total - 40, 40},
      {"previous page", ' ', "PREV", "", total - 80, 40},
      {"next page", ' ', "NEXT", "", total - 79, 40},
      {"top", ' ', "TOP", "", 0, 40},
      {"scroll bar half way", ' ', "", "50", (total - 40) / 2, 40},
      {"whole list", ' ', "FULL", "", 0, static_cast<std::size_t>(total)},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    c.pos.Mark[1] = step.mark;
    c.params->setValue("ListPos", step.listPos);
    c.params->setValue("ConcSBarW", step.bar);
    ASSERT_EQ(c.ask("CN_W"), "CN_W");
    const auto rows = splitListElements(c.body);
    ASSERT_EQ(rows.size(), step.rows);
    EXPECT_EQ(parseItemReference(rows[0])->Ordinal, step.first);
    EXPECT_EQ(c.pos.ValueCode[0], total);
    EXPECT_EQ(c.params->value("ListPos"), std::string(step.listPos) == "FULL" ? "FILL" : "");
    // The client keeps the first row shown as the level's value.
    c.pos.ValueCode[1] = parseItemReference(rows[0])->Reference;
  }
  c.params->setValue("ListPos", "");
  c.params->setValue("SortD", "A");
  c.pos.SearchText[1] = w("кот");
  ASSERT_EQ(c.ask("CN_W"), "CN_W");
  const auto found = splitListElements(c.body);
  ASSERT_EQ(found.size(), 40u);
  EXPECT_TRUE(folded(elementText(found[0])).starts_with(w("кот")));
}

// Co-occurrence as the client drives it: level 1 «не» ticked, level 2 opened with a distance,
// its value list, a value chosen from it, the lines.
TEST_F(RealIndexTest, OverTcpCoOccurrenceListsTheNeighboursAndTheirLines) {
  ASSERT_NO_FATAL_FAILURE(connect());
  FlowClient& c = *m_client;
  std::int32_t ne = -1;
  const CharacteristicView& forms = s_index->characteristics[kCharForm];
  for (std::uint32_t v = 0; v < forms.values.size(); ++v) {
    if (forms.values[v] == w("не")) ne = static_cast<std::int32_t>(v);
  }
  ASSERT_GE(ne, 0);
  // The words of a context as the line shows them, lower case, ё read as е.
  auto words = [](const std::string& text) {
    std::vector<std::string> out;
    std::string word;
    for (char ch : text + " ") {
      const auto u = static_cast<unsigned char>(ch);
      if (u >= 0xC0 || u == 0xA8 || u == 0xB8 || std::isalpha(u) || ch == '-') {
        word += ch;
      } else {
        if (word.find_first_not_of('-') != std::string::npos) out.push_back(folded(word));
        word.clear();
      }
    }
    return out;
  };
  struct Case {
    std::int32_t distance;
    const char* neighbour;
  };
  for (const Case& k : {Case{3, "и"}, Case{-3, "днём"}}) {
    SCOPED_TRACE(k.distance);
    // Level 1: «не», chosen and ticked; level 2 opened on the word form, with the distance.
    c.pos.Level = 1;
    c.pos.CharCode[1] = kCharForm;
    c.pos.ValueCode[1] = ne;
    c.pos.State[1] = 'Y';
    c.pos.Level = 2;
    c.pos.State[2] = 'N';
    c.pos.CharCode[2] = kCharForm;
    c.pos.ValueCode[2] = -1;
    c.pos.SearchText[2].clear();
    c.pos.Distance[2] = k.distance;
    c.params->setValue("SetFilter", "True");
    c.params->setValue("SortSeq", k.distance > 0 ? "CRL" : "CLR");
    c.params->setValue("SortD", "Q");
    c.params->setValue("ListPos", "FULL");
    ASSERT_EQ(c.ask("CN_W"), "CN_W");
    const auto values = splitListElements(c.body);
    ASSERT_GT(values.size(), 10u);
    std::int32_t chosen = -1;
    std::int32_t listed = 0;
    for (const std::string& e : values) {
      if (folded(elementText(e)) != folded(w(k.neighbour))) continue;
      chosen = parseItemReference(e)->Reference;
      listed = parseItemReference(e)->Volume;
    }
    ASSERT_GE(chosen, 0) << "not offered";
    ASSERT_GT(listed, 0);

    // The value chosen: the lines are the usages of «не» with it within the distance.
    c.pos.ValueCode[2] = chosen;
    c.pos.Mark[0] = 'C';
    c.pos.FirstLine = c.pos.CurrentLine = -1;
    c.params->setValue("TabType", "CONC2");
    c.params->setValue("PrintConc", "True");
    ASSERT_EQ(c.ask("CT_N"), "CT_N") << cp1251ToUtf8(c.body);
    c.params->setValue("PrintConc", "False");
    const auto lines = decodeRecords(c.body, RecordVariant::LinesView);
    EXPECT_EQ(static_cast<std::int32_t>(lines.size()), listed);
    EXPECT_EQ(c.pos.Occurrences[2], listed);
    for (const ConcordanceRecord& line : lines) {
      EXPECT_EQ(folded(line.keyWord.value_or("")), w("не"));
      std::vector<std::string> side = words(k.distance > 0 ? line.right : line.left);
      if (k.distance < 0) std::reverse(side.begin(), side.end());
      side.resize(std::min<std::size_t>(side.size(), 3));
      EXPECT_NE(std::find(side.begin(), side.end(), folded(w(k.neighbour))), side.end())
          << cp1251ToUtf8(line.left + "|" + line.keyWord.value_or("") + "|" + line.right);
    }
  }
}

// Over TCP: a value's lines paged in every order; filter levels, co-occurrence and the printed
// concordance; the grid and the tree.
TEST_F(RealIndexTest, OverTcpLinesFiltersPrintGridAndTree) {
  ASSERT_NO_FATAL_FAILURE(connect());
  FlowClient& c = *m_client;
  const std::int32_t n = c.pos.Occurrences[1];
  ASSERT_GT(n, 200);
  const std::string last = std::to_string(n - 39) + "-" + std::to_string(n);
  struct Step {
    char mark;
    const char* bar;
    std::string count;
  };
  const std::int32_t middle = (n - 40) / 2;
  const Step steps[] = {
      {'B', "", "(1-40)"},
      {'+', "", "(41-80)"},
      {'+', "", "(81-120)"},
      {'-', "", "(41-80)"},
      {'E', "", "(" + last + ")"},
      {'-', "", "(" + std::to_string(n - 79) + "-" + std::to_string(n - 40) + ")"},
      {' ', "50", "(" + std::to_string(middle + 1) + "-" + std::to_string(middle + 40) + ")"}};
  for (const char* seq : {"CLR", "CRL", "LCR", "LRC", "RCL", "RLC"}) {
    c.params->setValue("SortSeq", seq);
    for (const Step& step : steps) {
      SCOPED_TRACE(std::string(seq) + " '" + step.mark + "' " + step.bar);
      c.pos.Mark[0] = step.mark;
      c.params->setValue("ConcSBar", step.bar);
      ASSERT_EQ(c.ask("CT_N"), "CT_N");
      EXPECT_EQ(c.params->value("ConcCount"), step.count);
      const auto records = decodeRecords(c.body, RecordVariant::LinesView);
      ASSERT_EQ(records.size(), 40u);
      for (std::size_t i = 0; i < records.size(); ++i)
        EXPECT_EQ(records[i].lineNumber, c.pos.FirstLine + static_cast<std::int32_t>(i));
    }
  }

  // Three levels: the part of speech and the text of the lemma's first usage, then the lemma.
  const std::uint32_t token =
      s_index->characteristics[kCharLemma].postingsOf(static_cast<std::uint32_t>(s_lemma))[0];
  c.pos.CharCode[1] = kCharPos;
  c.pos.ValueCode[1] = static_cast<std::int32_t>(s_queries->valueAt(kCharPos, token));
  c.pos.State[1] = 'Y';
  c.pos.CharCode[2] = s_quote - 1;
  c.pos.ValueCode[2] = static_cast<std::int32_t>(s_queries->valueAt(s_quote - 1, token));
  c.pos.State[2] = 'Y';
  c.pos.Level = 3;
  c.pos.CharCode[3] = kCharLemma;
  c.pos.ValueCode[3] = -1;
  c.params->setValue("SortD", "Q");
  ASSERT_EQ(c.ask("CN_W"), "CN_W");
  bool listed = false;
  for (const std::string& e : splitListElements(c.body))
    listed |= parseItemReference(e)->Reference == s_lemma;
  EXPECT_TRUE(listed);
  const std::int32_t admitted = c.pos.Occurrences[1];
  EXPECT_EQ(c.pos.Occurrences[2], admitted);
  c.pos.ValueCode[3] = s_lemma;
  c.pos.Mark[0] = 'C';
  ASSERT_EQ(c.ask("CT_N"), "CT_N");
  const std::int32_t three = c.pos.Occurrences[3];
  EXPECT_GT(three, 0);
  EXPECT_LE(three, admitted);
  EXPECT_LT(three, static_cast<std::int32_t>(usages(kCharLemma, s_lemma)));
  c.params->setValue("PrintConc", "True");
  ASSERT_EQ(c.ask("CT_N"), "CT_N");
  const auto printed = decodeRecords(c.body, RecordVariant::BufferPrint);
  EXPECT_EQ(static_cast<std::int32_t>(printed.size()), three);
  ASSERT_FALSE(printed.empty());
  EXPECT_FALSE(printed[0].groups.empty());
  c.params->setValue("PrintConc", "False");

  // Co-occurrence: the lemma with the most frequent form within 3 words after it, or before.
  c.pos.Level = 1;
  c.pos.CharCode[1] = kCharLemma;
  c.pos.ValueCode[1] = s_lemma;
  c.pos.State[1] = 'N';
  c.pos.State[3] = 'N';
  c.pos.CharCode[3] = -1;
  c.pos.CharCode[2] = kCharForm;
  c.pos.ValueCode[2] = s_form;
  c.pos.State[2] = 'Y';
  std::int32_t within[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    const int step = i == 0 ? 1 : -1;
    c.pos.Distance[2] = 3 * step;
    c.pos.Mark[0] = 'C';
    ASSERT_EQ(c.ask("CT_N"), "CT_N");
    within[i] = c.pos.Occurrences[1];
    // Counted here word by word inside each usage's quotation.
    std::int32_t expected = 0;
    for (std::uint32_t t :
         s_index->characteristics[kCharLemma].postingsOf(static_cast<std::uint32_t>(s_lemma))) {
      const auto& begins = s_index->quoteBegin;
      const auto q = std::upper_bound(begins.begin(), begins.end(), t) - begins.begin() - 1;
      const std::int64_t from = begins[static_cast<std::size_t>(q)];
      const std::int64_t to = begins[static_cast<std::size_t>(q) + 1];
      int words = 0;
      for (std::int64_t u = t + step; words < 3 && u >= from && u < to; u += step) {
        const std::uint32_t form = s_queries->valueAt(kCharForm, static_cast<std::uint32_t>(u));
        if (form == kNone) continue;  // punctuation
        ++words;
        if (form == static_cast<std::uint32_t>(s_form)) {
          ++expected;
          break;
        }
      }
    }
    EXPECT_EQ(within[i], expected) << c.pos.Distance[2];
    EXPECT_GT(within[i], 0);
  }

  // The grid of the page and of the current line's context; the tree.
  c.pos.Mark[0] = 'B';
  c.pos.CurrentLine = 3;
  ASSERT_EQ(c.ask("CT_N"), "CT_N");
  ASSERT_EQ(c.ask("CT_D"), "CT_D");
  const auto rows = splitOn(c.body, "$$$");
  EXPECT_EQ(rows.size(), 41u);
  EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                          [](const std::string& r) { return r.find("$$+") != std::string::npos; }),
            1);
  c.params->setValue("TabType", "TEXT");
  ASSERT_EQ(c.ask("CT_D"), "CT_D");
  EXPECT_TRUE(c.body.find("1$$,3$$*") != std::string::npos) << c.body.substr(0, 200);
  c.params->setValue("TabType", "CONC2");
  ASSERT_EQ(c.ask("CT_R"), "CT_R");
  std::int64_t lemmas = 0;
  for (const std::string& item : splitOn(c.body, "$$*")) {
    const auto comma = item.find(",,");
    if (item[comma + 2] != '\t') lemmas += std::stoll(item.substr(item.rfind(" (") + 2));
  }
  EXPECT_EQ(lemmas, within[1]);
}

// Over TCP: the full text of a line, paged through its text; a click on another word builds
// that word's concordance with the clicked occurrence as the current line; a stored request
// replayed brings back the same page.
TEST_F(RealIndexTest, OverTcpFullTextClickAndReplay) {
  ASSERT_NO_FATAL_FAILURE(connect());
  FlowClient& c = *m_client;
  c.pos.CurrentLine = 7;
  ASSERT_EQ(c.ask("CT_W"), "CT_W");
  EXPECT_NE(c.body.find("$@$0$$$"), std::string::npos);
  auto noteRange = [&] {
    const std::string& note = c.pos.ServerNote;
    EXPECT_EQ(note[0], 'T') << note;
    const auto dash = note.find('-');
    return std::pair{std::stoll(note.substr(1, dash - 1)), std::stoll(note.substr(dash + 1))};
  };
  // A text key as the client handles it: the paging mark, then a plain click on the first or
  // the last word shown (a new value list for that word), then the text asked anew.
  auto textKey = [&](char mark) {
    std::vector<std::int64_t> numbers;
    for (const std::string& piece : splitOn(c.body, "$$$")) {
      const auto at = piece.find("$@$");
      if (at != std::string::npos) numbers.push_back(std::stoll(piece.substr(at + 3)));
    }
    ASSERT_GT(numbers.size(), 1u);
    const bool last = mark == '+' || mark == 'E';
    const std::int64_t tag = (last ? numbers.back() : numbers.front()) - 1;
    ASSERT_GE(tag, 0) << "the key word is at the edge of the passage";
    c.pos.Mark[0] = mark;
    c.pos.CurrentLine = static_cast<std::int32_t>(tag);
    c.pos.FirstLine = static_cast<std::int32_t>(tag);
    c.params->setValue("TabType", "CONC4");
    c.pos.ValueCode[1] = -1;
    ASSERT_EQ(c.ask("CN_W"), "CN_W");
    const auto rows = splitListElements(c.body);
    ASSERT_FALSE(rows.empty());
    c.pos.ValueCode[1] = parseItemReference(rows[0])->Reference;
    c.params->setValue("TabType", "CONC2");
    ASSERT_EQ(c.ask("CT_W"), "CT_W");
  };
  const auto shown = noteRange();
  auto previous = shown;
  for (int i = 0; i < 3; ++i) {
    ASSERT_NO_FATAL_FAILURE(textKey('+'));
    const auto next = noteRange();
    EXPECT_GE(next.first, previous.second) << i;
    previous = next;
  }
  ASSERT_NO_FATAL_FAILURE(textKey('-'));
  EXPECT_LE(noteRange().second, previous.first);
  ASSERT_NO_FATAL_FAILURE(textKey('B'));
  const auto start = noteRange();
  EXPECT_LE(start.first, shown.first);
  ASSERT_NO_FATAL_FAILURE(textKey('-'));
  EXPECT_EQ(noteRange(), start);  // nothing before the start of the text
  ASSERT_NO_FATAL_FAILURE(textKey('E'));
  const auto end = noteRange();
  EXPECT_GE(end.first, previous.first);
  ASSERT_NO_FATAL_FAILURE(textKey('+'));
  EXPECT_EQ(noteRange(), end);  // nothing after its end
  // Any other request drops a paging note that no text request took.
  c.pos.ServerNote = "P+";
  ASSERT_EQ(c.ask("CT_N"), "CT_N");
  EXPECT_EQ(c.pos.ServerNote, "");

  // Back at the line's own passage, a click on its last numbered word.
  c.pos.Mark[0] = ' ';
  ASSERT_EQ(c.ask("CT_W"), "CT_W");
  std::int64_t clicked = 0;
  std::string clickedText;
  for (const std::string& piece : splitOn(c.body, "$$$")) {
    const auto at = piece.find("$@$");
    if (at == std::string::npos) continue;
    const std::int64_t number = std::stoll(piece.substr(at + 3));
    if (number > 0) {
      clicked = number;
      clickedText = piece.substr(0, at);
    }
  }
  ASSERT_GT(clicked, 0);
  c.pos.CurrentLine = static_cast<std::int32_t>(clicked - 1);
  c.pos.FirstLine = static_cast<std::int32_t>(clicked - 1);
  c.params->setValue("TabType", "CONC4");
  c.pos.ValueCode[1] = -1;
  ASSERT_EQ(c.ask("CN_W"), "CN_W");
  const auto rows = splitListElements(c.body);
  ASSERT_FALSE(rows.empty());
  const std::string word = elementText(rows[0]);
  EXPECT_NE(folded(clickedText).find(folded(word)), std::string::npos) << clickedText;
  c.pos.ValueCode[1] = parseItemReference(rows[0])->Reference;
  c.params->setValue("TabType", "CONC2");
  ASSERT_EQ(c.ask("CT_N"), "CT_N");
  bool current = false;
  for (const ConcordanceRecord& line : decodeRecords(c.body, RecordVariant::LinesView)) {
    if (line.lineNumber != c.pos.CurrentLine) continue;
    current = true;
    EXPECT_EQ(folded(*line.keyWord), folded(word));
  }
  EXPECT_TRUE(current);

  // The request as the history stores it, replayed: the same reply bytes.
  c.params->setValue("SortSeq", "LRC");
  c.pos.Mark[0] = '+';
  const std::string argument = *buildStateArgument("CT_N", c.dict, c.pos, c.params.get());
  c.sendRaw("CT_N", argument);
  const std::string first = c.reply();
  std::string stored = argument;
  tCConcPos replayed;
  tCDictPos dict;
  std::unique_ptr<StringList> replayedParams;
  decodeReplayState(stored, replayed, dict, replayedParams);
  c.sendRaw("CT_N", *buildStateArgument("CT_N", dict, replayed, replayedParams.get()));
  EXPECT_EQ(c.reply(), first);
  EXPECT_NE(first.find("$CT_N="), std::string::npos);
}

TEST_F(RealIndexTest, FullTextOfALineAndAReplayedRequest) {
  tCConcPos pos = startPosition(0, s_quote);
  pos.ValueCode[1] = s_form;
  pos.CurrentLine = 5;
  const Reply text = ask("CT_W", pos, {"1=2", "SortSeq=CLR"});
  ASSERT_EQ(text.code, "CT_W");
  EXPECT_NE(text.body.find("$@$0$$$"), std::string::npos);
  EXPECT_EQ(text.pos.CurrentLine, 5);

  // The same request again, on a fresh engine too, brings back the same bytes.
  pos.Mark[0] = ' ';
  pos.FirstLine = 120;
  pos.CurrentLine = 130;
  const StringList p{"1=2", "LBC_L_Max=40", "SortSeq=RLC"};
  const std::string argument = argumentOf("CT_N", pos, p);
  const std::string once = s_queries->answer("CT_N", argument);
  EXPECT_EQ(s_queries->answer("CT_N", argument), once);
  EXPECT_EQ(ConcordanceQueries(*s_index).answer("CT_N", argument), once);
  EXPECT_NE(once.find("(121-160)"), std::string::npos);
}

TEST_F(RealIndexTest, ManyRequestsAtOnceGiveTheBytesOfSerialOnes) {
  // The most frequent forms, whose concordances are kept once sorted whole, and their pages in
  // three orders, with the texts, grids and trees read from the same lines.
  const CharacteristicView& forms = s_index->characteristics[kCharForm];
  std::vector<std::int32_t> frequent(forms.values.size());
  std::iota(frequent.begin(), frequent.end(), 0);
  std::partial_sort(frequent.begin(), frequent.begin() + 4, frequent.end(),
                    [&](auto a, auto b) { return usages(kCharForm, a) > usages(kCharForm, b); });
  frequent.resize(4);
  ASSERT_GT(usages(kCharForm, frequent.back()), 1000u);
  std::vector<std::pair<std::string, std::string>> asks;
  for (const std::int32_t form : frequent) {
    for (const char* seq : {"CLR", "RLC", "LCR"}) {
      tCConcPos pos = startPosition(0, s_quote);
      pos.ValueCode[1] = form;
      StringList p{"1=2", "LBC_L_Max=40"};
      p.setValue("SortSeq", seq);
      tCConcPos first = pos;
      first.Mark[0] = 'C';
      asks.emplace_back("CT_N", argumentOf("CT_N", first, p));
      for (const char* bar : {"37", "100"}) {
        StringList barred{"1=2", "LBC_L_Max=40"};
        barred.setValue("SortSeq", seq);
        barred.setValue("ConcSBar", bar);
        asks.emplace_back("CT_N", argumentOf("CT_N", pos, barred));
      }
      tCConcPos line = pos;
      line.CurrentLine = 777;
      asks.emplace_back("CT_W", argumentOf("CT_W", line, p));
      asks.emplace_back("CT_D", argumentOf("CT_D", line, p));
      asks.emplace_back("CT_R", argumentOf("CT_R", pos, p));
    }
  }
  // Serially from an engine that keeps no concordance: every page selected on its own.
  std::vector<std::string> expected;
  {
    const ConcordanceQueries serial(*s_index, std::size_t{1} << 30, false);
    for (const auto& [code, argument] : asks) expected.push_back(serial.answer(code, argument));
  }
  for (const std::string& reply : expected) ASSERT_EQ(reply.find("$ZERO="), std::string::npos);
  // Thirty-two threads at once on one engine that sorts the concordances asked for again on
  // the shared pool and hands their pages out from the kept lines.
  const ConcordanceQueries shared(*s_index, 1000, true);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < 32; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 random(t);
      std::vector<std::size_t> order(asks.size());
      std::iota(order.begin(), order.end(), 0);
      for (int round = 0; round < 3; ++round) {
        std::shuffle(order.begin(), order.end(), random);
        for (const std::size_t i : order) {
          if (shared.answer(asks[i].first, asks[i].second) != expected[i]) ++wrong;
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  // And from the kept concordances alone, once every sort has ended.
  const ConcordanceQueries kept(*s_index, 1000, false);
  for (std::size_t i = 0; i < asks.size(); ++i)
    EXPECT_TRUE(kept.answer(asks[i].first, asks[i].second) == expected[i]) << asks[i].first << i;
}

}  // namespace
}  // namespace zirna::halvik
