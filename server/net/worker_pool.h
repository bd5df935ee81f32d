// A fixed set of threads that run the expensive work of the front ends, so that the network
// loops only read, scan and write.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace zirna::halvik {

class WorkerPool final {
 public:
  // threads <= 0 means one per processor.
  explicit WorkerPool(int threads);
  // Drops the jobs not yet begun and waits for those under way.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues a job (any callable, also one that can only be moved); jobs begin in the order
  // posted. A job must not throw.
  template <class F>
  void post(F job) {
    postJob(std::make_unique<JobOf<F>>(std::move(job)));
  }

  std::size_t threads() const { return m_threads.size(); }
  // Jobs posted and not yet begun.
  std::size_t queued() const;

 private:
  struct Job {
    virtual ~Job() = default;
    virtual void run() = 0;
  };
  template <class F>
  struct JobOf final : Job {
    explicit JobOf(F f) : call(std::move(f)) {}
    void run() override { call(); }
    F call;
  };

  void postJob(std::unique_ptr<Job> job);
  void work();

  mutable std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<std::unique_ptr<Job>> m_jobs;
  bool m_stopping = false;
  std::vector<std::thread> m_threads;
};

}  // namespace zirna::halvik
