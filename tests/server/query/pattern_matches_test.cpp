// Pattern queries on the real fortunes index: a table of patterns evaluated by the engine and
// by a plain scan that tries every word with a backtracking matcher over the query tree, the
// bounds that refuse an evaluation, and the concordance requests that carry a pattern.
#include "server/query/pattern_matches.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <array>
#include <cctype>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "concordance/query/pattern.h"
#include "concordance/results/records.h"
#include "platform/cp1251.h"
#include "server/builder/build.h"
#include "server/query/corpus_tables.h"
#include "server/query/line_order.h"
#include "server/query/query_caches.h"
#include "server/query/usage_filters.h"
#include "state/CS_Clss.h"
#include "tests/server/query/concordance_fixture.h"

namespace zirna::halvik {
namespace {

using pattern::Field;
using pattern::TokenExpr;

class PatternMatchesTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    BuildOptions o = defaultBuildOptions(testTempDir());
    o.fortunesConfig = std::string(ZIRNA_TEST_DATA) + "/../server/config/fortunes-ru.ini";
    o.morphDir = std::string(ZIRNA_SOURCES_DIR) + "/az/dicts";
    o.outDir = testTempDir() + "pattern-fortunes";
    o.progress = false;
    ASSERT_TRUE(std::filesystem::exists(o.fortunesDir)) << o.fortunesDir << ": run scripts/setup";
    ASSERT_TRUE(std::filesystem::exists(o.morphDir)) << o.morphDir << ": run scripts/setup";
    std::ostringstream out;
    std::ostringstream err;
    ASSERT_EQ(runBuild(o, out, err), 0) << err.str();
    std::string error;
    s_index = CorpusIndex::open(o.outDir, error);
    ASSERT_NE(s_index, nullptr) << error;
    s_tables = std::make_unique<CorpusTables>(*s_index);
    s_queries = std::make_unique<ConcordanceQueries>(*s_index);
  }
  static void TearDownTestSuite() {
    s_queries.reset();
    s_tables.reset();
    s_index.reset();
  }

  static inline std::unique_ptr<CorpusIndex> s_index;
  static inline std::unique_ptr<CorpusTables> s_tables;
  static inline std::unique_ptr<ConcordanceQueries> s_queries;
};

// The plain model: every attribute read from the token's own texts (its surface, its lemma,
// the grammemes its tag spells), every test a regular expression matched against those texts.
class Scan final {
 public:
  Scan(const CorpusIndex& x, const CorpusTables& tables) : m_x(x), m_tables(tables) {}

  std::vector<PatternMatch> matches(const pattern::Pattern& p, ContextUnit unit) const {
    std::vector<PatternMatch> out;
    m_compiled.clear();
    for (std::uint32_t s = 0; s < m_x.tokenFlags.size(); ++s) {
      if (!m_tables.isWord(s)) continue;
      const std::uint32_t end = m_tables.unitAround(unit, s).second;
      std::uint32_t bestEnd = kNone;
      std::uint32_t bestKey = kNone;
      alternatives(p.alternatives, s, kNone, end, [&](std::uint32_t at, std::uint32_t key) {
        if (at == s) return;  // a match holds a word
        if (at < bestEnd || (at == bestEnd && key < bestKey)) {
          bestEnd = at;
          bestKey = key;
        }
      });
      if (bestEnd != kNone)
        out.push_back({s, lastWordBefore(bestEnd) + 1, bestKey == kNone ? s : bestKey});
    }
    return out;
  }

 private:
  using Next = std::function<void(std::uint32_t, std::uint32_t)>;

  std::uint32_t lastWordBefore(std::uint32_t at) const {
    std::uint32_t t = at - 1;
    while (!m_tables.isWord(t)) --t;
    return t;
  }

  std::uint32_t nextWord(std::uint32_t t, std::uint32_t end) const {
    ++t;
    while (t < end && !m_tables.isWord(t)) ++t;
    return t;
  }

