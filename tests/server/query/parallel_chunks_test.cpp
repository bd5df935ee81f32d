// The pool the chunked steps of requests share: every chunk runs once, steps from many threads
// and steps inside chunks finish, a busy pool leaves a step to its own thread, a failing chunk
// reports to its step, and work computed ahead keeps to its share of the pool.
#include "server/query/parallel_chunks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <numeric>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace zirna::halvik {
namespace {

// A count that threads wait on until it reaches a goal, for a bounded time.
class Gate final {
 public:
  void arrive() {
    const std::lock_guard lock(m_mutex);
    ++m_count;
    m_changed.notify_all();
  }
  // False when the goal was not reached within ten seconds.
  bool waitFor(int goal) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_count >= goal; });
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  int m_count = 0;
};

// Waits until every thread of the pool waits for work.
void waitIdle(const ChunkPool& pool) {
  for (int spin = 0; pool.idleThreads() < pool.threads() && spin < 1000; ++spin)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(pool.idleThreads(), pool.threads());
}

TEST(ChunkPoolTest, EveryIndexRunsOnceWhateverTheSplit) {
  ChunkPool pool(3);
  const std::pair<std::size_t, std::size_t> cases[] = {
      {0, 4}, {1, 1}, {1, 8}, {5, 8}, {9, 4}, {10, 4}, {1000, 1}, {1000, 7}, {100003, 8}};
  for (const auto& [n, chunks] : cases) {
    std::vector<std::atomic<int>> seen(n);
    pool.run(n, chunks, [&](std::size_t b, std::size_t e) {
      EXPECT_LT(b, e);
      for (std::size_t i = b; i < e; ++i) ++seen[i];
    });
    for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(seen[i].load(), 1) << n << "/" << chunks;
  }
}

TEST(ChunkPoolTest, StepsFromManyThreadsAndStepsInsideChunksFinish) {
  ChunkPool pool(4);
  constexpr std::size_t kN = 20000;
  std::vector<std::uint64_t> sums(32, 0);
  std::vector<std::thread> callers;
  for (std::size_t t = 0; t < sums.size(); ++t) {
    callers.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        std::atomic<std::uint64_t> sum{0};
        pool.run(kN, 8, [&](std::size_t b, std::size_t e) {
          // A step inside a chunk, as a sort inside a request's step.
          pool.run(e - b, 3, [&](std::size_t ib, std::size_t ie) {
            std::uint64_t mine = 0;
            for (std::size_t i = b + ib; i < b + ie; ++i) mine += i;
            sum += mine;
          });
        });
        sums[t] += sum.load();
      }
    });
  }
  for (std::thread& c : callers) c.join();
  for (std::uint64_t s : sums) EXPECT_EQ(s, 20 * (kN * (kN - 1) / 2));
}

TEST(ChunkPoolTest, ABusyPoolLeavesTheStepToItsOwnThread) {
  ChunkPool pool(2);
  ASSERT_NO_FATAL_FAILURE(waitIdle(pool));
  Gate inside;
  Gate release;
  // Both threads of the pool held in the chunks of one step, the third chunk on its caller.
  std::thread holder([&] {
    pool.run(3, 3, [&](std::size_t, std::size_t) {
      inside.arrive();
      ASSERT_TRUE(release.waitFor(1));
    });
  });
  ASSERT_TRUE(inside.waitFor(3)) << "the idle threads did not join the step";
  std::set<std::thread::id> ran;
  std::mutex ranMutex;
  pool.run(8, 8, [&](std::size_t, std::size_t) {
    const std::lock_guard lock(ranMutex);
    ran.insert(std::this_thread::get_id());
  });
  EXPECT_EQ(ran, std::set<std::thread::id>{std::this_thread::get_id()});
  release.arrive();
  holder.join();
}

