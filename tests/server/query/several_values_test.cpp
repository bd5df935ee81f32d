// Books of two authors and two genres, built by the real builder from an FB2 and an EPUB: the
// value lists, the filter levels, the distribution by author, the printed lines and the
// statistics grid count and show every value of a text alike; and the grid's mark on the
// readings the tagger left unsure.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "concordance/results/records.h"
#include "concordance/results/stats_replies.h"
#include "concordance/results/table_replies.h"
#include "server/builder/build.h"
#include "tests/server/query/concordance_fixture.h"

namespace zirna::halvik {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// A book of two authors and two genres, as FB2 writes them.
constexpr const char* kFables =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<FictionBook><description><title-info>"
    "<genre>poetry</genre><genre>humor</genre>"
    "<author><first-name>Козьма</first-name><last-name>Прутков</last-name></author>"
    "<author><first-name>Алексей</first-name><middle-name>Константинович</middle-name>"
    "<last-name>Толстой</last-name></author>"
    "<book-title>Плоды раздумья</book-title></title-info></description><body><section>"
    "<p>Зри в корень.</p><p>Никто не обнимет необъятного.</p>"
    "<p>Если у тебя есть фонтан, заткни его; дай отдохнуть и фонтану.</p>"
    "</section></body></FictionBook>\n";

// The texts of the shelf: their titles, and the authors and genres their books name.
struct ShelfText {
  std::string title;
  std::vector<std::string> authors;  // as the book orders them
  std::vector<std::string> genres;   // in the value list's order
};
const std::vector<ShelfText> kShelf = {
    {"Плоды раздумья", {"Козьма Прутков", "Алексей Константинович Толстой"}, {"Поэзия", "Юмор"}},
    {"Две главы", {"Иван Петров", "Пётр Иванов"}, {"Повесть"}},
    {"Зимний вечер", {"Александр Сергеевич Пушкин"}, {"Классическая проза", "Поэзия"}},
    {"Заметка", {}, {}},
};

std::string joined(const std::vector<std::string>& values) {
  std::string out;
  for (const std::string& v : values) out += (out.empty() ? "" : ", ") + v;
  return out;
}

class SeveralValues : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    const fs::path shelf = fs::path(testTempDir()) / "several_values_shelf";
    fs::remove_all(shelf);
    fs::create_directories(shelf);
    std::ofstream(shelf / "fables.fb2", std::ios::binary) << kFables;
    const fs::path data = fs::path(ZIRNA_TEST_DATA) / "server/sources/data";
    fs::copy_file(data / "chapters.epub", shelf / "chapters.epub");
    fs::copy_file(data / "poem.fb2", shelf / "poem.fb2");
    std::ofstream(shelf / "Заметка.txt", std::ios::binary)
        << "Стали стали стальными. Что это было? Мы ели ели у ели.\n";
    BuildOptions o = defaultBuildOptions(testTempDir());
    o.fortunesDir.clear();
    o.thesaurusPath.clear();
    o.textDirs = {shelf.string()};
    o.morphDir = std::string(ZIRNA_SOURCES_DIR) + "/az/dicts";
    o.outDir = testTempDir() + "several_values_index";
    o.progress = false;
    ASSERT_TRUE(fs::exists(o.morphDir)) << o.morphDir << ": run scripts/setup";
    std::ostringstream out;
    std::ostringstream err;
    ASSERT_EQ(runBuild(o, out, err), 0) << err.str();
    std::string error;
    s_index = CorpusIndex::open(o.outDir, error);
    ASSERT_NE(s_index, nullptr) << error;
    s_queries = std::make_unique<ConcordanceQueries>(*s_index);
  }
  static void TearDownTestSuite() {
    s_queries.reset();
    s_index.reset();
  }

  // The code of a characteristic by its name, as the characteristics reply lists them.
  static std::int32_t codeOf(const std::string& utf8Name) {
    tCDictPos dict;
    tCConcPos none;
    const StringList params{"1=2"};
    const std::string list =
        s_queries->answer("CN_C", *buildStateArgument("CN_C", dict, none, &params));
    StringList names;
    names.setCommaText(list.substr(list.find('=') + 1));
    for (std::size_t i = 0; i < names.size(); i += 2) {
      if (names[i] == w(utf8Name.c_str())) return static_cast<std::int32_t>(i / 2);
    }
    ADD_FAILURE() << "no characteristic " << utf8Name;
    return -1;
  }
  // The value code of a value of a characteristic, from its value list.
  static std::int32_t valueOf(std::int32_t code, const std::string& utf8Value) {
    for (const auto& [value, entry] : valueList(startPosition(code, quote()))) {
      if (value == utf8Value) return entry.first;
    }
    ADD_FAILURE() << "no value " << utf8Value;
    return -1;
  }
  static std::int32_t quote() { return codeOf("Цитата"); }

  // A value list page as value text -> (value code, usages).
  static std::map<std::string, std::pair<std::int32_t, std::int32_t>> valueList(
      const tCConcPos& pos, Reply* reply = nullptr) {
    Reply r = ask("CN_W", pos, {"1=2", "LBC_W_Max=500", "SortD=A"});
    std::map<std::string, std::pair<std::int32_t, std::int32_t>> out;
    for (const std::string& e : splitListElements(r.body)) {
      const auto ref = parseItemReference(e);
      if (!ref) break;
      out[cp1251ToUtf8(elementText(e))] = {ref->Reference, ref->Volume};
    }
    if (reply) *reply = std::move(r);
    return out;
  }

  static Reply ask(const std::string& code, tCConcPos pos, const StringList& params) {
    tCDictPos dict;
    const auto argument = buildStateArgument(code, dict, pos, &params);
    return decodeReply(s_queries->answer(code, *argument));
  }

  // The words of each text, counted over the token stream.
  static std::map<std::string, std::int32_t> wordsOfTexts() {
    const CorpusIndex& x = *s_index;
    std::map<std::string, std::int32_t> out;
    for (std::uint32_t text = 0; text < x.textNames.size(); ++text) {
      std::int32_t words = 0;
      for (std::uint32_t t = x.quoteBegin[x.textFirstQuote[text]];
           t < x.quoteBegin[x.textFirstQuote[text + 1]]; ++t)
        words += tokenflags::kind(x.tokenFlags[t]) == tokenflags::kWord ? 1 : 0;
      out[cp1251ToUtf8(x.textNames[text])] = words;
    }
    return out;
  }

  static inline std::unique_ptr<CorpusIndex> s_index;
  static inline std::unique_ptr<ConcordanceQueries> s_queries;
};

