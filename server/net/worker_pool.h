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
  // What a job waits behind. A short job (a page of a list) is taken before any long one and
  // has threads of its own, so it never waits behind long work (printouts, tables, the pieces
  // of long replies), however much of it is queued or running.
  enum class Lane { Long, Short };

  // threads <= 0 means one per processor; they take short jobs first, then long ones.
  // shortThreads more take short jobs only.
  explicit WorkerPool(int threads, int shortThreads = 0);
  // Drops the jobs not yet begun and waits for those under way.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues a job (any callable, also one that can only be moved); the jobs of a lane begin in
  // the order posted. A job must not throw.
  template <class F>
  void post(F job, Lane lane = Lane::Long) {
    postJob(std::make_unique<JobOf<F>>(std::move(job)), lane);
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

  void postJob(std::unique_ptr<Job> job, Lane lane);
  void work(bool shortOnly);

  mutable std::mutex m_mutex;
  std::condition_variable m_wake;
  std::condition_variable m_wakeShort;
  std::deque<std::unique_ptr<Job>> m_long;
  std::deque<std::unique_ptr<Job>> m_short;
  bool m_stopping = false;
  std::vector<std::thread> m_threads;
};

}  // namespace zirna::halvik
