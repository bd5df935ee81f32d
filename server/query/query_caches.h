// What the concordance requests keep between requests: the value orders of each
// characteristic, recently counted filtered value lists, and long concordances sorted whole
// (computed ahead on the shared pool).
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "server/query/concordance_request.h"
#include "server/query/corpus_tables.h"
#include "server/query/usage_filters.h"
#include "server/query/value_counts.h"

namespace zirna::halvik {

// The value orders of each characteristic, built on first use and kept.
class ValueOrdersCache final {
 public:
  explicit ValueOrdersCache(const CorpusTables& tables);
  const ValueOrders& of(std::int32_t code) const;
  // The collation places of the word forms that concordance lines are ordered by; null for an
  // index without characteristics.
  const std::uint32_t* formCollation() const;

 private:
  const CorpusTables& m_tables;
  mutable std::mutex m_mutex;
  mutable std::vector<std::unique_ptr<ValueOrders>> m_orders;
};

// Filtered value lists, most recently used first.
class CountedCache final {
 public:
  CountedCache(const CorpusTables& tables, const ValueOrdersCache& orders);
  // The values of a characteristic that the constraints leave, with their usages, in the
  // given order; with `near`, the values near those usages (countValuesUnder). Counted once
  // and kept.
  std::shared_ptr<const CountedValues> counted(std::int32_t code, ValueOrder order,
                                               const std::vector<Constraint>& constraints,
                                               const Constraint* near = nullptr) const;

 private:
  const CorpusTables& m_tables;
  const ValueOrdersCache& m_orders;
  mutable std::mutex m_mutex;
  mutable std::vector<std::shared_ptr<const CountedValues>> m_counted;
};

// The lines of a concordance: sorted whole and shared read-only when it is kept, else
// gathered for the request alone in token order.
struct ConcLines {
  std::shared_ptr<const std::vector<std::uint32_t>> kept;
  std::vector<std::uint32_t> own;
  // Whether the lines stand whole in their order.
  bool sorted() const { return kept != nullptr; }
  const std::vector<std::uint32_t>& all() const { return kept ? *kept : own; }
  // The lines as data that a reply may hold while it is sent.
  std::shared_ptr<const std::vector<std::uint32_t>> share() {
    if (!kept) kept = std::make_shared<const std::vector<std::uint32_t>>(std::move(own));
    return kept;
  }
};

// Concordances of at least `cachedFrom` lines are sorted whole once and kept, so that their
// pages, texts and ranks cost a look-up instead of a selection over all their lines. With
// `background` a whole sort is computed ahead on the shared pool once a concordance is asked
// for again (someone pages through it), while its requests are answered by a selection of
// their pages; otherwise the first request sorts.
class SortedCache final {
 public:
  SortedCache(const CorpusTables& tables, const ValueOrdersCache& orders, std::size_t cachedFrom,
              bool background);
  // Waits for the sorts it has queued.
  ~SortedCache();

  // The concordance as concordanceUsages gives it, or whole in its order when it is kept.
  // False when the request names no value. A whole sort due to be computed ahead is queued at
  // once, or, given `later`, when `later` is called: after the request's own page, which it
  // would otherwise slow down.
  bool concordance(ConcRequest& r, ConcLines& lines, std::function<void()>* later = nullptr) const;

  // Waits until the sorts queued so far are kept (or dropped).
  void settle() const;

 private:
  struct Sorted;
  // Puts a sorted concordance at the front of what is kept, dropping the oldest beyond bounds.
  void keep(std::shared_ptr<const Sorted> entry) const;
  // Whether the concordance was asked for recently; remembers it.
  bool askedBefore(const std::string& signature) const;

  const CorpusTables& m_tables;
  const ValueOrdersCache& m_orders;
  std::size_t m_cachedFrom = 0;
  bool m_background = true;
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_settled;
  using Kept = std::list<std::shared_ptr<const Sorted>>;
  mutable Kept m_cache;  // most recently used first
  mutable std::unordered_map<std::string, Kept::iterator> m_where;
  mutable std::size_t m_keptLines = 0;
  mutable std::vector<std::string> m_pending;  // the sorts queued or under way
  // The hashes of the concordances asked for lately, newest last.
  mutable std::deque<std::size_t> m_asked;
  mutable std::unordered_set<std::size_t> m_askedSet;
};

}  // namespace zirna::halvik