  void alternatives(const std::vector<pattern::Sequence>& alts, std::uint32_t at, std::uint32_t key,
                    std::uint32_t end, const Next& next) const {
    for (const pattern::Sequence& seq : alts) sequence(seq, 0, at, key, end, next);
  }

  void sequence(const pattern::Sequence& seq, std::size_t i, std::uint32_t at, std::uint32_t key,
                std::uint32_t end, const Next& next) const {
    if (i == seq.size()) return next(at, key);
    repeat(seq[i], 0, at, key, end,
           [&](std::uint32_t a, std::uint32_t k) { sequence(seq, i + 1, a, k, end, next); });
  }

  void repeat(const pattern::Element& e, int done, std::uint32_t at, std::uint32_t key,
              std::uint32_t end, const Next& next) const {
    if (done >= e.min) next(at, key);
    if (e.max != pattern::kUnbounded && done >= e.max) return;
    once(e, at, key, end, [&](std::uint32_t a, std::uint32_t k) {
      if (a != at) repeat(e, done + 1, a, k, end, next);
    });
  }

  void once(const pattern::Element& e, std::uint32_t at, std::uint32_t key, std::uint32_t end,
            const Next& next) const {
    if (e.group) return alternatives(e.alternatives, at, key, end, next);
    if (at >= end || !holds(e.token, at)) return;
    next(nextWord(at, end), e.key ? std::min(key, at) : key);
  }

  bool holds(const TokenExpr& e, std::uint32_t t) const {
    switch (e.op) {
      case TokenExpr::Op::Any:
        return true;
      case TokenExpr::Op::Not:
        return !holds(e.args[0], t);
      case TokenExpr::Op::And:
        return std::all_of(e.args.begin(), e.args.end(),
                           [&](const TokenExpr& a) { return holds(a, t); });
      case TokenExpr::Op::Or:
        return std::any_of(e.args.begin(), e.args.end(),
                           [&](const TokenExpr& a) { return holds(a, t); });
      case TokenExpr::Op::Test:
        break;
    }
    const pattern::Test& test = e.test;
    std::unique_ptr<RE2>& re = m_compiled[&test];
    if (!re) re = compiled(test);
    bool any = false;
    for (const std::string& text : texts(test, t)) any = any || RE2::FullMatch(text, *re);
    return any == test.equal;
  }

  static std::unique_ptr<RE2> compiled(const pattern::Test& test) {
    RE2::Options o;
    o.set_encoding(RE2::Options::EncodingLatin1);
    o.set_case_sensitive(!test.foldCase);
    std::string wanted = test.value;
    if (test.foldCase) {
      for (char& c : wanted) {
        if (static_cast<unsigned char>(c) >= 0x80) c = lowerCase1251(c);
      }
    }
    return std::make_unique<RE2>(wanted, o);
  }

  std::vector<std::string> texts(const pattern::Test& test, std::uint32_t t) const {
    const std::string surface(m_x.surfaces[m_x.tokenSurface[t]]);
    const std::string_view tag = m_x.tags[m_x.tokenTag[t]];
    std::vector<std::string> grammemes;
    for (std::size_t b = 0; b < tag.size();) {
      std::size_t e = tag.find_first_of(", ", b);
      if (e == std::string_view::npos) e = tag.size();
      if (e > b) grammemes.emplace_back(tag.substr(b, e - b));
      b = e + 1;
    }
    std::vector<std::string> out;
    const auto withRussian = [&](const std::string& g) {
      out.push_back(g);
      if (std::string ru = pattern::russianName(g); !ru.empty()) out.push_back(ru);
    };
    switch (test.field) {
      case Field::Word:
        out.push_back(test.foldCase ? lowerCase1251(surface) : surface);
        break;
      case Field::Lemma:
        out.emplace_back(m_x.lemmas[m_x.tokenLemma[t]]);
        break;
      case Field::Pos:
        if (!grammemes.empty() && pattern::isPartOfSpeech(grammemes[0])) withRussian(grammemes[0]);
        out.emplace_back(m_x.characteristics[kCharPos].values[m_x.tagPos[m_x.tokenTag[t]]]);
        break;
      case Field::Category: {
        for (const std::string& g : grammemes) {
          if (pattern::categoryOfGrammeme(g) == test.category) withRussian(g);
        }
        const auto k = static_cast<std::size_t>(test.category);
        const std::uint32_t v = m_x.tagValues[m_x.tokenTag[t] * m_x.categoryCount + k];
        if (v != kNone) out.emplace_back(m_x.characteristics[kFirstCategory + k].values[v]);
        break;
      }
    }
    return out;
  }

