// The worker pool: one queue, a condition variable, threads that take jobs in turn.
#include "server/net/worker_pool.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace zirna::halvik {

WorkerPool::WorkerPool(int threads) {
  if (threads <= 0) threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  m_threads.reserve(static_cast<std::size_t>(threads));
  for (int i = 0; i < threads; ++i) m_threads.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool() {
  {
    const std::lock_guard lock(m_mutex);
    m_stopping = true;
    m_jobs.clear();
  }
  m_wake.notify_all();
  for (std::thread& t : m_threads) t.join();
}

void WorkerPool::postJob(std::unique_ptr<Job> job) {
  {
    const std::lock_guard lock(m_mutex);
    if (m_stopping) return;
    m_jobs.push_back(std::move(job));
  }
  m_wake.notify_one();
}

std::size_t WorkerPool::queued() const {
  const std::lock_guard lock(m_mutex);
  return m_jobs.size();
}

void WorkerPool::work() {
  // The pool yields the processors to the network loops, whose light requests wait otherwise:
  // on Linux a thread's nice value is its own.
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, 0);
  if (errno == 0) [[maybe_unused]]
    const int set = setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), std::min(nice + 5, 19));
  for (;;) {
    std::unique_ptr<Job> job;
    {
      std::unique_lock lock(m_mutex);
      m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
      if (m_stopping) return;
      job = std::move(m_jobs.front());
      m_jobs.pop_front();
    }
    job->run();
  }
}

}  // namespace zirna::halvik
