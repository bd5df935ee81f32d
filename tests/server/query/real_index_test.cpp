// The concordance flows against the real fortunes index, built in process from the installed
// sources: first opening, value lists, pages of a long concordance in every order (a page
// selected alone equals the page of the whole sort), filter levels with the printed count,
// co-occurrence, the full text of a line and a replayed request.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "concordance/results/records.h"
#include "server/builder/build.h"
#include "tests/server/query/concordance_fixture.h"

namespace zirna::halvik {
namespace {

class RealIndexTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    BuildOptions o = defaultBuildOptions(testTempDir());
    o.fortunesConfig = std::string(ZIRNA_TEST_DATA) + "/../server/config/fortunes-ru.ini";
    o.morphDir = std::string(ZIRNA_SOURCES_DIR) + "/az/dicts";
    o.outDir = testTempDir() + "fortunes";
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
    return decodeReply(q.answer(code, argumentOf(code, pos, params)));
  }
  static std::size_t usages(std::int32_t code, std::int32_t value) {
    return s_index->characteristics[static_cast<std::size_t>(code)]
        .postingsOf(static_cast<std::uint32_t>(value))
        .size();
  }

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
  ASSERT_EQ(list.size(), static_cast<std::size_t>(2 * (s_quote + 2)));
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

// A long concordance's page is selected alone on the first request and copied from the whole
// sort afterwards: both must give the same lines, in every order and at every place.
TEST_F(RealIndexTest, SelectedPagesEqualThePagesOfTheWholeSort) {
  ASSERT_GT(usages(kCharForm, s_form), 4096u);
  const ConcordanceQueries selecting(*s_index, 1u << 30, false);
  const ConcordanceQueries sorting(*s_index, 0, false);
  struct Place {
    char mark;
    const char* bar;
  };
  const Place places[] = {{'B', ""}, {' ', "37"}, {' ', "81"}, {'E', ""}};
  for (std::int32_t code :
       {static_cast<std::int32_t>(kCharForm), static_cast<std::int32_t>(kCharLemma)}) {
    tCConcPos pos = startPosition(code, s_quote);
    pos.ValueCode[1] = code == static_cast<std::int32_t>(kCharForm) ? s_form : s_lemma;
    for (const char* seq : {"CLR", "CRL", "LCR", "LRC", "RCL", "RLC"}) {
      for (const char* width : {"1", "5"}) {
        for (const Place& place : places) {
          pos.Mark[0] = place.mark;
          StringList p{"1=2", "LBC_L_Max=40"};
          p.setValue("SortSeq", seq);
          p.setValue("ConcWidth", width);
          p.setValue("ConcSBar", place.bar);
          const std::string argument = argumentOf("CT_N", pos, p);
          EXPECT_EQ(selecting.answer("CT_N", argument), sorting.answer("CT_N", argument))
              << "code " << code << ", " << seq << ", width " << width << ", mark '" << place.mark
              << "', bar " << place.bar;
        }
      }
    }
  }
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
  const StringList p{"1=2", "LBC_L_Max=40", "SortSeq=RLC"};
  const std::string argument = argumentOf("CT_N", pos, p);
  const std::string once = s_queries->answer("CT_N", argument);
  EXPECT_EQ(s_queries->answer("CT_N", argument), once);
  EXPECT_EQ(ConcordanceQueries(*s_index).answer("CT_N", argument), once);
  EXPECT_NE(once.find("(121-160)"), std::string::npos);
}

}  // namespace
}  // namespace zirna::halvik
