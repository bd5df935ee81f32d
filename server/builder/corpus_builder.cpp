// Corpus tables from source texts.
#include "server/builder/corpus_builder.h"

#include <algorithm>
#include <numeric>

#include "platform/cp1251.h"
#include "server/builder/tokenizer.h"

namespace zirna::halvik {
namespace {

// "Словоформа", "Лемма", "Часть речи", "Автор", "Текст", "неизвестно"
constexpr std::string_view kFormName = "\xD1\xEB\xEE\xE2\xEE\xF4\xEE\xF0\xEC\xE0";
constexpr std::string_view kLemmaName = "\xCB\xE5\xEC\xEC\xE0";
constexpr std::string_view kPosName = "\xD7\xE0\xF1\xF2\xFC \xF0\xE5\xF7\xE8";
constexpr std::string_view kAuthorName = "\xC0\xE2\xF2\xEE\xF0";
constexpr std::string_view kTextName = "\xD2\xE5\xEA\xF1\xF2";
// "Словоформа (с учётом регистра)"
constexpr std::string_view kCasedFormName =
    "\xD1\xEB\xEE\xE2\xEE\xF4\xEE\xF0\xEC\xE0 (\xF1 \xF3\xF7\xB8\xF2\xEE\xEC "
    "\xF0\xE5\xE3\xE8\xF1\xF2\xF0\xE0)";
// "Жанр", "Год"
constexpr std::string_view kGenreName = "\xC6\xE0\xED\xF0";
constexpr std::string_view kYearName = "\xC3\xEE\xE4";
constexpr std::string_view kUnknownPos = "\xED\xE5\xE8\xE7\xE2\xE5\xF1\xF2\xED\xEE";

// Renumbers a table into byte order; gives old id -> new id.
std::vector<std::uint32_t> sortTable(std::vector<std::string>& table) {
  // Sorts ids rather than strings, then inverts that permutation. For {"c", "a", "b"} order
  // becomes {1, 2, 0} and the returned newId {2, 0, 1}: old id 0 ("c") is now 2. Any column that
  // stores old ids must be remapped with the result, and the map that interned the table is stale
  // afterwards.
  std::vector<std::uint32_t> order(table.size());
  std::iota(order.begin(), order.end(), 0u);
  std::sort(order.begin(), order.end(),
            [&](std::uint32_t a, std::uint32_t b) { return table[a] < table[b]; });
  std::vector<std::uint32_t> newId(table.size());
  std::vector<std::string> sorted(table.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) {
    newId[order[i]] = i;
    // Strings are moved out only after sorting is done, since the comparison reads them from
    // table.
    sorted[i] = std::move(table[order[i]]);
  }
  table = std::move(sorted);
  return newId;
}

// A part of speech's name without the form it is given in: «глагол (личная форма)» -> «глагол».
std::string withoutDetail(std::string name) {
  // Cuts only when the bracket is preceded by some text and closes the name, so a name that is all
  // brackets, or has words after them, stays whole.
  const std::size_t open = name.find(" (");
  if (open != std::string::npos && open > 0 && name.ends_with(')')) name.resize(open);
  return name;
}

// Inverted lists by counting sort: value of each token (kNone: not listed).
void fillPostings(CharacteristicData& c, const std::vector<std::uint32_t>& valueOf) {
  // Counts go one slot to the right, so that the running sum turns slot v into the start of list v
  // and slot v + 1 into its end. With two values and valueOf {1, kNone, 0, 1} the counts {0, 1, 2}
  // become offsets {0, 1, 3} and the postings {2, 0, 3}. Listed values must be below
  // c.values.size().
  c.postingOffsets.assign(c.values.size() + 1, 0);
  for (std::uint32_t v : valueOf) {
    if (v != kNone) ++c.postingOffsets[v + 1];
  }
  std::partial_sum(c.postingOffsets.begin(), c.postingOffsets.end(), c.postingOffsets.begin());
  c.postings.assign(c.postingOffsets.back(), 0);
  // A separate write cursor per value; advancing postingOffsets itself would destroy the list
  // boundaries.
  std::vector<std::uint32_t> next(c.postingOffsets.begin(), c.postingOffsets.end() - 1);
  // Tokens are visited in rising order, which leaves every list sorted by token number.
  for (std::uint32_t t = 0; t < valueOf.size(); ++t) {
    if (valueOf[t] != kNone) c.postings[next[valueOf[t]]++] = t;
  }
}

}  // namespace

const std::vector<std::pair<std::string, std::string>>& CorpusBuilder::categories() {
  // The position in this list is the column number in tagValues and the index into
  // m_categoryValues and m_categoryIds. The first string is compared with what the analyzer's
  // category() returns, the second becomes the characteristic's name.
  static const std::vector<std::pair<std::string, std::string>> list = {
      {"CAse", "\xCF\xE0\xE4\xE5\xE6"},                                      // Падеж
      {"NMbr", "\xD7\xE8\xF1\xEB\xEE"},                                      // Число
      {"GNdr", "\xD0\xEE\xE4"},                                              // Род
      {"ANim", "\xCE\xE4\xF3\xF8\xE5\xE2\xEB\xB8\xED\xED\xEE\xF1\xF2\xFC"},  // Одушевлённость
      {"ASpc", "\xC2\xE8\xE4"},                                              // Вид
      {"TRns", "\xCF\xE5\xF0\xE5\xF5\xEE\xE4\xED\xEE\xF1\xF2\xFC"},  // Переходность
      {"PErs", "\xCB\xE8\xF6\xEE"},                                  // Лицо
      {"TEns", "\xC2\xF0\xE5\xEC\xFF"},                              // Время
      {"MOod", "\xCD\xE0\xEA\xEB\xEE\xED\xE5\xED\xE8\xE5"},          // Наклонение
      {"VOic", "\xC7\xE0\xEB\xEE\xE3"},                              // Залог
      {"INvl", "\xD1\xEE\xE2\xEC\xE5\xF1\xF2\xED\xEE\xF1\xF2\xFC"},  // Совместность
  };
  return list;
}

CorpusBuilder::CorpusBuilder(const WordAnalyzer& analyzer) : m_analyzer(analyzer) {
  m_categoryValues.resize(categories().size());
  m_categoryIds.resize(categories().size());
  m_data.categoryCount = static_cast<std::uint32_t>(categories().size());
  // The boundary arrays hold one entry more than there are items: quotation q covers tokens
  // quoteBegin[q] up to, but not including, quoteBegin[q + 1]. The leading zero gives the first
  // item its start; textFirstQuote works the same way over quotations.
  m_data.quoteBegin.push_back(0);
  m_data.textFirstQuote.push_back(0);
}

std::uint32_t CorpusBuilder::intern(std::unordered_map<std::string, std::uint32_t>& map,
                                    std::vector<std::string>& table, std::string_view text) {
  // A new string gets the table's current size as its id, which is the index it is then appended
  // at. This holds while map and table are used as a pair and the table is not reordered between
  // calls.
  const auto [it, added] =
      map.try_emplace(std::string(text), static_cast<std::uint32_t>(table.size()));
  if (added) table.emplace_back(text);
  return it->second;
}

std::vector<Reading> WordAnalyzer::readings(std::string_view word) const {
  std::vector<Reading> out;
  if (std::optional<Reading> best = analyse(word)) out.push_back(std::move(*best));
  return out;
}

std::string_view lexemePos(std::string_view pos) {
  // The result is either a literal or the argument itself, so it must not outlive the string
  // behind pos.
  if (pos == "INFN" || pos == "PRTF" || pos == "PRTS" || pos == "GRND") return "VERB";
  if (pos == "ADJS" || pos == "COMP") return "ADJF";
  return pos;
}

std::uint32_t CorpusBuilder::tagId(const Reading* reading) {
  // Words without a reading share the tag "?". Tags are told apart by their string alone: the part
  // of speech and grammemes come from the first reading that brings the tag.
  const std::string tag = reading ? reading->tag : std::string("?");
  const auto found = m_tags.find(tag);
  if (found != m_tags.end()) return found->second;
  const auto id = static_cast<std::uint32_t>(m_data.tags.size());
  m_tags.emplace(tag, id);
  m_data.tags.push_back(tag);
  const std::string pos = reading && !reading->pos.empty() ? reading->pos : std::string("?");
  m_data.tagPos.push_back(intern(m_posIds, m_posValues, pos));
  const auto& cats = categories();
  // One row of tagValues, a slot per category. A category the tag lacks stays kNone, and if two
  // grammemes fall into the same category the first one is kept.
  std::vector<std::uint32_t> values(cats.size(), kNone);
  if (reading) {
    for (const std::string& g : reading->grammemes) {
      const std::string cat = m_analyzer.category(g);
      for (std::size_t c = 0; c < cats.size(); ++c) {
        if (cats[c].first == cat && values[c] == kNone)
          values[c] = intern(m_categoryIds[c], m_categoryValues[c], g);
      }
    }
  }
  m_data.tagValues.insert(m_data.tagValues.end(), values.begin(), values.end());
  return id;
}

std::uint32_t CorpusBuilder::readingId(const Reading& reading) {
  const auto [it, added] =
      m_readingIds.try_emplace(reading.tag, static_cast<std::uint32_t>(m_readings.size()));
  if (added) {
    Reading r = reading;
    // Lemma and probability vary between words that share a tag, so the shared copy drops them;
    // the Candidate carries its own.
    r.lemma.clear();
    r.probability = 0;
    m_readings.push_back(std::move(r));
  }
  return it->second;
}

void CorpusBuilder::analyse(std::uint32_t surface) {
  // Punctuation and numbers take surface ids too but are not analysed, so this table can have
  // unanalysed gaps and can end before the surface table does. Its users check the analysed flag.
  if (m_analyses.size() <= surface) m_analyses.resize(surface + 1);
  if (m_analyses[surface].analysed) return;
  const std::string& text = m_data.surfaces[surface];
  const std::vector<Reading> readings = m_analyzer.readings(text);
  Analysis a;
  a.analysed = true;
  a.known = !readings.empty();
  // An unknown word still gets one candidate, so choose() never meets an empty list. Its lemma is
  // the word in lower case, and its reading stays kNone, which later leads to the "?" tag.
  if (readings.empty()) {
    Candidate c;
    c.lemma = intern(m_candidateLemmaIds, m_candidateLemmas, lowerCase1251(text));
    c.lexeme = intern(m_lexemeIds, m_lexemes, m_candidateLemmas[c.lemma] + "\x01?");
    a.candidates.push_back(c);
    a.firstLemma = c.lemma;
  }
  for (const Reading& r : readings) {
    const std::uint32_t lemma = intern(m_candidateLemmaIds, m_candidateLemmas, r.lemma);
    // The \x01 byte keeps lemma and part of speech apart in the key, so that two different pairs
    // do not run together into the same string.
    const std::uint32_t lexeme =
        intern(m_lexemeIds, m_lexemes, r.lemma + '\x01' + std::string(lexemePos(r.pos)));
    a.counted = a.counted || r.probability > 0;
    // Readings of one lexeme are added up before lexemes compete. Given A 0.4, B 0.3 and B 0.2, B
    // totals 0.5 and ends up ahead of A, with its 0.3 reading as the representative.
    const auto same = std::find_if(a.candidates.begin(), a.candidates.end(),
                                   [&](const Candidate& c) { return c.lexeme == lexeme; });
    if (same != a.candidates.end()) {
      same->probability += r.probability;
      if (r.probability > same->top) {
        same->reading = readingId(r);
        same->top = r.probability;
      }
      continue;
    }
    Candidate c;
    c.lemma = lemma;
    c.reading = readingId(r);
    c.lexeme = lexeme;
    c.probability = r.probability;
    c.top = r.probability;
    // choose() divides by this number, so zero is raised to one.
    c.forms = std::max<std::uint32_t>(1, r.forms);
    if (a.candidates.empty()) {
      // Remembers the analyzer's first reading before the sort below can move it; finish()
      // compares the final choice with it for the lemmaChanged and posChanged figures.
      a.firstLemma = lemma;
      a.firstReading = c.reading;
    }
    a.candidates.push_back(c);
  }
  // Stable, so that equal sums, including all zeros, keep the analyzer's order, on which choose()
  // falls back.
  std::stable_sort(
      a.candidates.begin(), a.candidates.end(),
      [](const Candidate& x, const Candidate& y) { return x.probability > y.probability; });
  m_analyses[surface] = std::move(a);
  ++m_analysed;
}

namespace {

// Summed probabilities closer than this are a tie.
constexpr double kTie = 1e-9;

}  // namespace

std::size_t CorpusBuilder::choose(const Analysis& a, const std::vector<std::uint64_t>& evidence,
                                  bool& weighed) const {
  const std::vector<Candidate>& c = a.candidates;
  // The number of leading candidates still in the running: all of them without probabilities,
  // otherwise those within kTie of the first. Comparing with the first rather than the neighbour
  // stops a chain of tiny gaps from widening the tie.
  std::size_t open = c.size();
  if (a.counted) {
    open = 1;
    while (open < c.size() && c.front().probability - c[open].probability <= kTie) ++open;
  }
  weighed = open > 1;
  // A lexeme seen rarely and in many forms is not likely to be behind a frequent form: the
  // verb «почтить» seen twice does not outweigh the adverb «почти», which has no other form.
  const auto perForm = [&](const Candidate& x) {
    // A lexeme with 2 usages and 30 forms scores 3 / 30 = 0.1, while an unseen one with a single
    // form scores 1 / 1 = 1 and wins. The added one keeps unseen lexemes comparable by their
    // number of forms.
    return (static_cast<double>(evidence[x.lexeme]) + 1.0) / x.forms;
  };
  std::size_t best = 0;
  for (std::size_t i = 1; i < open; ++i) {
    // Strictly greater, so an equal score leaves the earlier candidate in place.
    if (perForm(c[i]) > perForm(c[best])) best = i;
  }
  return best;
}

void CorpusBuilder::addText(std::string_view name, const std::vector<QuoteInput>& quotes,
                            const TextFields& fields) {
  const auto text = static_cast<std::uint32_t>(m_data.textNames.size());
  m_data.textNames.emplace_back(name);
  m_textGenre.push_back(fields.genre.empty() ? kNone : intern(m_genreIds, m_genres, fields.genre));
  m_textYear.push_back(fields.year.empty() ? kNone : intern(m_yearIds, m_years, fields.year));
  for (const QuoteInput& quote : quotes) {
    const std::vector<Token> tokens = tokenize(quote.body);
    // A quotation without tokens gets no number, so quotation ids can differ from positions in the
    // input. A text left with no quotations keeps its name and an empty range.
    if (tokens.empty()) continue;
    m_data.quoteText.push_back(text);
    m_data.quoteAuthor.push_back(
        quote.author.empty() ? kNone : intern(m_authors, m_data.authors, quote.author));
    for (const Token& token : tokens) {
      const std::uint32_t surface = intern(m_surfaces, m_data.surfaces, token.text);
      const bool word = token.kind == TokenKind::Word;
      // True just for a surface interned a moment ago: surfaceForm grows by one per new surface,
      // so it is still one short. What follows runs once per spelling, and forms are lower-cased,
      // so spellings that differ in case share one form value.
      if (surface == m_data.surfaceForm.size()) {
        m_data.surfaceForm.push_back(word ? intern(m_forms, m_formValues, lowerCase1251(token.text))
                                          : kNone);
        m_surfaceUsages.push_back(0);
        if (token.script == ScriptMix::Mixed) {
          ++m_figures.mixedForms;
          if (m_figures.mixedExamples.size() < 10) m_figures.mixedExamples.push_back(token.text);
        }
      }
      m_data.tokenSurface.push_back(surface);
      std::uint8_t kind = tokenflags::kPunct;
      if (word) {
        // Must come before the known flag is read below. Repeated surfaces return at once, so the
        // dictionary is asked once per spelling.
        analyse(surface);
        kind = tokenflags::kWord;
        ++m_surfaceUsages[surface];
        ++m_data.summary.words;
        if (m_analyses[surface].known) ++m_data.summary.knownWords;
        const auto first = static_cast<unsigned char>(token.text.front());
        // In Windows-1251 the letters А to я fill 0xC0 to 0xFF, with Ё at 0xA8 and ё at 0xB8. The
        // cast matters because plain char may be signed, which would make these bytes negative.
        if (first >= 0xC0 || first == 0xA8 || first == 0xB8) {
          ++m_figures.cyrillicUsages;
          if (m_analyses[surface].known) ++m_figures.knownCyrillicUsages;
        }
        if (token.script == ScriptMix::Repaired) ++m_figures.repairedUsages;
        if (token.script == ScriptMix::Mixed) ++m_figures.mixedUsages;
      } else if (token.kind == TokenKind::Number) {
        kind = tokenflags::kNumber;
      }
      m_data.tokenFlags.push_back(tokenflags::make(kind, token.spaceBefore, token.breaksBefore));
    }
    m_data.quoteBegin.push_back(static_cast<std::uint32_t>(m_data.tokenSurface.size()));
  }
  m_data.textFirstQuote.push_back(static_cast<std::uint32_t>(m_data.quoteText.size()));
}

// Call once, after the last addText(): the tables are renumbered and moved out, so the builder can
// take no more texts. Choices wait until here because the evidence needs the usages of the whole
// corpus.
CorpusData CorpusBuilder::finish() {
  CorpusData& d = m_data;
  // Corpus evidence: the usages of the forms that only one lexeme can stand for.
  std::vector<std::uint64_t> evidence(m_lexemes.size(), 0);
  for (std::uint32_t s = 0; s < m_analyses.size(); ++s) {
    const Analysis& a = m_analyses[s];
    if (a.analysed && a.candidates.size() == 1)
      evidence[a.candidates.front().lexeme] += m_surfaceUsages[s];
  }
  // Each word surface's lemma and tag, numbered in the order of first use.
  std::vector<std::uint32_t> surfaceLemma(d.surfaces.size(), kNone);
  std::vector<std::uint32_t> surfaceTag(d.surfaces.size(), kNone);
  for (std::uint32_t s = 0; s < m_analyses.size(); ++s) {
    const Analysis& a = m_analyses[s];
    if (!a.analysed) continue;
    bool weighed = false;
    const Candidate& c = a.candidates[choose(a, evidence, weighed)];
    const Reading* reading = c.reading == kNone ? nullptr : &m_readings[c.reading];
    // Only the chosen lemma and tag enter the corpus tables; rejected candidates leave no values
    // without usages.
    surfaceLemma[s] = intern(m_lemmas, d.lemmas, m_candidateLemmas[c.lemma]);
    surfaceTag[s] = tagId(reading);
    const std::uint64_t n = m_surfaceUsages[s];
    if (c.lemma != a.firstLemma) m_figures.lemmaChanged += n;
    if (reading && a.firstReading != kNone && reading->pos != m_readings[a.firstReading].pos)
      m_figures.posChanged += n;
    if (a.candidates.size() > 1) m_figures.ambiguousUsages += n;
    if (weighed) m_figures.byEvidence += n;
  }
  d.tokenLemma.assign(d.tokenSurface.size(), kNone);
  d.tokenTag.assign(d.tokenSurface.size(), kNone);
  for (std::size_t t = 0; t < d.tokenSurface.size(); ++t) {
    if (tokenflags::kind(d.tokenFlags[t]) != tokenflags::kWord) continue;
    d.tokenLemma[t] = surfaceLemma[d.tokenSurface[t]];
    d.tokenTag[t] = surfaceTag[d.tokenSurface[t]];
  }
  // Value codes of forms and lemmas follow byte order.
  const std::vector<std::uint32_t> lemmaId = sortTable(d.lemmas);
  for (std::uint32_t& l : d.tokenLemma) {
    if (l != kNone) l = lemmaId[l];
  }
  // The word forms as written, one value per spelling of a word.
  std::vector<std::string> casedValues;
  std::unordered_map<std::string, std::uint32_t> casedIds;
  d.surfaceCased.assign(d.surfaces.size(), kNone);
  for (std::uint32_t s = 0; s < m_analyses.size(); ++s) {
    if (m_analyses[s].analysed) d.surfaceCased[s] = intern(casedIds, casedValues, d.surfaces[s]);
  }
  const std::vector<std::uint32_t> casedId = sortTable(casedValues);
  for (std::uint32_t& c : d.surfaceCased) {
    if (c != kNone) c = casedId[c];
  }
  const std::vector<std::uint32_t> formId = sortTable(m_formValues);
  // Numbers and punctuation have no word form value; they point at value 0 but are never listed.
  for (std::uint32_t& f : d.surfaceForm) f = f == kNone ? 0 : formId[f];
  // Keeps value 0 within the table when the corpus has no words at all.
  if (m_formValues.empty()) m_formValues.push_back(std::string());

  const std::size_t tokens = d.tokenSurface.size();
  // Expands the quotation boundaries into a direct lookup from token to quotation, used for
  // author, text, genre and year.
  std::vector<std::uint32_t> quoteOf(tokens);
  for (std::uint32_t q = 0; q + 1 < d.quoteBegin.size(); ++q)
    std::fill(quoteOf.begin() + d.quoteBegin[q], quoteOf.begin() + d.quoteBegin[q + 1], q);
  auto isWord = [&](std::size_t t) {
    return tokenflags::kind(d.tokenFlags[t]) == tokenflags::kWord;
  };

  d.characteristics.clear();
  std::vector<std::uint32_t> valueOf(tokens);
  auto add = [&](std::string_view name, std::vector<std::string> values, auto value) {
    CharacteristicData c;
    c.name = std::string(name);
    c.values = std::move(values);
    // value is called for words alone. This keeps other tokens out of the lists and also protects
    // the callbacks, which index tables by tokenTag, kNone for a non-word.
    for (std::size_t t = 0; t < tokens; ++t) valueOf[t] = isWord(t) ? value(t) : kNone;
    fillPostings(c, valueOf);
    d.characteristics.push_back(std::move(c));
  };
  add(kFormName, m_formValues, [&](std::size_t t) { return d.surfaceForm[d.tokenSurface[t]]; });
  add(kLemmaName, d.lemmas, [&](std::size_t t) { return d.tokenLemma[t]; });
  std::vector<std::string> posNames;
  // Names are built in the order of the ids in m_posValues, since tagPos refers to them by
  // position; these values stay in order of first use, unsorted.
  for (const std::string& p : m_posValues)
    posNames.push_back(p == "?" ? std::string(kUnknownPos) : m_analyzer.describe(p));
  add(kPosName, posNames, [&](std::size_t t) { return d.tagPos[d.tokenTag[t]]; });
  m_tagLexemeNames.clear();
  for (const std::uint32_t p : d.tagPos) {
    const std::string& pos = m_posValues[p];
    // The tag is first raised to its lexeme's part of speech, so an infinitive is described as
    // VERB, and the bracketed detail is then cut off.
    m_tagLexemeNames.push_back(pos == "?" ? std::string(kUnknownPos)
                                          : withoutDetail(m_analyzer.describe(lexemePos(pos))));
  }
  const auto& cats = categories();
  for (std::size_t c = 0; c < cats.size(); ++c) {
    std::vector<std::string> names;
    for (const std::string& g : m_categoryValues[c]) names.push_back(m_analyzer.describe(g));
    // tagValues is a flat table with a row per tag. With 11 categories, gender (column 2) of tag 2
    // is at 2 * 11 + 2 = 24. A kNone there leaves the token unlisted for this category.
    add(cats[c].second, names,
        [&](std::size_t t) { return d.tagValues[d.tokenTag[t] * cats.size() + c]; });
  }
  add(kAuthorName, d.authors, [&](std::size_t t) { return d.quoteAuthor[quoteOf[t]]; });
  add(kTextName, d.textNames, [&](std::size_t t) { return d.quoteText[quoteOf[t]]; });
  add(kCasedFormName, std::move(casedValues),
      [&](std::size_t t) { return d.surfaceCased[d.tokenSurface[t]]; });
  // The genre and year of the texts, when some source gave them; values in byte order, so
  // that years of four digits follow the calendar.
  if (!m_genres.empty() || !m_years.empty()) {
    const auto perText = [&](std::string_view name, std::vector<std::string> values,
                             std::vector<std::uint32_t>& ofText) {
      // Sorting and remapping must precede add(), which takes the values away and reads the new
      // ids through ofText.
      const std::vector<std::uint32_t> id = sortTable(values);
      for (std::uint32_t& v : ofText) {
        if (v != kNone) v = id[v];
      }
      add(name, std::move(values), [&](std::size_t t) { return ofText[d.quoteText[quoteOf[t]]]; });
    };
    // If just one of the two fields was given, the other still becomes a characteristic, with no
    // values and no postings.
    perText(kGenreName, std::move(m_genres), m_textGenre);
    perText(kYearName, std::move(m_years), m_textYear);
  }

  d.summary.texts = d.textNames.size();
  // Counts the quotations kept, without those that had no tokens. The word counts in the summary
  // were already gathered by addText().
  d.summary.quotes = d.quoteText.size();
  d.summary.tokens = tokens;
  d.summary.forms = m_formValues.size();
  d.summary.lemmas = d.lemmas.size();
  return std::move(m_data);
}

}  // namespace zirna::halvik
