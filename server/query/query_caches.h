// What the concordance requests keep between requests: the value orders of each
// characteristic, recently counted filtered value lists, and long concordances sorted whole
// (by threads of their own beside the requests).
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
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

// Concordances of at least `cachedFrom` lines are sorted whole once and kept, so that their
// pages, texts and ranks cost a copy instead of a selection over all their lines. With
// `background` the whole sort runs on a thread of its own while the first request is
// answered by a selection of its page; otherwise the first request sorts.
class SortedCache final {
 public:
  SortedCache(const CorpusTables& tables, const ValueOrdersCache& orders, std::size_t cachedFrom,
              bool background);
  // Waits for the sorts still running.
  ~SortedCache();

  // The concordance as concordanceUsages gives it; `sorted` when it comes whole in its order
  // (a long one, sorted once and kept). False when the request names no value. A whole sort
  // due to run beside the request starts at once, or, given `later`, when `later` is called:
  // after the request's own page, which it would otherwise slow down.
  bool concordance(ConcRequest& r, std::vector<std::uint32_t>& lines, bool& sorted,
                   std::function<void()>* later = nullptr) const;

 private:
  struct Sorted;
  struct Job;
  // Puts a sorted concordance at the front of what is kept, dropping the oldest beyond bounds.
  void keep(std::shared_ptr<Sorted> entry) const;

  const CorpusTables& m_tables;
  const ValueOrdersCache& m_orders;
  std::size_t m_cachedFrom = 0;
  bool m_background = true;
  mutable std::mutex m_mutex;
  mutable std::vector<std::shared_ptr<const Sorted>> m_cache;  // most recently used first
  mutable std::vector<std::unique_ptr<Job>> m_jobs;
};

}  // namespace zirna::halvik