  const CorpusIndex& m_x;
  const CorpusTables& m_tables;
  mutable std::map<const pattern::Test*, std::unique_ptr<RE2>> m_compiled;
};

TEST_F(PatternMatchesTest, TheEngineFindsWhatAScanOfEveryWordFinds) {
  const Scan scan(*s_index, *s_tables);
  const PatternEngine& engine = s_tables->patterns();
  struct Case {
    std::string_view query;
    bool some;  // the fortunes hold matches
  };
  const Case cases[] = {
      {R"([lemma="любовь"])", true},
      {R"([lemma="любить" & pos="VERB"])", true},
      {R"([pos="ADJF"] [lemma="любовь"])", true},
      {R"([pos="ADJF" & case="accs"] [pos="NOUN"])", true},
      {R"("не" [pos="VERB" & tense="past"])", true},
      {R"([lemma="любить"] []{0,3} [pos="NOUN" & case="accs"])", true},
      {R"("люб.*")", true},
      {R"("ЛЮБ.*"%c)", true},
      {R"([word="[А-ЯЁ].*" & pos="NOUN"] [lemma="быть"])", true},
      {R"([lemma!="быть" & pos="VERB"] "не")", true},
      {R"(([pos="ADJS"])|([pos="NUMR"] [pos="NOUN"]))", true},
      {R"([pos="ADJF"]{2,3} [pos="NOUN"])", true},
      {R"([pos="PREP"] 1:[pos="NOUN" & case="loct"])", true},
      {R"("и" []* "и")", true},
      {R"("и" []* "и" within line)", true},
      {R"([lemma="любовь"] [pos="NOUN"] within text)", true},
      {R"([lemma="жизнь"] [] [pos="ADJS" | pos="PRTS"])", true},
      {R"([падеж="тв" & число="мн"])", true},
      {R"([чр="ИНФ"] [pos="имя существительное"])", true},
      {R"(("очень" | "слишком") [pos="ADJS" | pos="ADVB"])", true},
      {R"([word="Он|Она"] [pos="VERB"] within line)", true},
      {R"([lemma="бог" & !case="nomn"])", true},
      {R"([case="gen.*|loc."]{2})", true},
      {R"([pos="NOUN"] ([]{1,2} [pos="VERB"])+ "и")", true},
      {R"([pos="CONJ"] [pos="CONJ"]? 1:[lemma="быть"] [pos="ADVB"]*)", true},
      {R"("нет\w*" [case="gent"])", true},
      {R"([lemma="фыва"])", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.query));
    const std::string query = utf8ToCp1251(c.query);
    pattern::Pattern p;
    pattern::ReadError error;
    ASSERT_TRUE(pattern::read(query, p, error)) << cp1251ToUtf8(error.message);
    const ContextUnit unit = p.within == pattern::Unit::Text   ? ContextUnit::Text
                             : p.within == pattern::Unit::Line ? ContextUnit::Line
                                                               : ContextUnit::Quote;
    std::vector<PatternMatch> found;
    std::string message;
    ASSERT_TRUE(engine.matches(query, ContextUnit::Quote, found, message)) << cp1251ToUtf8(message);
    const std::vector<PatternMatch> expected = scan.matches(p, unit);
    EXPECT_EQ(found.size(), expected.size());
    EXPECT_TRUE(found == expected);
    EXPECT_EQ(!expected.empty(), c.some) << expected.size();
  }
}

