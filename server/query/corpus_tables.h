// The tables the concordance requests read besides the index (the word code of every token,
// the lemma and tag every surface fixes, the headword of every lemma), the value of a
// characteristic at a token, and the units and context windows around a token.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "server/index/corpus_index.h"
#include "server/query/form_neighbours.h"

namespace zirna::halvik {

class PatternEngine;

// Units that bound contexts and passages, offered in the base chooser after the index's own
// characteristics.
enum class ContextUnit { Quote, Line, Text };

// The unit that a base characteristic code asks for; the quotation for any other code.
ContextUnit unitFor(std::int32_t baseCode, std::int32_t quoteCode);

// The first place from `at` on of the ascending `list` whose element is not below `t`,
// galloping from `at`.
std::size_t gallop(std::span<const std::uint32_t> list, std::size_t at, std::uint32_t t);

// The builder analyses each surface once, so all usages of a surface share its lemma and tag;
// a filter on what a surface fixes is then counted surface by surface instead of token by
// token.
struct SurfaceTable {
  std::vector<std::uint32_t> usages, lemma, tag;
};

class CorpusTables final {
 public:
  // The forms with at least `neighboursFrom` usages get the sides of their usages kept.
  explicit CorpusTables(const CorpusIndex& index,
                        std::size_t neighboursFrom = FormNeighbours::kDefaultFrom);
  ~CorpusTables();

  const CorpusIndex& index() const { return m_index; }
  // Builds the tables once the index is fully checked; later calls return at once.
  void prepare() const;

  // Characteristic code of the quotation unit; the line unit follows it, then the word form
  // as written when the index has it.
  std::int32_t quoteCode() const { return m_quoteCode; }
  // Characteristic code of the author, which comes before the text and the quotation unit.
  std::int32_t authorCode() const { return m_quoteCode - 2; }
  // Number of characteristic codes offered, the context units included.
  std::int32_t characteristicCount() const { return m_codeCount; }
  // The index's characteristic behind a code; nullptr for the context units and for codes
  // out of range.
  const CharacteristicView* characteristic(std::int32_t code) const;

  bool isWord(std::uint32_t token) const;
  std::uint32_t quoteOf(std::uint32_t token) const;
  // The value of a characteristic at a token; kNone when the token has none. Where a text
  // holds several (two authors, two genres), the first: the book's first author, the genre
  // first in the value list.
  std::uint32_t valueAt(std::int32_t code, std::uint32_t token) const;
  // The values of a characteristic at a token after valueAt's: the text's other authors or
  // genres; empty for most tokens and for every characteristic of the usage itself.
  std::span<const std::uint32_t> moreValuesAt(std::int32_t code, std::uint32_t token) const;
  // Calls fn(value) for every value of a characteristic at a token, valueAt's first.
  template <class Fn>
  void forEachValueAt(std::int32_t code, std::uint32_t token, const Fn& fn) const {
    if (const std::uint32_t v = valueAt(code, token); v != kNone) fn(v);
    if (!mayHoldSeveral(code)) return;
    for (const std::uint32_t more : moreValuesAt(code, token)) fn(more);
  }
  // Whether a token has the value among its values: what the value's postings say.
  bool hasValueAt(std::int32_t code, std::uint32_t token, std::uint32_t value) const;
  // Whether some token has several values of the characteristic.
  bool mayHoldSeveral(std::int32_t code) const;
  // The values of a token as a line or a cell shows them: joined by ", ", in valueAt's order;
  // the quotation's number for the quotation unit; empty when it has none.
  std::string valueTextAt(std::int32_t code, std::uint32_t token) const;
  // Whether the reading of a word usage was left unsure by the tagger («неуверенный»).
  bool unsureReadingAt(std::uint32_t token) const;
  // First and one-past-last token of the unit around a token.
  std::pair<std::uint32_t, std::uint32_t> unitAround(ContextUnit unit, std::uint32_t token) const;
  // The tokens a line shows around its key: up to `width` words on each side, inside the
  // unit [first, one past last); first and one-past-last token.
  std::pair<std::uint32_t, std::uint32_t> contextAround(
      std::uint32_t token, std::pair<std::uint32_t, std::uint32_t> unit, int width) const;
  // Quotations plus the verse-line breaks inside them.
  std::uint64_t lineCount() const;

