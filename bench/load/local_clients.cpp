// Clients of the local conversation, measured one request at a time, beside local clients that
// have asked for the printout and read nothing.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/load/load.h"
#include "link/local_codec.h"
#include "link/local_frames.h"
#include "link/request_line.h"
#include "platform/cp1251.h"

namespace zirna::load {
namespace {

// One client of the local conversation: watch, then pokes answered with value frames.
class LocalLink final {
 public:
  LocalLink(const std::string& service, std::string name) : m_name(std::move(name)) {
    const std::string path = localSocketPath(service);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) throw LoadError("local socket path too long: " + path);
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    m_fd = Fd(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!m_fd || connect(m_fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
      throw LoadError(errnoText(m_name + ": cannot connect to " + path, errno));
  }

  const std::string& name() const { return m_name; }

  void poke(std::string_view text, Clock::time_point deadline) {
    sendAll(m_fd.get(), encodeLocalFrame(kLocalPoke, itemPayload(kLocalItem, EncodeLocal(text))),
            deadline, m_name);
  }
  void watch(Clock::time_point deadline) {
    sendAll(m_fd.get(), encodeLocalFrame(kLocalWatch, kLocalItem), deadline, m_name);
  }

  // The text of the next value frame, decoded; a refused poke, unreadable frames, a closed
  // socket or no value before the deadline end the program.
  std::string nextValue(Clock::time_point deadline) {
    char buffer[65536];
    while (true) {
      while (const auto frame = m_reader.next()) {
        if (frame->kind == kLocalValue) return DecodeLocal(splitItemPayload(frame->payload).text);
        if (frame->kind == kLocalAnswer && frame->payload != "1")
          throw LoadError(m_name + ": the server refused a poke");
      }
      if (m_reader.failed()) throw LoadError(m_name + ": unreadable frames from the server");
      pollfd p{m_fd.get(), POLLIN, 0};
      const int rc = poll(&p, 1, remainingMs(deadline));
      if (rc < 0 && errno == EINTR) continue;
      if (rc == 0) throw LoadError(m_name + ": no value in time");
      const ssize_t n = recv(m_fd.get(), buffer, sizeof buffer, 0);
      if (n == 0) throw LoadError(m_name + ": the server closed the conversation");
      if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
        throw LoadError(errnoText(m_name + ": reading failed", errno));
      }
      m_reader.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
    }
  }

  // Pokes one request line and returns the reply's split, passing over notices ("INFO").
  SplitResult exchange(std::string_view line, double timeoutSeconds) {
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(timeoutSeconds));
    poke(line, deadline);
    while (true) {
      const std::string reply = nextValue(deadline);
      SplitResult split = SplitReply(reply, kReplyCodeList);
      if (split.found && split.code == "INFO") continue;
      if (!split.found) throw LoadError(m_name + ": a reply without a code: " + printable(reply));
      return split;
    }
  }

 private:
  std::string m_name;
  Fd m_fd;
  LocalFrameReader m_reader;
};

// Connects to the local conversation, watches and registers as the client's local mode does.
LocalLink openLocal(const Options& o, int number) {
  LocalLink link(o.localService, "local client " + std::to_string(number));
  const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(o.replyTimeout));
  link.watch(deadline);
  const std::string ready = link.nextValue(deadline);
  if (ready != "Server is Ready")
    throw LoadError(link.name() + ": expected \"Server is Ready\", got " + printable(ready));
  const SplitResult nm = link.exchange(requestLine("NM", VersionRecord() + o.user), o.replyTimeout);
  if (nm.code != "NM")
    throw LoadError(link.name() + ": registration answered with " + printable(nm.body));
  return link;
}

}  // namespace