TEST_F(PatternMatchesTest, EvaluationsBeyondTheirBoundsAreRefusedWithAMessage) {
  const PatternEngine& engine = s_tables->patterns();
  struct Case {
    std::string_view query;
    std::string_view message;
    std::size_t maxSteps = 100000;
  };
  const Case cases[] = {
      {R"("и" []* "фыва" within text)", "запрос слишком общий"},
      {R"([pos="NOUN"])", "запрос находит больше 1000 совпадений", 100'000'000},
      {R"(([]{1,10}){1,10})", "запрос слишком велик после раскрытия повторений"},
      {R"([word="люб(.*"])", "неверное регулярное выражение «люб(.*»"},
      {R"([lemma="x"] [case="nomn"] [pos="NOUN"])", ""},
      {R"([lemma="x")", "ожидалась закрывающая скобка ]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.query));
    std::vector<PatternMatch> found;
    std::string message;
    PatternLimits tight;
    tight.maxSteps = c.maxSteps;
    tight.maxMatches = 1000;
    tight.maxStates = 64;
    const bool ok =
        engine.matches(utf8ToCp1251(c.query), ContextUnit::Quote, found, message, tight);
    EXPECT_EQ(ok, c.message.empty());
    EXPECT_TRUE(cp1251ToUtf8(message).starts_with(c.message)) << cp1251ToUtf8(message);
  }
}

TEST_F(PatternMatchesTest, ARegularExpressionIsMatchedAgainstTheLexicon) {
  const PatternEngine& engine = s_tables->patterns();
  pattern::Test test;
  test.field = Field::Word;
  test.foldCase = true;
  test.value = utf8ToCp1251("люб.*");
  AdmittedValues admitted;
  std::string message;
  ASSERT_TRUE(engine.admittedValues(test, admitted, message));
  const CharacteristicView& forms = s_index->characteristics[kCharForm];
  std::size_t expected = 0;
  for (std::size_t v = 0; v < forms.values.size(); ++v) {
    const bool wanted = forms.values[v].starts_with(utf8ToCp1251("люб"));
    expected += wanted ? 1 : 0;
    EXPECT_EQ(admitted.admitted[v] != 0, wanted) << cp1251ToUtf8(forms.values[v]);
  }
  EXPECT_EQ(admitted.code, static_cast<std::int32_t>(kCharForm));
  EXPECT_EQ(admitted.count, expected);
  EXPECT_GT(expected, 10u);
  // The part of speech goes by its OpenCorpora name, its Russian short name and the text the
  // index shows.
  const CharacteristicView& parts = s_index->characteristics[kCharPos];
  std::size_t nouns = 0;
  for (std::uint32_t v = 0; v < parts.values.size(); ++v) {
    const auto& names = engine.namesOf(-1, v);
    if (std::find(names.begin(), names.end(), "NOUN") == names.end()) continue;
    ++nouns;
    EXPECT_NE(std::find(names.begin(), names.end(), utf8ToCp1251("СУЩ")), names.end());
    EXPECT_EQ(names.front(), utf8ToCp1251("имя существительное"));
  }
  EXPECT_EQ(nouns, 1u);
}

// The concordance requests carry a pattern as a parameter: the lines are its matches' keys,
// the filter levels narrow them, and a query that cannot be read is answered with its message.
TEST_F(PatternMatchesTest, ConcordanceRequestsTakeAPatternAndTheFiltersNarrowIt) {
  const std::int32_t quote = s_queries->quoteCode();
  const std::string query = utf8ToCp1251(R"([pos="ADJF"] 1:[lemma="любовь"])");
  std::vector<PatternMatch> found;
  std::string message;
  ASSERT_TRUE(s_tables->patterns().matches(query, ContextUnit::Quote, found, message));
  ASSERT_GT(found.size(), 3u);

  const auto ask = [&](const std::string& code, tCConcPos pos, const StringList& params) {
    tCDictPos dict;
    return decodeReply(s_queries->answer(code, *buildStateArgument(code, dict, pos, &params)));
  };
  tCConcPos pos = startPosition(kCharForm, quote);
  pos.ValueCode[1] = -1;
  StringList params{"1=2", "LBC_L_Max=1000"};
  params.setValue("Pattern", query);
  const Reply lines = ask("CT_N", pos, params);
  ASSERT_EQ(lines.code, "CT_N") << cp1251ToUtf8(lines.body);
  EXPECT_EQ(lines.pos.Occurrences[1], static_cast<std::int32_t>(found.size()));
  // Every line's key is the lemma's word.
  for (const std::string& line : splitListElements(lines.body)) {
    EXPECT_NE(lowerCase1251(line).find(utf8ToCp1251("люб")), std::string::npos)
        << cp1251ToUtf8(line);
  }

  // A filter level on the key's case narrows the matches to those with that case.
  const std::uint32_t key = found.front().key;
  const auto caseCode = static_cast<std::int32_t>(kFirstCategory);
  pos.CharCode[2] = caseCode;
  pos.ValueCode[2] = static_cast<std::int32_t>(s_tables->valueAt(caseCode, key));
  pos.State[2] = 'Y';
  const Reply narrowed = ask("CT_N", pos, params);
  ASSERT_EQ(narrowed.code, "CT_N");
  std::int32_t expected = 0;
  for (const PatternMatch& m : found)
    expected += s_tables->valueAt(caseCode, m.key) == static_cast<std::uint32_t>(pos.ValueCode[2]);
  EXPECT_EQ(narrowed.pos.Occurrences[1], expected);
  EXPECT_LT(expected, static_cast<std::int32_t>(found.size()));

  // The text of a line, the grid, the tree, the collocations and the distribution work on the
  // matches too; the printed concordance (what the buffer takes) holds every one of them.
  for (const char* code : {"CT_W", "CT_D", "CT_R", "CT_K", "CT_P"})
    EXPECT_EQ(ask(code, pos, params).code, code) << code;
  params.setValue("PrintConc", "True");
  const Reply printed = ask("CT_N", pos, params);
  ASSERT_EQ(printed.code, "CT_N");
  EXPECT_EQ(static_cast<std::int32_t>(decodeRecords(printed.body, RecordVariant::LinesView).size()),
            expected);
  params.setValue("PrintConc", "");

  // A query that cannot be read, and one that finds nothing.
  params.setValue("Pattern", utf8ToCp1251(R"([lemma="любовь")"));
  const Reply bad = ask("CT_N", pos, params);
  EXPECT_EQ(bad.code, "ZERO");
  EXPECT_TRUE(cp1251ToUtf8(bad.body).starts_with("ожидалась закрывающая скобка ]"))
      << cp1251ToUtf8(bad.body);
  params.setValue("Pattern", utf8ToCp1251(R"([lemma="фыва"])"));
  EXPECT_EQ(ask("CT_N", pos, params).code, "ZERO");
  // Without the pattern the same position names no value, so a server that does not read the
  // parameter answers with its message rather than with lines.
  params.setValue("Pattern", "");
  EXPECT_EQ(ask("CT_N", pos, params).code, "ZERO");
}

// The words of a text as the lines show them: runs of letters and digits (a hyphened word
// gives its parts, as its tokens do).
std::vector<std::string> wordsOf(std::string_view text) {
  std::vector<std::string> out;
  std::string word;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) != 0 || u >= 0xC0 || u == 0xA8 || u == 0xB8) {
      word += c;
    } else {
      if (!word.empty()) out.push_back(word);
      word.clear();
    }
  }
  if (!word.empty()) out.push_back(word);
  return out;
}

