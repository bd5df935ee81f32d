// The closed-loop run of the load mix: client threads over many connections, each sending its
// next request as soon as the last reply is whole, measured after a warm-up.
#include <sys/epoll.h>
#include <sys/socket.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <latch>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/load/load.h"
#include "platform/cp1251.h"

namespace zirna::load {
namespace {

// The first failure of any client thread, which stops them all.
class Failure final {
 public:
  // The exchange returns the old flag, so only the first caller stores its message and later
  // failures are dropped.
  void set(std::string message) {
    std::lock_guard lock(m_mutex);
    if (!m_failed.exchange(true)) m_message = std::move(message);
  }
  // Relaxed order is enough for a stop flag, since the text is read under the mutex, which set()
  // holds until the message is stored.
  bool failed() const { return m_failed.load(std::memory_order_relaxed); }
  std::string message() const {
    std::lock_guard lock(m_mutex);
    return m_message;
  }

 private:
  std::atomic<bool> m_failed{false};
  mutable std::mutex m_mutex;
  std::string m_message;
};

// Where the measured window of a run begins and ends.
struct Phases {
  // The window is half open: a reply at measureBegin counts, one exactly at measureEnd does not.
  Clock::time_point measureBegin;
  Clock::time_point measureEnd;
};

// One client thread: an epoll set over its connections, each sending its next request as soon
// as the reply to the last one is whole.
class ClientLoop final {
 public:
  // Target, options, requests and failure are kept as references and must outlive the loop.
  ClientLoop(const Target& target, const Options& options, const std::vector<Request>& requests,
             Failure& failure)
      : m_target(target), m_options(options), m_requests(requests), m_failure(failure) {}

  // Call this only before run(), which hands epoll pointers to the elements of m_conns; growing
  // the vector later could move them. The request list must not be empty, or the modulo divides by
  // zero.
  void add(Link* link, std::size_t firstRequest) {
    m_conns.push_back(Conn{link, firstRequest % m_requests.size(), {}, false, false});
  }

  // Read this only after the thread in run() has been joined, as the figures are written without a
  // lock.
  RunResult& result() { return m_result; }

  void run(std::latch& ready, std::latch& go, const Phases& phases) {
    // Sized by code because onReply() indexes it with Request::code.
    m_result.perCode.resize(m_options.codes.size());
    Fd epoll(epoll_create1(EPOLL_CLOEXEC));
    bool ok = static_cast<bool>(epoll);
    for (Conn& c : m_conns) {
      epoll_event ev{};
      ev.events = EPOLLIN;
      ev.data.ptr = &c;
      // After one failure the remaining calls are skipped, so errno below still belongs to the
      // call that failed.
      ok = ok && epoll_ctl(epoll.get(), EPOLL_CTL_ADD, c.link->fd.get(), &ev) == 0;
    }
    if (!ok) m_failure.set(errnoText("client epoll", errno));
    // Counted down on failure too, otherwise runLoad() would wait on this latch for ever.
    ready.count_down();
    go.wait();
    // A setup failure in any thread was set before its count on ready, and go opens only after all
    // those counts, so every thread sees it here and sends nothing.
    if (m_failure.failed()) return;
    timespec cpuStart{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpuStart);
    // Copied only after go opens, because runLoad() fills in the phases between the two latches.
    m_phases = phases;
    try {
      loop(epoll.get());
    } catch (const LoadError& e) {
      m_failure.set(e.what());
    }
    timespec cpuEnd{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpuEnd);
    // The nanosecond difference may be negative and still adds up: from 2.9 s to 5.1 s gives 3 -
    // 0.8 = 2.2.
    m_result.clientCpuSeconds = static_cast<double>(cpuEnd.tv_sec - cpuStart.tv_sec) +
                                static_cast<double>(cpuEnd.tv_nsec - cpuStart.tv_nsec) / 1e9;
  }

 private:
  struct Conn {
    Link* link;
    // Index of the request in flight while waiting is set; it moves on only once the reply has
    // been taken.
    std::size_t next;
    Clock::time_point sent;
    bool waiting;
    bool done;
  };

  void sendNext(Conn& c) {
    const Request& r = m_requests[c.next];
    // Stamped before send(), so time spent pushing out a long request counts as latency.
    c.sent = Clock::now();
    c.waiting = true;
    const ssize_t n = send(c.link->fd.get(), r.line.data(), r.line.size(), MSG_NOSIGNAL);
    if (n == static_cast<ssize_t>(r.line.size())) return;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
      throw LoadError(errnoText(c.link->name + ": sending a request failed", errno));
    // Reached when the socket took only part of the line or none of it. The rest goes out through
    // sendAll() under a deadline counted from the first attempt, and this thread serves no other
    // connection meanwhile.
    const auto deadline = c.sent + std::chrono::duration_cast<Clock::duration>(
                                       std::chrono::duration<double>(m_options.replyTimeout));
    sendAll(c.link->fd.get(), std::string_view(r.line).substr(n > 0 ? n : 0), deadline,
            c.link->name);
  }