// Measures local clients, each one request at a time over the same mix as the TCP connections,
// beside local clients that have asked for the printout and read nothing.
int runLocal(const Options& o, const std::vector<Request>& requests, const std::string& print,
             int serverPid) {
  // The printouts are asked for a quarter into the measured window, so that the window sees
  // them being made as well as waiting to be read.
  std::vector<LocalLink> hoarders;
  hoarders.reserve(static_cast<std::size_t>(o.localHoarders));
  for (int i = 0; i < o.localHoarders; ++i) hoarders.push_back(openLocal(o, 300000 + i));
  struct Figures {
    std::vector<std::vector<std::uint64_t>> perCode;
    std::vector<std::uint64_t> errors;
    std::uint64_t longestNs = 0;
    std::string failure;
    std::vector<std::string> samples;
  };
  std::vector<Figures> figures(static_cast<std::size_t>(o.localClients));
  std::vector<std::thread> threads;
  threads.reserve(static_cast<std::size_t>(o.localClients));
  const auto start = Clock::now() + std::chrono::milliseconds(200);
  const auto measureBegin =
      start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.warmup));
  const auto measureEnd = measureBegin + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(o.seconds));
  for (int i = 0; i < o.localClients; ++i) {
    threads.emplace_back([&, i] {
      Figures& f = figures[static_cast<std::size_t>(i)];
      f.perCode.resize(o.codes.size());
      f.errors.resize(o.codes.size());
      try {
        LocalLink link = openLocal(o, i + 1);
        std::this_thread::sleep_until(start);
        for (std::size_t next = static_cast<std::size_t>(i) * 977 % requests.size();
             Clock::now() < measureEnd; next = (next + 1) % requests.size()) {
          const Request& r = requests[next];
          const auto sent = Clock::now();
          const SplitResult split = link.exchange(r.line, o.replyTimeout);
          const auto at = Clock::now();
          if (split.code != o.codes[r.code]) {
            ++f.errors[r.code];
            if (f.samples.size() < kMaxErrorSamples) {
              f.samples.push_back(link.name() + ": " + o.codes[r.code] + " answered with \"" +
                                  split.code + "\": " + printable(split.body));
            }
          }
          if (at < measureBegin) continue;
          const auto ns = static_cast<std::uint64_t>(
              std::chrono::duration_cast<std::chrono::nanoseconds>(at - sent).count());
          f.longestNs = std::max(f.longestNs, ns);
          if (at < measureEnd) f.perCode[r.code].push_back(ns);
        }
      } catch (const LoadError& e) {
        f.failure = e.what();
      }
    });
  }
  if (!hoarders.empty()) {
    std::this_thread::sleep_until(measureBegin + (measureEnd - measureBegin) / 4);
    for (LocalLink& h : hoarders) h.poke(print, Clock::now() + std::chrono::seconds(5));
    std::this_thread::sleep_until(measureBegin + (measureEnd - measureBegin) / 2);
    if (serverPid > 0) {
      std::printf("Halvik resident memory with %d local printouts asked for and not read: %s\n",
                  o.localHoarders, residentText(serverPid).c_str());
    }
  }
  for (std::thread& t : threads) t.join();
  RunResult total;
  total.perCode.resize(o.codes.size());
  total.seconds = o.seconds;
  for (Figures& f : figures) {
    if (!f.failure.empty()) throw LoadError(f.failure);
    for (std::size_t c = 0; c < o.codes.size(); ++c) {
      auto& into = total.perCode[c].latencyNs;
      into.insert(into.end(), f.perCode[c].begin(), f.perCode[c].end());
      total.perCode[c].errors += f.errors[c];
    }
    total.longestNs = std::max(total.longestNs, f.longestNs);
    for (std::string& e : f.samples) {
      if (total.errorSamples.size() < kMaxErrorSamples) total.errorSamples.push_back(std::move(e));
    }
  }
  const Summary all = summariseAll(total);
  std::printf("%d local clients beside %d local printouts not read, %g s measured\n",
              o.localClients, o.localHoarders, o.seconds);
  printSummary("local", all);
  std::printf("         longest wait of a reply after the warm-up: %.1f ms\n",
              static_cast<double>(total.longestNs) / 1e6);
  for (const std::string& e : total.errorSamples) std::printf("  error: %s\n", e.c_str());
  for (std::size_t c = 0; c < o.codes.size(); ++c) {
    const Summary sc = summarise(total.perCode[c].latencyNs, total.perCode[c].errors, o.seconds);
    std::printf("  %-6s %10.0f req/s   p50 %8.1f  p99 %8.1f  max %9.1f us   errors %llu\n",
                o.codes[c].c_str(), sc.rps, sc.p50, sc.p99, sc.max,
                static_cast<unsigned long long>(sc.errors));
  }
  if (serverPid > 0)
    std::printf("Halvik resident memory after: %s\n", residentText(serverPid).c_str());
  return all.errors == 0 ? 0 : 2;
}

}  // namespace zirna::load
