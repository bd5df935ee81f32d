// The figures of a run: rates and latency percentiles, notes, the server threads' load and the
// server's memory.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench/load/load.h"

namespace zirna::load {
namespace {

// Nearest-rank percentile of sorted values.
double percentileUs(const std::vector<std::uint64_t>& sorted, double q) {
  if (sorted.empty()) return 0;
  // Of 10 values, p50 gives ceil(5.0) = 5, the fifth smallest, and p99 gives ceil(9.9) = 10, the
  // largest.
  auto rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(sorted.size())));
  // Keeps the rank from 1 to the size, so a q of 0 yields the smallest value instead of an index
  // below zero.
  rank = std::clamp<std::size_t>(rank, 1, sorted.size());
  return static_cast<double>(sorted[rank - 1]) / 1000.0;
}

// A memory figure of a process in MB from /proc (VmRSS: resident now, VmHWM: the peak of it);
// negative when it cannot be read.
double memoryMegabytes(int pid, std::string_view field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // The colon test demands the whole field name, so a longer name with the same beginning does
    // not match.
    if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':')
      return std::strtod(line.c_str() + field.size() + 1, nullptr) / 1024.0;
  }
  return -1;
}

}  // namespace

// The samples are taken by value because sorting reorders them. The seconds must not be zero.
Summary summarise(std::vector<std::uint64_t> latencies, std::uint64_t errors, double seconds) {
  std::sort(latencies.begin(), latencies.end());
  Summary s;
  s.count = latencies.size();
  // Replies with a wrong code are among the samples, so they count towards the rate.
  s.rps = static_cast<double>(latencies.size()) / seconds;
  s.p50 = percentileUs(latencies, 0.50);
  s.p90 = percentileUs(latencies, 0.90);
  s.p99 = percentileUs(latencies, 0.99);
  s.max = percentileUs(latencies, 1.0);
  s.errors = errors;
  return s;
}

Summary summariseAll(const RunResult& r) {
  std::vector<std::uint64_t> all;
  std::uint64_t errors = 0;
  for (const CodeStats& c : r.perCode) {
    // Percentiles of separate codes cannot be combined, so the samples are pooled and ranked
    // afresh.
    all.insert(all.end(), c.latencyNs.begin(), c.latencyNs.end());
    errors += c.errors;
  }
  return summarise(std::move(all), errors, r.seconds);
}

void printSummary(const char* label, const Summary& s) {
  std::printf("%-8s %10.0f req/s   p50 %8.1f  p90 %8.1f  p99 %8.1f  max %9.1f us   errors %llu\n",
              label, s.rps, s.p50, s.p90, s.p99, s.max, static_cast<unsigned long long>(s.errors));
}

void printNotes(const RunResult& r, const Options& o) {
  // CPU seconds of all client threads over the planned run time: 6 s used in 10 s plus 2 s of
  // warm-up prints 0.50.
  std::printf("         %llu replies in all, client threads used %.2f processors",
              static_cast<unsigned long long>(r.replies),
              r.clientCpuSeconds / (o.seconds + o.warmup));
  if (r.notices > 0) std::printf(", %llu notices", static_cast<unsigned long long>(r.notices));
  std::printf("\n         longest wait of a reply after the warm-up: %.1f ms\n",
              static_cast<double>(r.longestNs) / 1e6);
  for (const std::string& e : r.errorSamples) std::printf("  error: %s\n", e.c_str());
}

std::string joinCodes(const std::vector<std::string>& codes) {
  std::string text;
  for (const std::string& c : codes) text += (text.empty() ? "" : ",") + c;
  return text;
}

// Processor share of each server thread over an interval, busiest first.
void printThreadLoad(const ThreadTimes& before, const ThreadTimes& after, double seconds) {
  const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
  std::vector<double> busy;
  // A thread that began after the first snapshot counts from zero; one that ended before the
  // second is left out.
  for (const auto& [tid, time] : after) {
    std::uint64_t start = 0;
    for (const auto& [t, s] : before) {
      if (t == tid) start = s;
    }
    // The min() turns a counter lower than before into zero rather than an unsigned wrap. At 100
    // ticks a second, 150 ticks over 3 s make 50 percent.
    busy.push_back(static_cast<double>(time - std::min(time, start)) / ticks / seconds * 100.0);
  }
  std::sort(busy.rbegin(), busy.rend());
  double total = 0;
  std::string shares;
  for (const double b : busy) {
    total += b;
    // Threads below 1 percent are not listed but still count in the total.
    if (b >= 1.0) shares += " " + std::to_string(static_cast<int>(std::lround(b))) + "%";
  }
  // Shares are percentages of one processor, so a total of 250 prints as 2.50.
  std::printf("         Halvik used %.2f processors; busy threads:%s\n", total / 100.0,
              shares.empty() ? " none" : shares.c_str());
}

// "N MB (peak M MB)" of a process.
std::string residentText(int pid) {
  char text[64];
  // Each figure reads the status file anew, and one that cannot be read prints as -1 MB.
  std::snprintf(text, sizeof text, "%.0f MB (peak %.0f MB)", memoryMegabytes(pid, "VmRSS"),
                memoryMegabytes(pid, "VmHWM"));
  return text;
}

}  // namespace zirna::load