// A pattern's line shows its whole match in the key's place, with the context counted from
// the match's edges, whether the key is the match's first word or its last; the printed
// concordance (what the buffer and export take) has the same records, and the text sheet
// marks every word of the match as it marks the key.
TEST_F(PatternMatchesTest, APatternsLineShowsItsWholeMatchWithTheContextAroundIt) {
  const CorpusIndex& x = *s_index;
  constexpr int kWidth = 3;
  for (const std::string_view query :
       {R"([lemma="любовь"] []{7})", R"([]{7} 1:[lemma="любовь"])"}) {
    SCOPED_TRACE(std::string(query));
    const std::string q = utf8ToCp1251(query);
    std::vector<PatternMatch> found;
    std::string message;
    ASSERT_TRUE(s_tables->patterns().matches(q, ContextUnit::Quote, found, message));
    ASSERT_GT(found.size(), 3u);
    // Each match as the words before it, its own words and the words after it, from the
    // tokens of the index (numbers among them, as the text has them).
    using Line = std::array<std::vector<std::string>, 3>;
    const auto wordsIn = [&](std::uint32_t b, std::uint32_t e) {
      std::vector<std::string> out;
      for (std::uint32_t t = b; t < e; ++t) {
        for (std::string& w : wordsOf(x.surfaces[x.tokenSurface[t]])) out.push_back(std::move(w));
      }
      return out;
    };
    std::multiset<Line> expected;
    for (const PatternMatch& m : found) {
      EXPECT_EQ(m.key, query.starts_with("[l") ? m.start : m.end - 1);
      const auto [ub, ue] = s_tables->unitAround(ContextUnit::Quote, m.key);
      std::uint32_t from = m.start;
      for (int n = 0; from > ub && n < kWidth;) n += s_tables->isWord(--from) ? 1 : 0;
      std::uint32_t to = m.end;
      for (int n = 0; to < ue && n < kWidth; ++to) n += s_tables->isWord(to) ? 1 : 0;
      expected.insert({wordsIn(from, m.start), wordsIn(m.start, m.end), wordsIn(m.end, to)});
    }

    tCConcPos pos = startPosition(kCharForm, s_queries->quoteCode());
    pos.ValueCode[1] = -1;
    StringList params{"1=2", "LBC_L_Max=1000", "ConcWidth=" + std::to_string(kWidth)};
    params.setValue("Pattern", q);
    tCDictPos dict;
    const auto ask = [&](const std::string& code, tCConcPos at) {
      return decodeReply(s_queries->answer(code, *buildStateArgument(code, dict, at, &params)));
    };
    for (const char* printed : {"", "True"}) {
      params.setValue("PrintConc", printed);
      const Reply lines = ask("CT_N", pos);
      ASSERT_EQ(lines.code, "CT_N") << cp1251ToUtf8(lines.body);
      std::multiset<Line> shown;
      for (const ConcordanceRecord& rec : decodeRecords(
               lines.body, *printed ? RecordVariant::BufferPrint : RecordVariant::LinesView)) {
        ASSERT_TRUE(rec.keyWord.has_value());
        std::string key = *rec.keyWord;
        if (const auto name = key.find("$+$"); name != std::string::npos) key.resize(name);
        shown.insert({wordsOf(rec.left), wordsOf(key), wordsOf(rec.right)});
      }
      EXPECT_EQ(shown, expected) << printed;
    }
    params.setValue("PrintConc", "");

    // The text of the first line: its marked words are that line's match.
    const Reply first = ask("CT_N", pos);
    const auto records = decodeRecords(first.body, RecordVariant::LinesView);
    ASSERT_FALSE(records.empty());
    pos.CurrentLine = 0;
    const Reply text = ask("CT_W", pos);
    ASSERT_EQ(text.code, "CT_W") << cp1251ToUtf8(text.body);
    std::string marked;
    for (std::size_t b = 0, e = 0; (e = text.body.find("$$$", b)) != std::string::npos; b = e + 3) {
      const std::string piece = text.body.substr(b, e - b);
      const auto at = piece.find("$@$");
      if (at != std::string::npos && piece.substr(at + 3) == "0") marked += piece.substr(0, at);
    }
    EXPECT_EQ(wordsOf(marked), wordsOf(*records[0].keyWord)) << cp1251ToUtf8(marked);
    EXPECT_EQ(wordsOf(marked).size(), 8u);
  }
}

