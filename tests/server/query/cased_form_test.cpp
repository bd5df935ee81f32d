// The word form as written («Словоформа (с учётом регистра)»): offered after the context units
// so that the codes before it keep their meaning, listed with one value per spelling, and
// usable as a filter level, while «Словоформа» lists each form once whatever its letter case.
#include <gtest/gtest.h>

#include <algorithm>

#include "concordance/results/records.h"
#include "server/query/concordance_queries.h"
#include "tests/server/query/concordance_fixture.h"

namespace zirna::halvik {
namespace {

// Codes double as positions: in the CN_C reply, code c has its name at element 2c and its number
// of values at 2c + 1, so the cased form sits at 36 and 37.
constexpr std::int32_t kQuote = 16;
constexpr std::int32_t kCased = 18;

// The tests share one poem index, built once for the suite, and they only query it. The codes and
// counts they expect all depend on that corpus.
class CasedFormTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    s_poem = buildPoemIndex(testTempDir() + "cased_poem", error);
    ASSERT_NE(s_poem, nullptr) << error;
  }
  static void TearDownTestSuite() { s_poem.reset(); }

  // Takes the position by value and builds a new ConcordanceQueries for each request, so the
  // caller's pos stays as it was and can be adjusted for the next request. The position after the
  // answer is read from the reply's pos.
  static Reply ask(const std::string& code, tCConcPos pos, const StringList& params) {
    tCDictPos dict;
    return decodeReply(
        ConcordanceQueries(*s_poem).answer(code, *buildStateArgument(code, dict, pos, &params)));
  }
  // "left|key|right" of every line of a lines reply.
  static std::vector<std::string> keys(const Reply& r) {
    std::vector<std::string> out;
    // The last byte of the right context is cut while the text is still cp1251, where a byte is a
    // whole character; after the conversion to UTF-8 the cut could split a letter.
    for (const ConcordanceRecord& rec : decodeRecords(r.body, RecordVariant::LinesView))
      out.push_back(cp1251ToUtf8(rec.left + "|" + rec.keyWord.value_or("") + "|" +
                                 rec.right.substr(0, rec.right.size() - 1)));
    return out;
  }

  static inline std::unique_ptr<CorpusIndex> s_poem;
};

TEST_F(CasedFormTest, IsOfferedAfterTheContextUnits) {
  const ConcordanceQueries queries(*s_poem);
  EXPECT_EQ(queries.quoteCode(), kQuote);
  // «Разбор» follows the word form as written.
  EXPECT_EQ(queries.characteristicCount(), kCased + 2);
  const Reply chars = ask("CN_C", tCConcPos(), {"1=2"});
  const StringList list = StringList::fromCommaText(chars.body);
  ASSERT_EQ(list.size(), 2u * (kCased + 2));
  EXPECT_EQ(list[2 * (kCased + 1)], w("Разбор"));
  EXPECT_EQ(list[2 * kQuote], w("Цитата"));
  EXPECT_EQ(list[2 * kCased], w("Словоформа (с учётом регистра)"));
  // Six folded forms give seven spellings, because only кот also occurs with a capital.
  EXPECT_EQ(list[2 * kCased + 1], "7");
  EXPECT_EQ(list[1], "6");
  // Last among the filter levels' characteristics; not a base, not a statistics column.
  const Reply groups = ask("CN_Cx", startPosition(kCharForm, kQuote), {"1=2"});
  const StringList entries = StringList::fromCommaText(groups.body);
  ASSERT_EQ(entries.size(), 4u);
  for (std::size_t g = 0; g < entries.size(); ++g) {
    const std::string& e = entries[g];
    const std::size_t digits = e.find(" - ") + 3;
    // After " - " comes one character per characteristic, 20 in all, so the cased form's is at
    // offset 18.
    EXPECT_EQ(e.size() - digits, static_cast<std::size_t>(kCased + 2));
    EXPECT_EQ(e[digits + kCased], g == 0 ? '7' : '0') << g;
  }
}

TEST_F(CasedFormTest, ListsEverySpellingWhileTheWordFormFoldsThem) {
  StringList params{"1=2", "LBC_W_Max=10"};
  EXPECT_EQ(valueLines(ask("CN_W", startPosition(kCharForm, kQuote), params).body),
            (std::vector<std::string>{"видит 1,5,0", "ёж 0,4,1", "ежа 2,2,2", "и 3,2,3",
                                      "кот 4,5,4", "кота 5,3,5"}));
  // Each value reads code, occurrences, row. Кот takes code 1 and moves the later codes up by one,
  // so кот goes from 4 to 5, and its 5 occurrences split into 1 and 4.
  EXPECT_EQ(valueLines(ask("CN_W", startPosition(kCased, kQuote), params).body),
            (std::vector<std::string>{"видит 2,5,0", "ёж 0,4,1", "ежа 3,2,2", "и 4,2,3",
                                      "Кот 1,1,4", "кот 5,4,5", "кота 6,3,6"}));
  // Under the word form кот, the spellings it takes.
  tCConcPos pos = startPosition(kCharForm, kQuote);
  // Code 4 is кот in the folded list above. Level 2 then lists only its spellings, which keep
  // their codes 1 and 5 while the rows restart at 0.
  pos.ValueCode[1] = 4;
  pos.State[1] = 'Y';
  pos.Level = 2;
  pos.CharCode[2] = kCased;
  pos.ValueCode[2] = -1;
  const Reply filtered = ask("CN_W", pos, params);
  EXPECT_EQ(valueLines(filtered.body), (std::vector<std::string>{"Кот 1,1,0", "кот 5,4,1"}));
  EXPECT_EQ(filtered.pos.Occurrences[1], 5);
}

TEST_F(CasedFormTest, FiltersLinesThatShowTheTextAsWritten) {
  const StringList params{"1=2", "LBC_L_Max=10", "SortSeq=CLR", "ConcWidth=2"};
  tCConcPos pos = startPosition(kCharForm, kQuote);
  pos.ValueCode[1] = 4;
  pos.Mark[0] = 'C';
  const Reply all = ask("CT_N", pos, params);
  ASSERT_EQ(all.code, "CT_N") << cp1251ToUtf8(all.body);
  const std::vector<std::string> allKeys = keys(all);
  EXPECT_EQ(allKeys.size(), 5u);
  EXPECT_NE(std::find(allKeys.begin(), allKeys.end(), "и кот.|Кот|и ёж"), allKeys.end());

  // pos still holds word form 4 and the mark from the first request; the second level narrows its
  // five lines to one.
  pos.State[1] = 'Y';
  pos.State[2] = 'Y';
  pos.CharCode[2] = kCased;
  pos.ValueCode[2] = 1;  // Кот
  const Reply capital = ask("CT_N", pos, params);
  ASSERT_EQ(capital.code, "CT_N") << cp1251ToUtf8(capital.body);
  EXPECT_EQ(keys(capital), (std::vector<std::string>{"и кот.|Кот|и ёж"}));

  tCConcPos small = startPosition(kCased, kQuote);
  // Codes belong to their characteristic: 5 is кот here but кота among the folded forms.
  small.ValueCode[1] = 5;  // кот
  small.Mark[0] = 'C';
  const Reply lower = ask("CT_N", small, params);
  ASSERT_EQ(lower.code, "CT_N") << cp1251ToUtf8(lower.body);
  EXPECT_EQ(lower.pos.Occurrences[1], 4);
  // The bars on both sides make the whole key match, so neither кота nor Кот passes.
  for (const std::string& k : keys(lower)) EXPECT_NE(k.find("|кот|"), std::string::npos) << k;
}

}  // namespace
}  // namespace zirna::halvik
