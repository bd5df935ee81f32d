// Corpus tables from source texts.
#include "server/builder/corpus_builder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <functional>
#include <numeric>
#include <span>

#include "platform/cp1251.h"
#include "server/builder/tokenizer.h"

namespace zirna::halvik {
namespace {

// Turns source texts into the tables of a corpus index: tokens, chosen readings, and for each
// characteristic its values with the positions of the words that have them. Texts come in through
// addText, which interns spellings, looks each new word up once and appends to the token columns.
// finish then makes the choices that need the whole corpus, in passes over pieces of whole
// quotations: sentence starts and government, choice lists, the context model, the readings, the
// postings. Ids are dense and follow first appearance until finish sorts the value tables. The
// token columns lie in memory, or in work files when a work folder is given. finish moves the
// tables out, so it comes once, after the last addText.
constexpr std::string_view kFormName = "Словоформа"_cp1251;
constexpr std::string_view kLemmaName = "Лемма"_cp1251;
constexpr std::string_view kPosName = "Часть речи"_cp1251;
constexpr std::string_view kAuthorName = "Автор"_cp1251;
constexpr std::string_view kTextName = "Текст"_cp1251;
constexpr std::string_view kCasedFormName = "Словоформа (с учётом регистра)"_cp1251;
constexpr std::string_view kGenreName = "Жанр"_cp1251;
constexpr std::string_view kYearName = "Год"_cp1251;
// Shown in place of the internal "?" that tagId stores for a word without a reading.
constexpr std::string_view kUnknownPos = "неизвестно"_cp1251;

// Renumbers a table into byte order; gives old id -> new id.
std::vector<std::uint32_t> sortTable(std::vector<std::string>& table) {
  // Sorts ids rather than strings, so that the way back from old to new can be written down. With
  // {"в", "а", "б"} the order is {1, 2, 0} and the result {2, 0, 1}: old id 0 is now 2. The caller
  // must pass every stored id of the table through the result, or it points at another string. The
  // comparison is of unsigned bytes, so in CP1251 «Ё» (0xA8) comes before «А» (0xC0).
  std::vector<std::uint32_t> order(table.size());
  std::iota(order.begin(), order.end(), 0u);
  std::sort(order.begin(), order.end(),
            [&](std::uint32_t a, std::uint32_t b) { return table[a] < table[b]; });
  std::vector<std::uint32_t> newId(table.size());
  std::vector<std::string> sorted(table.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) {
    newId[order[i]] = i;
    sorted[i] = std::move(table[order[i]]);
  }
  table = std::move(sorted);
  return newId;
}

// A part of speech's name without the form it is given in: «глагол (личная форма)» -> «глагол».
std::string withoutDetail(std::string name) {
  const std::size_t open = name.find(" (");
  // Cuts only when something stands before the bracket and the name ends with the closing one, so
  // a bracket in the middle of a name stays.
  if (open != std::string::npos && open > 0 && name.ends_with(')')) name.resize(open);
  return name;
}

// The further values of the tokens of a unit (a quotation or a text): (unit, value) pairs in
// unit order, and each token's unit.
struct MoreValues {
  // Null when a characteristic gives one value per token. The pairs must be sorted by unit, since
  // fillPostings finds its start by binary search and then walks forward.
  const std::vector<std::pair<std::uint32_t, std::uint32_t>>* pairs = nullptr;
  // Must not decrease as the token number grows. It may be left unset when there are no pairs,
  // because fillPostings then never calls it.
  std::function<std::uint32_t(std::size_t)> unitOf;
};

// Inverted lists by counting sort over a piece of tokens from `base` on: the value of each
// token (kNone: not listed), and the further values of the listed tokens' units, under which
// a token is listed too. Gives the offsets of each value's positions and the positions.
void fillPostings(std::size_t valueCount, const std::vector<std::uint32_t>& valueOf,
                  const MoreValues& more, std::uint32_t base, std::vector<std::uint32_t>& offsets,
                  std::vector<std::uint32_t>& postings) {
  // A null list and an empty one become the same empty span, so that one test, pairs.empty(),
  // guards each use of unitOf below.
  const auto pairs = more.pairs ? std::span(*more.pairs)
                                : std::span<const std::pair<std::uint32_t, std::uint32_t>>();
  // The further values of token t's unit, from a cursor that moves forward with the units.
  const auto further = [&](std::size_t t, std::size_t& cursor) {
    // The cursor stops at the first pair of the unit and not behind the last, so that the next
    // token of the same quotation or text finds the same pairs again.
    const std::uint32_t unit = more.unitOf(t);
    while (cursor < pairs.size() && pairs[cursor].first < unit) ++cursor;
    std::size_t end = cursor;
    while (end < pairs.size() && pairs[end].first == unit) ++end;
    return pairs.subspan(cursor, end - cursor);
  };
  // A piece may start far into the corpus, so the pairs of earlier units are skipped by binary
  // search. The position found is kept, because the counting pass and the filling pass both start
  // from it.
  std::size_t first = 0;
  if (!pairs.empty() && !valueOf.empty()) {
    const std::uint32_t unit = more.unitOf(0);
    first = static_cast<std::size_t>(
        std::lower_bound(pairs.begin(), pairs.end(), unit,
                         [](const auto& p, std::uint32_t u) { return p.first < u; }) -
        pairs.begin());
  }
  // Counts are gathered one place to the right, so that the running sum turns them into start
  // offsets. For values {1, kNone, 0} with base 10 and two possible values the counts are {0, 1,
  // 1}, the offsets {0, 1, 2} and the postings {12, 10}: value 0 at token 12, value 1 at token 10.
  offsets.assign(valueCount + 1, 0);
  std::size_t cursor = first;
  for (std::size_t t = 0; t < valueOf.size(); ++t) {
    // An unlisted token is left out of the further values as well. The filling pass has to skip by
    // the same test, or the offsets would not fit the positions.
    if (valueOf[t] == kNone) continue;
    ++offsets[valueOf[t] + 1];
    if (pairs.empty()) continue;
    for (const auto& p : further(t, cursor)) ++offsets[p.second + 1];
  }
  std::partial_sum(offsets.begin(), offsets.end(), offsets.begin());
  postings.assign(offsets.back(), 0);
  // A moving copy of the starts, which leaves offsets intact for the caller. As tokens are taken
  // in order, the positions of each value come out ascending, and the merge of runs in PartsStore
  // relies on that.
  std::vector<std::uint32_t> next(offsets.begin(), offsets.end() - 1);
  cursor = first;
  for (std::uint32_t t = 0; t < valueOf.size(); ++t) {
    if (valueOf[t] == kNone) continue;
    postings[next[valueOf[t]]++] = base + t;
    if (pairs.empty()) continue;
    for (const auto& p : further(t, cursor)) postings[next[p.second]++] = base + t;
  }
}

}  // namespace

// The order fixes the column of each category: m_categoryValues, m_categoryIds and the rows of
// tagValues are indexed by place in this list, and finish adds the characteristics in the same
// order. The first member of a pair is compared with what the analyzer's category() gives, the
// second is the name shown.
const std::vector<std::pair<std::string, std::string>>& CorpusBuilder::categories() {
  static const std::vector<std::pair<std::string, std::string>> list = {
      {"CAse", "Падеж"_cp1251},        {"NMbr", "Число"_cp1251},
      {"GNdr", "Род"_cp1251},          {"ANim", "Одушевлённость"_cp1251},
      {"ASpc", "Вид"_cp1251},          {"TRns", "Переходность"_cp1251},
      {"PErs", "Лицо"_cp1251},         {"TEns", "Время"_cp1251},
      {"MOod", "Наклонение"_cp1251},   {"VOic", "Залог"_cp1251},
      {"INvl", "Совместность"_cp1251},
  };
  return list;
}

CorpusBuilder::CorpusBuilder(const WordAnalyzer& analyzer, BuildParts parts)
    : m_analyzer(analyzer), m_parts(std::move(parts)) {
  // Opening a column on a path puts the tokens on disk; without a work folder the columns are left
  // unopened and finish takes their values from memory.
  if (!m_parts.workDir.empty()) {
    const std::filesystem::path dir(m_parts.workDir);
    m_tokenSurface.open((dir / "token.surface").string());
    m_tokenFlags.open((dir / "token.flags").string());
    m_tokenLemma.open((dir / "token.lemma").string());
    m_tokenTag.open((dir / "token.tag").string());
  }
  m_categoryValues.resize(categories().size());
  m_categoryIds.resize(categories().size());
  m_data.categoryCount = static_cast<std::uint32_t>(categories().size());
  // Both offset tables start with 0 and get an end offset per quotation or text, so entry i and
  // entry i + 1 bound unit i without a special case for the first or the last.
  m_data.quoteBegin.push_back(0);
  m_data.textFirstQuote.push_back(0);
}

CorpusBuilder::~CorpusBuilder() = default;

// Covers the four token columns and m_error. A failure anywhere else, such as in the choice list
// column or a run file, has to be copied into m_error to be noticed here.
bool CorpusBuilder::ok() const {
  return m_tokenSurface.ok() && m_tokenFlags.ok() && m_tokenLemma.ok() && m_tokenTag.ok() &&
         m_error.empty();
}

// Gives the first message found, the token columns before m_error; an empty string when none has
// one.
std::string CorpusBuilder::error() const {
  for (const std::string& e : {m_tokenSurface.error(), m_tokenFlags.error(), m_tokenLemma.error(),
                               m_tokenTag.error(), m_error}) {
    if (!e.empty()) return e;
  }
  return {};
}

void CorpusBuilder::report(std::string_view step, std::size_t done) {
  if (m_progress) m_progress(step, done, m_tokens);
}

// Walks the corpus in pieces of whole quotations and hands each to visit as quotation numbers [q,
// e) and token numbers [begin[q], begin[e]). Passes can therefore index their own arrays from the
// start of the piece, and nothing that looks at neighbours in a quotation meets a cut.
template <class Visit>
void CorpusBuilder::forEachPiece(std::string_view step, Visit visit) {
  const std::vector<std::uint32_t>& begin = m_data.quoteBegin;
  const std::size_t quotes = begin.size() - 1;
  // In memory the limit is the largest size_t, which makes the whole corpus one piece; finish
  // counts on that when it fills the postings in place. By parts the limit is at least one token.
  const std::size_t limit = m_parts.workDir.empty() ? static_cast<std::size_t>(-1)
                                                    : std::max<std::size_t>(1, m_parts.runTokens);
  // A piece takes at least one quotation, even one longer than the limit, so the loop moves on.
  // With begin {0, 4, 9, 30} and a limit of 10 the pieces are tokens 0 to 8 and 9 to 29. After a
  // failure of ok() no further piece is visited, so the columns a pass writes may be shorter than
  // the corpus.
  for (std::size_t q = 0; q < quotes && ok();) {
    std::size_t e = q + 1;
    while (e < quotes && begin[e + 1] - begin[q] <= limit) ++e;
    visit(q, e, begin[q], begin[e]);
    report(step, begin[e]);
    q = e;
  }
}

// Ids are the places in table, so map and table must grow together. When a map is cleared, its
// table may still be read but no longer interned into, since known strings would be added again
// under new ids.
std::uint32_t CorpusBuilder::intern(std::unordered_map<std::string, std::uint32_t>& map,
                                    std::vector<std::string>& table, std::string_view text) {
  const auto [it, added] =
      map.try_emplace(std::string(text), static_cast<std::uint32_t>(table.size()));
  if (added) table.emplace_back(text);
  return it->second;
}

// For an analyzer that knows only a single best reading: gives that one, or none for an unknown
// word, which is how analyse recognises unknown words.
std::vector<Reading> WordAnalyzer::readings(std::string_view word) const {
  std::vector<Reading> out;
  if (std::optional<Reading> best = analyse(word)) out.push_back(std::move(*best));
  return out;
}

// Folds the forms of a verb and of an adjective into one part of speech, so that a lemma with it
// names a lexeme: a participle and a personal form of one verb share their corpus evidence, while
// a noun and a verb with the same lemma stay apart.
std::string_view lexemePos(std::string_view pos) {
  if (pos == "INFN" || pos == "PRTF" || pos == "PRTS" || pos == "GRND") return "VERB";
  if (pos == "ADJS" || pos == "COMP") return "ADJF";
  return pos;
}

// A tag in the index is a reading's tag together with how sure its choice was, so one reading can
// take several ids. The key ends in a digit, 0 to 2 for the certainty and 9 for none; a null
// reading becomes the tag "?". The arrays tags, tagPos and tagCertainty each get one entry per id,
// and tagValues a whole row.
std::uint32_t CorpusBuilder::tagId(const Reading* reading, std::uint32_t certainty) {
  std::string key = reading ? reading->tag : std::string("?");
  key += '\x01';
  key += static_cast<char>('0' + (certainty == kNone ? 9 : certainty));
  const auto found = m_tags.find(key);
  if (found != m_tags.end()) return found->second;
  const auto id = static_cast<std::uint32_t>(m_data.tags.size());
  m_tags.emplace(key, id);
  m_data.tags.push_back(reading ? reading->tag : std::string("?"));
  const std::string pos = reading && !reading->pos.empty() ? reading->pos : std::string("?");
  m_data.tagPos.push_back(intern(m_posIds, m_posValues, pos));
  const auto& cats = categories();
  std::vector<std::uint32_t> values(cats.size(), kNone);
  if (reading) {
    for (const std::string& g : reading->grammemes) {
      const std::string cat = m_analyzer.category(g);
      for (std::size_t c = 0; c < cats.size(); ++c) {
        // The first grammeme of a category wins; a second one of the same category in the reading
        // is passed over, since a tag holds one value per category.
        if (cats[c].first == cat && values[c] == kNone)
          values[c] = intern(m_categoryIds[c], m_categoryValues[c], g);
      }
    }
  }
  // Rows lie one after another, so category c of tag t is at t * categoryCount + c: with 11
  // categories, column 3 of tag 2 is entry 25. A category the reading lacks holds kNone.
  m_data.tagValues.insert(m_data.tagValues.end(), values.begin(), values.end());
  m_data.tagCertainty.push_back(certainty);
  return id;
}

// Readings are shared by tag across all words. The lemma and the probability belong to a single
// word, so they are cleared here and kept in the word's Candidate instead.
std::uint32_t CorpusBuilder::readingId(const Reading& reading) {
  const auto [it, added] =
      m_readingIds.try_emplace(reading.tag, static_cast<std::uint32_t>(m_readings.size()));
  if (added) {
    Reading r = reading;
    r.lemma.clear();
    r.probability = 0;
    m_readings.push_back(std::move(r));
  }
  return it->second;
}

// Ids start at 1, so the largest id equals the number of classes and the tagger is given that
// number plus one. New classes arise while the choice lists are made, so the tagger is built after
// the last list.
std::uint32_t CorpusBuilder::classId(const std::string& key) {
  return m_classIds.try_emplace(key, static_cast<std::uint32_t>(m_classIds.size() + 1))
      .first->second;
}

namespace {

// Usages in the dictionary's annotated corpus behind its probabilities, which were estimated
// with one usage added to each reading the corpus could have given the form: the smallest
// total that makes every probability a whole number of usages, less the one added. Nothing
// when no such total is near.
std::vector<double> annotatedCounts(const std::vector<double>& probabilities) {
  // Tries totals upwards, so the smallest fitting one is taken. For 0.75 and 0.25 the totals 1 to
  // 3 leave fractions, while 4 gives 3 and 1, hence the counts 2 and 0. The tolerance of 0.02
  // allows for probabilities that were rounded when stored.
  for (int total = 1; total <= 4000; ++total) {
    bool whole = true;
    for (const double p : probabilities) {
      const double x = p * total;
      // A probability of 0 puts no condition on the total. A positive one must stand for at least
      // one usage, or the subtraction below would give a negative count.
      if (p > 0 && (std::abs(x - std::round(x)) > 0.02 || std::round(x) < 1)) {
        whole = false;
        break;
      }
    }
    if (!whole) continue;
    std::vector<double> counts;
    counts.reserve(probabilities.size());
    for (const double p : probabilities) counts.push_back(p > 0 ? std::round(p * total) - 1 : 0.0);
    return counts;
  }
  return {};
}

// Fewer annotated usages of a form than this are not used.
constexpr double kFewAnnotated = 3;

// The case grammeme among a reading's grammemes, "" when it has none.
std::string caseOf(const Reading& r) {
  // Lists the case grammemes that take part in a reading's class. Adding or leaving out one
  // changes which readings the context model can tell apart.
  static const char* const kCases[] = {"nomn", "gent", "datv", "accs", "ablt", "loct",
                                       "voct", "gen1", "gen2", "acc2", "loc1", "loc2"};
  for (const std::string& g : r.grammemes) {
    for (const char* c : kCases) {
      if (g == c) return g;
    }
  }
  return {};
}

}  // namespace

// Looks a word up once and keeps the result by surface id. m_analyses grows only to the last word
// seen, with unanalysed gaps for numbers and punctuation, so loops over it stop at its own size
// and test analysed.
void CorpusBuilder::analyse(std::uint32_t surface) {
  if (m_analyses.size() <= surface) m_analyses.resize(surface + 1);
  if (m_analyses[surface].analysed) return;
  const std::string& text = m_data.surfaces[surface];
  const std::vector<Reading> readings = m_analyzer.readings(text);
  Analysis a;
  a.analysed = true;
  a.known = !readings.empty();
  if (readings.empty()) {
    Candidate c;
    c.lemma = intern(m_candidateLemmaIds, m_candidateLemmas, lowerCase1251(text));
    c.lexeme = intern(m_lexemeIds, m_lexemes, m_candidateLemmas[c.lemma] + "\x01?");
    c.cls = classId("?");
    a.candidates.push_back(c);
    a.firstLemma = c.lemma;
  }
  std::vector<double> probabilities;
  for (const Reading& r : readings) {
    Candidate c;
    c.lemma = intern(m_candidateLemmaIds, m_candidateLemmas, r.lemma);
    c.reading = readingId(r);
    // The separator \x01 keeps lemma and part of speech from running together in the key.
    c.lexeme = intern(m_lexemeIds, m_lexemes, r.lemma + '\x01' + std::string(lexemePos(r.pos)));
    // The context model works on part of speech and case, for example "NOUN,gent", not on full
    // tags. Readings that differ in number or gender alone fall into one class and are parted
    // later by their weights.
    c.cls = classId(r.pos + ',' + caseOf(r));
    c.probability = r.probability;
    // At least 1, because choiceList divides by it.
    c.forms = std::max<std::uint32_t>(1, r.forms);
    c.properName = r.properName;
    c.abbreviation = std::find(r.grammemes.begin(), r.grammemes.end(), "Abbr") != r.grammemes.end();
    // One positive probability is enough to treat the word as counted; the check of the recovered
    // counts below may take that back.
    a.counted = a.counted || r.probability > 0;
    probabilities.push_back(r.probability);
    a.candidates.push_back(c);
  }
  if (a.counted) {
    const std::vector<double> counts = annotatedCounts(probabilities);
    // A form the annotated corpus saw once or twice is no better known than one it never saw.
    double seen = 0;
    for (const double c : counts) seen += c;
    // With probabilities 0.8 and 0.2 the counts are 3 and 0, which just suffices; with 0.75 and
    // 0.25 they are 2 and 0, and choiceList then weighs the word by corpus evidence. A single
    // reading of probability 1 gives a count of 0 and goes the same way. When no total was found,
    // the probabilities times 100 serve as counts and the word stays counted.
    if (!counts.empty() && seen < kFewAnnotated) a.counted = false;
    for (std::size_t i = 0; i < a.candidates.size(); ++i)
      a.candidates[i].count = counts.empty() ? probabilities[i] * 100 : counts[i];
  }
  if (!readings.empty()) {
    a.firstLemma = a.candidates.front().lemma;
    a.firstReading = a.candidates.front().reading;
  }
  m_analyses[surface] = std::move(a);
  ++m_analysed;
}

// Takes one text in: its fields are interned per text, its quotations are tokenized and each token
// is appended to the surface and flag columns. Lemma and tag columns stay empty until finish has
// seen the whole corpus. All tables are appended to in text, quotation and token order, which
// later passes take for granted.
void CorpusBuilder::addText(std::string_view name, const std::vector<QuoteInput>& quotes,
                            const TextFields& fields) {
  const auto text = static_cast<std::uint32_t>(m_data.textNames.size());
  m_data.textNames.emplace_back(name);
  // The list of genres, when given, takes the place of the single genre. Its first entry becomes
  // the text's value in m_textGenre and the rest go into pairs.
  const std::string& genre = fields.genres.empty() ? fields.genre : fields.genres.front();
  m_textGenre.push_back(genre.empty() ? kNone : intern(m_genreIds, m_genres, genre));
  for (std::size_t g = 1; g < fields.genres.size(); ++g) {
    const std::uint32_t id = intern(m_genreIds, m_genres, fields.genres[g]);
    // A further genre equal to the main one is left out, because fillPostings lists a token under
    // the main value and under each pair, and would give the position twice.
    if (id != m_textGenre.back()) m_moreGenres.emplace_back(text, id);
  }
  m_textYear.push_back(fields.year.empty() ? kNone : intern(m_yearIds, m_years, fields.year));
  for (std::size_t k = 0; k < fields.persons.size(); ++k) {
    const std::string& v = fields.persons[k];
    // Each person column gets an entry per text, kNone when nobody is named, so that it can be
    // indexed by text number.
    m_textPerson[k].push_back(v.empty() ? kNone : intern(m_personIds[k], m_personValues[k], v));
  }
  for (const QuoteInput& quote : quotes) {
    const std::vector<Token> tokens = splitDashes(tokenize(quote.body));
    // A quotation without tokens leaves no trace in any table; otherwise quoteText, quoteAuthor
    // and quoteBegin would disagree on the numbering.
    if (tokens.empty()) continue;
    m_data.quoteText.push_back(text);
    // Authors given for the whole text replace the quotation's own author.
    if (fields.authors.empty()) {
      m_data.quoteAuthor.push_back(
          quote.author.empty() ? kNone : intern(m_authors, m_data.authors, quote.author));
    } else {
      // Read before the push, so it is the number of the quotation being added. The pairs thus
      // come out sorted by quotation.
      const auto q = static_cast<std::uint32_t>(m_data.quoteAuthor.size());
      m_data.quoteAuthor.push_back(intern(m_authors, m_data.authors, fields.authors.front()));
      for (std::size_t a = 1; a < fields.authors.size(); ++a)
        m_moreAuthors.emplace_back(q, intern(m_authors, m_data.authors, fields.authors[a]));
    }
    for (const Token& token : tokens) {
      const std::uint32_t surface = intern(m_surfaces, m_data.surfaces, token.text);
      const bool word = token.kind == TokenKind::Word;
      // Ids are dense, so a surface equal to the table's size is one seen for the first time. The
      // per-surface arrays grow here by one entry each, and the mixed-script form is counted once
      // however often it is used.
      if (surface == m_data.surfaceForm.size()) {
        m_data.surfaceForm.push_back(word ? intern(m_forms, m_formValues, lowerCase1251(token.text))
                                          : kNone);
        m_surfaceUsages.push_back(0);
        if (token.script == ScriptMix::Mixed) {
          ++m_figures.mixedForms;
          if (m_figures.mixedExamples.size() < 10) m_figures.mixedExamples.push_back(token.text);
        }
      }
      m_tokenSurface.push(surface);
      ++m_tokens;
      std::uint8_t kind = tokenflags::kPunct;
      if (word) {
        analyse(surface);
        kind = tokenflags::kWord;
        ++m_surfaceUsages[surface];
        ++m_data.summary.words;
        if (m_analyses[surface].known) ++m_data.summary.knownWords;
        const auto first = static_cast<unsigned char>(token.text.front());
        // The CP1251 ranges of Russian letters: 0xC0 to 0xFF for «А» to «я», with «Ё» at 0xA8 and
        // «ё» at 0xB8 outside the run.
        if (first >= 0xC0 || first == 0xA8 || first == 0xB8) {
          ++m_figures.cyrillicUsages;
          if (m_analyses[surface].known) ++m_figures.knownCyrillicUsages;
        }
        if (token.script == ScriptMix::Repaired) ++m_figures.repairedUsages;
        if (token.script == ScriptMix::Mixed) ++m_figures.mixedUsages;
      } else if (token.kind == TokenKind::Number) {
        kind = tokenflags::kNumber;
      }
      m_tokenFlags.push(tokenflags::make(kind, token.spaceBefore, token.breaksBefore));
    }
    // The end of this quotation and the start of the next.
    m_data.quoteBegin.push_back(static_cast<std::uint32_t>(m_tokens));
  }
  m_data.textFirstQuote.push_back(static_cast<std::uint32_t>(m_data.quoteText.size()));
}

namespace {

// How a usage's letter case and place restrict its readings.
constexpr unsigned kCommonOnly = 1;  // the common words' readings, when there are any
// Both restrictions are wishes: choiceList goes back to all readings when none is of the wanted
// kind, so a capitalised word without a name reading still gets a choice.
constexpr unsigned kNamesOnly = 2;   // the proper names' readings, when there are any
constexpr unsigned kNoAbbreviation = 4;
constexpr unsigned kInitial = 8;   // a single capital before a full stop: an initial
// The bits share the low eight bits of the key in choiceList with nothing else, so a new flag must
// stay below 256 or it would run into the surface id.
constexpr unsigned kLexical = 16;  // one of the commonest words: classes of its own

// Values of «Разбор».
constexpr std::uint32_t kSingleReading = 0;
// These values are places in certaintyNames and also the digit in tagId's key, so they must agree
// with that list's order.
constexpr std::uint32_t kByContext = 1;
constexpr std::uint32_t kUnsure = 2;
// A choice whose posterior is below this is shown as unsure.
constexpr double kSure = 0.9;

// Corpus tokens the tagger's transitions are estimated on, and its rounds of EM.
constexpr std::size_t kTrainingTokens = 4'000'000;
// More rounds cost time in proportion to the tokens trained on; the other passes do not depend on
// the number.
constexpr int kTrainingRounds = 4;
// The commonest word forms of a single class that take a class of their own.
constexpr std::size_t kLexicalForms = 3;

bool isUpper1251(unsigned char c) {
  return (c >= 0xC0 && c <= 0xDF) || c == 0xA8 || (c >= 'A' && c <= 'Z');
}

// Whether a token opens a quotation or aside and leaves the sentence's start where it was.
bool opensAside(std::string_view t) {
  // The bytes are CP1251: 0xAB is «, 0x97 and 0x96 the long and the short dash. A token named here
  // keeps the state, so in «Он сказал: «Да»» the word after the quotation mark still counts as a
  // sentence start, thanks to the colon.
  return t == "\xAB" || t == "\"" || t == "'" || t == "(" || t == "-" || t == "--" || t == "\x97" ||
         t == "\x96" || t == "[";
}
// Whether a token ends a sentence or opens direct speech.
bool endsSentence(std::string_view t) {
  // Looks at the last byte alone, so "..." and "?!" count too, as does the one-byte ellipsis 0x85.
  // The token must not be empty.
  const char last = t.back();
  return last == '.' || last == '!' || last == '?' || last == ':' || last == '\x85';
}

// The class of a number or a punctuation token: a few marks that shape the syntax apart.
std::string punctuationClass(std::string_view t, bool number) {
  // The order matters: a colon is matched by the first list and keeps a class "#:", though
  // endsSentence would accept it as well. The three kinds of dash and the hyphen share the class
  // "#-". The leading # keeps these apart from the classes of words.
  if (number) return "#num";
  if (t == "," || t == "-" || t == "--" || t == "\x97" || t == "\x96" || t == ":" || t == ";" ||
      t == "(" || t == ")")
    return "#" + std::string(t == "\x97" || t == "\x96" || t == "--" ? "-" : t);
  if (endsSentence(t)) return "#.";
  return "#other";
}

}  // namespace

// Places here match those of m_textPerson, m_personIds and m_personValues, and finish takes the
// characteristic's name from the same place.
const std::array<std::string, 3>& CorpusBuilder::personFields() {
  static const std::array<std::string, 3> names = {
      utf8ToCp1251("Переводчик"), utf8ToCp1251("Иллюстратор"), utf8ToCp1251("Редактор")};
  return names;
}

const std::vector<std::string>& CorpusBuilder::certaintyNames() {
  static const std::vector<std::string> names = {utf8ToCp1251("однозначный"),
                                                 utf8ToCp1251("выбран по контексту"),
                                                 utf8ToCp1251("неуверенный")};
  return names;
}

// Gives the id of the list of readings open to a word in a given situation, making it on first
// request. Many tokens share a list, so the column of list ids and the tagger stay small. The work
// goes from candidates to those the letter case admits, then to weights, then to those the
// neighbours admit, then to classes.
std::uint32_t CorpusBuilder::choiceList(
    std::uint32_t surface, unsigned mode, std::uint64_t allowed,
    std::unordered_map<ListKey, std::uint32_t, ListKeyHash>& ids, std::vector<ChoiceList>& lists,
    const std::vector<std::uint64_t>& evidence) {
  // What the result depends on: the spelling, the mode bits and the mask of allowed candidates.
  const ListKey key{static_cast<std::uint64_t>(surface) << 8 | mode, allowed};
  // The id is the place the new list will take, so each path below must push exactly one list
  // before it returns.
  const auto [it, added] = ids.try_emplace(key, static_cast<std::uint32_t>(lists.size()));
  if (!added) return it->second;
  ChoiceList l;
  l.surface = surface;
  if ((mode & kInitial) != 0) {
    l.initial = true;
    // An initial gets the class of a noun without case and no candidates; finish gives it a
    // reading of its own.
    l.classes.push_back({classId("NOUN,"), 1.0});
    lists.push_back(std::move(l));
    return it->second;
  }
  const Analysis& a = m_analyses[surface];
  const auto& c = a.candidates;
  std::vector<std::uint32_t> kept;
  const auto keep = [&](auto wanted) {
    kept.clear();
    for (std::uint32_t i = 0; i < c.size(); ++i) {
      if (wanted(c[i])) kept.push_back(i);
    }
  };
  if ((mode & kCommonOnly) != 0) keep([](const Candidate& x) { return !x.properName; });
  if ((mode & kNamesOnly) != 0) keep([](const Candidate& x) { return x.properName; });
  // Reached with nothing kept either because no restriction was asked for or because no candidate
  // met it.
  if (kept.empty()) keep([](const Candidate&) { return true; });
  if ((mode & kNoAbbreviation) != 0) {
    std::vector<std::uint32_t> plain;
    for (const std::uint32_t i : kept) {
      if (!c[i].abbreviation) plain.push_back(i);
    }
    // Abbreviations go only when something else is left.
    if (!plain.empty()) kept = std::move(plain);
  }
  const auto posOf = [&](const Candidate& x) -> std::string_view {
    return x.reading == kNone ? std::string_view("?") : std::string_view(m_readings[x.reading].pos);
  };
  bool adjective = false;
  for (const std::uint32_t i : kept) adjective = adjective || posOf(c[i]) == "ADJF";
  std::vector<double> weights;
  for (const std::uint32_t i : kept) {
    const Candidate& x = c[i];
    double w = 0;
    if (a.counted) {
      // The fraction keeps a reading the annotated corpus never showed possible: counts 3 and 0
      // over two readings become 3.5 and 0.5.
      w = x.count + 1.0 / static_cast<double>(kept.size());
    } else {
      std::size_t ofLexeme = 0;
      // Counts the kept readings of the same lexeme, among which its evidence is divided, so that
      // a lexeme gains nothing from having several readings for one form.
      for (const std::uint32_t j : kept) ofLexeme += c[j].lexeme == x.lexeme ? 1 : 0;
      // A lexeme seen rarely and in many forms is not likely to be behind a frequent form:
      // the verb «почтить» seen twice does not outweigh the adverb «почти».
      // A participle that the dictionary also lists as an adjective is read as the adjective
      // (бывший) unless the context says otherwise: the verb's usages are no evidence for it.
      const double seen =
          adjective && posOf(x) == "PRTF" ? 0.0 : static_cast<double>(evidence[x.lexeme]);
      // With 99 usages as evidence, 10 forms and two readings here, each reading weighs (99 + 1) /
      // 10 / 2 = 5. The added 1 keeps unseen lexemes in the choice.
      w = (seen + 1.0) / x.forms / static_cast<double>(ofLexeme);
    }
    weights.push_back(w);
  }
  // The readings the neighbours rule out, unless that leaves none. A lexeme keeps its weight
  // among the readings left: the context decides its form, not how likely the word is it.
  const auto possible = [&](std::uint32_t i) { return i >= 64 || (allowed >> i & 1) != 0; };
  if (std::any_of(kept.begin(), kept.end(), possible)) {
    std::unordered_map<std::uint32_t, std::pair<double, double>> lexemeWeight;  // all, left
    for (std::size_t k = 0; k < kept.size(); ++k) {
      // Both sums are complete before any weight is changed, since the scaling needs the old
      // weights.
      auto& [all, left] = lexemeWeight[c[kept[k]].lexeme];
      all += weights[k];
      left += possible(kept[k]) ? weights[k] : 0.0;
    }
    std::size_t to = 0;
    for (std::size_t k = 0; k < kept.size(); ++k) {
      if (!possible(kept[k])) continue;
      const auto& [all, left] = lexemeWeight[c[kept[k]].lexeme];
      // If two readings of a lexeme weigh 3 and 1 and the second is ruled out, the first becomes 3
      // * 4 / 3 = 4, and the lexeme keeps its full 4 against the others.
      weights[to] = left > 0 ? weights[k] * all / left : weights[k];
      // Compacts in place: to never passes k, so no entry is overwritten before it is read.
      kept[to++] = kept[k];
    }
    kept.resize(to);
    weights.resize(to);
  }
  for (std::size_t k = 0; k < kept.size(); ++k) {
    const std::uint32_t i = kept[k];
    const Candidate& x = c[i];
    const double w = weights[k];
    // A lexical word's class joins its form id and the plain class, such as "12|3". No other class
    // key starts with a digit, so the two kinds cannot meet.
    const std::uint32_t cls =
        (mode & kLexical) != 0
            ? classId(std::to_string(m_data.surfaceForm[surface]) + '|' + std::to_string(x.cls))
            : x.cls;
    const auto found = std::find_if(l.classes.begin(), l.classes.end(),
                                    [&](const ContextTagger::Choice& ch) { return ch.cls == cls; });
    std::uint32_t choice = static_cast<std::uint32_t>(found - l.classes.begin());
    if (found == l.classes.end()) l.classes.push_back({cls, 0.0});
    // Candidates of one class add up to one choice for the tagger. The candidate's own weight and
    // its class's place are kept beside it, so that finish can divide the class's probability
    // again.
    l.classes[choice].weight += w;
    l.candidates.push_back(i);
    l.choice.push_back(choice);
    l.weight.push_back(w);
  }
  lists.push_back(std::move(l));
  return it->second;
}

bool CorpusBuilder::isDashJoined(const std::string& word) {
  // Only hyphenated words are remembered: a map of every word would hold the vocabulary twice.
  if (word.find('-') == std::string::npos) return false;
  // Entered as false, so each early return below leaves the answer "no" remembered; only the last
  // lines turn it into true.
  const auto [it, added] = m_dashJoined.try_emplace(word, false);
  if (!added) return it->second;
  // A hyphenated word that the dictionary knows as a whole stays whole.
  if (!m_analyzer.readings(word).empty()) return false;
  std::vector<std::string> parts;
  bool nouns = true;
  std::size_t from = 0;
  // The bound is inclusive, so that a hyphen at the end yields an empty last part, which is
  // refused below. Two hyphens in a row are refused in the same way. splitDashes walks the word by
  // the same steps and so never makes an empty token.
  while (from <= word.size()) {
    const std::size_t end = std::min(word.find('-', from), word.size());
    parts.push_back(lowerCase1251(word.substr(from, end - from)));
    const std::vector<Reading> readings =
        parts.back().empty() ? std::vector<Reading>() : m_analyzer.readings(parts.back());
    if (readings.empty()) return false;
    // Stays true while each part can be a noun or an adjective that is no pronoun.
    nouns = nouns && std::any_of(readings.begin(), readings.end(), [](const Reading& r) {
              const bool pronoun =
                  std::find(r.grammemes.begin(), r.grammemes.end(), "Apro") != r.grammemes.end();
              return r.pos == "NOUN" || (r.pos == "ADJF" && !pronoun);
            });
    from = end + 1;
  }
  // Nor nouns and adjectives in apposition (писатель-мемуарист, судьи-заики, третьих-лишних).
  if (nouns) return false;
  // Not a dash: a word said twice (медленно-медленно), a particle joined on (хотели-то,
  // скажи-ка), an adverb of по- (по-маленькому), кое- before a pronoun.
  static const std::vector<std::string> particles = {
      utf8ToCp1251("то"),   utf8ToCp1251("ка"),     utf8ToCp1251("таки"), utf8ToCp1251("де"),
      utf8ToCp1251("либо"), utf8ToCp1251("нибудь"), utf8ToCp1251("с")};
  static const std::vector<std::string> prefixes = {utf8ToCp1251("по"), utf8ToCp1251("кое"),
                                                    utf8ToCp1251("кой")};
  if (std::all_of(parts.begin(), parts.end(), [&](const std::string& p) { return p == parts[0]; }))
    return false;
  if (std::find(particles.begin(), particles.end(), parts.back()) != particles.end()) return false;
  if (std::find(prefixes.begin(), prefixes.end(), parts.front()) != prefixes.end()) return false;
  it->second = true;
  // Counts distinct words, as the answer is remembered from here on; splitDashes counts the
  // usages.
  ++m_figures.dashForms;
  if (m_figures.dashExamples.size() < 10) m_figures.dashExamples.push_back(word);
  return true;
}

// Replaces a word joined by a hyphen used as a dash with its parts and punctuation tokens between
// them. It runs before the tokens are interned, so the parts are looked up and counted as ordinary
// words.
std::vector<Token> CorpusBuilder::splitDashes(std::vector<Token> tokens) {
  std::vector<Token> out;
  out.reserve(tokens.size());
  for (Token& t : tokens) {
    if (t.kind != TokenKind::Word || !isDashJoined(t.text)) {
      out.push_back(std::move(t));
      continue;
    }
    ++m_figures.dashUsages;
    std::size_t from = 0;
    while (from <= t.text.size()) {
      const std::size_t end = std::min(t.text.find('-', from), t.text.size());
      // The hyphen and the parts after it carry no space or line break before them, so that the
      // text still reads as written; the first part takes over both from the whole word.
      if (from > 0) out.push_back(Token{"-", TokenKind::Punct, 0, false, ScriptMix::Single});
      Token part{t.text.substr(from, end - from), TokenKind::Word, 0, false, t.script};
      if (from == 0) {
        part.breaksBefore = t.breaksBefore;
        part.spaceBefore = t.spaceBefore;
      }
      out.push_back(std::move(part));
      from = end + 1;
    }
  }
  return out;
}

// Gathers figures for the report and changes no token. It needs the usages of the whole corpus,
// which is why finish calls it and not addText.
void CorpusBuilder::findGluedWords() {
  // Known words that the corpus uses this often count as frequent.
  constexpr std::uint64_t kFrequent = 3;
  // Unknown spellings shorter than this are not taken for two words.
  constexpr std::size_t kLong = 10;
  // Nor split into a word shorter than this.
  constexpr std::size_t kPart = 3;
  std::unordered_map<std::string, std::uint64_t> known;
  for (std::uint32_t s = 0; s < m_analyses.size(); ++s) {
    if (m_analyses[s].analysed && m_analyses[s].known)
      known[lowerCase1251(m_data.surfaces[s])] += m_surfaceUsages[s];
  }
  const auto frequent = [&](const std::string& w) {
    const auto found = known.find(w);
    return found != known.end() && found->second >= kFrequent;
  };
  for (std::uint32_t s = 0; s < m_analyses.size(); ++s) {
    const Analysis& a = m_analyses[s];
    const std::string& text = m_data.surfaces[s];
    // Sizes are in bytes, which in CP1251 are letters.
    if (!a.analysed || a.known || text.size() < kLong) continue;
    if (!std::all_of(text.begin(), text.end(), [](char c) {
          const auto b = static_cast<unsigned char>(c);
          return b >= 0xC0 || b == 0xA8 || b == 0xB8;
        }))
      continue;
    const std::string lower = lowerCase1251(text);
    std::size_t splits = 0;
    std::size_t at = 0;
    // Each cut that leaves at least three letters on both sides is tried: for ten letters, after
    // the third to the seventh.
    for (std::size_t i = kPart; i + kPart <= lower.size(); ++i) {
      if (frequent(lower.substr(0, i)) && frequent(lower.substr(i))) {
        ++splits;
        at = i;
      }
    }
    // With two or more fitting cuts it is not clear which words were meant, so the spelling is not
    // counted.
    if (splits != 1) continue;
    ++m_figures.gluedForms;
    m_figures.gluedUsages += m_surfaceUsages[s];
    if (m_figures.gluedExamples.size() < 10)
      m_figures.gluedExamples.push_back(text + " (" + lower.substr(0, at) + " " + lower.substr(at) +
                                        ")");
  }
}

namespace {

// The postings of one characteristic over one run of tokens in its work file: the values with
// usages in the run and their counts, then the positions, value by value.
struct Run {
  // The two places are byte offsets in the work file, the two sizes are numbers of entries: 8
  // bytes for a pair of value and count, 4 for a position.
  std::uint64_t pairsAt = 0;
  std::uint64_t pairs = 0;
  std::uint64_t positionsAt = 0;
  std::uint64_t positions = 0;
};

// The token arrays and the sorted runs of postings of a corpus built by parts, written into
// the index from the work folder.
class PartsStore final : public LargeSections {
 public:
  TokenColumn<std::uint32_t> surface, lemma, tag;
  TokenColumn<std::uint8_t> flags;
  // The lemma column on disk was written before the lemmas were sorted, so its ids pass through
  // this table whenever they are read for the index.
  std::vector<std::uint32_t> lemmaId;               // lemma in the work file -> its value code
  std::vector<std::unique_ptr<WorkFile>> runFiles;  // per characteristic
  std::vector<std::vector<Run>> runs;