TEST(ChunkPoolTest, AFailingChunkReportsToItsStepAfterTheOthersEnd) {
  ChunkPool pool(3);
  std::atomic<int> ran{0};
  EXPECT_THROW(pool.run(8, 8,
                        [&](std::size_t b, std::size_t) {
                          if (b == 3) throw std::runtime_error("chunk");
                          ++ran;
                        }),
               std::runtime_error);
  EXPECT_EQ(ran.load(), 7);
  // The pool goes on serving.
  std::atomic<std::size_t> covered{0};
  pool.run(100, 4, [&](std::size_t b, std::size_t e) { covered += e - b; });
  EXPECT_EQ(covered.load(), 100u);
}

TEST(ChunkPoolTest, WorkAheadKeepsToHalfThePoolAndStepsStillGetHelpers) {
  ChunkPool pool(4);
  ASSERT_NO_FATAL_FAILURE(waitIdle(pool));
  Gate started;
  Gate release;
  std::atomic<int> finished{0};
  for (int k = 0; k < 4; ++k) {
    pool.post([&] {
      started.arrive();
      EXPECT_TRUE(release.waitFor(1));
      ++finished;
    });
  }
  ASSERT_TRUE(started.waitFor(2));
  EXPECT_EQ(pool.aheadRunning(), 2u);
  // A request's step of three chunks that each wait for the others: it ends only when two
  // threads of the pool help it.
  Gate together;
  pool.run(3, 3, [&](std::size_t, std::size_t) {
    together.arrive();
    EXPECT_TRUE(together.waitFor(3));
  });
  EXPECT_EQ(finished.load(), 0);
  release.arrive();
  ASSERT_TRUE(started.waitFor(4));
  for (int spin = 0; finished.load() < 4 && spin < 1000; ++spin)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(finished.load(), 4);
}

TEST(ChunkPoolTest, SortInChunksOrdersAsAWholeSort) {
  std::mt19937 random(7);
  for (std::size_t n : {0u, 1u, 1000u, 16384u * 3 + 17, 16384u * 8 + 5, 16384u * 20}) {
    std::vector<std::uint32_t> values(n);
    for (auto& v : values) v = random() % 5000;
    std::vector<std::uint32_t> expected = values;
    std::sort(expected.begin(), expected.end());
    sortInChunks(values, std::less<>());
    EXPECT_EQ(values, expected) << n;
  }
}

// Values whose bucket is their high part, with ties in the bucket and in the whole order:
// sorted through buckets they stand as a whole sort puts them, for few and many buckets (more
// than a chunk's counts hold, so that neighbours share one) and for one bucket of everything.
TEST(ChunkPoolTest, SortInBucketsOrdersAsAWholeSort) {
  struct Value {
    std::uint32_t key, tie;
    bool operator==(const Value&) const = default;
  };
  auto less = [](const Value& a, const Value& b) {
    return a.key != b.key ? a.key < b.key : a.tie < b.tie;
  };
  struct Case {
    std::size_t n;
    std::uint32_t keys;  // keys below this; the bucket is key >> 4
  };
  const Case cases[] = {{0, 16},        {1000, 16},         {16384 * 3 + 17, 1 << 6},
                        {16384 * 8, 1}, {16384 * 8 + 5, 4}, {16384 * 20, 1u << 24}};
  std::mt19937 random(11);
  for (const Case& c : cases) {
    ScratchArray<Value> values(c.n);
    ScratchArray<Value> spare;
    for (Value& v : values)
      v = Value{static_cast<std::uint32_t>(random() % c.keys),
                static_cast<std::uint32_t>(random() % 3)};
    std::vector<Value> expected(values.begin(), values.end());
    std::sort(expected.begin(), expected.end(), less);
    sortInBuckets(
        values, spare, (c.keys >> 4) + 1, [](const Value& v) { return std::size_t{v.key >> 4}; },
        less);
    EXPECT_TRUE(std::equal(values.begin(), values.end(), expected.begin(), expected.end()))
        << c.n << " values, keys below " << c.keys;
  }
}

}  // namespace
}  // namespace zirna::halvik
