// The echo baseline: a trivial framed server measured with the same clients and mix as Halvik.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "bench/load/load.h"

namespace zirna::load {
namespace {

// A trivial framed server: it prompts "$RG=" on connect and answers every read, taken as one
// request, with "$DC=" and the bytes read. An acceptor thread hands connections round robin to
// worker threads, each with its own epoll set.
class EchoServer final {
 public:
  explicit EchoServer(int threads) {
    m_listen = Fd(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (!m_listen || bind(m_listen.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) < 0 ||
        listen(m_listen.get(), 1024) < 0 ||
        getsockname(m_listen.get(), reinterpret_cast<sockaddr*>(&a), &length) < 0) {
      throw LoadError(errnoText("echo server: cannot listen", errno));
    }
    m_port = ntohs(a.sin_port);
    m_stop = Fd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!m_stop) throw LoadError(errnoText("echo server: eventfd", errno));
    for (int i = 0; i < threads; ++i) {
      auto loop = std::make_unique<Loop>();
      loop->epoll = Fd(epoll_create1(EPOLL_CLOEXEC));
      epoll_event ev{};
      ev.events = EPOLLIN;
      ev.data.ptr = nullptr;
      if (!loop->epoll || epoll_ctl(loop->epoll.get(), EPOLL_CTL_ADD, m_stop.get(), &ev) < 0)
        throw LoadError(errnoText("echo server: epoll", errno));
      m_loops.push_back(std::move(loop));
    }
    for (auto& loop : m_loops) loop->thread = std::thread([this, l = loop.get()] { serve(*l); });
    m_acceptor = std::thread([this] { acceptAll(); });
  }

  ~EchoServer() {
    const std::uint64_t one = 1;
    if (write(m_stop.get(), &one, sizeof one) < 0) std::perror("echo server: stop");
    if (m_acceptor.joinable()) m_acceptor.join();
    for (auto& loop : m_loops) {
      if (loop->thread.joinable()) loop->thread.join();
      for (Conn* c : loop->open) delete c;
    }
  }

  EchoServer(const EchoServer&) = delete;
  EchoServer& operator=(const EchoServer&) = delete;

  int port() const { return m_port; }

  // Connections each worker was given.
  std::vector<std::size_t> connectionsPerThread() const {
    std::vector<std::size_t> counts;
    for (const auto& loop : m_loops) counts.push_back(loop->accepted.load());
    return counts;
  }

 private:
  // Output a peer leaves unread beyond this closes its connection.
  static constexpr std::size_t kMaxOutput = std::size_t{16} << 20;

  struct Conn {
    Fd fd;
    std::string out;
    std::size_t sent = 0;
    bool wantsWrite = false;
  };

  struct Loop {
    Fd epoll;
    std::thread thread;
    std::mutex mutex;
    std::unordered_set<Conn*> open;
    std::atomic<std::size_t> accepted{0};
  };

  void acceptAll() {
    std::size_t next = 0;
    pollfd fds[2] = {{m_listen.get(), POLLIN, 0}, {m_stop.get(), POLLIN, 0}};
    while (true) {
      if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
      if (fds[1].revents != 0) return;
      if (fds[0].revents == 0) continue;
      while (true) {
        const int fd = accept4(m_listen.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
          // Out of descriptors: pause instead of spinning on the listener.
          if (errno == EMFILE || errno == ENFILE)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          break;
        }
        setNoDelay(fd);
        auto c = std::make_unique<Conn>();
        c->fd = Fd(fd);
        c->out = frameReply("$RG=");
        Loop& loop = *m_loops[next++ % m_loops.size()];
        {
          std::lock_guard lock(loop.mutex);
          loop.open.insert(c.get());
        }
        loop.accepted.fetch_add(1);
        Conn* raw = c.release();
        if (!flush(*raw) || !watch(loop, *raw, EPOLL_CTL_ADD)) close(loop, raw);
      }
    }
  }

  static bool watch(Loop& loop, Conn& c, int op) {
    epoll_event ev{};
    ev.events = EPOLLIN | (c.wantsWrite ? EPOLLOUT : 0u);
    ev.data.ptr = &c;
    return epoll_ctl(loop.epoll.get(), op, c.fd.get(), &ev) == 0;
  }

  // Sends what is waiting; false when the connection is to be closed.
  static bool flush(Conn& c) {
    while (c.sent < c.out.size()) {
      const ssize_t n =
          send(c.fd.get(), c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL);
      if (n > 0) {
        c.sent += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      return false;
    }
    if (c.sent == c.out.size()) {
      c.out.clear();
      c.sent = 0;
    }
    c.wantsWrite = !c.out.empty();
    return c.out.size() - c.sent <= kMaxOutput;
  }

  static void close(Loop& loop, Conn* c) {
    {
      std::lock_guard lock(loop.mutex);
      loop.open.erase(c);
    }
    delete c;
  }

  void serve(Loop& loop) {
    epoll_event events[64];
    char buffer[65536];
    while (true) {
      const int n = epoll_wait(loop.epoll.get(), events, 64, -1);
      if (n < 0) {
        if (errno == EINTR) continue;
        return;
      }
      for (int i = 0; i < n; ++i) {
        auto* c = static_cast<Conn*>(events[i].data.ptr);
        if (c == nullptr) return;
        const bool wanted = c->wantsWrite;
        bool alive = true;
        while (alive) {
          const ssize_t got = recv(c->fd.get(), buffer, sizeof buffer, 0);
          if (got < 0 && errno == EINTR) continue;
          if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
          if (got <= 0) {
            alive = false;
            break;
          }
          const std::string_view request(buffer, static_cast<std::size_t>(got));
          appendReply(c->out, "DC", request);
        }
        if (alive) alive = flush(*c);
        if (alive && wanted != c->wantsWrite) alive = watch(loop, *c, EPOLL_CTL_MOD);
        if (!alive) close(loop, c);
      }
    }
  }

  Fd m_listen;
  Fd m_stop;
  int m_port = 0;
  std::vector<std::unique_ptr<Loop>> m_loops;
  std::thread m_acceptor;
};

}  // namespace

Summary measureEcho(const Options& o, const std::vector<Request>& requests) {
  EchoServer server(o.echoThreads);
  const Target echo{"echo", resolve("127.0.0.1", server.port()), true};
  const RunResult r = runLoad(echo, o, requests);
  const Summary summary = summariseAll(r);
  std::string spread;
  for (const std::size_t n : server.connectionsPerThread()) spread += " " + std::to_string(n);
  printSummary("echo", summary);
  printNotes(r, o);
  std::printf("         %d echo threads, connections per thread:%s\n", o.echoThreads,
              spread.c_str());
  std::fflush(stdout);
  return summary;
}

}  // namespace zirna::load