// Each author and genre, with the texts that name it: its value list count, the filter level
// on it with the authors and genres listed under it, two filter levels together, the
// distribution by author of its concordance, and its printed lines agree with the words of
// those texts.
TEST_F(SeveralValues, CountsFiltersDistributionAndLinesAgreeForEveryValue) {
  const std::int32_t author = codeOf("Автор");
  const std::int32_t genre = codeOf("Жанр");
  const std::int32_t text = codeOf("Текст");
  const std::map<std::string, std::int32_t> words = wordsOfTexts();
  ASSERT_EQ(words.size(), kShelf.size());
  for (const ShelfText& t : kShelf) ASSERT_GT(words.at(t.title), 0) << t.title;

  struct Case {
    std::int32_t code;
    std::string value;
  };
  std::vector<Case> cases;
  std::set<std::string> authors, genres;
  for (const ShelfText& t : kShelf) {
    for (const std::string& a : t.authors) authors.insert(a);
    for (const std::string& g : t.genres) genres.insert(g);
  }
  cases.reserve(authors.size() + genres.size());
  for (const std::string& a : authors) cases.push_back({author, a});
  for (const std::string& g : genres) cases.push_back({genre, g});
  const auto names = [](const ShelfText& t, std::int32_t code, std::int32_t authorCode) {
    return code == authorCode ? t.authors : t.genres;
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // The model: the texts whose books name the value, and their words.
    std::vector<const ShelfText*> texts;
    std::int32_t usages = 0;
    std::map<std::string, std::int32_t> byAuthor, byGenre;
    std::int32_t shared = 0;
    for (const ShelfText& t : kShelf) {
      const std::vector<std::string> own = names(t, c.code, author);
      if (std::find(own.begin(), own.end(), c.value) == own.end()) continue;
      texts.push_back(&t);
      const std::int32_t n = words.at(t.title);
      usages += n;
      for (const std::string& a : t.authors) byAuthor[a] += n;
      for (const std::string& g : t.genres) byGenre[g] += n;
      if (t.authors.size() > 1) shared += n;
    }
    ASSERT_FALSE(texts.empty());

    // The value list of the characteristic.
    const std::int32_t value = valueOf(c.code, c.value);
    EXPECT_EQ(valueList(startPosition(c.code, quote()))[c.value].second, usages);

    // A filter level on the value, with the authors, the genres and the texts under it.
    tCConcPos filtered = startPosition(c.code, quote());
    filtered.ValueCode[1] = value;
    filtered.State[1] = 'Y';
    filtered.Level = 2;
    filtered.ValueCode[2] = -1;
    for (const auto& [listed, expected] :
         {std::pair{author, byAuthor}, std::pair{genre, byGenre}}) {
      filtered.CharCode[2] = listed;
      Reply r;
      std::map<std::string, std::int32_t> shown;
      for (const auto& [name, entry] : valueList(filtered, &r)) shown[name] = entry.second;
      EXPECT_EQ(shown, expected) << (listed == author ? "authors" : "genres");
      EXPECT_EQ(r.pos.Occurrences[1], usages);
    }

    // Two filter levels: the value and one of its texts, which a text of two authors passes
    // whichever of them the level names.
    for (const ShelfText* t : texts) {
      tCConcPos both = filtered;
      both.CharCode[2] = text;
      both.ValueCode[2] = valueOf(text, t->title);
      both.State[2] = 'Y';
      both.Level = 3;
      both.CharCode[3] = kCharForm;
      both.ValueCode[3] = -1;
      Reply r;
      valueList(both, &r);
      EXPECT_EQ(r.pos.Occurrences[1], words.at(t->title)) << t->title;
    }

    // The concordance of the value, distributed by author.
    tCConcPos lines = startPosition(c.code, quote());
    lines.ValueCode[1] = value;
    const Reply dist = ask("CT_P", lines, {"1=2", "DistBy=AUTHOR"});
    ASSERT_EQ(dist.code, "CT_P") << cp1251ToUtf8(dist.body);
    std::map<std::string, std::int32_t> rows;
    for (const TableRow& row : readTableReply(dist.body).rows) {
      const std::int32_t n = std::stoi(row.cells.at(2));
      if (n > 0) rows[cp1251ToUtf8(row.cells.at(1))] = n;
    }
    std::map<std::string, std::int32_t> expectedRows = byAuthor;
    for (const ShelfText* t : texts) {
      if (t->authors.empty()) expectedRows["(без автора)"] += words.at(t->title);
    }
    EXPECT_EQ(rows, expectedRows);
    EXPECT_EQ(dist.params->value("DistUsages"), std::to_string(usages));
    EXPECT_EQ(dist.params->value("DistShared"), shared > 0 ? std::to_string(shared) : "");

    // The printed lines, each attributed to every author and genre of its text.
    const std::string char3 = {static_cast<char>(200 + text), static_cast<char>(200 + author),
                               static_cast<char>(200 + genre)};
    const Reply printed = ask("CT_N", lines, {"1=2", "PrintConc=True", ("Char3=" + char3).c_str()});
    const auto records = decodeRecords(printed.body, RecordVariant::BufferPrint);
    EXPECT_EQ(static_cast<std::int32_t>(records.size()), usages);
    EXPECT_EQ(printed.pos.Occurrences[1], usages);
    std::map<std::string, std::int32_t> attributed;
    for (const ConcordanceRecord& r : records) {
      ASSERT_EQ(r.groups.size(), 3u);
      ++attributed[cp1251ToUtf8(r.groups[0]) + " | " + cp1251ToUtf8(r.groups[1]) + " | " +
                   cp1251ToUtf8(r.groups[2])];
    }
    std::map<std::string, std::int32_t> expectedLines;
    for (const ShelfText* t : texts)
      expectedLines[t->title + " | " + joined(t->authors) + " | " + joined(t->genres)] =
          words.at(t->title);
    EXPECT_EQ(attributed, expectedLines);
  }
}

