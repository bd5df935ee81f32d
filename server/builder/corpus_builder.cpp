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
constexpr std::string_view kUnknownPos = "\xED\xE5\xE8\xE7\xE2\xE5\xF1\xF2\xED\xEE";

// Renumbers a table into byte order; gives old id -> new id.
std::vector<std::uint32_t> sortTable(std::vector<std::string>& table) {
  std::vector<std::uint32_t> order(table.size());
  std::iota(order.begin(), order.end(), 0u);
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return table[a] < table[b]; });
  std::vector<std::uint32_t> newId(table.size());
  std::vector<std::string> sorted(table.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) {
    newId[order[i]] = i;
    sorted[i] = std::move(table[order[i]]);
  }
  table = std::move(sorted);
  return newId;
}

// Inverted lists by counting sort: value of each token (kNone: not listed).
void fillPostings(CharacteristicData& c, const std::vector<std::uint32_t>& valueOf) {
  c.postingOffsets.assign(c.values.size() + 1, 0);
  for (std::uint32_t v : valueOf) {
    if (v != kNone) ++c.postingOffsets[v + 1];
  }
  std::partial_sum(c.postingOffsets.begin(), c.postingOffsets.end(), c.postingOffsets.begin());
  c.postings.assign(c.postingOffsets.back(), 0);
  std::vector<std::uint32_t> next(c.postingOffsets.begin(), c.postingOffsets.end() - 1);
  for (std::uint32_t t = 0; t < valueOf.size(); ++t) {
    if (valueOf[t] != kNone) c.postings[next[valueOf[t]]++] = t;
  }
}

}  // namespace

