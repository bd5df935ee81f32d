// Work over a long list of tokens or lines split into chunks that run at once, on one fixed
// pool of threads that every request shares, and the work computed ahead on the same pool.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace zirna::halvik {

// A fixed set of threads that join the chunked steps of requests. A step takes as helpers only
// threads idle at that moment and runs the rest of its chunks itself, so that a busy pool makes
// steps run in turn on their own threads rather than queue behind each other, and a step run
// from within a chunk never waits for the pool. Work computed ahead (a whole sort for the pages
// after) runs on the pool when no step waits, on at most half its threads.
class ChunkPool final {
 public:
  // threads <= 0: one fewer than the processors (the thread of the step takes a chunk itself).
  explicit ChunkPool(int threads);
  // Waits for the work ahead under way; what is queued and not begun is dropped.
  ~ChunkPool();
  ChunkPool(const ChunkPool&) = delete;
  ChunkPool& operator=(const ChunkPool&) = delete;

  // The pool of the process, made on first use and kept to its end.
  static ChunkPool& shared();

  // Runs fn(begin, end) over the chunks of [0, n) and returns when all have run; an exception
  // of a chunk comes out here, after the others have ended.
  template <class Fn>
  void run(std::size_t n, std::size_t chunks, const Fn& fn) {
    if (n == 0) return;
    chunks = std::clamp<std::size_t>(chunks, 1, n);
    if (chunks == 1) {
      fn(0, n);
      return;
    }
    Batch b;
    b.n = n;
    b.chunks = chunks;
    b.per = (n + chunks - 1) / chunks;
    b.fn = &fn;
    b.call = [](const void* f, std::size_t begin, std::size_t end) {
      (*static_cast<const Fn*>(f))(begin, end);
    };
    runBatch(b);
  }

  // Queues work computed ahead; it must not throw.
  void post(std::function<void()> task);

  std::size_t threads() const { return m_threads.size(); }
  // Threads running work ahead, or chunks of it, right now.
  std::size_t aheadRunning() const;
  // Threads waiting for work right now.
  std::size_t idleThreads() const;

 private:
  struct Batch {
    std::size_t n = 0, chunks = 0, per = 0;
    const void* fn = nullptr;
    void (*call)(const void*, std::size_t, std::size_t) = nullptr;
    std::size_t next = 0;     // the next chunk to take (under the mutex)
    std::size_t wanted = 0;   // helpers it still waits for while queued
    std::size_t helpers = 0;  // helpers inside it
    bool ahead = false;       // a step of work computed ahead
    std::exception_ptr error;
  };
  void runBatch(Batch& b);
  // Takes and runs chunks of b until none is left; the lock is held on entry and on return.
  void drain(Batch& b, std::unique_lock<std::mutex>& lock);
  void work();
  std::size_t aheadLimit() const { return std::max<std::size_t>(1, m_threads.size() / 2); }

  mutable std::mutex m_mutex;
  std::condition_variable m_wake;
  std::condition_variable m_left;  // a helper has left its batch
  std::deque<Batch*> m_steps;      // the steps of requests waiting for helpers
  std::deque<Batch*> m_aheadSteps;
  std::deque<std::function<void()>> m_ahead;
  std::size_t m_idle = 0;
  std::size_t m_aheadRunning = 0;
  bool m_stopping = false;
  std::vector<std::thread> m_threads;
};

// Memory for scratch arrays that std::free releases, in huge pages when it is large.
void* allocateScratch(std::size_t bytes);

// Runs fn(begin, end) over the chunks of [0, n) at once on the shared pool.
template <class Fn>
void inChunks(std::size_t n, std::size_t chunks, const Fn& fn) {
  ChunkPool::shared().run(n, chunks, fn);
}

// Chunks that key the lines of a long concordance at once: reading lines spread over the
// whole token stream is bound by memory, which several cores read faster than one.
inline std::size_t chunksFor(std::size_t lines) {
  constexpr std::size_t kLinesPerChunk = 16384;
  constexpr std::size_t kMaxChunks = 8;
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  return std::clamp<std::size_t>(lines / kLinesPerChunk, 1, std::min(kMaxChunks, cores));
}

// Sorts `values` by `less`: chunks sorted at once, then merged in pairs, the pairs of each
// round at once. `less` must be a strict weak order; equal values may change places.
template <class T, class Less>
void sortInChunks(std::vector<T>& values, const Less& less) {
  const std::size_t n = values.size();
  const std::size_t chunks = chunksFor(n);
  if (chunks == 1) {
    std::sort(values.begin(), values.end(), less);
    return;
  }
  const std::size_t per = (n + chunks - 1) / chunks;
  auto at = [](std::vector<T>& v, std::size_t i) {
    return v.begin() + static_cast<std::ptrdiff_t>(i);
  };
  inChunks(n, chunks,
           [&](std::size_t b, std::size_t e) { std::sort(at(values, b), at(values, e), less); });
  std::vector<T> merged(n);
  for (std::size_t width = per; width < n; width *= 2) {
    const std::size_t pairs = (n + 2 * width - 1) / (2 * width);
    inChunks(pairs, pairs, [&](std::size_t b, std::size_t e) {
      for (std::size_t p = b; p < e; ++p) {
        const std::size_t lo = p * 2 * width;
        const std::size_t mid = std::min(n, lo + width);
        const std::size_t hi = std::min(n, lo + 2 * width);
        std::merge(at(values, lo), at(values, mid), at(values, mid), at(values, hi), at(merged, lo),
                   less);
      }
    });
    values.swap(merged);
  }
}