// The statistics grid shows a line of a text of two authors with both, and its genres.
TEST_F(SeveralValues, TheGridShowsEveryAuthorAndGenreOfALine) {
  const std::int32_t author = codeOf("Автор");
  const std::int32_t genre = codeOf("Жанр");
  tCConcPos pos = startPosition(author, quote());
  pos.ValueCode[1] = valueOf(author, "Алексей Константинович Толстой");
  const std::string char2 = {static_cast<char>(200 + kCharForm), static_cast<char>(200 + author),
                             static_cast<char>(200 + genre)};
  const Reply r = ask("CT_D", pos, {"1=2", "LBC_L_Max=3", ("Char2=" + char2).c_str()});
  const GridReply grid = readGridReply(r.body);
  ASSERT_EQ(grid.rows.size(), 4u) << cp1251ToUtf8(r.body);
  for (std::size_t row = 1; row < grid.rows.size(); ++row) {
    EXPECT_EQ(cp1251ToUtf8(grid.rows[row].cells[2]),
              "Козьма Прутков, Алексей Константинович Толстой");
    EXPECT_EQ(cp1251ToUtf8(grid.rows[row].cells[3]), "Поэзия, Юмор");
  }
}

// The lemma, part of speech and grammeme cells of a usage whose «Разбор» is «неуверенный» end
// in '?', and those of every other usage do not; the word form and «Разбор» are never marked.
TEST_F(SeveralValues, TheGridMarksTheAnalysesOfUnsureReadings) {
  const std::int32_t text = codeOf("Текст");
  const std::int32_t certainty = codeOf("Разбор");
  const std::int32_t grammeme = codeOf("Падеж");
  tCConcPos pos = startPosition(text, quote());
  pos.ValueCode[1] = valueOf(text, "Заметка");
  const std::string char2 = {static_cast<char>(200 + kCharForm),
                             static_cast<char>(200 + kCharLemma), static_cast<char>(200 + kCharPos),
                             static_cast<char>(200 + grammeme), static_cast<char>(200 + certainty)};
  const Reply r = ask("CT_D", pos, {"1=2", "LBC_L_Max=100", ("Char2=" + char2).c_str()});
  const GridReply grid = readGridReply(r.body);
  ASSERT_GT(grid.rows.size(), 1u) << cp1251ToUtf8(r.body);
  std::map<std::string, int> seen;
  for (std::size_t row = 1; row < grid.rows.size(); ++row) {
    const std::vector<std::string>& cells = grid.rows[row].cells;
    ASSERT_EQ(cells.size(), 6u);
    const std::string reading = cp1251ToUtf8(cells[5]);
    ++seen[reading];
    const bool unsure = reading == "неуверенный";
    SCOPED_TRACE(cp1251ToUtf8(cells[1]) + " " + reading);
    EXPECT_FALSE(cells[1].ends_with('?'));
    EXPECT_FALSE(cells[5].ends_with('?'));
    for (std::size_t c = 2; c <= 4; ++c) {
      if (cells[c].empty()) continue;
      EXPECT_EQ(cells[c].ends_with('?'), unsure) << c;
    }
  }
  EXPECT_GT(seen["неуверенный"], 0);
  EXPECT_GT(seen["однозначный"] + seen["выбран по контексту"], 0);
}

}  // namespace
}  // namespace zirna::halvik
