// The dictionary requests over a small corpus built by the real builder: order of headwords,
// letters and pairs, the list bodies, entries, jumps in mode 'A' and positions out of range.
#include "server/query/dictionary_queries.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "platform/cp1251.h"
#include "server/builder/dictionary_builder.h"
#include "tests/server/query/tiny_corpus.h"
#include "tests/test_dir.h"

namespace zirna::halvik {
namespace {

using namespace std::string_literals;

class DictionaryQueriesTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_dir = (std::filesystem::path(zirna::testTempDir()) / "dict_index").string();
    std::string error;
    s_index = buildTinyIndex(s_dir, error);
    ASSERT_NE(s_index, nullptr) << error;
  }
  static void TearDownTestSuite() { s_index.reset(); }

  std::string ask(const std::string& code, tCDictPos pos, const StringList& params = {"1=2"}) {
    tCConcPos conc;
    const std::string argument = *buildStateArgument(code, pos, conc, &params);
    return DictionaryQueries(*s_index).answer(code, argument);
  }

  static inline std::string s_dir;
  static inline std::unique_ptr<CorpusIndex> s_index;
};

TEST_F(DictionaryQueriesTest, OrdersHeadwordsByLetterThenPairThenBytes) {
  // Е, Ё and the pairs under them; Ё comes right after Е, and a one-letter word first.
  std::vector<std::string> headwords;
  for (std::size_t i = 0; i < s_index->headwords.size(); ++i)
    headwords.emplace_back(s_index->headwords[i]);
  EXPECT_EQ(headwords, (std::vector<std::string>{w("Е"), w("ЕЛЬ"), w("ЁЖ"), w("ЗЮЗЯ"), w("И"),
                                                 w("КОТ"), w("КОТЁЛ")}));
  EXPECT_TRUE(headwordBefore(w("ЕЛЬ"), w("ЁЖ")));
  EXPECT_TRUE(headwordBefore(w("КОТЁЛ"), w("КОТА")));  // inside a pair: byte order, Ё below А
  EXPECT_TRUE(headwordBefore(w("И"), w("ИВА")));
}

TEST_F(DictionaryQueriesTest, AnswersTheListsOfAWalk) {
  const std::string letters = ask("DC_C", {1, 1, 0, 'R'});
  // The summary element, then letters with their headwords and usages.
  EXPECT_EQ(letters, "$DC_C=" + w("Словарь: 7 заглавных слов, 11 словоупотреблений") +
                         ref(7, 11, 0) + ",Е"_cp1251 + ref(2, 2, 1) + ",Ё"_cp1251 + ref(1, 2, 2) +
                         ",З"_cp1251 + ref(1, 1, 3) + ",И"_cp1251 + ref(1, 2, 4) + ",К"_cp1251 +
                         ref(2, 4, 5) + ";");
  EXPECT_EQ(ask("DC_CC", {1, 1, 0, 'R'}),
            "$DC_CC=Е"_cp1251 + ref(1, 1, 1) + ",ЕЛ"_cp1251 + ref(1, 1, 2) + ";");
  EXPECT_EQ(ask("DC_CC", {5, 1, 0, 'R'}), "$DC_CC=КО"_cp1251 + ref(2, 4, 1) + ";");
  // Headwords: absolute number, size of the entry, usages.
  EXPECT_EQ(ask("DC_W", {5, 1, 0, 'R'}),
            "$DC_W=КОТ"_cp1251 + ref(6, 12, 3) + ",КОТЁЛ"_cp1251 + ref(7, 5, 1) + ";");
}

TEST_F(DictionaryQueriesTest, AnswersAnEntryWithFormsRelationsAndTheLemmaCode) {
  const std::string reply = ask("DC_S", {5, 1, 0, ' '});
  ASSERT_EQ(reply.substr(0, 6), "$DC_S=");
  tCConcPos conc;
  tCDictPos dict;
  std::unique_ptr<StringList> params;
  std::string body = reply.substr(6);
  decodeStateRecords(body, conc, dict, params);
  ASSERT_NE(params, nullptr);
  EXPECT_EQ(params->value("1"), "2");
  EXPECT_EQ(params->value("DTCC"), "1");
  EXPECT_EQ(params->value("DTCR"), std::to_string(s_index->headwordLemma[5]));
  EXPECT_EQ(s_index->lemmas[s_index->headwordLemma[5]], w("кот"));
  const StringList entry = StringList::fromCommaText(body);
  EXPECT_EQ(entry.texts(), (std::vector<std::string>{
                               "6",
                               w("КОТ (<NOUN>), 3 употр."),
                               w("\tСловоформы: 3"),
                               // Forms in lower case, as the word form values read.
                               w("\t\tкот — 1"),
                               w("\t\tкота — 1"),
                               w("\t\tкоты — 1"),
                               w("\tСинонимы"),
                               w("\t\tкотёл$$+7"),
                               w("\tАнтонимы"),
                               w("\t\tпёс"),
                               w("\tВстречается в текстах: 2"),
                               w("\t\tПервый — 2"),
                               w("\t\tВторой — 1"),
                           }));
}

TEST_F(DictionaryQueriesTest, JumpsToAnAbsoluteHeadword) {
  // КОТЁЛ is headword 7: the jump names it as Word 6 in mode 'A'.
  const std::string reply = ask("DC_CC", {0, 0, 6, 'A'});
  EXPECT_EQ(reply, "$DC_CC=\x02\x0A$(5,1,X1)$КО"_cp1251 + ref(2, 4, 1) + ";");
  EXPECT_EQ(ask("DC_W", {5, 1, 1, 'X'}).substr(0, 7), "$DC_W=К"_cp1251);
  const std::string entry = ask("DC_S", {0, 0, 6, 'A'});
  EXPECT_NE(entry.find(w("КОТЁЛ (<NOUN>), 1 употр.")), std::string::npos);
  EXPECT_EQ(ask("DC_S", {5, 1, 1, ' '}), entry);
}

TEST_F(DictionaryQueriesTest, AnswersPositionsOutOfRangeWithEmptyLists) {
  EXPECT_EQ(ask("DC_CC", {0, 0, 0, 'R'}), "$DC_CC=");
  EXPECT_EQ(ask("DC_CC", {99, 1, 0, 'R'}), "$DC_CC=");
  EXPECT_EQ(ask("DC_CC", {-5, 1, 0, 'R'}), "$DC_CC=");
  EXPECT_EQ(ask("DC_CC", {0, 0, 999, 'A'}), "$DC_CC=");
  EXPECT_EQ(ask("DC_W", {1, 3, 0, 'R'}), "$DC_W=");
  EXPECT_EQ(ask("DC_W", {1, 0, 0, 'R'}), "$DC_W=");
  for (const tCDictPos& pos :
       {tCDictPos{1, 1, 5, 'R'}, tCDictPos{0, 0, -1, 'A'}, tCDictPos{9, 9, 9, 'X'}}) {
    const std::string reply = ask("DC_S", pos, {"1=2", "DTCR=4", "DTCC=1"});
    EXPECT_EQ(reply,
              "$DC_S=\x05\x03"
              "1=2"s +
                  "0," + w("\"Словарная статья не найдена\""));
  }
  // A request without any records still gets an answer.
  EXPECT_EQ(DictionaryQueries(*s_index).answer("DC_W", "New"), "$DC_W=");
  EXPECT_EQ(DictionaryQueries(*s_index).answer("DC_CC", ""), "$DC_CC=");
}

}  // namespace
}  // namespace zirna::halvik
