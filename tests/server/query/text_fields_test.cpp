// The genre and year of whole texts as characteristics: listed after the word form as
// written, offered in the filter levels, statistics and print groups, and filtering the value
// list of another characteristic to the words of the texts with that value.
#include <gtest/gtest.h>

#include "tests/server/query/concordance_fixture.h"

namespace zirna::halvik {
namespace {

using namespace std::string_literals;

constexpr std::int32_t kQuote = 16;
constexpr std::int32_t kGenre = 20;
constexpr std::int32_t kYear = 21;

std::unique_ptr<CorpusIndex> buildShelf(const std::string& dir, std::string& error) {
  FakeAnalyzer morph;
  morph.add("кот", "кот", "NOUN", {"nomn", "sing"});
  morph.add("ёж", "ёж", "NOUN", {"nomn", "sing"});
  CorpusBuilder builder(morph);
  builder.addText(w("Сказка"), {{w("кот и ёж"), w("Народ")}}, {w("сказка"), "1850", {}, {}, {}});
  builder.addText(w("Поэма"), {{w("ёж"), w("Поэт")}, {w("кот\nкот"), w("Поэт")}},
                  {w("поэзия"), "1825", {}, {}, {}});
  builder.addText(w("Заметка"), {{w("ёж, ёж"), ""}});
  CorpusData data = builder.finish();
  std::vector<std::string> posNames;
  for (std::uint32_t p : data.tagPos) posNames.push_back(data.characteristics[kCharPos].values[p]);
  buildDictionary(data, posNames,
                  [](std::string_view) { return std::vector<std::pair<int, std::string>>{}; });
  if (!writeCorpusIndex(dir, data, error)) return nullptr;
  return CorpusIndex::open(dir, error);
}

std::string ask(const CorpusIndex& index, const std::string& code, tCConcPos pos,
                const StringList& params) {
  tCDictPos dict;
  const auto argument = buildStateArgument(code, dict, pos, &params);
  return ConcordanceQueries(index).answer(code, *argument);
}

class TextFields : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    s_index = buildShelf(testTempDir() + "text_fields", error);
    ASSERT_NE(s_index, nullptr) << error;
  }
  static void TearDownTestSuite() { s_index.reset(); }
  static inline std::unique_ptr<CorpusIndex> s_index;
};

TEST_F(TextFields, GenreAndYearFollowTheCasedFormInTheListAndTheGroups) {
  const std::string list = ask(*s_index, "CN_C", tCConcPos(), {"1=2"});
  EXPECT_TRUE(
      list.ends_with(w(",Цитата,4,Строка,5,\"Словоформа (с учётом регистра)\",3,Разбор,3,"
                       "Жанр,2,Год,2")))
      << cp1251ToUtf8(list);
  const Reply groups = decodeReply(ask(*s_index, "CN_Cx", startPosition(0, kQuote), {"1=2"}));
  EXPECT_EQ(groups.body,
            w("\"Уровни фильтра - 1234400000000056007466\",\"Основа - 0000000000000003120000\","
              "\"Статистика - 1234400000000056000466\",\"Печать - 0000000000000021000033\""));
}

TEST_F(TextFields, AYearOrGenreFiltersTheWordsOfItsTexts) {
  struct Case {
    const char* name;
    std::int32_t code;
    std::int32_t value;
    std::vector<std::string> lines;
    std::int32_t occurrences;
  };
  // Years in calendar order (1825 0, 1850 1), genres in letter order (поэзия 0, сказка 1).
  // Level 2 lists the word forms (ёж 0, и 1, кот 2) of the admitted usages.
  const std::vector<Case> cases = {
      {"year 1825", kYear, 0, {"ёж 0,1,0", "кот 2,2,1"}, 3},
      {"year 1850", kYear, 1, {"ёж 0,1,0", "и 1,1,1", "кот 2,1,2"}, 3},
      {"genre сказка", kGenre, 1, {"ёж 0,1,0", "и 1,1,1", "кот 2,1,2"}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tCConcPos pos = startPosition(c.code, kQuote);
    pos.ValueCode[1] = c.value;
    pos.State[1] = 'Y';
    pos.Level = 2;
    pos.CharCode[2] = kCharForm;
    pos.ValueCode[2] = -1;
    const Reply r = decodeReply(ask(*s_index, "CN_W", pos, {"1=2", "LBC_W_Max=10"}));
    EXPECT_EQ(valueLines(r.body), c.lines);
    EXPECT_EQ(r.pos.Occurrences[1], c.occurrences);
  }
  // The value list of the year itself counts the words of its texts; the note has no year.
  tCConcPos pos = startPosition(kYear, kQuote);
  const Reply years = decodeReply(ask(*s_index, "CN_W", pos, {"1=2", "LBC_W_Max=10"}));
  EXPECT_EQ(valueLines(years.body), (std::vector<std::string>{"1825 0,3,0", "1850 1,3,1"}));
}

}  // namespace
}  // namespace zirna::halvik