  // Streams one token column into the index, 2^20 values at a time, so memory does not grow with
  // the corpus. False stands for a failed read and comes with a message; when write refuses, the
  // method stops and returns true, since the failure is not one of reading.
  bool tokens(std::string_view section, const ContainerWriter::Write& write,
              std::string& error) override {
    constexpr std::size_t kPiece = std::size_t{1} << 20;
    if (section == "token.flags") {
      for (std::size_t at = 0; at < flags.size(); at += kPiece) {
        const auto piece = flags.read(at, std::min(flags.size(), at + kPiece));
        if (!flags.ok()) return failed(flags.error(), error);
        if (!write(bytesOf(piece))) return true;
      }
      return true;
    }
    TokenColumn<std::uint32_t>& column = section == "token.surface" ? surface
                                         : section == "token.lemma" ? lemma
                                                                    : tag;
    std::vector<std::uint32_t> mapped;
    for (std::size_t at = 0; at < column.size(); at += kPiece) {
      auto piece = column.read(at, std::min(column.size(), at + kPiece));
      if (!column.ok()) return failed(column.error(), error);
      if (&column == &lemma) {
        mapped.assign(piece.begin(), piece.end());
        for (std::uint32_t& l : mapped) {
          // Numbers and punctuation carry kNone, which is no index into lemmaId and is passed on
          // as it is.
          if (l != kNone) l = lemmaId[l];
        }
        // The piece now views the mapped copy, which is declared outside the loop and so lives
        // until it is written.
        piece = mapped;
      }
      if (!write(bytesOf(piece))) return true;
    }
    return true;
  }

