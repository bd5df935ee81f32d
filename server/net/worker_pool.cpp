// The worker pool: two queues, condition variables, threads that take jobs in turn.
#include "server/net/worker_pool.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace zirna::halvik {

WorkerPool::WorkerPool(int threads, int shortThreads) {
  if (threads <= 0) threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  shortThreads = std::max(shortThreads, 0);
  m_threads.reserve(static_cast<std::size_t>(threads) + static_cast<std::size_t>(shortThreads));
  for (int i = 0; i < threads; ++i) m_threads.emplace_back([this] { work(false); });
  for (int i = 0; i < shortThreads; ++i) m_threads.emplace_back([this] { work(true); });
}

WorkerPool::~WorkerPool() {
  {
    const std::lock_guard lock(m_mutex);
    m_stopping = true;
    m_long.clear();
    m_short.clear();
  }
  m_wake.notify_all();
  m_wakeShort.notify_all();
  for (std::thread& t : m_threads) t.join();
}

void WorkerPool::postJob(std::unique_ptr<Job> job, Lane lane) {
  {
    const std::lock_guard lock(m_mutex);
    if (m_stopping) return;
    (lane == Lane::Short ? m_short : m_long).push_back(std::move(job));
  }
  // A short job wakes a thread of its own lane, or else any; a long one only the general ones.
  if (lane == Lane::Short) m_wakeShort.notify_one();
  m_wake.notify_one();
}

std::size_t WorkerPool::queued() const {
  const std::lock_guard lock(m_mutex);
  return m_long.size() + m_short.size();
}

void WorkerPool::work(bool shortOnly) {
  // The threads of long work yield the processors to the network loops, whose light requests
  // wait otherwise: on Linux a thread's nice value is its own. Short jobs keep the loops'
  // priority: they are what a user waits for.
  if (!shortOnly) {
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, 0);
    if (errno == 0) [[maybe_unused]]
      const int set =
          setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), std::min(nice + 5, 19));
  }
  std::condition_variable& wake = shortOnly ? m_wakeShort : m_wake;
  for (;;) {
    std::unique_ptr<Job> job;
    {
      std::unique_lock lock(m_mutex);
      wake.wait(lock,
                [&] { return m_stopping || !m_short.empty() || (!shortOnly && !m_long.empty()); });
      if (m_stopping) return;
      std::deque<std::unique_ptr<Job>>& from = m_short.empty() ? m_long : m_short;
      job = std::move(from.front());
      from.pop_front();
    }
    job->run();
  }
}

}  // namespace zirna::halvik
