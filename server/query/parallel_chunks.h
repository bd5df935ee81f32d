// Work over a long list of tokens or lines split into chunks that run at once.
#pragma once

#include <algorithm>
#include <cstddef>
#include <thread>
#include <vector>

namespace zirna::halvik {

// Runs fn(begin, end) over the chunks of [0, n) at once, one on the calling thread.
template <class Fn>
void inChunks(std::size_t n, std::size_t chunks, const Fn& fn) {
  const std::size_t per = (n + chunks - 1) / chunks;
  std::vector<std::jthread> threads;
  for (std::size_t c = 1; c < chunks; ++c) {
    const std::size_t b = c * per;
    const std::size_t e = std::min(n, b + per);
    if (b < e) threads.emplace_back([&fn, b, e] { fn(b, e); });
  }
  fn(0, std::min(n, per));
}

// Threads that key the lines of a long concordance at once: reading lines spread over the
// whole token stream is bound by memory, which several cores read faster than one.
inline std::size_t chunksFor(std::size_t lines) {
  constexpr std::size_t kLinesPerChunk = 16384;
  constexpr std::size_t kMaxChunks = 8;
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  return std::clamp<std::size_t>(lines / kLinesPerChunk, 1, std::min(kMaxChunks, cores));
}

}  // namespace zirna::halvik