// With the pattern on level 1 and another level current, that level's value list counts the
// values of the matches' keys that the pattern and the other filter levels admit, as a plain
// count over the matches finds them, and its lines are those of its value among the keys.
TEST_F(PatternMatchesTest, ValueListsOfOtherLevelsCountTheMatchesAPatternAdmits) {
  const std::int32_t quote = s_queries->quoteCode();
  const auto lemma = static_cast<std::int32_t>(kCharLemma);
  const auto form = static_cast<std::int32_t>(kCharForm);
  const auto pos = static_cast<std::int32_t>(kCharPos);
  const auto grammemeCase = static_cast<std::int32_t>(kFirstCategory);
  struct Case {
    const char* query;
    std::int32_t listed;  // level 2's characteristic
    std::int32_t filter;  // level 3's characteristic, its value the first key's; -1 none
  };
  const Case cases[] = {
      {R"([pos="ADJF"] 1:[pos="NOUN"])", lemma, -1},
      {R"([pos="ADJF"] 1:[pos="NOUN"])", grammemeCase, pos},
      {R"([lemma="не"] [pos="VERB"])", form, -1},
      {R"([lemma="не"])", pos, -1},
      {R"("люб.*"%c)", lemma, grammemeCase},
      {R"([]{2} 1:[lemma="любовь"] within quote)", grammemeCase, -1},
  };
  tCDictPos dict;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.query) + " listing " + std::to_string(c.listed));
    const std::string q = utf8ToCp1251(c.query);
    std::vector<PatternMatch> found;
    std::string message;
    ASSERT_TRUE(s_tables->patterns().matches(q, ContextUnit::Quote, found, message)) << message;
    ASSERT_FALSE(found.empty());
    std::set<std::uint32_t> keys;
    for (const PatternMatch& m : found) keys.insert(m.key);

    tCConcPos at = startPosition(form, quote);
    at.ValueCode[1] = -1;
    at.State[1] = 'Y';
    at.Level = 2;
    at.CharCode[2] = c.listed;
    at.ValueCode[2] = 0;
    at.State[2] = 'N';
    std::uint32_t filterValue = kNone;
    if (c.filter >= 0) {
      filterValue = s_tables->valueAt(c.filter, *keys.begin());
      at.CharCode[3] = c.filter;
      at.ValueCode[3] = static_cast<std::int32_t>(filterValue);
      at.State[3] = 'Y';
    }
    // The plain count over the matches.
    std::map<std::uint32_t, std::int64_t> expected;
    std::int32_t admitted = 0;
    for (std::uint32_t k : keys) {
      if (c.filter >= 0 && s_tables->valueAt(c.filter, k) != filterValue) continue;
      ++admitted;
      if (const std::uint32_t v = s_tables->valueAt(c.listed, k); v != kNone) ++expected[v];
    }
    StringList params{"1=2", "ListPos=FULL", "LBC_L_Max=1000"};
    params.setValue("Pattern", q);
    params.setValue("PatternLevel", "1");
    const Reply list =
        decodeReply(s_queries->answer("CN_W", *buildStateArgument("CN_W", dict, at, &params)));
    ASSERT_EQ(list.code, "CN_W") << cp1251ToUtf8(list.body);
    std::map<std::uint32_t, std::int64_t> counted;
    for (const std::string& e : splitListElements(list.body)) {
      const auto ref = parseItemReference(e);
      ASSERT_NE(ref, nullptr) << cp1251ToUtf8(e);
      counted[static_cast<std::uint32_t>(ref->Reference)] = ref->Volume;
    }
    EXPECT_EQ(counted, expected);
    EXPECT_EQ(list.pos.Occurrences[1], admitted);

    // The lines of the most frequent value: its usages among the admitted keys.
    const auto top =
        std::max_element(expected.begin(), expected.end(),
                         [](const auto& a, const auto& b) { return a.second < b.second; });
    at.ValueCode[2] = static_cast<std::int32_t>(top->first);
    params.setValue("ListPos", "");
    const Reply lines =
        decodeReply(s_queries->answer("CT_N", *buildStateArgument("CT_N", dict, at, &params)));
    ASSERT_EQ(lines.code, "CT_N") << cp1251ToUtf8(lines.body);
    EXPECT_EQ(lines.pos.Occurrences[2], top->second);
    EXPECT_EQ(static_cast<std::int64_t>(decodeRecords(lines.body, RecordVariant::LinesView).size()),
              std::min<std::int64_t>(top->second, 1000));
  }
}