  void onReply(Conn& c, const std::string& reply, Clock::time_point at) {
    ++m_result.replies;
    const SplitResult split = SplitReply(reply, kReplyCodeList);
    // A notice does not answer the request, so the connection goes on waiting and sends nothing
    // new.
    if (split.found && split.code == "INFO") {
      ++m_result.notices;
      return;
    }
    // This catches replies that arrive after the connection has finished. They leave an error
    // sample but touch no per-code figure, and m_done is not raised twice.
    if (!c.waiting) {
      noteError(c.link->name + ": a reply nobody asked for: " + printable(reply));
      return;
    }
    c.waiting = false;
    const Request& r = m_requests[c.next];
    CodeStats& stats = m_result.perCode[r.code];
    const std::string_view expected = replyCodeFor(m_target, m_options.codes[r.code]);
    if (!split.found || split.code != expected) {
      // A wrong code does not end the run: the reply is still timed below and the next request
      // follows. Errors are counted during the warm-up as well.
      ++stats.errors;
      noteError(c.link->name + ": " + m_options.codes[r.code] + " answered with \"" +
                (split.found ? split.code : std::string("?")) + "\": " +
                printable(split.found ? std::string_view(split.body) : std::string_view(reply)));
    }
    // There is no upper bound here, so a stall that outlasts the window still shows. With 2 s of
    // warm-up and 10 s measured, a reply at 12.3 s can set longestNs but adds no latency sample.
    if (at >= m_phases.measureBegin) {
      m_result.longestNs =
          std::max(m_result.longestNs,
                   static_cast<std::uint64_t>(
                       std::chrono::duration_cast<std::chrono::nanoseconds>(at - c.sent).count()));
    }
    // The arrival time decides, so a request sent in the warm-up counts if its reply falls inside
    // the window.
    if (at >= m_phases.measureBegin && at < m_phases.measureEnd) {
      stats.latencyNs.push_back(static_cast<std::uint64_t>(
          std::chrono::duration_cast<std::chrono::nanoseconds>(at - c.sent).count()));
    }
    c.next = (c.next + 1) % m_requests.size();
    // Past the end nothing more is sent. Each connection finishes with its outstanding reply, so a
    // run lasts somewhat longer than the window.
    if (at < m_phases.measureEnd) {
      sendNext(c);
    } else {
      c.done = true;
      ++m_done;
    }
  }

  void noteError(std::string message) {
    // The cap limits only the texts kept; the error counters go on.
    if (m_result.errorSamples.size() < kMaxErrorSamples)
      m_result.errorSamples.push_back(std::move(message));
  }

