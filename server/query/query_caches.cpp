// The caches of the concordance requests.
#include "server/query/query_caches.h"

#include <algorithm>
#include <new>

#include "platform/numbers.h"
#include "server/query/line_order.h"
#include "server/query/parallel_chunks.h"

namespace zirna::halvik {
namespace {

// Filtered value lists kept; each holds at most one pair per value of its characteristic.
constexpr std::size_t kCountedEntries = 32;
// Bounds of what is kept: entries and lines over all entries (1 GiB of lines, which holds the
// concordances of the forty most frequent forms in every order at 100 million tokens).
constexpr std::size_t kCacheEntries = 1024;
constexpr std::size_t kCacheLines = 256u << 20;
// Whole sorts queued or under way at most.
constexpr std::size_t kMaxPending = 16;
// Concordances remembered as asked for, so that the second request of one starts its sort.
constexpr std::size_t kAskedRemembered = 4096;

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

// A whole concordance in its order, with the usage counts its computation set.
struct SortedCache::Sorted {
  std::string signature;
  std::shared_ptr<const std::vector<std::uint32_t>> lines;
  std::array<std::int32_t, 6> occurrences{};
};

SortedCache::SortedCache(const CorpusTables& tables, const ValueOrdersCache& orders,
                         std::size_t cachedFrom, bool background)
    : m_tables(tables), m_orders(orders), m_cachedFrom(cachedFrom), m_background(background) {}

SortedCache::~SortedCache() {
  // The sorts queued use this object: wait for them.
  settle();
}

void SortedCache::settle() const {
  std::unique_lock lock(m_mutex);
  m_settled.wait(lock, [this] { return m_pending.empty(); });
}

bool SortedCache::askedBefore(const std::string& signature) const {
  // Under the lock. By hash: two concordances of one hash only start a sort early.
  const std::size_t hash = std::hash<std::string>{}(signature);
  if (m_askedSet.contains(hash)) return true;
  m_asked.push_back(hash);
  m_askedSet.insert(hash);
  if (m_asked.size() > kAskedRemembered) {
    m_askedSet.erase(m_asked.front());
    m_asked.pop_front();
  }
  return false;
}

namespace {

// Everything the lines and their order depend on, the order as the parts `seq` of it that
// tell lines apart.
std::string signatureOf(const ConcRequest& r, const std::string& seq) {
  std::string signature;
  for (int s = 0; s < 6; ++s) {
    signature += r.pos.State[s];
    signature += toDecimal(r.pos.CharCode[s]) + ":" + toDecimal(r.pos.ValueCode[s]) + ":" +
                 toDecimal(r.pos.Distance[s]) + ";";
  }
  signature += toDecimal(r.pos.Level) + (r.params->value("SetFilter") == "True" ? "T" : "F") + seq +
               toDecimal(contextWidth(*r.params)) + "<" +
               toDecimal(wordsBeforeOf(r, r.pos.Distance[2])) + "|" + toDecimal(patternLevelOf(r)) +
               r.params->value(kPatternParam);
  return signature;
}

}  // namespace

bool SortedCache::concordance(ConcRequest& r, ConcLines& lines,
                              std::function<void()>* later) const {
  // The orders that differ only in the place of a key word all lines share are one.
  const std::string seq = distinctSeq(m_tables, r);
  std::string signature = signatureOf(r, seq);
  lines.kept.reset();
  lines.own.clear();
  std::shared_ptr<const Sorted> hit;
  {
    std::lock_guard lock(m_mutex);
    if (const auto found = m_where.find(signature); found != m_where.end()) {
      hit = *found->second;
      m_cache.splice(m_cache.begin(), m_cache, found->second);
    }
  }
  if (hit) {
    lines.kept = hit->lines;
    r.pos.Occurrences = hit->occurrences;
    return true;
  }
  if (!concordanceUsages(m_tables, r, lines.own)) return false;
  if (lines.own.size() < m_cachedFrom) return true;
  auto entry = std::make_shared<Sorted>();
  entry->signature = std::move(signature);
  entry->occurrences = r.pos.Occurrences;
  // An order of the two sides alone ("LR") and its mirror ("RL") are sorted from one reading of
  // the lines, which costs more than their sorts; the mirror is sorted here unless it is kept or
  // under way.
  std::shared_ptr<Sorted> mirror;
  if (seq == "LR" || seq == "RL") {
    mirror = std::make_shared<Sorted>();
    mirror->signature = signatureOf(r, std::string(seq.rbegin(), seq.rend()));
    mirror->occurrences = r.pos.Occurrences;
  }
  auto wanted = [this](const std::shared_ptr<Sorted>& m) {
    // Under the lock.
    return m != nullptr && !m_where.contains(m->signature) &&
           std::find(m_pending.begin(), m_pending.end(), m->signature) == m_pending.end();
  };
  // Sorts the lines and keeps them, with the mirrored order when it is wanted.
  auto sortAndKeep = [this](const ConcRequest& request, const std::uint32_t* collation,
                            const std::shared_ptr<Sorted>& sortedEntry,
                            const std::shared_ptr<Sorted>& mirrorEntry,
                            std::vector<std::uint32_t> all) {
    auto sorted = std::make_shared<std::vector<std::uint32_t>>(std::move(all));
    std::vector<std::uint32_t> mirrored;
    const bool both =
        orderWhole(m_tables, collation, request, *sorted, mirrorEntry ? &mirrored : nullptr);
    sortedEntry->lines = std::move(sorted);
    keep(sortedEntry);
    if (both) {
      mirrorEntry->lines = std::make_shared<const std::vector<std::uint32_t>>(std::move(mirrored));
      keep(mirrorEntry);
    }
  };
  if (!m_background) {
    {
      std::lock_guard lock(m_mutex);
      if (!wanted(mirror)) mirror.reset();
    }
    sortAndKeep(r, m_orders.formCollation(), entry, mirror, std::move(lines.own));
    lines.kept = entry->lines;
    return true;
  }
  {
    // A concordance asked for once is answered by its page alone: most are never paged
    // through, and a whole sort would take the processors from the requests waiting. Asked
    // for again, it is sorted whole ahead, unless enough sorts wait already.
    std::lock_guard lock(m_mutex);
    if (!askedBefore(entry->signature)) return true;
    const bool pending =
        std::find(m_pending.begin(), m_pending.end(), entry->signature) != m_pending.end();
    if (pending || m_pending.size() >= kMaxPending) return true;
    m_pending.push_back(entry->signature);
    if (wanted(mirror))
      m_pending.push_back(mirror->signature);
    else
      mirror.reset();
  }
  auto copy = std::make_shared<ConcRequest>(copyOf(r));
  const std::uint32_t* collation = m_orders.formCollation();
  // The sort gathers the lines again itself: a copy of millions of lines made here would be
  // paid by the request.
  auto sort = [this, copy, entry, mirror, collation, sortAndKeep] {
    try {
      std::vector<std::uint32_t> all;
      concordanceUsages(m_tables, *copy, all);
      sortAndKeep(*copy, collation, entry, mirror, std::move(all));
    } catch (const std::bad_alloc&) {
      // Left unsorted: the pages are selected as before.
    }
    std::lock_guard lock(m_mutex);
    std::erase(m_pending, entry->signature);
    if (mirror) std::erase(m_pending, mirror->signature);
    m_settled.notify_all();
  };
  auto start = [sort = std::move(sort)]() mutable { ChunkPool::shared().post(std::move(sort)); };
  if (later != nullptr)
    *later = std::move(start);
  else
    start();
  return true;
}

void SortedCache::keep(std::shared_ptr<const Sorted> entry) const {
  std::lock_guard lock(m_mutex);
  if (const auto old = m_where.find(entry->signature); old != m_where.end()) {
    m_keptLines -= (*old->second)->lines->size();
    m_cache.erase(old->second);
    m_where.erase(old);
  }
  m_keptLines += entry->lines->size();
  m_cache.push_front(std::move(entry));
  m_where.emplace(m_cache.front()->signature, m_cache.begin());
  // The least recently used go first; the newest stays even alone above the bound.
  while (m_cache.size() > 1 && (m_cache.size() > kCacheEntries || m_keptLines > kCacheLines)) {
    m_keptLines -= m_cache.back()->lines->size();
    m_where.erase(m_cache.back()->signature);
    m_cache.pop_back();
  }
}

}  // namespace zirna::halvik
