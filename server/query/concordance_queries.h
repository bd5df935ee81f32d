// The concordance requests: characteristics, their groups, value lists under filter levels,
// concordance lines, the full text of a line, and the statistics grid and tree of a page.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/index/corpus_index.h"
#include "state/CS_Clss.h"

namespace zirna::halvik {

// Units that bound contexts and passages, offered in the base chooser after the index's own
// characteristics.
enum class ContextUnit { Quote, Line, Text };

class ConcordanceQueries final {
 public:
  // Concordances of at least `cachedFrom` lines are sorted whole once and kept, so that their
  // pages, texts and ranks cost a copy instead of a selection over all their lines. With
  // `background` the whole sort runs on a thread of its own while the first request is
  // answered by a selection of its page; otherwise the first request sorts.
  explicit ConcordanceQueries(const CorpusIndex& index, std::size_t cachedFrom = 20000,
                              bool background = true);
  ~ConcordanceQueries();

  // True for "CN_C", "CN_Cx", "CN_W", "CT_N", "CT_W", "CT_D" and "CT_R".
  static bool handles(std::string_view code);

  // The reply text ("$" + code + "=" + state records + body, or a "ZERO" reply) for one
  // request argument; never throws for bad input.
  std::string answer(std::string_view code, std::string_view argument) const;

  // Builds the tables the requests read besides the index (the form code of every token, the
  // headword of every lemma, the usages of every surface); once the index is fully checked,
  // so that the first requests do not wait for them. Later calls return at once.
  void prepare() const;

  // Characteristic codes of the two context units that the index does not list itself.
  std::int32_t quoteCode() const { return m_quoteCode; }
  std::int32_t lineCode() const { return m_quoteCode + 1; }
  // Number of characteristics offered, the context units included.
  std::int32_t characteristicCount() const { return m_quoteCode + 2; }

  // The value of a characteristic at a token; kNone when the token has none.
  std::uint32_t valueAt(std::int32_t code, std::uint32_t token) const;

 private:
  struct Request;
  struct Orders;
  struct LineOrder;
  struct Sorted;
  struct Job;
  struct Constraint;
  struct Counted;
  struct Surfaces;

  std::string answerCharacteristics() const;
  std::string answerGroups(Request& r) const;
  std::string answerValues(Request& r) const;
  std::string answerLines(Request& r) const;
  std::string answerText(Request& r) const;
  std::string answerGrid(Request& r) const;
  std::string answerTree(Request& r) const;

  // The restrictions of the filter levels other than `except`.
  std::vector<Constraint> constraintsOf(const Request& r, int except) const;
  // The usages that the constraints admit, in token order; `constraints` is not empty.
  void admittedUsages(const std::vector<Constraint>& constraints,
                      std::vector<std::uint32_t>& out) const;
  // The usages that the filter levels other than `except` admit, in token order; every
  // filtering level's Occurrences is set. False when no level restricts (all usages admitted).
  bool filteredUsages(Request& r, int except, std::vector<std::uint32_t>& out) const;
  // The values of a characteristic that the constraints leave, with their usages, in the
  // order `kind` (0 alphabetical, 1 reverse, 2 by frequency); counted once and kept.
  std::shared_ptr<const Counted> counted(std::int32_t code, int kind,
                                         const std::vector<Constraint>& constraints) const;
  // Adds the value of each usage to `counts` (one slot per value).
  void countValues(std::int32_t code, const std::uint32_t* usages, std::size_t n,
                   std::vector<std::uint32_t>& counts) const;
  // The concordance of the current level's value under the filters, in token order.
  bool concordanceUsages(Request& r, std::vector<std::uint32_t>& out) const;
  // Puts lines [from, to) of the order that "SortSeq" asks for in place. Unless the whole
  // range is asked for, the rest of `lines` is left in no order and may repeat tokens.
  void orderRange(Request& r, std::vector<std::uint32_t>& lines, std::size_t from,
                  std::size_t to) const;
  // The concordance as concordanceUsages gives it; `sorted` when it comes whole in its order
  // (a long one, sorted once and kept).
  bool concordance(Request& r, std::vector<std::uint32_t>& lines, bool& sorted) const;
  // The line number a usage of the concordance gets in the order "SortSeq" asks for.
  // Puts a sorted concordance at the front of what is kept, dropping the oldest beyond bounds.
  void keep(std::shared_ptr<Sorted> entry) const;
  std::int64_t rankOf(Request& r, const std::vector<std::uint32_t>& lines, bool sorted,
                      std::uint32_t token) const;
  // The lines of the page that the position's paging asks for, in order; false when the
  // concordance is empty. Sets FirstLine, CurrentLine and the page's parameters.
  bool pageLines(Request& r, std::vector<std::uint32_t>& lines, std::int64_t& first,
                 std::int64_t& end) const;
  // The token of a word clicked in the full text, when the request says so.
  std::optional<std::uint32_t> clickedWord(const Request& r) const;
  // First and one-past-last token of the base unit around a token.
  std::pair<std::uint32_t, std::uint32_t> unitAround(ContextUnit unit, std::uint32_t token) const;
  std::uint32_t quoteOf(std::uint32_t token) const;
  // One concordance record: optional group fields, contexts and the key segment.
  std::string lineRecord(Request& r, std::uint32_t token, std::int64_t number, bool printed) const;
  // 1-based headword number of a lemma; 0 when the lemma is no headword.
  std::uint32_t headwordOfLemma(std::uint32_t lemma) const;
  std::uint64_t lineCount() const;
  // Per token: its word form + 1 for a word, 0 otherwise; one array read in place of the
  // flags, the surface and its form. Null while the index is being checked or when the forms
  // do not fit.
  const std::uint16_t* wordCodes() const;
  // Per surface its word usages and the lemma and tag all of them share; null while the index
  // is being checked or when some surface's usages differ in lemma or tag.
  const Surfaces* surfaces() const;
  // The part of speech or grammeme value of a tag for that characteristic; kNone for another
  // characteristic or a token without a tag.
  std::uint32_t tagValue(std::int32_t code, std::uint32_t tag) const;
  // The value of a characteristic fixed by a surface (word form, lemma, part of speech and the
  // grammeme categories); kNone for one it leaves open.
  std::uint32_t surfaceValue(const Surfaces& s, std::int32_t code, std::uint32_t surface) const;
  const Orders& orders(std::int32_t code) const;
  bool isWord(std::uint32_t token) const;

  const CorpusIndex& m_index;
  std::int32_t m_quoteCode = 0;
  std::size_t m_cachedFrom = 0;
  mutable std::once_flag m_headwordOnce;
  mutable std::vector<std::uint32_t> m_lemmaHeadword;
  mutable std::once_flag m_codesOnce;
  mutable std::vector<std::uint16_t> m_wordCodes;
  mutable std::once_flag m_surfacesOnce;
  mutable std::unique_ptr<Surfaces> m_surfaces;
  mutable std::once_flag m_linesOnce;
  mutable std::uint64_t m_lineCount = 0;
  mutable std::mutex m_ordersMutex;
  mutable std::vector<std::unique_ptr<Orders>> m_orders;
  mutable std::mutex m_cacheMutex;
  mutable std::vector<std::shared_ptr<const Sorted>> m_cache;  // most recently used first
  mutable std::vector<std::unique_ptr<Job>> m_jobs;
  mutable std::mutex m_countedMutex;
  mutable std::vector<std::shared_ptr<const Counted>> m_counted;  // most recently used first
  bool m_background = true;
};

}  // namespace zirna::halvik