const std::vector<std::pair<std::string, std::string>>& CorpusBuilder::categories() {
  static const std::vector<std::pair<std::string, std::string>> list = {
      {"CAse", "\xCF\xE0\xE4\xE5\xE6"},                              // Падеж
      {"NMbr", "\xD7\xE8\xF1\xEB\xEE"},                              // Число
      {"GNdr", "\xD0\xEE\xE4"},                                      // Род
      {"ANim", "\xCE\xE4\xF3\xF8\xE5\xE2\xEB\xB8\xED\xED\xEE\xF1\xF2\xFC"},  // Одушевлённость
      {"ASpc", "\xC2\xE8\xE4"},                                      // Вид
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
  m_data.quoteBegin.push_back(0);
  m_data.textFirstQuote.push_back(0);
}

std::uint32_t CorpusBuilder::intern(std::unordered_map<std::string, std::uint32_t>& map,
                                    std::vector<std::string>& table, std::string_view text) {
  const auto [it, added] = map.try_emplace(std::string(text), static_cast<std::uint32_t>(table.size()));
  if (added) table.emplace_back(text);
  return it->second;
}

std::uint32_t CorpusBuilder::tagId(const std::optional<Reading>& reading) {
  const std::string tag = reading ? reading->tag : std::string("?");
  const auto found = m_tags.find(tag);
  if (found != m_tags.end()) return found->second;
  const auto id = static_cast<std::uint32_t>(m_data.tags.size());
  m_tags.emplace(tag, id);
  m_data.tags.push_back(tag);
  const std::string pos = reading && !reading->pos.empty() ? reading->pos : std::string("?");
  m_data.tagPos.push_back(intern(m_posIds, m_posValues, pos));
  const auto& cats = categories();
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

const CorpusBuilder::Analysis& CorpusBuilder::analyse(const std::string& surface) {
  const auto found = m_analysis.find(surface);
  if (found != m_analysis.end()) return found->second;
  const std::optional<Reading> reading = m_analyzer.analyse(surface);
  Analysis a;
  a.known = reading.has_value();
  a.lemma = intern(m_lemmas, m_data.lemmas, reading ? reading->lemma : lowerCase1251(surface));
  a.tag = tagId(reading);
  return m_analysis.emplace(surface, a).first->second;
}

void CorpusBuilder::addText(std::string_view name, const std::vector<QuoteInput>& quotes) {
  const auto text = static_cast<std::uint32_t>(m_data.textNames.size());
  m_data.textNames.emplace_back(name);
  for (const QuoteInput& quote : quotes) {
    const std::vector<Token> tokens = tokenize(quote.body);
    if (tokens.empty()) continue;
    m_data.quoteText.push_back(text);
    m_data.quoteAuthor.push_back(quote.author.empty() ? kNone : intern(m_authors, m_data.authors, quote.author));
    for (const Token& token : tokens) {
      const std::uint32_t surface = intern(m_surfaces, m_data.surfaces, token.text);
      if (surface == m_data.surfaceForm.size())
        m_data.surfaceForm.push_back(token.kind == TokenKind::Word
                                         ? intern(m_forms, m_formValues, lowerCase1251(token.text))
                                         : kNone);
      m_data.tokenSurface.push_back(surface);
      std::uint8_t kind = tokenflags::kPunct;
      std::uint32_t lemma = kNone;
      std::uint32_t tag = kNone;
      if (token.kind == TokenKind::Word) {
        const Analysis& a = analyse(token.text);
        kind = tokenflags::kWord;
        lemma = a.lemma;
        tag = a.tag;
        ++m_data.summary.words;
        if (a.known) ++m_data.summary.knownWords;
      } else if (token.kind == TokenKind::Number) {
        kind = tokenflags::kNumber;
      }
      m_data.tokenLemma.push_back(lemma);
      m_data.tokenTag.push_back(tag);
      m_data.tokenFlags.push_back(tokenflags::make(kind, token.spaceBefore, token.breaksBefore));
    }
    m_data.quoteBegin.push_back(static_cast<std::uint32_t>(m_data.tokenSurface.size()));
  }
  m_data.textFirstQuote.push_back(static_cast<std::uint32_t>(m_data.quoteText.size()));
}

CorpusData CorpusBuilder::finish() {
  CorpusData& d = m_data;
  // Value codes of forms and lemmas follow byte order.
  const std::vector<std::uint32_t> lemmaId = sortTable(d.lemmas);
  for (std::uint32_t& l : d.tokenLemma) {
    if (l != kNone) l = lemmaId[l];
  }
  const std::vector<std::uint32_t> formId = sortTable(m_formValues);
  // Numbers and punctuation have no word form value; they point at value 0 but are never listed.
  for (std::uint32_t& f : d.surfaceForm) f = f == kNone ? 0 : formId[f];
  if (m_formValues.empty()) m_formValues.push_back(std::string());

  const std::size_t tokens = d.tokenSurface.size();
  std::vector<std::uint32_t> quoteOf(tokens);
  for (std::uint32_t q = 0; q + 1 < d.quoteBegin.size(); ++q)
    std::fill(quoteOf.begin() + d.quoteBegin[q], quoteOf.begin() + d.quoteBegin[q + 1], q);
  auto isWord = [&](std::size_t t) { return tokenflags::kind(d.tokenFlags[t]) == tokenflags::kWord; };

  d.characteristics.clear();
  std::vector<std::uint32_t> valueOf(tokens);
  auto add = [&](std::string_view name, std::vector<std::string> values, auto value) {
    CharacteristicData c;
    c.name = std::string(name);
    c.values = std::move(values);
    for (std::size_t t = 0; t < tokens; ++t) valueOf[t] = isWord(t) ? value(t) : kNone;
    fillPostings(c, valueOf);
    d.characteristics.push_back(std::move(c));
  };
  add(kFormName, m_formValues, [&](std::size_t t) { return d.surfaceForm[d.tokenSurface[t]]; });
  add(kLemmaName, d.lemmas, [&](std::size_t t) { return d.tokenLemma[t]; });
  std::vector<std::string> posNames;
  for (const std::string& p : m_posValues) posNames.push_back(p == "?" ? std::string(kUnknownPos) : m_analyzer.describe(p));
  add(kPosName, posNames, [&](std::size_t t) { return d.tagPos[d.tokenTag[t]]; });
  const auto& cats = categories();
  for (std::size_t c = 0; c < cats.size(); ++c) {
    std::vector<std::string> names;
    for (const std::string& g : m_categoryValues[c]) names.push_back(m_analyzer.describe(g));
    add(cats[c].second, names, [&](std::size_t t) { return d.tagValues[d.tokenTag[t] * cats.size() + c]; });
  }
  add(kAuthorName, d.authors, [&](std::size_t t) { return d.quoteAuthor[quoteOf[t]]; });
  add(kTextName, d.textNames, [&](std::size_t t) { return d.quoteText[quoteOf[t]]; });

  d.summary.texts = d.textNames.size();
  d.summary.quotes = d.quoteText.size();
  d.summary.tokens = tokens;
  d.summary.forms = m_formValues.size();
  d.summary.lemmas = d.lemmas.size();
  return std::move(m_data);
}

}  // namespace zirna::halvik
