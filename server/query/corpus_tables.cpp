// The derived tables of the index and the look-ups the concordance requests share.
#include "server/query/corpus_tables.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "platform/cp1251.h"
#include "platform/numbers.h"
#include "server/query/parallel_chunks.h"
#include "server/query/pattern_matches.h"

namespace zirna::halvik {

// The text's code sits just below the quotation's and the line's just above it; any other base,
// the quotation's own code included, reads its context by quotations.
ContextUnit unitFor(std::int32_t baseCode, std::int32_t quoteCode) {
  if (baseCode == quoteCode + 1) return ContextUnit::Line;
  if (baseCode == quoteCode - 1) return ContextUnit::Text;
  return ContextUnit::Quote;
}

// Returns the first index from at on whose value is not below t, or the list's size when there is
// none; the list must ascend. Doubling steps make a near target cheap. In {2, 5, 8, 11, 14, 17}
// from 0 with t 12, lo goes to 1 and then 3, the next step leaves the list, and the search in [3,
// 6) gives 4.
std::size_t gallop(std::span<const std::uint32_t> list, std::size_t at, std::uint32_t t) {
  std::size_t step = 1;
  std::size_t lo = at;
  while (lo + step < list.size() && list[lo + step] < t) {
    lo += step;
    step *= 2;
  }
  // list[lo + step] is not below t or lies past the end, so the answer cannot be beyond it. lo is
  // searched too, since at may already be the answer.
  const std::size_t hi = std::min(list.size(), lo + step + 1);
  return static_cast<std::size_t>(std::lower_bound(list.begin() + static_cast<std::ptrdiff_t>(lo),
                                                   list.begin() + static_cast<std::ptrdiff_t>(hi),
                                                   t) -
                                  list.begin());
}

// The codes follow the index's characteristics up to the text; the context units come
// next, then the characteristics an index may add (the word form as written), so that the
// codes clients know keep their meaning.
CorpusTables::CorpusTables(const CorpusIndex& index, std::size_t neighboursFrom)
    : m_index(index)
    , m_quoteCode(static_cast<std::int32_t>(
          std::min<std::size_t>(index.characteristics.size(), casedFormIndex(index.categoryCount))))
    , m_codeCount(static_cast<std::int32_t>(index.characteristics.size()) + 2)
    , m_neighboursFrom(neighboursFrom) {
  // characteristic() reads m_quoteCode and m_codeCount, so this has to run after the initialisers.
  // When the index lacks the characteristic or the value, m_unsure is left alone, and
  // unsureReadingAt tests for that.
  if (const CharacteristicView* c = characteristic(certaintyCode())) {
    for (std::uint32_t v = 0; v < c->values.size(); ++v) {
      if (c->values[v] == "неуверенный"_cp1251) m_unsure = v;
    }
  }
}

CorpusTables::~CorpusTables() = default;

const PatternEngine& CorpusTables::patterns() const {
  std::call_once(m_patternsOnce, [this] { m_patterns = std::make_unique<PatternEngine>(*this); });
  return *m_patterns;
}

// The two context units take codes in the middle of the range but have no entry in the index, so
// codes above them are shifted by two: with m_quoteCode 20, code 19 is entry 19, 20 and 21 give
// null, and 22 is entry 20.
const CharacteristicView* CorpusTables::characteristic(std::int32_t code) const {
  if (code < 0 || code >= m_codeCount || code == m_quoteCode || code == m_quoteCode + 1)
    return nullptr;
  return &m_index.characteristics[static_cast<std::size_t>(code < m_quoteCode ? code : code - 2)];
}

// Does nothing until the index is fully checked, so an early call has to be repeated.
// headwordOfLemma(0) is called for the table it builds, not for its result.
void CorpusTables::prepare() const {
  if (!m_index.fullyChecked()) return;
  wordCodes();
  neighbours();
  surfaces();
  headwordOfLemma(0);
  unitValues();
}

bool CorpusTables::isWord(std::uint32_t token) const {
  return tokenflags::kind(m_index.tokenFlags[token]) == tokenflags::kWord;
}

// Finds the last quotation that starts at or before the token: with starts 0, 40, 90, token 40 has
// upper bound 2 and so lies in quotation 1. No token may lie below the first start, or the
// subtraction would wrap.
std::uint32_t CorpusTables::quoteOf(std::uint32_t token) const {
  const auto& b = m_index.quoteBegin;
  const auto it = std::upper_bound(b.begin(), b.end(), token);
  return static_cast<std::uint32_t>(it - b.begin() - 1);
}

// Values stored by token, surface or tag come first; those of the quotation and text follow, as
// they need the binary search of quoteOf. The order of the tests matters: form and lemma are taken
// out before the range test that sends the lower codes to tagValue.
std::uint32_t CorpusTables::valueAt(std::int32_t code, std::uint32_t token) const {
  const CorpusIndex& x = m_index;
  if (token >= x.tokenFlags.size() || !isWord(token)) return kNone;
  const auto categories = static_cast<std::int32_t>(x.categoryCount);
  if (code == static_cast<std::int32_t>(kCharForm)) return x.surfaceForm[x.tokenSurface[token]];
  if (code == static_cast<std::int32_t>(kCharLemma)) return x.tokenLemma[token];
  if (code < static_cast<std::int32_t>(kFirstCategory) + categories)
    return tagValue(code, x.tokenTag[token]);
  const std::uint32_t quote = quoteOf(token);
  if (code == authorCode()) return x.quoteAuthor[quote];
  if (code == m_quoteCode - 1) return x.quoteText[quote];
  if (code == m_quoteCode) return quote;
  if (code == m_quoteCode + 2 && !x.surfaceCased.empty())
    return x.surfaceCased[x.tokenSurface[token]];
  if (code == certaintyCode()) {
    const std::uint32_t tag = x.tokenTag[token];
    return tag < x.tagCertainty.size() ? x.tagCertainty[tag] : kNone;
  }
  if (isTextCharacteristic(code)) return unitValuesOf(code)->first[x.quoteText[quote]];
  return kNone;
}

bool CorpusTables::mayHoldSeveral(std::int32_t code) const {
  const UnitValues* u = unitValuesOf(code);
  return u != nullptr && !u->units.empty();
}

std::span<const std::uint32_t> CorpusTables::moreValuesAt(std::int32_t code,
                                                          std::uint32_t token) const {
  const UnitValues* u = unitValuesOf(code);
  if (u == nullptr || u->units.empty() || token >= m_index.tokenFlags.size() || !isWord(token))
    return {};
  const std::uint32_t quote = quoteOf(token);
  const std::uint32_t unit = code == authorCode() ? quote : m_index.quoteText[quote];
  const auto it = std::lower_bound(u->units.begin(), u->units.end(), unit);
  if (it == u->units.end() || *it != unit) return {};
  const auto i = static_cast<std::size_t>(it - u->units.begin());
  // units lists just the units with further values, and offsets has one entry more. With units {4,
  // 9} and offsets {0, 1, 3}, unit 9 is at position 1 and gets more[1] and more[2].
  return std::span<const std::uint32_t>(u->more).subspan(u->offsets[i],
                                                         u->offsets[i + 1] - u->offsets[i]);
}

bool CorpusTables::hasValueAt(std::int32_t code, std::uint32_t token, std::uint32_t value) const {
  // A token without a value matches nothing, not even a request for kNone.
  if (valueAt(code, token) == value) return value != kNone;
  if (!mayHoldSeveral(code)) return false;
  const auto more = moreValuesAt(code, token);
  return std::find(more.begin(), more.end(), value) != more.end();
}

std::string CorpusTables::valueTextAt(std::int32_t code, std::uint32_t token) const {
  std::string out;
  // Quotations have no entry among the characteristics, so their number, counted from 1, is made
  // before characteristic() would return null.
  if (code == m_quoteCode) {
    const std::uint32_t quote = valueAt(code, token);
    if (quote != kNone) out = toDecimal(std::int64_t{quote} + 1);
    return out;
  }
  const CharacteristicView* c = characteristic(code);
  if (c == nullptr) return out;
  forEachValueAt(code, token, [&](std::uint32_t v) {
    if (!out.empty()) out += ", ";
    out += c->values[v];
  });
  return out;
}

bool CorpusTables::unsureReadingAt(std::uint32_t token) const {
  // Without the first test, an index that lacks the value would have kNone on both sides and count
  // tokens without a certainty as unsure.
  return m_unsure != kNone && valueAt(certaintyCode(), token) == m_unsure;
}

const CorpusTables::UnitValues* CorpusTables::unitValuesOf(std::int32_t code) const {
  if (code != authorCode() && !isTextCharacteristic(code)) return nullptr;
  const std::vector<UnitValues>& all = unitValues();
  // Slot 0 is the author, then come the text characteristics in code order, just as unitValues
  // appends them; the two must change together.
  const auto slot = static_cast<std::size_t>(code == authorCode() ? 0 : 1 + code - firstTextCode());
  return slot < all.size() ? &all[slot] : nullptr;
}

namespace {}  // namespace

std::vector<std::uint64_t> CorpusTables::firstAuthorWords(std::size_t authors) const {
  const CorpusIndex& x = m_index;
  const std::size_t quotes = x.quoteText.size();
  std::vector<std::uint64_t> out(authors, 0);
  if (quotes == 0) return out;
  const std::size_t chunks = 4;
  // Rounded up, so 10 quotations in 4 chunks give 3 each. parts[b / per] is a chunk's own vector
  // only as long as inChunks cuts at the same multiples.
  const std::size_t per = (quotes + chunks - 1) / chunks;
  std::vector<std::vector<std::uint64_t>> parts(chunks);
  inChunks(quotes, chunks, [&](std::size_t b, std::size_t e) {
    std::vector<std::uint64_t>& mine = parts[b / per];
    mine.assign(authors, 0);
    for (std::size_t q = b; q < e; ++q) {
      const std::uint32_t a = x.quoteAuthor[q];
      if (a >= authors) continue;
      for (std::uint32_t t = x.quoteBegin[q]; t < x.quoteBegin[q + 1]; ++t)
        mine[a] += tokenflags::kind(x.tokenFlags[t]) == tokenflags::kWord ? 1 : 0;
    }
  });
  for (const auto& part : parts) {
    for (std::size_t a = 0; a < part.size(); ++a) out[a] += part[a];
  }
  return out;
}

// For each characteristic, pairs of unit and value are gathered from the postings, sorted, and
// split into a first value and the rest. The pairs (7, 2), (7, 5), (8, 1) of a text characteristic
// give first[7] = 2, first[8] = 1, units {7}, more {5} and offsets {0, 1}.
const std::vector<CorpusTables::UnitValues>& CorpusTables::unitValues() const {
  std::call_once(m_unitValuesOnce, [this] {
    const CorpusIndex& x = m_index;
    const std::span<const std::uint32_t> starts = x.quoteBegin;
    // The postings of a value cover whole units: each unit is found once, then its end is
    // skipped to. Quotations and postings both ascend, so both are walked forward.
    const auto build = [&](std::int32_t code, bool byQuote) {
      UnitValues out;
      const CharacteristicView& c = *characteristic(code);
      // The words of the quotations each author is named first in: an author whose postings
      // hold no more is in no other quotation, and its postings are not walked.
      std::vector<std::uint64_t> own;
      if (byQuote) own = firstAuthorWords(c.values.size());
      std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;  // unit, value
      for (std::uint32_t v = 0; v < c.values.size(); ++v) {
        const auto p = c.postingsOf(v);
        // An author with 120 postings and 120 words in quotations naming it first is passed over;
        // with 150 postings, 30 lie elsewhere and the walk is needed.
        if (byQuote && p.size() == own[v]) continue;
        std::size_t i = 0;
        std::size_t q = 0;
        while (i < p.size()) {
          // The quotation of the posting: the last whose start is not above it.
          q = gallop(starts, q, p[i] + 1) - 1;
          const std::uint32_t unit = byQuote ? static_cast<std::uint32_t>(q) : x.quoteText[q];
          pairs.emplace_back(unit, v);
          const std::uint32_t end = byQuote ? starts[q + 1] : starts[x.textFirstQuote[unit + 1]];
          i = gallop(p, i, end);
        }
      }
      // Brings the values of a unit together and the units into ascending order, which the runs
      // below and the binary search in moreValuesAt depend on.
      std::sort(pairs.begin(), pairs.end());
      if (byQuote) {
        // Only the authors walked are in pairs: a quotation's first author joins them here.
        std::vector<std::pair<std::uint32_t, std::uint32_t>> firsts;
        for (std::size_t k = 0; k < pairs.size(); ++k) {
          if (k > 0 && pairs[k].first == pairs[k - 1].first) continue;
          const std::uint32_t a = x.quoteAuthor[pairs[k].first];
          if (a != kNone) firsts.emplace_back(pairs[k].first, a);
        }
        pairs.insert(pairs.end(), firsts.begin(), firsts.end());
        std::sort(pairs.begin(), pairs.end());
        pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
      }
      // Texts without a value keep kNone. Authors need no such table, since valueAt reads
      // quoteAuthor.
      if (!byQuote) out.first.assign(x.textNames.size(), kNone);
      out.offsets.push_back(0);
      for (std::size_t k = 0; k < pairs.size();) {
        std::size_t e = k;
        while (e < pairs.size() && pairs[e].first == pairs[k].first) ++e;
        const std::uint32_t unit = pairs[k].first;
        // The author named first by the book stands first; among a text's genres or years,
        // the one first in the value list.
        const std::uint32_t first = byQuote ? x.quoteAuthor[unit] : pairs[k].second;
        if (!byQuote) out.first[unit] = first;
        const std::size_t before = out.more.size();
        for (std::size_t j = k; j < e; ++j) {
          if (pairs[j].second != first) out.more.push_back(pairs[j].second);
        }
        // A unit with a single value is not listed, so units stays empty when nothing has a second
        // one, which is what mayHoldSeveral tests.
        if (out.more.size() > before) {
          out.units.push_back(unit);
          out.offsets.push_back(static_cast<std::uint32_t>(out.more.size()));
        }
        k = e;
      }
      return out;
    };
    m_unitValues.push_back(build(authorCode(), true));
    for (std::int32_t code = firstTextCode(); code < m_codeCount; ++code)
      m_unitValues.push_back(build(code, false));
  });
  return m_unitValues;
}

std::uint64_t CorpusTables::lineCount() const {
  std::call_once(m_linesOnce, [this] {
    const CorpusIndex& x = m_index;
    // Each quotation opens one line, and each later token with a break before it opens another: 3
    // quotations with 4 inner breaks make 7. The inner loop starts one token on, so a break at a
    // quotation's start is not counted twice.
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
  // Tested outside call_once: an early call returns null without using up the flag, and the table
  // can still be built later.
  if (!m_index.fullyChecked()) return nullptr;
  std::call_once(m_codesOnce, [this] {
    const CorpusIndex& x = m_index;
    // Form codes are stored plus one in 16 bits, with 0 for tokens that are no words. A form list
    // too long for that leaves the table empty for good, and callers get null.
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

// Gives the usages, lemma and tag of each surface, provided all usages of a surface share one
// lemma and one tag. A single surface with two readings makes the result null for good, and
// callers must do without the table.
const SurfaceTable* CorpusTables::surfaces() const {
  if (!m_index.fullyChecked()) return nullptr;
  std::call_once(m_surfacesOnce, [this] {
    const CorpusIndex& x = m_index;
    const std::size_t n = x.surfaces.size();
    const std::size_t tokens = x.tokenFlags.size();
    // A token's lemma can itself be kNone, so a surface not met yet needs a mark of its own.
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
        // Parts can each agree within themselves and still differ: a surface read one way in the
        // first chunk and another way in the third is found here.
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

// Takes the form, the lemma and the codes a tag decides; others give kNone. A surface without
// usages has the unseen mark as its lemma, so look at its usages first.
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
  // tagValues holds one row of categoryCount values per tag: with 6 categories, tag 3 and the
  // second category read entry 3 * 6 + 1 = 19.
  if (code >= static_cast<std::int32_t>(kFirstCategory) &&
      code < static_cast<std::int32_t>(kFirstCategory) + categories)
    return x.tagValues[static_cast<std::size_t>(tag) * x.categoryCount + code - kFirstCategory];
  return kNone;
}

// Returns the headword's index plus one, or 0 when the lemma has none or is out of range. A match
// by text wins; headwordLemma only fills the gaps it leaves.
std::uint32_t CorpusTables::headwordOfLemma(std::uint32_t lemma) const {
  std::call_once(m_headwordOnce, [this] {
    const CorpusIndex& x = m_index;
    m_lemmaHeadword.assign(x.lemmas.size(), 0);
    std::unordered_map<std::string_view, std::uint32_t> byText;
    for (std::uint32_t h = 0; h < x.headwords.size(); ++h) byText.emplace(x.headwords[h], h);
    for (std::uint32_t l = 0; l < x.lemmas.size(); ++l) {
      // Only the lemma is put in upper case here, so a headword is matched by text only if it is
      // stored in upper case.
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
  // A line starts at a token with a break before it, or at the start of the quotation. In
  // quotation [40, 60) with breaks at 47 and 53, token 50 gives [47, 53); so does token 47, whose
  // own break stops the walk back at once.
  std::uint32_t b = token;
  while (b > qb && tokenflags::breaks(x.tokenFlags[b]) == 0) --b;
  std::uint32_t e = token + 1;
  while (e < qe && tokenflags::breaks(x.tokenFlags[e]) == 0) ++e;
  return {b, e};
}

// width counts words on each side without the key, and punctuation between them comes along. Each
// side stops right at its last counted word, so a comma after it stays out. Width 0 gives [token,
// token + 1).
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
