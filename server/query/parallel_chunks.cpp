// The pool of threads that the chunked steps of all requests share.
#include "server/query/parallel_chunks.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <new>

namespace zirna::halvik {
namespace {

// Whether this thread runs work computed ahead: the steps it starts are of that work too.
thread_local bool t_ahead = false;

}  // namespace

void* allocateScratch(std::size_t bytes) {
  constexpr std::size_t kHugePage = std::size_t{2} << 20;
  if (bytes < kHugePage) {
    void* small = std::malloc(std::max<std::size_t>(bytes, 1));
    if (small == nullptr) throw std::bad_alloc();
    return small;
  }
  const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  void* large = std::aligned_alloc(kHugePage, rounded);
  if (large == nullptr) throw std::bad_alloc();
  // Only a hint: where the system keeps huge pages for those who ask, they are used.
  ::madvise(large, rounded, MADV_HUGEPAGE);
  return large;
}

ChunkPool::ChunkPool(int threads) {
  if (threads <= 0)
    threads = static_cast<int>(std::max(2u, std::thread::hardware_concurrency()) - 1);
  m_threads.reserve(static_cast<std::size_t>(threads));
  for (int i = 0; i < threads; ++i) m_threads.emplace_back([this] { work(); });
}

ChunkPool::~ChunkPool() {
  {
    const std::lock_guard lock(m_mutex);
    m_stopping = true;
    m_ahead.clear();
  }
  m_wake.notify_all();
  for (std::thread& t : m_threads) t.join();
}

ChunkPool& ChunkPool::shared() {
  // Never destroyed: a thread may still run a step while the process ends.
  static ChunkPool* const pool = new ChunkPool(0);
  return *pool;
}

void ChunkPool::post(std::function<void()> task) {
  {
    const std::lock_guard lock(m_mutex);
    if (m_stopping) return;
    m_ahead.push_back(std::move(task));
  }
  m_wake.notify_one();
}

std::size_t ChunkPool::aheadRunning() const {
  const std::lock_guard lock(m_mutex);
  return m_aheadRunning;
}

std::size_t ChunkPool::idleThreads() const {
  const std::lock_guard lock(m_mutex);
  return m_idle;
}

void ChunkPool::runBatch(Batch& b) {
  std::unique_lock lock(m_mutex);
  b.ahead = t_ahead;
  std::size_t free = m_idle;
  if (b.ahead) free = std::min(free, aheadLimit() - std::min(aheadLimit(), m_aheadRunning));
  b.wanted = std::min(b.chunks - 1, free);
  std::deque<Batch*>& queue = b.ahead ? m_aheadSteps : m_steps;
  if (b.wanted > 0) {
    queue.push_back(&b);
    for (std::size_t k = 0; k < b.wanted; ++k) m_wake.notify_one();
  }
  drain(b, lock);
  // Every chunk is taken: no thread may join the batch any more.
  std::erase(queue, &b);
  m_left.wait(lock, [&b] { return b.helpers == 0; });
  lock.unlock();
  if (b.error) std::rethrow_exception(b.error);
}

void ChunkPool::drain(Batch& b, std::unique_lock<std::mutex>& lock) {
  while (b.next < b.chunks) {
    const std::size_t begin = b.next++ * b.per;
    const std::size_t end = std::min(b.n, begin + b.per);
    if (begin >= end) continue;
    lock.unlock();
    std::exception_ptr error;
    try {
      b.call(b.fn, begin, end);
    } catch (...) {
      error = std::current_exception();
    }
    lock.lock();
    if (error && !b.error) b.error = error;
  }
}

void ChunkPool::work() {
  // As the workers that answer requests: the network loops come first.
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, 0);
  if (errno == 0) [[maybe_unused]]
    const int set = setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), std::min(nice + 5, 19));
  std::unique_lock lock(m_mutex);
  for (;;) {
    ++m_idle;
    m_wake.wait(lock, [this] {
      return m_stopping || !m_steps.empty() ||
             (m_aheadRunning < aheadLimit() && (!m_aheadSteps.empty() || !m_ahead.empty()));
    });
    --m_idle;
    if (m_stopping) return;
    const bool step = !m_steps.empty();
    if (step || !m_aheadSteps.empty()) {
      std::deque<Batch*>& queue = step ? m_steps : m_aheadSteps;
      Batch& b = *queue.front();
      ++b.helpers;
      if (--b.wanted == 0) queue.pop_front();
      if (b.ahead) ++m_aheadRunning;
      t_ahead = b.ahead;
      drain(b, lock);
      t_ahead = false;
      --b.helpers;
      m_left.notify_all();
      if (b.ahead) {
        --m_aheadRunning;
        if (!m_ahead.empty() || !m_aheadSteps.empty()) m_wake.notify_one();
      }
      continue;
    }
    std::function<void()> task = std::move(m_ahead.front());
    m_ahead.pop_front();
    ++m_aheadRunning;
    lock.unlock();
    t_ahead = true;
    try {
      task();
    } catch (...) {
      // Work ahead only saves later requests time: one that fails is left undone.
    }
    t_ahead = false;
    task = nullptr;
    lock.lock();
    --m_aheadRunning;
    // Room for more work ahead.
    if (!m_ahead.empty() || !m_aheadSteps.empty()) m_wake.notify_one();
  }
}

}  // namespace zirna::halvik