// Two patterns in turn on the same position: each request built on the concordance answers
// for its own pattern, not from what the other left kept.
TEST_F(PatternMatchesTest, KeptResultsAreThoseOfTheirOwnPattern) {
  tCConcPos at = startPosition(kCharForm, s_queries->quoteCode());
  at.ValueCode[1] = -1;
  tCDictPos dict;
  for (const char* query : {R"([lemma="любовь"])", R"([lemma="любить"])", R"([lemma="любовь"])"}) {
    SCOPED_TRACE(query);
    const std::string q = utf8ToCp1251(query);
    std::vector<std::uint32_t> keys;
    std::string message;
    ASSERT_TRUE(s_tables->patterns().keys(q, ContextUnit::Quote, keys, message));
    StringList params{"1=2"};
    params.setValue("Pattern", q);
    for (const char* code : {"CT_K", "CT_Y", "CT_N"}) {
      const Reply reply =
          decodeReply(s_queries->answer(code, *buildStateArgument(code, dict, at, &params)));
      ASSERT_EQ(reply.code, code) << cp1251ToUtf8(reply.body);
      EXPECT_EQ(reply.pos.Occurrences[1], static_cast<std::int32_t>(keys.size())) << code;
    }
  }
}

// The lines of a pattern whose keys are of many forms are ordered by their keys; those of a
// pattern whose keys are all one form's usages are ordered as that form's concordance.
TEST_F(PatternMatchesTest, APatternsLinesAreOrderedByTheirKeys) {
  const ValueOrdersCache orders(*s_tables);
  const std::uint32_t* collation = orders.formCollation();
  const auto formOf = [&](std::uint32_t t) {
    return s_tables->valueAt(static_cast<std::int32_t>(kCharForm), t);
  };
  for (const std::string_view query : {R"("люб.*"%c)", R"([lemma="не"])"}) {
    SCOPED_TRACE(std::string(query));
    tCConcPos pos = startPosition(kCharForm, s_queries->quoteCode());
    pos.ValueCode[1] = -1;
    StringList params{"1=2", "SortSeq=CLR"};
    params.setValue("Pattern", utf8ToCp1251(query));
    tCDictPos dict;
    ConcRequest r = decodeConcRequest("CT_N", *buildStateArgument("CT_N", dict, pos, &params));
    std::vector<std::uint32_t> lines;
    ASSERT_TRUE(concordanceUsages(*s_tables, r, lines));
    ASSERT_GT(lines.size(), 200u);
    std::vector<std::uint32_t> whole = lines;
    orderRange(*s_tables, collation, r, whole, 0, whole.size());
    orderRange(*s_tables, collation, r, lines, 0, 100);
    std::size_t keyChanges = 0;
    for (std::size_t i = 1; i < whole.size(); ++i) {
      ASSERT_LE(collation[formOf(whole[i - 1])], collation[formOf(whole[i])]) << i;
      keyChanges += formOf(whole[i - 1]) != formOf(whole[i]);
    }
    // The first page selected alone is the first page of the whole sort.
    EXPECT_TRUE(std::equal(lines.begin(), lines.begin() + 100, whole.begin()));
    EXPECT_EQ(keyChanges > 0, query.starts_with("\""));
  }
}

}  // namespace
}  // namespace zirna::halvik
