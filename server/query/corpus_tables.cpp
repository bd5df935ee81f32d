// The derived tables of the index and the look-ups the concordance requests share.
#include "server/query/corpus_tables.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "platform/cp1251.h"
#include "server/query/parallel_chunks.h"
#include "server/query/pattern_matches.h"

namespace zirna::halvik {

ContextUnit unitFor(std::int32_t baseCode, std::int32_t quoteCode) {
  if (baseCode == quoteCode + 1) return ContextUnit::Line;
  if (baseCode == quoteCode - 1) return ContextUnit::Text;
  return ContextUnit::Quote;
}

// The codes follow the index's characteristics up to the text; the context units come
// next, then the characteristics an index may add (the word form as written), so that the
// codes clients know keep their meaning.
CorpusTables::CorpusTables(const CorpusIndex& index, std::size_t neighboursFrom)
    : m_index(index)
    , m_quoteCode(static_cast<std::int32_t>(
          std::min<std::size_t>(index.characteristics.size(), casedFormIndex(index.categoryCount))))
    , m_codeCount(static_cast<std::int32_t>(index.characteristics.size()) + 2)
    , m_neighboursFrom(neighboursFrom) {}

CorpusTables::~CorpusTables() = default;

const PatternEngine& CorpusTables::patterns() const {
  std::call_once(m_patternsOnce, [this] { m_patterns = std::make_unique<PatternEngine>(*this); });
  return *m_patterns;
}

const CharacteristicView* CorpusTables::characteristic(std::int32_t code) const {
  if (code < 0 || code >= m_codeCount || code == m_quoteCode || code == m_quoteCode + 1)
    return nullptr;
  return &m_index.characteristics[static_cast<std::size_t>(code < m_quoteCode ? code : code - 2)];
}

void CorpusTables::prepare() const {
  if (!m_index.fullyChecked()) return;
  wordCodes();
  neighbours();
  surfaces();
  headwordOfLemma(0);
  textValues();
}

bool CorpusTables::isWord(std::uint32_t token) const {
  return tokenflags::kind(m_index.tokenFlags[token]) == tokenflags::kWord;
}

std::uint32_t CorpusTables::quoteOf(std::uint32_t token) const {
  const auto& b = m_index.quoteBegin;
  const auto it = std::upper_bound(b.begin(), b.end(), token);
  return static_cast<std::uint32_t>(it - b.begin() - 1);
}

std::uint32_t CorpusTables::valueAt(std::int32_t code, std::uint32_t token) const {
  const CorpusIndex& x = m_index;
  if (token >= x.tokenFlags.size() || !isWord(token)) return kNone;
  const auto categories = static_cast<std::int32_t>(x.categoryCount);
  if (code == static_cast<std::int32_t>(kCharForm)) return x.surfaceForm[x.tokenSurface[token]];
  if (code == static_cast<std::int32_t>(kCharLemma)) return x.tokenLemma[token];
  if (code < static_cast<std::int32_t>(kFirstCategory) + categories)
    return tagValue(code, x.tokenTag[token]);
  const std::uint32_t quote = quoteOf(token);
  if (code == m_quoteCode - 2) return x.quoteAuthor[quote];
  if (code == m_quoteCode - 1) return x.quoteText[quote];
  if (code == m_quoteCode) return quote;
  if (code == m_quoteCode + 2 && !x.surfaceCased.empty())
    return x.surfaceCased[x.tokenSurface[token]];
  if (code == certaintyCode()) {
    const std::uint32_t tag = x.tokenTag[token];
    return tag < x.tagCertainty.size() ? x.tagCertainty[tag] : kNone;
  }
  if (isTextCharacteristic(code))
    return textValues()[static_cast<std::size_t>(code - firstTextCode())][x.quoteText[quote]];
  return kNone;
}

const std::vector<std::vector<std::uint32_t>>& CorpusTables::textValues() const {
  std::call_once(m_textValuesOnce, [this] {
    const CorpusIndex& x = m_index;
    for (std::int32_t code = firstTextCode(); code < m_codeCount; ++code) {
      std::vector<std::uint32_t> ofText(x.textNames.size(), kNone);
      const CharacteristicView& c = *characteristic(code);
      // The postings of a value cover whole texts: one look-up per text, then past its end.
      for (std::uint32_t v = 0; v < c.values.size(); ++v) {
        const auto p = c.postingsOf(v);
        auto it = p.begin();
        while (it != p.end()) {
          const std::uint32_t text = x.quoteText[quoteOf(*it)];
          ofText[text] = v;
          const std::uint32_t end = x.quoteBegin[x.textFirstQuote[text + 1]];
          it = std::lower_bound(it, p.end(), end);
        }
      }
      m_textValues.push_back(std::move(ofText));
    }
  });
  return m_textValues;
}

std::uint64_t CorpusTables::lineCount() const {
  std::call_once(m_linesOnce, [this] {
    const CorpusIndex& x = m_index;
    std::uint64_t lines = x.quoteText.size();
    for (std::uint32_t q = 0; q + 1 < x.quoteBegin.size(); ++q) {
      for (std::uint32_t t = x.quoteBegin[q] + 1; t < x.quoteBegin[q + 1]; ++t)
        lines += tokenflags::breaks(x.tokenFlags[t]) > 0 ? 1 : 0;
    }
    m_lineCount = lines;
  });
  return m_lineCount;
}

const std::uint16_t* CorpusTables::wordCodes() const {
  if (!m_index.fullyChecked()) return nullptr;
  std::call_once(m_codesOnce, [this] {
    const CorpusIndex& x = m_index;
    if (x.characteristics.empty() || x.characteristics[kCharForm].values.size() >= 0xFFFF) return;
    m_wordCodes.resize(x.tokenFlags.size());
    inChunks(m_wordCodes.size(), 4, [&](std::size_t b, std::size_t e) {
      for (std::size_t t = b; t < e; ++t) {
        m_wordCodes[t] = tokenflags::kind(x.tokenFlags[t]) == tokenflags::kWord
                             ? static_cast<std::uint16_t>(x.surfaceForm[x.tokenSurface[t]] + 1)
                             : 0;
      }
    });
  });
  return m_wordCodes.empty() ? nullptr : m_wordCodes.data();
}

const FormNeighbours* CorpusTables::neighbours() const {
  if (!m_index.fullyChecked()) return nullptr;
  std::call_once(m_neighboursOnce,
                 [this] { m_neighbours.build(m_index, wordCodes(), m_neighboursFrom); });
  return &m_neighbours;
}

const SurfaceTable* CorpusTables::surfaces() const {
  if (!m_index.fullyChecked()) return nullptr;
  std::call_once(m_surfacesOnce, [this] {
    const CorpusIndex& x = m_index;
    const std::size_t n = x.surfaces.size();
    const std::size_t tokens = x.tokenFlags.size();
    constexpr std::uint32_t kUnseen = kNone - 1;
    struct Part {
      SurfaceTable s;
      bool shared = true;
    };
    const std::size_t chunks = 4;
    const std::size_t per = (tokens + chunks - 1) / chunks;
    std::vector<Part> parts(chunks);
    inChunks(tokens, chunks, [&](std::size_t b, std::size_t e) {
      Part& part = parts[b / per];
      SurfaceTable& s = part.s;
      s.usages.assign(n, 0);
      s.lemma.assign(n, kUnseen);
      s.tag.assign(n, kUnseen);
      for (std::size_t t = b; t < e; ++t) {
        if (tokenflags::kind(x.tokenFlags[t]) != tokenflags::kWord) continue;
        const std::uint32_t surface = x.tokenSurface[t];
        ++s.usages[surface];
        if (s.lemma[surface] == kUnseen) {
          s.lemma[surface] = x.tokenLemma[t];
          s.tag[surface] = x.tokenTag[t];
        } else if (s.lemma[surface] != x.tokenLemma[t] || s.tag[surface] != x.tokenTag[t]) {
          part.shared = false;
        }
      }
    });
    auto out = std::make_unique<SurfaceTable>();
    out->usages.assign(n, 0);
    out->lemma.assign(n, kUnseen);
    out->tag.assign(n, kUnseen);
    for (const Part& part : parts) {
      if (part.s.usages.empty()) continue;
      if (!part.shared) return;
      for (std::size_t v = 0; v < n; ++v) {
        if (part.s.usages[v] == 0) continue;
        if (out->usages[v] > 0 &&
            (out->lemma[v] != part.s.lemma[v] || out->tag[v] != part.s.tag[v]))
          return;
        out->usages[v] += part.s.usages[v];
        out->lemma[v] = part.s.lemma[v];
        out->tag[v] = part.s.tag[v];
      }
    }
    m_surfaces = std::move(out);
  });
  return m_surfaces.get();
}

std::uint32_t CorpusTables::surfaceValue(const SurfaceTable& s, std::int32_t code,
                                         std::uint32_t surface) const {
  const CorpusIndex& x = m_index;
  if (code == static_cast<std::int32_t>(kCharForm)) return x.surfaceForm[surface];
  if (code == static_cast<std::int32_t>(kCharLemma)) return s.lemma[surface];
  return tagValue(code, s.tag[surface]);
}

std::uint32_t CorpusTables::tagValue(std::int32_t code, std::uint32_t tag) const {
  const CorpusIndex& x = m_index;
  if (tag >= x.tagPos.size()) return kNone;
  if (code == static_cast<std::int32_t>(kCharPos)) return x.tagPos[tag];
  const auto categories = static_cast<std::int32_t>(x.categoryCount);
  if (code >= static_cast<std::int32_t>(kFirstCategory) &&
      code < static_cast<std::int32_t>(kFirstCategory) + categories)
    return x.tagValues[static_cast<std::size_t>(tag) * x.categoryCount + code - kFirstCategory];
  return kNone;
}

std::uint32_t CorpusTables::headwordOfLemma(std::uint32_t lemma) const {
  std::call_once(m_headwordOnce, [this] {
    const CorpusIndex& x = m_index;
    m_lemmaHeadword.assign(x.lemmas.size(), 0);
    std::unordered_map<std::string_view, std::uint32_t> byText;
    for (std::uint32_t h = 0; h < x.headwords.size(); ++h) byText.emplace(x.headwords[h], h);
    for (std::uint32_t l = 0; l < x.lemmas.size(); ++l) {
      const auto found = byText.find(upperCase1251(x.lemmas[l]));
      if (found != byText.end()) m_lemmaHeadword[l] = found->second + 1;
    }
    for (std::uint32_t h = 0; h < x.headwordLemma.size(); ++h) {
      const std::uint32_t l = x.headwordLemma[h];
      if (l < m_lemmaHeadword.size() && m_lemmaHeadword[l] == 0) m_lemmaHeadword[l] = h + 1;
    }
  });
  return lemma < m_lemmaHeadword.size() ? m_lemmaHeadword[lemma] : 0;
}

std::pair<std::uint32_t, std::uint32_t> CorpusTables::unitAround(ContextUnit unit,
                                                                 std::uint32_t token) const {
  const CorpusIndex& x = m_index;
  const std::uint32_t q = quoteOf(token);
  const std::uint32_t qb = x.quoteBegin[q];
  const std::uint32_t qe = x.quoteBegin[q + 1];
  if (unit == ContextUnit::Text) {
    const std::uint32_t text = x.quoteText[q];
    return {x.quoteBegin[x.textFirstQuote[text]], x.quoteBegin[x.textFirstQuote[text + 1]]};
  }
  if (unit == ContextUnit::Quote) return {qb, qe};
  std::uint32_t b = token;
  while (b > qb && tokenflags::breaks(x.tokenFlags[b]) == 0) --b;
  std::uint32_t e = token + 1;
  while (e < qe && tokenflags::breaks(x.tokenFlags[e]) == 0) ++e;
  return {b, e};
}

std::pair<std::uint32_t, std::uint32_t> CorpusTables::contextAround(
    std::uint32_t token, std::pair<std::uint32_t, std::uint32_t> unit, int width) const {
  const auto [ub, ue] = unit;
  std::uint32_t from = token;
  for (int words = 0; from > ub && words < width;) {
    --from;
    if (isWord(from)) ++words;
  }
  std::uint32_t to = token + 1;
  for (int words = 0; to < ue && words < width; ++to) {
    if (isWord(to)) ++words;
  }
  return {from, to};
}

}  // namespace zirna::halvik