  // Drops a column by its section name; the section can't be streamed again after that.
  void release(std::string_view section) override {
    if (section == "token.surface") surface.drop();
    if (section == "token.lemma") lemma.drop();
    if (section == "token.tag") tag.drop();
    if (section == "token.flags") flags.drop();
  }

  // Merges the runs: a value's positions from each run in turn, the runs being in token order.
  bool postings(std::size_t characteristic, const ContainerWriter::Write& write,
                std::string& error) override {
    WorkFile& file = *runFiles[characteristic];
    const std::vector<Run>& mine = runs[characteristic];
    struct Cursor {
      WorkReader pairs, positions;
      std::uint64_t left = 0;  // pairs not yet taken
      std::uint32_t value = kNone;
      std::uint32_t count = 0;
    };
    std::vector<Cursor> cursors;
    cursors.reserve(mine.size());
    const auto next = [&](Cursor& c) {
      if (c.left == 0) {
        // A run with no pairs left takes kNone as its value, which the search for the smallest
        // value below reads as "finished".
        c.value = kNone;
        return true;
      }
      --c.left;
      std::uint32_t pair[2];
      if (!c.pairs.take(pair, 2)) return false;
      c.value = pair[0];
      c.count = pair[1];
      return true;
    };
    for (const Run& r : mine) {
      cursors.push_back(Cursor{WorkReader(file, r.pairsAt, r.pairsAt + r.pairs * 8),
                               WorkReader(file, r.positionsAt, r.positionsAt + r.positions * 4),
                               r.pairs});
      if (!next(cursors.back())) return failed(file.error(), error);
    }
    std::vector<std::uint32_t> out;
    constexpr std::size_t kOut = std::size_t{1} << 18;
    while (true) {
      std::uint32_t value = kNone;
      // Each run holds its values in ascending order, so the smallest value at the cursors is the
      // next for the whole corpus. When no cursor has one, kNone remains and the merge ends.
      for (const Cursor& c : cursors) value = std::min(value, c.value);
      if (value == kNone) break;
      for (Cursor& c : cursors) {
        if (c.value != value) continue;
        const std::size_t at = out.size();
        // If value 5 has positions 2 and 9 in the first run and 100 in the second, 2, 9, 100 are
        // written. The runs must stay in the order they were made, or the positions of a value
        // would not ascend.
        out.resize(at + c.count);
        if (!c.positions.take(out.data() + at, c.count) || !next(c))
          return failed(file.error(), error);
        // The limit is checked after a whole list from a run was taken, so the buffer can exceed
        // it by one such list.
        if (out.size() >= kOut) {
          if (!write(bytesOf(std::span<const std::uint32_t>(out)))) return true;
          out.clear();
        }
      }
    }
    if (!out.empty()) write(bytesOf(std::span<const std::uint32_t>(out)));
    // The runs are used up by one merge: a second call for the same characteristic would find no
    // file.
    file.remove();
    return true;
  }