  void readFrom(Conn& c) {
    char buffer[65536];
    while (true) {
      const ssize_t n = recv(c.link->fd.get(), buffer, sizeof buffer, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      if (n == 0) throw LoadError(c.link->name + ": the server closed the connection");
      if (n < 0) throw LoadError(errnoText(c.link->name + ": reading a reply failed", errno));
      // Taken once per read and before parsing, so replies completed by the same read share one
      // arrival time.
      const Clock::time_point at = Clock::now();
      ReplyAccumulator& replies = c.link->replies;
      replies.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
      while (replies.status() == ReplyAccumulator::Status::Complete)
        onReply(c, replies.takeReply(), at);
      if (replies.status() == ReplyAccumulator::Status::Error) {
        throw LoadError(c.link->name + ": malformed reply frame: " + cp1251ToUtf8(replies.error()));
      }
      // A short read has most likely emptied the socket, which saves a recv(). If more has come,
      // the level-triggered epoll reports it again; a full buffer is followed by another read at
      // once.
      if (static_cast<std::size_t>(n) < sizeof buffer) return;
    }
  }

  void checkTimeouts(Clock::time_point now) {
    const auto limit = std::chrono::duration<double>(m_options.replyTimeout);
    for (const Conn& c : m_conns) {
      // Finished connections are not waiting and are passed over.
      if (c.waiting && now - c.sent > limit) {
        const auto expected = c.link->replies.expected();
        throw LoadError(
            c.link->name + ": no whole reply to " + m_options.codes[m_requests[c.next].code] +
            " within " + secondsText(m_options.replyTimeout) + " s (" +
            std::to_string(c.link->replies.received()) + " of " +
            (expected ? std::to_string(*expected) : std::string("?")) + " bytes arrived)");
      }
    }
  }

  void loop(int epoll) {
    // The first requests go out here; after that, each one is triggered by a reply in onReply().
    for (Conn& c : m_conns) sendNext(c);
    epoll_event events[64];
    auto lastCheck = Clock::now();
    // A thread without connections leaves at once, and a failure in another thread ends this one
    // too.
    while (m_done < m_conns.size() && !m_failure.failed()) {
      // The 20 ms limit lets the loop notice a failure elsewhere or an overdue reply even when no
      // data arrives.
      const int n = epoll_wait(epoll, events, 64, 20);
      if (n < 0 && errno != EINTR) throw LoadError(errnoText("client epoll_wait", errno));
      for (int i = 0; i < n; ++i) readFrom(*static_cast<Conn*>(events[i].data.ptr));
      const auto now = Clock::now();
      // Under steady traffic the scan over all connections runs at most about every 20 ms; an idle
      // or interrupted wait triggers it directly.
      if (n <= 0 || now - lastCheck > std::chrono::milliseconds(20)) {
        checkTimeouts(now);
        lastCheck = now;
      }
    }
  }

  const Target& m_target;
  const Options& m_options;
  const std::vector<Request>& m_requests;
  Failure& m_failure;
  std::vector<Conn> m_conns;
  std::size_t m_done = 0;
  Phases m_phases;
  RunResult m_result;
};

}  // namespace

// Opens and registers the connections, runs the warm-up and the measured window, and merges the
// figures of the client threads.
RunResult runLoad(const Target& target, const Options& o, const std::vector<Request>& requests) {
  std::vector<Link> links;
  // The loops keep pointers into this vector, so it is filled completely before any address is
  // taken.
  links.reserve(static_cast<std::size_t>(o.connections));
  for (int i = 0; i < o.connections; ++i) links.push_back(openRegistered(target, o, i + 1));

  Failure failure;
  std::vector<std::unique_ptr<ClientLoop>> loops;
  loops.reserve(static_cast<std::size_t>(o.clientThreads));
  for (int t = 0; t < o.clientThreads; ++t)
    loops.push_back(std::make_unique<ClientLoop>(target, o, requests, failure));
  for (std::size_t i = 0; i < links.size(); ++i) {
    // Connections are dealt out in turn, with starting points spread evenly over the sequence: 4
    // connections and 1000 requests start at 0, 250, 500 and 750. At least one client thread is
    // needed for the modulo.
    loops[i % loops.size()]->add(&links[i], i * requests.size() / links.size());
  }
  std::latch ready(static_cast<std::ptrdiff_t>(loops.size()));
  std::latch go(1);
  Phases phases;
  std::vector<std::thread> threads;
  threads.reserve(loops.size());
  for (auto& loop : loops) {
    threads.emplace_back([&, l = loop.get()] { l->run(ready, go, phases); });
  }
  ready.wait();
  const auto start = Clock::now();
  const auto toClock = [](double s) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
  };
  // The warm-up is counted from the moment all threads are ready, so connecting and epoll setup
  // take nothing from it.
  phases.measureBegin = start + toClock(o.warmup);
  phases.measureEnd = phases.measureBegin + toClock(o.seconds);
  // The phases must be complete before this, as the threads copy them as soon as they wake.
  go.count_down();
  for (std::thread& t : threads) t.join();
  if (failure.failed()) throw LoadError(failure.message());

  RunResult total;
  total.perCode.resize(o.codes.size());
  // The measured window alone, without the warm-up, since rates are computed from samples inside
  // it.
  total.seconds = o.seconds;
  for (auto& loop : loops) {
    RunResult& r = loop->result();
    for (std::size_t c = 0; c < r.perCode.size(); ++c) {
      // Samples are joined unsorted; summarise() sorts them.
      auto& into = total.perCode[c].latencyNs;
      into.insert(into.end(), r.perCode[c].latencyNs.begin(), r.perCode[c].latencyNs.end());
      total.perCode[c].errors += r.perCode[c].errors;
    }
    total.replies += r.replies;
    total.notices += r.notices;
    total.clientCpuSeconds += r.clientCpuSeconds;
    total.longestNs = std::max(total.longestNs, r.longestNs);
    for (std::string& s : r.errorSamples) {
      if (total.errorSamples.size() < kMaxErrorSamples) total.errorSamples.push_back(std::move(s));
    }
  }
  return total;
}

}  // namespace zirna::load
