// The caches of the concordance requests.
#include "server/query/query_caches.h"

#include <algorithm>

#include "platform/numbers.h"
#include "server/query/line_order.h"

namespace zirna::halvik {
namespace {

// Filtered value lists kept; each holds at most one pair per value of its characteristic.
constexpr std::size_t kCountedEntries = 32;
// Bounds of what is kept: entries and lines over all entries.
constexpr std::size_t kCacheEntries = 256;
constexpr std::size_t kCacheLines = 32u << 20;
// Whole sorts running beside the requests at most.
constexpr std::size_t kMaxJobs = 4;

}  // namespace

ValueOrdersCache::ValueOrdersCache(const CorpusTables& tables)
    : m_tables(tables), m_orders(static_cast<std::size_t>(tables.characteristicCount())) {}

const ValueOrders& ValueOrdersCache::of(std::int32_t code) const {
  std::lock_guard lock(m_mutex);
  auto& slot = m_orders[static_cast<std::size_t>(code)];
  if (!slot) {
    slot = std::make_unique<ValueOrders>(buildValueOrders(*m_tables.characteristic(code)));
  }
  return *slot;
}

const std::uint32_t* ValueOrdersCache::formCollation() const {
  if (m_tables.index().characteristics.empty()) return nullptr;
  return of(static_cast<std::int32_t>(kCharForm)).collation.data();
}

CountedCache::CountedCache(const CorpusTables& tables, const ValueOrdersCache& orders)
    : m_tables(tables), m_orders(orders) {}

std::shared_ptr<const CountedValues> CountedCache::counted(
    std::int32_t code, ValueOrder order, const std::vector<Constraint>& constraints,
    const Constraint* near) const {
  const std::string key = countedKey(code, order, constraints, near);
  {
    std::lock_guard lock(m_mutex);
    for (std::size_t i = 0; i < m_counted.size(); ++i) {
      if (m_counted[i]->key != key) continue;
      std::shared_ptr<const CountedValues> found = m_counted[i];
      m_counted.erase(m_counted.begin() + static_cast<std::ptrdiff_t>(i));
      m_counted.insert(m_counted.begin(), found);
      return found;
    }
  }
  auto out = std::make_shared<const CountedValues>(
      countValuesUnder(m_tables, m_orders.of(code), code, order, constraints, near));
  std::lock_guard lock(m_mutex);
  m_counted.insert(m_counted.begin(), out);
  if (m_counted.size() > kCountedEntries) m_counted.resize(kCountedEntries);
  return out;
}

// A whole sort running beside the requests.
struct SortedCache::Job {
  std::string signature;
  std::atomic<bool> done{false};
  std::jthread thread;
};

// A whole concordance in its order, with the usage counts its computation set.
struct SortedCache::Sorted {
  std::string signature;
  std::vector<std::uint32_t> lines;
  std::array<std::int32_t, 6> occurrences{};
};

SortedCache::SortedCache(const CorpusTables& tables, const ValueOrdersCache& orders,
                         std::size_t cachedFrom, bool background)
    : m_tables(tables), m_orders(orders), m_cachedFrom(cachedFrom), m_background(background) {}

SortedCache::~SortedCache() {
  // The sorts still running use this object: wait for them.
  std::vector<std::unique_ptr<Job>> jobs;
  {
    std::lock_guard lock(m_mutex);
    jobs.swap(m_jobs);
  }
  jobs.clear();
}

bool SortedCache::concordance(ConcRequest& r, std::vector<std::uint32_t>& lines, bool& sorted,
                              std::function<void()>* later) const {
  // Everything the lines and their order depend on.
  std::string signature;
  for (int s = 0; s < 6; ++s) {
    signature += r.pos.State[s];
    signature += toDecimal(r.pos.CharCode[s]) + ":" + toDecimal(r.pos.ValueCode[s]) + ":" +
                 toDecimal(r.pos.Distance[s]) + ";";
  }
  const LineOrder order(m_tables, nullptr, r);
  signature += toDecimal(r.pos.Level) + (r.params->value("SetFilter") == "True" ? "T" : "F") +
               order.seq + toDecimal(order.width) + "<" +
               toDecimal(wordsBeforeOf(r, r.pos.Distance[2])) + "|" +
               r.params->value(kPatternParam);
  sorted = false;
  std::shared_ptr<const Sorted> hit;
  {
    std::lock_guard lock(m_mutex);
    for (auto it = m_cache.begin(); it != m_cache.end(); ++it) {
      if ((*it)->signature != signature) continue;
      hit = *it;
      m_cache.erase(it);
      m_cache.insert(m_cache.begin(), hit);
      break;
    }
  }
  if (hit) {
    // Copied outside the lock: the other requests need not wait for it.
    lines = hit->lines;
    r.pos.Occurrences = hit->occurrences;
    sorted = true;
    return true;
  }
  if (!concordanceUsages(m_tables, r, lines)) return false;
  if (lines.size() < m_cachedFrom) return true;
  auto entry = std::make_shared<Sorted>();
  entry->signature = std::move(signature);
  entry->occurrences = r.pos.Occurrences;
  if (m_background) {
    // This page is selected on its own; the whole sort runs beside it for the pages after.
    Job* raw = nullptr;
    {
      std::lock_guard lock(m_mutex);
      std::erase_if(m_jobs, [](const std::unique_ptr<Job>& j) { return j->done.load(); });
      const bool pending = std::any_of(m_jobs.begin(), m_jobs.end(), [&](const auto& j) {
        return j->signature == entry->signature;
      });
      if (pending || m_jobs.size() >= kMaxJobs) return true;
      auto job = std::make_unique<Job>();
      job->signature = entry->signature;
      raw = job.get();
      m_jobs.push_back(std::move(job));
    }
    auto copy = std::make_shared<ConcRequest>(copyOf(r));
    const std::uint32_t* collation = m_orders.formCollation();
    // The sort gathers the lines again on its own thread: a copy of millions of lines made
    // here would be paid by the request.
    auto start = [this, raw, copy, entry, collation] {
      // Under the lock: the job may be dropped by another request once it is done.
      std::lock_guard started(m_mutex);
      raw->thread = std::jthread([this, raw, copy, entry, collation]() mutable {
        concordanceUsages(m_tables, *copy, entry->lines);
        orderRange(m_tables, collation, *copy, entry->lines, 0, entry->lines.size());
        keep(std::move(entry));
        raw->done.store(true);
      });
    };
    if (later != nullptr)
      *later = std::move(start);
    else
      start();
    return true;
  }
  entry->lines = lines;
  orderRange(m_tables, m_orders.formCollation(), r, entry->lines, 0, entry->lines.size());
  lines = entry->lines;
  sorted = true;
  keep(std::move(entry));
  return true;
}

void SortedCache::keep(std::shared_ptr<Sorted> entry) const {
  std::lock_guard lock(m_mutex);
  m_cache.insert(m_cache.begin(), std::move(entry));
  std::size_t total = 0;
  for (std::size_t i = 0; i < m_cache.size(); ++i) {
    total += m_cache[i]->lines.size();
    if (i >= kCacheEntries || (i > 0 && total > kCacheLines)) {
      m_cache.resize(i);
      break;
    }
  }
}

}  // namespace zirna::halvik