 private:
  template <class T>
  static std::string_view bytesOf(std::span<const T> values) {
    // A view of the values' memory in the machine's byte order; it holds as long as the values do.
    return {reinterpret_cast<const char*>(values.data()), values.size_bytes()};
  }
  static bool failed(const std::string& why, std::string& error) {
    error = why.empty() ? "ошибка чтения рабочего файла сборки" : why;
    return false;
  }
};

// The tokens of a piece of the corpus: from `base` on, with the quotation of each.
struct Piece {
  std::size_t base = 0;
  std::span<const std::uint32_t> surface, lemma, tag;
  std::span<const std::uint8_t> flags;
  // Numbers of quotations in the whole corpus, not in the piece, so they index quoteText and
  // quoteAuthor directly.
  std::vector<std::uint32_t> quote;
};

// A characteristic before its postings: its values, the value of a token of a piece (kNone:
// not listed) and the further values of the token's unit.
struct CharacteristicSpec {
  std::string name;
  std::vector<std::string> values;
  // Called for words alone. Numbers and punctuation have kNone as their tag, which several of
  // these functions would use as an index.
  std::function<std::uint32_t(const Piece&, std::size_t)> value;
  const std::vector<std::pair<std::uint32_t, std::uint32_t>>* more = nullptr;
  std::function<std::uint32_t(const Piece&, std::size_t)> unitOf;
};

}  // namespace

// Makes every choice that needs the whole corpus, then the value tables and postings, and hands
// the data over. The order of the passes is fixed by what they read: counts over all sentences
// before the choice lists, all lists before the tagger, all readings before the lemmas are sorted,
// sorted values before the postings.
CorpusData CorpusBuilder::finish() {
  findGluedWords();
  // The tables that only took the texts in go.
  m_surfaces = {};
  // Without these maps a spelling can no longer be found by its text, so no text can be added from
  // here on. The tables they filled stay.
  m_forms = {};
  m_dashJoined = {};
  m_authors = {};
  m_lexemeIds = {};
  CorpusData& d = m_data;
  const bool byParts = !m_parts.workDir.empty();
  const std::filesystem::path workDir(m_parts.workDir);
  // addText has pushed the last tokens; the columns are flushed before the first pass reads them.
  m_tokenSurface.flush();
  m_tokenFlags.flush();
  // Corpus evidence: the usages of the forms that only one lexeme can stand for.
  std::vector<std::uint64_t> evidence(m_lexemes.size(), 0);
  for (std::uint32_t s = 0; s < m_analyses.size(); ++s) {
    const Analysis& a = m_analyses[s];
    if (!a.analysed) continue;
    const bool one = std::all_of(a.candidates.begin(), a.candidates.end(), [&](const Candidate& c) {
      return c.lexeme == a.candidates.front().lexeme;
    });
    // Usages of a word with several lexemes are left out, as they would count for each side of the
    // very choice they are meant to settle.
    if (one) evidence[a.candidates.front().lexeme] += m_surfaceUsages[s];
  }
  const std::size_t tokens = m_tokens;
  const std::vector<std::uint32_t>& begin = d.quoteBegin;
  // Whether each word of quotation [from, to) of a piece starts a sentence (or a verse line);
  // with `count`, how often each word form is written capitalised and in lower case inside
  // sentences.
  std::vector<char> starts;
  std::vector<std::uint32_t> midCapital(m_formValues.size() + 1, 0);
  std::vector<std::uint32_t> midLower(m_formValues.size() + 1, 0);
  const auto markStarts = [&](std::span<const std::uint32_t> surface,
                              std::span<const std::uint8_t> flags, std::size_t from, std::size_t to,
                              bool count) {
    // The state is true at the start of a quotation, after a line break and after a sentence's
    // end. A word uses it up; a comma or a number clears it too, while an opening quotation mark
    // or a dash leaves it.
    bool atStart = true;
    for (std::size_t t = from; t < to; ++t) {
      const std::string& text = d.surfaces[surface[t]];
      if (tokenflags::breaks(flags[t]) > 0) atStart = true;
      if (tokenflags::kind(flags[t]) != tokenflags::kWord) {
        if (endsSentence(text))
          atStart = true;
        else if (!opensAside(text))
          atStart = false;
        continue;
      }
      starts[t] = atStart ? 1 : 0;
      atStart = false;
      // Words at a sentence start are capitalised anyway and tell nothing about the form, so they
      // are not counted.
      if (starts[t] != 0 || !count) continue;
      const auto first = static_cast<unsigned char>(text.front());
      ++(isUpper1251(first) ? midCapital : midLower)[d.surfaceForm[surface[t]]];
    }
  };
  // The commonest word forms that have a single class take classes of their own: «не» alone
  // outnumbers the other particles, and with them in one class their transitions would be
  // its transitions.
  std::vector<bool> lexical(m_formValues.size() + 1, false);
  {
    std::vector<std::uint64_t> formUsages(m_formValues.size(), 0);
    std::vector<bool> ambiguous(m_formValues.size(), false);
    for (std::uint32_t s = 0; s < m_analyses.size(); ++s) {
      const Analysis& a = m_analyses[s];
      if (!a.analysed || d.surfaceForm[s] == kNone) continue;
      formUsages[d.surfaceForm[s]] += m_surfaceUsages[s];
      for (const Candidate& c : a.candidates) {
        // Readings as a proper name do not make a form ambiguous here. The test runs over every
        // spelling of the form, capitalised or not.
        if (c.cls != a.candidates.front().cls && !c.properName) ambiguous[d.surfaceForm[s]] = true;
      }
    }
    std::vector<std::uint32_t> single;
    for (std::uint32_t f = 0; f < formUsages.size(); ++f) {
      if (!ambiguous[f] && formUsages[f] > 0) single.push_back(f);
    }
    const std::size_t top = std::min(single.size(), kLexicalForms);
    std::partial_sort(single.begin(), single.begin() + static_cast<std::ptrdiff_t>(top),
                      single.end(), [&](std::uint32_t x, std::uint32_t y) {
                        // Equal usages are decided by the smaller form id, so that the result does
                        // not depend on the sorting algorithm.
                        return formUsages[x] != formUsages[y] ? formUsages[x] > formUsages[y]
                                                              : x < y;
                      });
    for (std::size_t i = 0; i < top; ++i) lexical[single[i]] = true;
  }
  // What the rules of agreement and government read of each reading, and of each word's
  // candidates.
  std::vector<ReadingFeatures> readingFeature;
  readingFeature.reserve(m_readings.size());
  for (const Reading& r : m_readings) readingFeature.push_back(readingFeatures(r.pos, r.grammemes));
  // Features of all candidates in one array: those of surface s run from featureBegin[s] to
  // featureBegin[s + 1]. They follow the order of the candidates, so a bit in the mask from
  // allowedInContext means the same candidate in choiceList.
  std::vector<std::uint32_t> featureBegin(m_analyses.size() + 1, 0);
  std::vector<ReadingFeatures> surfaceFeatures;
  for (std::uint32_t s = 0; s < m_analyses.size(); ++s) {
    for (const Candidate& c : m_analyses[s].candidates)
      surfaceFeatures.push_back(c.reading == kNone ? ReadingFeatures{} : readingFeature[c.reading]);
    featureBegin[s + 1] = static_cast<std::uint32_t>(surfaceFeatures.size());
  }
  const auto isWord = [](std::uint8_t flags) {
    return tokenflags::kind(flags) == tokenflags::kWord;
  };
  // Goes by the first reading alone. Call it for words only: a punctuation mark's surface id may
  // lie beyond m_analyses.
  const auto isPreposition = [&](std::uint32_t surface) {
    const Analysis& a = m_analyses[surface];
    return a.firstReading != kNone && m_readings[a.firstReading].pos == "PREP";
  };
  // The prepositions' government, from the words after them whose readings give one case.
  Government government;
  const auto learnGovernment = [&](std::span<const std::uint32_t> surface,
                                   std::span<const std::uint8_t> flags, std::size_t from,
                                   std::size_t to) {
    for (std::size_t t = from + 1; t < to; ++t) {
      if (!isWord(flags[t]) || !isWord(flags[t - 1]) || !isPreposition(surface[t - 1])) continue;
      std::uint8_t cases = 0;
      for (const Candidate& c : m_analyses[surface[t]].candidates) {
        // Gathers the cases of all readings of the word after the preposition into one mask.
        if (c.reading != kNone) cases |= readingFeature[c.reading].gcase;
      }
      government.add(d.surfaceForm[surface[t - 1]], cases);
    }
  };
  // Runs over the whole corpus before any list is made, because the next pass reads the counts of
  // capitals and the government as finished results.
  forEachPiece("начала предложений",
               [&](std::size_t qa, std::size_t qe, std::size_t ta, std::size_t tb) {
                 const auto surface = m_tokenSurface.read(ta, tb);
                 const auto flags = m_tokenFlags.read(ta, tb);
                 starts.assign(tb - ta, 0);
                 for (std::size_t q = qa; q < qe; ++q) {
                   markStarts(surface, flags, begin[q] - ta, begin[q + 1] - ta, true);
                   learnGovernment(surface, flags, begin[q] - ta, begin[q + 1] - ta);
                 }
               });
  // Each token's choice list.
  std::unordered_map<ListKey, std::uint32_t, ListKeyHash> listIds;
  std::vector<ChoiceList> lists;
  std::unordered_map<std::string, std::uint32_t> punctuationLists;
  // One list id per token, in the token order of the other columns. It goes to a work file when
  // the corpus is built by parts.
  TokenColumn<std::uint32_t> listColumn;
  if (byParts) listColumn.open((workDir / "token.list").string());
  forEachPiece("варианты разборов", [&](std::size_t qa, std::size_t qe, std::size_t ta,
                                        std::size_t tb) {
    const auto surfaces = m_tokenSurface.read(ta, tb);
    const auto flags = m_tokenFlags.read(ta, tb);
    starts.assign(tb - ta, 0);
    for (std::size_t q = qa; q < qe; ++q) {
      const std::size_t end = begin[q + 1] - ta;
      // The starts are worked out again for this piece, as they were not kept from the first pass.
      // Counting is off, so midCapital and midLower stay as they are while they are being read.
      markStarts(surfaces, flags, begin[q] - ta, end, false);
      for (std::size_t t = begin[q] - ta; t < end; ++t) {
        const std::uint32_t surface = surfaces[t];
        const std::string& text = d.surfaces[surface];
        if (tokenflags::kind(flags[t]) != tokenflags::kWord) {
          const std::string cls =
              punctuationClass(text, tokenflags::kind(flags[t]) == tokenflags::kNumber);
          // Marks of one class share a list with a single choice, so the tagger has nothing to
          // decide there. Its surface is left unset, by which the decoding pass knows it.
          const auto [it, added] =
              punctuationLists.try_emplace(cls, static_cast<std::uint32_t>(lists.size()));
          if (added) {
            ChoiceList l;
            l.classes.push_back({classId(cls), 1.0});
            lists.push_back(std::move(l));
          }
          listColumn.push(it->second);
          continue;
        }
        // Looks no further than the end of the quotation, so a stop that opens the next one does
        // not count.
        const bool followedByStop = t + 1 < end && d.surfaces[surfaces[t + 1]] == ".";
        const bool oneLetter = text.size() == 1;
        const auto first = static_cast<unsigned char>(text.front());
        const bool capital = isUpper1251(first);
        // Signs that are no letters, such as a hyphen, do not speak against capitals. A single
        // letter is left out: it may be just the capital that starts a name or a sentence.
        const bool allCapitals = !oneLetter && std::all_of(text.begin(), text.end(), [](char ch) {
          return !isLetter1251(static_cast<unsigned char>(ch)) ||
                 isUpper1251(static_cast<unsigned char>(ch));
        });
        unsigned mode = 0;
        if (oneLetter && capital && followedByStop && m_analyses[surface].known) {
          mode = kInitial;
        } else {
          const std::uint32_t form = d.surfaceForm[surface];
          // In a word written wholly in capitals the first capital says nothing of a name, so it
          // is treated like a lower-case word.
          if (!capital || allCapitals) {
            mode = kCommonOnly;
          } else {
            // A form written 10 times in lower case inside sentences and 4 times with a capital is
            // a common word, since 10 > 8; with 5 capitals it no longer is. At a sentence start it
            // also counts as common when no capital was ever seen inside one. Other capitalised
            // words are looked for among the names first.
            const bool lowerInside = midLower[form] > 2 * midCapital[form];
            mode =
                lowerInside || (starts[t] != 0 && midCapital[form] == 0) ? kCommonOnly : kNamesOnly;
          }
          if (oneLetter && !followedByStop) mode |= kNoAbbreviation;
          if (lexical[form]) mode |= kLexical;
        }
        // All bits set means no restriction. Words with one reading keep this mask, so they do not
        // split into several lists by context.
        std::uint64_t allowed = ~std::uint64_t{0};
        if ((mode & kInitial) == 0) {
          const std::size_t from = begin[q] - ta;
          const auto featuresOf = [&](std::size_t at) {
            // At the first token of a piece t - 1 wraps round to the largest size_t, which the
            // test against end catches. Neighbours outside the quotation, numbers and punctuation
            // all give an empty span.
            if (at < from || at >= end || !isWord(flags[at]))
              return std::span<const ReadingFeatures>();
            return std::span<const ReadingFeatures>(surfaceFeatures)
                .subspan(featureBegin[surfaces[at]],
                         featureBegin[surfaces[at] + 1] - featureBegin[surfaces[at]]);
          };
          const std::span<const ReadingFeatures> word = featuresOf(t);
          if (word.size() > 1) {
            const std::uint8_t governed =
                t > from && isWord(flags[t - 1]) && isPreposition(surfaces[t - 1])
                    ? government.cases(d.surfaceForm[surfaces[t - 1]])
                    : 0;
            // The bits past the candidates are set, so that a list the rules leave whole is
            // one.
            const std::uint64_t past =
                word.size() >= 64 ? 0 : ~((std::uint64_t{1} << word.size()) - 1);
            // With three readings of which the first and third fit, the rules give binary 101 and
            // past fills each higher bit. If all three fit, the mask equals the unrestricted one.
            // Sixty-four or more readings leave no bits to fill, and a shift by 64 would be
            // undefined.
            allowed = allowedInContext(featuresOf(t - 1), word, featuresOf(t + 1), governed) | past;
          }
        }
        listColumn.push(choiceList(surface, mode, allowed, listIds, lists, evidence));
      }
    }
  });
  std::vector<char>().swap(starts);
  std::vector<ReadingFeatures>().swap(surfaceFeatures);
  std::vector<std::uint32_t>().swap(featureBegin);
  listColumn.flush();
  // ok() does not look at this column, so its failure is put into m_error, which keeps the later
  // passes from running on it.
  if (!listColumn.ok() && m_error.empty()) m_error = listColumn.error();
  std::vector<std::vector<ContextTagger::Choice>> tagLists;
  tagLists.reserve(lists.size());
  for (const ChoiceList& l : lists) tagLists.push_back(l.classes);
  // The lists are handed over in the order of their ids, because the tokens refer to them by
  // place.
  auto tagger = std::make_unique<ContextTagger>(static_cast<std::uint32_t>(m_classIds.size() + 1),
                                                std::move(tagLists));
  {
    // The model learns from the quotations that start among the first tokens.
    std::size_t trained = 0;
    while (trained + 1 < begin.size() && begin[trained] < kTrainingTokens) ++trained;
    // Whole quotations are taken until one starts at or beyond the limit. With begin {0, 3M, 5M,
    // 6M} and a limit of 4M, two are taken, which is 5M tokens.
    report("обучение модели контекста", begin[trained]);
    tagger->train(listColumn.read(0, begin[trained]), std::span(begin).first(trained + 1),
                  kTrainingRounds, kTrainingTokens);
  }

  // Each usage's reading: the lexeme whose classes are most probable, then its most probable
  // class, then the reading the dictionary weighs most.
  std::vector<std::uint32_t> lemmaOf(m_candidateLemmas.size(), kNone);
  // Gives a lemma its final number when a usage first chooses it, so d.lemmas holds no lemma that
  // was merely possible.
  const auto lemmaFor = [&](std::uint32_t candidateLemma) {
    if (lemmaOf[candidateLemma] == kNone)
      lemmaOf[candidateLemma] = intern(m_lemmas, d.lemmas, m_candidateLemmas[candidateLemma]);
    return lemmaOf[candidateLemma];
  };
  std::vector<std::array<std::uint32_t, 4>> tagOf;
  const auto tagFor = [&](std::uint32_t reading, std::uint32_t certainty) {
    // Slot 0 is for words without a reading and slot r + 1 for reading r, with four places for the
    // three certainties and none. The table spares building tagId's string key for every token.
    const std::size_t slot = reading == kNone ? 0 : reading + 1;
    if (tagOf.size() <= slot) tagOf.resize(slot + 1, {kNone, kNone, kNone, kNone});
    std::uint32_t& id = tagOf[slot][certainty == kNone ? 3 : certainty];
    if (id == kNone) id = tagId(reading == kNone ? nullptr : &m_readings[reading], certainty);
    return id;
  };
  Reading initial;
  initial.pos = "NOUN";
  initial.grammemes = {"anim", "Sgtm", "Fixd", "Abbr", "Name", "Init"};
  initial.tag = "NOUN,anim,Sgtm,Fixd,Abbr,Name,Init";
  // The reading of an initial is built here, since its choice list has no candidates to take one
  // from.
  const std::uint32_t initialReading = readingId(initial);
  std::vector<double> option, lexemeShare;
  std::vector<std::uint32_t> lexemes;
  // The model reads each quotation alone, so that a piece of whole quotations is decoded at
  // a time.
  std::vector<std::uint32_t> pieceBegin, pieceLemma, pieceTag;
  forEachPiece(
      "выбор разборов", [&](std::size_t qa, std::size_t qe, std::size_t ta, std::size_t tb) {
        const auto listOf = listColumn.read(ta, tb);
        pieceBegin.clear();
        // Includes the end of the last quotation, so there is one offset more than quotations,
        // starting from 0 within the piece.
        for (std::size_t q = qa; q <= qe; ++q)
          pieceBegin.push_back(static_cast<std::uint32_t>(begin[q] - ta));
        pieceLemma.assign(tb - ta, kNone);
        pieceTag.assign(tb - ta, kNone);
        // Called with the token's place in the piece and the probabilities of the classes in its
        // list, in the order of l.classes.
        tagger->decode(listOf, pieceBegin, [&](std::size_t t, std::span<const double> posterior) {
          const ChoiceList& l = lists[listOf[t]];
          if (l.surface == kNone) {
            pieceTag[t] = kNone;
            return;
          }
          const Analysis& a = m_analyses[l.surface];
          const std::uint64_t one = 1;
          if (l.initial) {
            const std::uint32_t lemma = intern(m_candidateLemmaIds, m_candidateLemmas,
                                               lowerCase1251(d.surfaces[l.surface]));
            // The letter may not be a candidate's lemma yet. Interning it can lengthen
            // m_candidateLemmas, so lemmaOf has to follow before lemmaFor indexes it.
            if (lemmaOf.size() <= lemma) lemmaOf.resize(lemma + 1, kNone);
            pieceLemma[t] = lemmaFor(lemma);
            pieceTag[t] = tagFor(initialReading, kByContext);
            m_figures.byContext += one;
            if (lemma != a.firstLemma) m_figures.lemmaChanged += one;
            return;
          }
          option.assign(l.candidates.size(), 0);
          lexemes.clear();
          lexemeShare.clear();
          for (std::size_t k = 0; k < l.candidates.size(); ++k) {
            const double classWeight = l.classes[l.choice[k]].weight;
            // Divides the class's probability among its candidates by weight: a class at 0.8 with
            // weights 3 and 1 gives 0.6 and 0.2.
            option[k] = classWeight > 0 ? posterior[l.choice[k]] * l.weight[k] / classWeight : 0;
            const std::uint32_t lexeme = a.candidates[l.candidates[k]].lexeme;
            const auto found = std::find(lexemes.begin(), lexemes.end(), lexeme);
            if (found == lexemes.end()) {
              lexemes.push_back(lexeme);
              lexemeShare.push_back(option[k]);
            } else {
              lexemeShare[static_cast<std::size_t>(found - lexemes.begin())] += option[k];
            }
          }
          // The lexeme is chosen by its sum: one with two readings at 0.3 each wins over one with
          // a single reading at 0.4. Equal sums leave the first.
          const std::size_t bestLexeme = static_cast<std::size_t>(
              std::max_element(lexemeShare.begin(), lexemeShare.end()) - lexemeShare.begin());
          std::size_t best = l.candidates.size();
          for (std::size_t k = 0; k < l.candidates.size(); ++k) {
            if (a.candidates[l.candidates[k]].lexeme != lexemes[bestLexeme]) continue;
            // The strict comparison keeps the earlier candidate when two are equal.
            if (best == l.candidates.size() || option[k] > option[best]) best = k;
          }
          const Candidate& c = a.candidates[l.candidates[best]];
          std::uint32_t certainty = kNone;
          if (c.reading != kNone) {
            // Goes by the readings left after the restrictions, so a word with several dictionary
            // readings counts as unambiguous when case and neighbours leave one. Otherwise the
            // chosen reading alone must reach 0.9: in the case of 0.3 and 0.3 against 0.4 the
            // lexeme is chosen but shown as unsure.
            certainty = l.candidates.size() == 1 ? kSingleReading
                        : option[best] >= kSure  ? kByContext
                                                 : kUnsure;
          }
          pieceLemma[t] = lemmaFor(c.lemma);
          pieceTag[t] = tagFor(c.reading, certainty);
          if (certainty == kSingleReading) m_figures.singleReading += one;
          if (certainty == kByContext) m_figures.byContext += one;
          if (certainty == kUnsure) m_figures.unsure += one;
          // Compared with the analyzer's first reading, which shows in the report how much the
          // context changed.
          if (c.lemma != a.firstLemma) m_figures.lemmaChanged += one;
          if (c.reading != kNone && a.firstReading != kNone &&
              m_readings[c.reading].pos != m_readings[a.firstReading].pos)
            m_figures.posChanged += one;
          if (lexemes.size() > 1) m_figures.ambiguousUsages += one;
        });
        // Numbers and punctuation are pushed too, with kNone, so that a token has the same number
        // in all four columns.
        for (std::size_t t = 0; t < pieceLemma.size(); ++t) {
          m_tokenLemma.push(pieceLemma[t]);
          m_tokenTag.push(pieceTag[t]);
        }
      });
  listColumn.drop();
  // What only the choice of readings needed goes before the postings are made: at a large
  // vocabulary these tables weigh more than the pieces of tokens.
  tagger.reset();
  std::vector<ChoiceList>().swap(lists);
  listIds = {};
  m_candidateLemmaIds = {};
  m_lemmas = {};
  m_readingIds = {};
  std::vector<std::uint32_t>().swap(lemmaOf);
  // The flag analysed stays, as the table of cased forms still needs it.
  for (Analysis& a : m_analyses) std::vector<Candidate>().swap(a.candidates);
  std::vector<std::uint32_t>().swap(pieceLemma);
  std::vector<std::uint32_t>().swap(pieceTag);
  m_tokenLemma.flush();
  m_tokenTag.flush();
  // The tables are incomplete at this point; ok() and error() tell the caller so, not the data
  // itself.
  if (!ok()) return std::move(m_data);

  // Value codes of forms and lemmas follow byte order.
  std::vector<std::uint32_t> lemmaId = sortTable(d.lemmas);
  // In memory the column is rewritten at once. By parts it stays as it is on disk, and each reader
  // maps the ids: the postings pass below and PartsStore.
  if (!byParts) {
    for (std::uint32_t& l : m_tokenLemma.values()) {
      if (l != kNone) l = lemmaId[l];
    }
  }
  // The word forms as written, one value per spelling of a word.
  std::vector<std::string> casedValues;
  std::unordered_map<std::string, std::uint32_t> casedIds;
  // Sized by the surfaces and not by m_analyses, which ends at the last word, so marks seen after
  // it also have an entry.
  d.surfaceCased.assign(d.surfaces.size(), kNone);
  for (std::uint32_t s = 0; s < m_analyses.size(); ++s) {
    if (m_analyses[s].analysed) d.surfaceCased[s] = intern(casedIds, casedValues, d.surfaces[s]);
  }
  casedIds = {};
  const std::vector<std::uint32_t> casedId = sortTable(casedValues);
  for (std::uint32_t& c : d.surfaceCased) {
    if (c != kNone) c = casedId[c];
  }
  const std::vector<std::uint32_t> formId = sortTable(m_formValues);
  // Numbers and punctuation have no word form value; they point at value 0 but are never listed.
  for (std::uint32_t& f : d.surfaceForm) f = f == kNone ? 0 : formId[f];
  // Keeps value 0, at which numbers and punctuation point, in existence for a corpus without
  // words.
  if (m_formValues.empty()) m_formValues.push_back(std::string());

  // The characteristics, in their order in the index.
  std::vector<CharacteristicSpec> specs;
  // The functions given here are called much later, in the postings pass. They hold references and
  // pointers to d and to members, so those tables must not be moved or cleared before.
  const auto add = [&](std::string_view name, std::vector<std::string> values,
                       std::function<std::uint32_t(const Piece&, std::size_t)> value,
                       const std::vector<std::pair<std::uint32_t, std::uint32_t>>* more = nullptr,
                       std::function<std::uint32_t(const Piece&, std::size_t)> unitOf = {}) {
    specs.push_back(
        {std::string(name), std::move(values), std::move(value), more, std::move(unitOf)});
  };
  add(kFormName, m_formValues,
      [&d](const Piece& p, std::size_t t) { return d.surfaceForm[p.surface[t]]; });
  add(kLemmaName, d.lemmas, [](const Piece& p, std::size_t t) { return p.lemma[t]; });
  std::vector<std::string> posNames;
  for (const std::string& pos : m_posValues)
    posNames.push_back(pos == "?" ? std::string(kUnknownPos) : m_analyzer.describe(pos));
  add(kPosName, posNames, [&d](const Piece& p, std::size_t t) { return d.tagPos[p.tag[t]]; });
  // One name per tag, by lexeme part of speech, so that a participle's tag is named after the
  // verb.
  m_tagLexemeNames.clear();
  for (const std::uint32_t pos : d.tagPos) {
    const std::string& name = m_posValues[pos];
    m_tagLexemeNames.push_back(name == "?" ? std::string(kUnknownPos)
                                           : withoutDetail(m_analyzer.describe(lexemePos(name))));
  }
  const auto& cats = categories();
  for (std::size_t c = 0; c < cats.size(); ++c) {
    std::vector<std::string> names;
    for (const std::string& g : m_categoryValues[c]) names.push_back(m_analyzer.describe(g));
    // Reads the row layout that tagId wrote; a category the tag lacks gives kNone and the token is
    // not listed there.
    add(cats[c].second, names, [&d, c, n = cats.size()](const Piece& p, std::size_t t) {
      return d.tagValues[p.tag[t] * n + c];
    });
  }
  const auto quoteOf = [](const Piece& p, std::size_t t) { return p.quote[t]; };
  // m_moreAuthors pairs are by quotation, so the unit is the quotation; for genres further down it
  // is the text.
  add(
      kAuthorName, d.authors,
      [&d](const Piece& p, std::size_t t) { return d.quoteAuthor[p.quote[t]]; }, &m_moreAuthors,
      quoteOf);
  add(kTextName, d.textNames,
      [&d](const Piece& p, std::size_t t) { return d.quoteText[p.quote[t]]; });
  add(kCasedFormName, std::move(casedValues),
      [&d](const Piece& p, std::size_t t) { return d.surfaceCased[p.surface[t]]; });
  add(utf8ToCp1251("Разбор"), certaintyNames(),
      [&d](const Piece& p, std::size_t t) { return d.tagCertainty[p.tag[t]]; });
  const auto textOf = [&d](const Piece& p, std::size_t t) { return d.quoteText[p.quote[t]]; };
  // The genre and year of the texts, when some source gave them; values in byte order, so
  // that years of four digits follow the calendar.
  if (!m_genres.empty() || !m_years.empty()) {
    // Sorts the values and carries the new ids into the per-text column and the pairs. The order
    // of the pairs by text is not touched, and fillPostings needs it.
    const auto perText = [&](std::string_view name, std::vector<std::string> values,
                             std::vector<std::uint32_t>& ofText,
                             std::vector<std::pair<std::uint32_t, std::uint32_t>>* more) {
      const std::vector<std::uint32_t> id = sortTable(values);
      for (std::uint32_t& v : ofText) {
        if (v != kNone) v = id[v];
      }
      if (more) {
        for (auto& p : *more) p.second = id[p.second];
      }
      add(
          name, std::move(values),
          [&d, of = &ofText](const Piece& p, std::size_t t) {
            return (*of)[d.quoteText[p.quote[t]]];
          },
          more, textOf);
    };
    perText(kGenreName, std::move(m_genres), m_textGenre, &m_moreGenres);
    perText(kYearName, std::move(m_years), m_textYear, nullptr);
  }
  // Translators, illustrators and editors, each where some source named one.
  for (std::size_t k = 0; k < m_textPerson.size(); ++k) {
    // A role nobody was named in gives no characteristic, so the number of characteristics differs
    // between corpora.
    if (m_personValues[k].empty()) continue;
    std::vector<std::string> values = std::move(m_personValues[k]);
    std::vector<std::uint32_t>& ofText = m_textPerson[k];
    const std::vector<std::uint32_t> id = sortTable(values);
    for (std::uint32_t& v : ofText) {
      if (v != kNone) v = id[v];
    }
    add(personFields()[k], std::move(values), [&d, of = &ofText](const Piece& p, std::size_t t) {
      return (*of)[d.quoteText[p.quote[t]]];
    });
  }

  // The postings: by counting sort over the whole corpus in memory; built by parts, over each
  // run of tokens into a sorted run on disk, merged when the index is written.
  d.characteristics.clear();
  for (CharacteristicSpec& spec : specs) {
    CharacteristicData c;
    c.name = spec.name;
    c.values = std::move(spec.values);
    // All zeros is already the right table for values without usages, so a corpus with no tokens
    // needs no special case.
    c.postingOffsets.assign(c.values.size() + 1, 0);
    d.characteristics.push_back(std::move(c));
  }
  auto store = byParts ? std::make_shared<PartsStore>() : nullptr;
  if (store) {
    store->runs.resize(specs.size());
    for (std::size_t i = 0; i < specs.size(); ++i) {
      store->runFiles.push_back(std::make_unique<WorkFile>());
      if (!store->runFiles.back()->open(
              (workDir / ("char" + std::to_string(i) + ".runs")).string()))
        m_error = store->runFiles.back()->error();
    }
    // Made after the lemmas were sorted, as it is fed with the final lemma numbers.
    m_dictionaryCounts = std::make_unique<DictionaryCounts>(d.lemmas);
  }
  Piece piece;
  std::vector<std::uint32_t> valueOf, offsets, postings, pieceLemmas;
  forEachPiece("списки употреблений", [&](std::size_t qa, std::size_t qe, std::size_t ta,
                                          std::size_t tb) {
    piece.base = ta;
    piece.surface = m_tokenSurface.read(ta, tb);
    piece.flags = m_tokenFlags.read(ta, tb);
    piece.tag = m_tokenTag.read(ta, tb);
    piece.lemma = m_tokenLemma.read(ta, tb);
    // Maps a copy of the piece; the column itself must keep its old ids, because PartsStore maps
    // them again when writing.
    if (byParts) {
      pieceLemmas.assign(piece.lemma.begin(), piece.lemma.end());
      for (std::uint32_t& l : pieceLemmas) {
        if (l != kNone) l = lemmaId[l];
      }
      piece.lemma = pieceLemmas;
    }
    piece.quote.resize(tb - ta);
    for (std::size_t q = qa; q < qe; ++q) {
      std::fill(piece.quote.begin() + static_cast<std::ptrdiff_t>(begin[q] - ta),
                piece.quote.begin() + static_cast<std::ptrdiff_t>(begin[q + 1] - ta),
                static_cast<std::uint32_t>(q));
    }
    valueOf.resize(tb - ta);
    for (std::size_t i = 0; i < specs.size(); ++i) {
      const CharacteristicSpec& spec = specs[i];
      CharacteristicData& c = d.characteristics[i];
      for (std::size_t t = 0; t < valueOf.size(); ++t) {
        // Keeps numbers and punctuation out of every list and keeps their kNone tags from being
        // used as an index.
        valueOf[t] =
            tokenflags::kind(piece.flags[t]) == tokenflags::kWord ? spec.value(piece, t) : kNone;
      }
      // unitOf is empty for characteristics without further values; the wrapper is harmless there,
      // since fillPostings calls it only when there are pairs.
      const MoreValues more{spec.more, [&](std::size_t t) { return spec.unitOf(piece, t); }};
      if (!store) {
        // Base 0 and writing straight into the characteristic are right because in memory the one
        // piece is the whole corpus.
        fillPostings(c.values.size(), valueOf, more, 0, c.postingOffsets, c.postings);
        continue;
      }
      fillPostings(c.values.size(), valueOf, more, static_cast<std::uint32_t>(ta), offsets,
                   postings);
      WorkFile& file = *store->runFiles[i];
      Run run;
      run.pairsAt = file.size();
      // Values go out in ascending order, which the merge needs, and those without usages in the
      // run are skipped, so a run's size follows its tokens and not the vocabulary.
      for (std::uint32_t v = 0; v < c.values.size(); ++v) {
        const std::uint32_t n = offsets[v + 1] - offsets[v];
        if (n == 0) continue;
        const std::uint32_t pair[2] = {v, n};
        file.append(pair, sizeof pair);
        ++run.pairs;
        // Adds up counts over the runs, still not offsets. If value 0 has 2 and 1 usages in two
        // runs and value 1 has 4, the table is {0, 3, 4} here and {0, 3, 7} after the running sum
        // below.
        c.postingOffsets[v + 1] += n;
      }
      run.positionsAt = file.size();
      run.positions = postings.size();
      file.append(postings.data(), postings.size() * sizeof(std::uint32_t));
      store->runs[i].push_back(run);
      if (!file.ok() && m_error.empty()) m_error = file.error();
    }
    // Exists only in a build by parts, where the full postings are never in memory to count from
    // afterwards.
    if (m_dictionaryCounts) {
      for (std::size_t t = 0; t < valueOf.size(); ++t) {
        if (piece.lemma[t] == kNone) continue;
        m_dictionaryCounts->add(piece.lemma[t], d.surfaceForm[piece.surface[t]], piece.tag[t],
                                d.quoteText[piece.quote[t]]);
      }
    }
  });
  if (store) {
    for (CharacteristicData& c : d.characteristics)
      std::partial_sum(c.postingOffsets.begin(), c.postingOffsets.end(), c.postingOffsets.begin());
    // The runs are read back when the index is written, so what is still buffered must reach the
    // files first.
    for (const auto& file : store->runFiles) {
      if (!file->flush() && m_error.empty()) m_error = file->error();
    }
    store->lemmaId = std::move(lemmaId);
    store->surface = std::move(m_tokenSurface);
    store->lemma = std::move(m_tokenLemma);
    store->tag = std::move(m_tokenTag);
    store->flags = std::move(m_tokenFlags);
    // The index writer gets tokens and postings through this store in place of the arrays, which
    // stay empty. The store owns the columns and run files from here on.
    d.large = store;
  } else {
    d.tokenSurface = std::move(m_tokenSurface.values());
    d.tokenLemma = std::move(m_tokenLemma.values());
    d.tokenTag = std::move(m_tokenTag.values());
    d.tokenFlags = std::move(m_tokenFlags.values());
  }

  d.summary.texts = d.textNames.size();
  d.summary.quotes = d.quoteText.size();
  // The count saved at the start of finish, as the columns have been moved away.
  d.summary.tokens = tokens;
  d.summary.forms = m_formValues.size();
  d.summary.lemmas = d.lemmas.size();
  // Moves the tables out, which leaves the builder without its data.
  return std::move(m_data);
}

}  // namespace zirna::halvik
