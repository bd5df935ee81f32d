// The concordance requests: characteristics, their groups, value lists under filter levels,
// concordance lines, the full text of a line, and the statistics grid and tree of a page.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/index/corpus_index.h"
#include "server/net/service.h"
#include "server/query/collocations.h"
#include "server/query/concordance_request.h"
#include "server/query/corpus_tables.h"
#include "server/query/keywords.h"
#include "server/query/query_caches.h"

namespace zirna::halvik {

class ConcordanceQueries final {
 public:
  // Longest wait of a request for the check of the index, by default: within the client's
  // wait for a reply, which shows its progress meanwhile.
  static constexpr std::chrono::milliseconds kCheckWait{20000};

  // Concordances of at least `cachedFrom` lines are sorted whole once and kept, so that their
  // pages, texts and ranks cost a look-up instead of a selection over all their lines. With
  // `background` the whole sort is computed ahead on the shared pool once a concordance is
  // asked for again, its pages selected until then; otherwise the first request sorts.
  // The forms with at least `neighboursFrom` usages keep the nearest words of their usages,
  // which a page's selection reads in order.
  explicit ConcordanceQueries(const CorpusIndex& index, std::size_t cachedFrom = 20000,
                              bool background = true,
                              std::size_t neighboursFrom = FormNeighbours::kDefaultFrom);

  // Sets how long a request waits for the check of the index before it is refused.
  void setCheckWait(std::chrono::milliseconds wait) { m_checkWait = wait; }

  // True for "CN_C", "CN_Cx", "CN_W", "CT_N", "CT_W", "CT_D", "CT_R", and the collocations
  // "CT_K", the distribution "CT_P", the keywords "CT_Y" and the clusters and n-grams "CT_G".
  static bool handles(std::string_view code);

  // The reply text ("$" + code + "=" + state records + body, or a "ZERO" reply) for one
  // request argument; never throws for bad input.
  std::string answer(std::string_view code, std::string_view argument) const;

  // The reply as answer() gives it, except that the printed concordance ("CT_N" with
  // "PrintConc" = "True") comes as a stream made a part at a time, its length measured first,
  // so that it is never held whole.
  ServiceReply reply(std::string_view code, std::string_view argument) const;

  // Builds the tables the requests read besides the index (the form code of every token, the
  // headword of every lemma, the usages of every surface); once the index is fully checked,
  // so that the first requests do not wait for them. Later calls return at once.
  void prepare() const;

  // Another corpus's index that the keywords may take as their reference ("KwRef=INDEX"); it
  // outlives the queries. Set before the first request.
  void setReference(const CorpusIndex* reference) { m_reference = reference; }

  // Characteristic codes of the two context units that the index does not list itself.
  std::int32_t quoteCode() const { return m_tables.quoteCode(); }
  std::int32_t lineCode() const { return quoteCode() + 1; }
  // Number of characteristics offered, the context units included.
  std::int32_t characteristicCount() const { return m_tables.characteristicCount(); }

  // The value of a characteristic at a token; kNone when the token has none.
  std::uint32_t valueAt(std::int32_t code, std::uint32_t token) const {
    return m_tables.valueAt(code, token);
  }

 private:
  // One rank digit per characteristic for each of the four groups (filter levels, base,
  // statistics, printing): lower ranks come first, '0' leaves it out.
  std::array<std::string, 4> groupDigits() const;
  // A base characteristic outside the base group becomes the group's first.
  void keepBaseInGroup(ConcRequest& r) const;
  // The message that refuses the request's pattern query: one that cannot be read or whose
  // evaluation would exceed its limits. Nothing without a pattern or for one that evaluates.
  std::optional<std::string> patternRefusal(const ConcRequest& r) const;
  std::string answerCharacteristics() const;
  std::string answerGroups(ConcRequest& r) const;
  std::string answerValues(ConcRequest& r) const;
  std::string answerLines(ConcRequest& r) const;
  std::string answerText(ConcRequest& r) const;
  std::string answerGrid(ConcRequest& r) const;
  std::string answerTree(ConcRequest& r) const;
  std::string answerCollocations(ConcRequest& r) const;
  std::string answerDistribution(ConcRequest& r) const;
  std::string answerKeywords(ConcRequest& r) const;
  std::string answerClusters(ConcRequest& r) const;

  // The lines of the page that the position's paging asks for, in order; false when the
  // concordance is empty. Sets FirstLine, CurrentLine and the page's parameters.
  bool pageLines(ConcRequest& r, ConcLines& lines, std::int64_t& first, std::int64_t& end) const;
  // The concordance for a reply that reads past its page (text, tree); false when it is empty.
  bool wholeConcordance(ConcRequest& r, ConcLines& lines) const;
  // The token of a word clicked in the full text, when the request says so.
  std::optional<std::uint32_t> clickedWord(const ConcRequest& r) const;

  CorpusTables m_tables;
  ValueOrdersCache m_orders;
  CountedCache m_counted;
  CollocationCache m_collocations;
  UnitSizes m_unitSizes;
  RecentCounts<KeywordPart> m_keywords;
  const CorpusIndex* m_reference = nullptr;
  ReferenceCounts m_referenceCounts;
  RecentCounts<KeptGrams> m_grams;
  std::chrono::milliseconds m_checkWait = kCheckWait;
  SortedCache m_sorted;  // last: the sorts it runs read the members above
};

}  // namespace zirna::halvik
