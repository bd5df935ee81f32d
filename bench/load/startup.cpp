// Start-up timing: the server started again and again, timed to its first accepted connection
// and to its prompt.
#include <poll.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench/load/load.h"

namespace zirna::load {
namespace {

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

// Starts the server repeatedly and times spawn → first accepted connection → first prompt byte.
int measureStartup(const Options& o) {
  std::vector<double> accepted;
  std::vector<double> prompted;
  for (int run = 1; run <= o.startupRuns; ++run) {
    const int port = freePort();
    const Endpoint endpoint = resolve("127.0.0.1", port);
    const auto spawned = Clock::now();
    ChildServer child(o.halvikPath, o.indexDir, port, o.echoThreads, o.localService);
    auto [fd, connected] = awaitListening(child, endpoint, o.startTimeout, true);
    pollfd p{fd.get(), POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(o.replyTimeout * 1000)) <= 0)
      throw LoadError("Halvik accepted but sent no prompt in time");
    const auto prompt = Clock::now();
    accepted.push_back(millisecondsBetween(spawned, connected));
    prompted.push_back(millisecondsBetween(spawned, prompt));
    std::printf("start-up run %d: accepted after %.1f ms, prompt after %.1f ms\n", run,
                accepted.back(), prompted.back());
  }
  std::printf("start-up to first accepted connection: best %.1f ms, median %.1f ms (%d runs)\n",
              *std::min_element(accepted.begin(), accepted.end()), median(accepted), o.startupRuns);
  std::printf("start-up to the prompt:                best %.1f ms, median %.1f ms\n",
              *std::min_element(prompted.begin(), prompted.end()), median(prompted));
  return 0;
}

}  // namespace zirna::load