  // Per token: its word form + 1 for a word, 0 otherwise; one array read in place of the
  // flags, the surface and its form. Null while the index is being checked or when the forms
  // do not fit.
  const std::uint16_t* wordCodes() const;
  // The nearest words of the frequent forms' usages; null while the index is being checked.
  const FormNeighbours* neighbours() const;
  // Null while the index is being checked or when some surface's usages differ in lemma or
  // tag.
  const SurfaceTable* surfaces() const;
  // The part of speech or grammeme value of a tag for that characteristic; kNone for another
  // characteristic or a token without a tag.
  std::uint32_t tagValue(std::int32_t code, std::uint32_t tag) const;
  // The value of a characteristic fixed by a surface (word form, lemma, part of speech and the
  // grammeme categories); kNone for one it leaves open.
  std::uint32_t surfaceValue(const SurfaceTable& s, std::int32_t code, std::uint32_t surface) const;
  // 1-based headword number of a lemma; 0 when the lemma is no headword.
  std::uint32_t headwordOfLemma(std::uint32_t lemma) const;
  // The evaluator of pattern queries on this index, made on first use.
  const PatternEngine& patterns() const;
  // The code of «Разбор» (how each usage's reading was chosen), which follows the word form
  // as written; -1 in an index without it.
  std::int32_t certaintyCode() const { return m_index.tagCertainty.empty() ? -1 : m_quoteCode + 3; }
  // Whether a code is one of the characteristics of whole texts (genre, year), which follow
  // the word form as written and «Разбор».
  bool isTextCharacteristic(std::int32_t code) const {
    return code >= firstTextCode() && code < m_codeCount;
  }
  std::int32_t firstTextCode() const {
    return m_quoteCode + (m_index.tagCertainty.empty() ? 3 : 4);
  }

 private:
  const CorpusIndex& m_index;
  std::int32_t m_quoteCode = 0;
  std::int32_t m_codeCount = 0;
  mutable std::once_flag m_headwordOnce;
  mutable std::vector<std::uint32_t> m_lemmaHeadword;
  mutable std::once_flag m_codesOnce;
  mutable std::vector<std::uint16_t> m_wordCodes;
  std::size_t m_neighboursFrom = 0;
  mutable std::once_flag m_neighboursOnce;
  mutable FormNeighbours m_neighbours;
  mutable std::once_flag m_surfacesOnce;
  mutable std::unique_ptr<SurfaceTable> m_surfaces;
  // The values of a characteristic that whole quotations (the author) or whole texts (genre,
  // year, translator, ...) hold, read from its postings: the first value of every text, and
  // the units that hold more than one with the values after the first.
  struct UnitValues {
    std::vector<std::uint32_t> first;    // per text; the author's first is the quotation's
    std::vector<std::uint32_t> units;    // ascending
    std::vector<std::uint32_t> offsets;  // units + 1, into more
    std::vector<std::uint32_t> more;
  };
  // The author's first, then one per characteristic of whole texts.
  const std::vector<UnitValues>& unitValues() const;
  const UnitValues* unitValuesOf(std::int32_t code) const;
  // Per author, the words of the quotations that name it first.
  std::vector<std::uint64_t> firstAuthorWords(std::size_t authors) const;
  mutable std::once_flag m_unitValuesOnce;
  mutable std::vector<UnitValues> m_unitValues;
  // The value of «Разбор» that says a reading is unsure; kNone when the index has none.
  std::uint32_t m_unsure = kNone;
  mutable std::once_flag m_patternsOnce;
  mutable std::unique_ptr<PatternEngine> m_patterns;
  mutable std::once_flag m_linesOnce;
  mutable std::uint64_t m_lineCount = 0;
};

}  // namespace zirna::halvik