// An array of plain values that a step fills before it reads them, left uninitialised. A large
// one is asked for in huge pages, where the first touch of each small page would cost more
// than the step's own work (tens of milliseconds for a hundred megabytes).
template <class T>
class ScratchArray final {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

 public:
  ScratchArray() = default;
  explicit ScratchArray(std::size_t n) { resize(n); }
  // Makes room for n values; the values held are dropped unless n fits in what is held.
  void resize(std::size_t n) {
    if (n > m_capacity) {
      m_data.reset(static_cast<T*>(allocateScratch(n * sizeof(T))));
      m_capacity = n;
    }
    m_size = n;
  }
  std::size_t size() const { return m_size; }
  bool empty() const { return m_size == 0; }
  T* data() { return m_data.get(); }
  const T* data() const { return m_data.get(); }
  T* begin() { return data(); }
  T* end() { return data() + m_size; }
  T& operator[](std::size_t i) { return m_data.get()[i]; }
  const T& operator[](std::size_t i) const { return m_data.get()[i]; }
  void swap(ScratchArray& other) noexcept {
    m_data.swap(other.m_data);
    std::swap(m_size, other.m_size);
    std::swap(m_capacity, other.m_capacity);
  }

 private:
  struct Free {
    void operator()(T* p) const { std::free(p); }
  };
  std::unique_ptr<T, Free> m_data;
  std::size_t m_size = 0;
  std::size_t m_capacity = 0;
};

// Sorts `values` by `less` through buckets: `bucketOf(v)` (below `buckets`) never decreases
// along the order, so that a value of a lower bucket is less than every value of a higher
// one. The values are spread over their buckets in chunks at once, in their order within
// each bucket, and the buckets are then sorted at once, without a merge after. `spare` is
// room for as many values, given back with the values as they were left. `less` must be a
// strict weak order; equal values may change places.
template <class T, class Bucket, class Less>
void sortInBuckets(ScratchArray<T>& values, ScratchArray<T>& spare, std::size_t buckets,
                   const Bucket& bucketOf, const Less& less) {
  const std::size_t n = values.size();
  const std::size_t chunks = chunksFor(n);
  if (chunks == 1 || buckets < 2) {
    std::sort(values.begin(), values.end(), less);
    return;
  }
  // Neighbouring buckets are taken together when there are many, so that each chunk's counts
  // stay small.
  constexpr std::size_t kMaxBuckets = std::size_t{1} << 18;
  int shift = 0;
  while (((buckets - 1) >> shift) + 1 > kMaxBuckets) ++shift;
  const std::size_t used = ((buckets - 1) >> shift) + 1;
  auto bucket = [&](const T& v) {
    return std::min<std::size_t>(bucketOf(v), buckets - 1) >> shift;
  };
  const std::size_t per = (n + chunks - 1) / chunks;
  // Per chunk its count of each bucket, then where its values of each bucket go.
  std::vector<std::size_t> at(chunks * used, 0);
  inChunks(n, chunks, [&](std::size_t b, std::size_t e) {
    std::size_t* mine = at.data() + b / per * used;
    for (std::size_t i = b; i < e; ++i) ++mine[bucket(values[i])];
  });
  std::vector<std::size_t> start(used + 1, 0);
  std::size_t placed = 0;
  for (std::size_t k = 0; k < used; ++k) {
    start[k] = placed;
    for (std::size_t c = 0; c < chunks; ++c) {
      const std::size_t count = at[c * used + k];
      at[c * used + k] = placed;
      placed += count;
    }
  }
  start[used] = placed;
  spare.resize(n);
  inChunks(n, chunks, [&](std::size_t b, std::size_t e) {
    std::size_t* mine = at.data() + b / per * used;
    for (std::size_t i = b; i < e; ++i) spare[mine[bucket(values[i])]++] = values[i];
  });
  // Runs of buckets of about equal size, more than the chunks so that the threads share them
  // out evenly.
  std::vector<std::size_t> runs{0};
  const std::size_t target = n / (4 * chunks) + 1;
  for (std::size_t k = 0; k < used; ++k) {
    if (start[k + 1] - start[runs.back()] >= target) runs.push_back(k + 1);
  }
  if (runs.back() != used) runs.push_back(used);
  const std::size_t count = runs.size() - 1;
  inChunks(count, count, [&](std::size_t b, std::size_t e) {
    for (std::size_t r = b; r < e; ++r) {
      for (std::size_t k = runs[r]; k < runs[r + 1]; ++k)
        std::sort(spare.begin() + start[k], spare.begin() + start[k + 1], less);
    }
  });
  values.swap(spare);
}

}  // namespace zirna::halvik
