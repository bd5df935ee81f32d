// Worker event loops over epoll: accepting, reading, answering, writing, caps and time-outs.
#include "server/net/tcp_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

#include "server/net/protocol.h"
#include "server/net/proxy_header.h"

namespace zirna::halvik {
namespace {

using Clock = std::chrono::steady_clock;

// Bytes taken off a socket per read call.
constexpr std::size_t kReadChunk = 64 * 1024;
// Reads per readiness event, so that one busy peer cannot starve the others of its loop.
constexpr int kReadsPerEvent = 16;
// Connections accepted per readiness event of the listener.
constexpr int kAcceptsPerEvent = 64;
// Reply bytes produced before the requests behind them wait for the output to drain.
constexpr std::size_t kOutputBatch = 256 * 1024;
// How long a closing connection may take to send its last reply and see the peer go.
constexpr auto kCloseGrace = std::chrono::seconds(2);
// How long accepting pauses when the process is out of file descriptors.
constexpr auto kAcceptPause = std::chrono::milliseconds(100);
// Output buffers above this size are given back once sent.
constexpr std::size_t kKeptOutputCapacity = 1 << 20;
// Bytes of a long reply made at once, on the pool, while its earlier bytes are being sent.
constexpr std::size_t kStreamPiece = 256 * 1024;
// Counted against the total while a heavy request is being answered: its working memory.
constexpr std::size_t kHeavyReserve = 1 << 20;
// The part of the total of held reply bytes (1/kQuickShare) that long work leaves to short
// requests, and the pool threads that answer only those.
constexpr std::size_t kQuickShare = 16;
constexpr int kQuickThreads = 2;
// Descriptors kept back from the connection cap for the index, the loops and the log.
constexpr std::size_t kReservedDescriptors = 64;
// At most one line about failed accepts this often.
constexpr auto kAcceptNoteEvery = std::chrono::seconds(10);

// epoll tags of the listener, the stop event and the loop's wake event; connections use their
// ids from 1 on.
constexpr std::uint64_t kListenTag = 0;
constexpr std::uint64_t kStopTag = ~std::uint64_t{0};
constexpr std::uint64_t kWakeTag = ~std::uint64_t{0} - 1;

std::string errorText(const char* what, int error) {
  return std::string(what) + ": " + std::strerror(error);
}

// Why an address cannot be listened on, in Russian, for the operator.
std::string listenFailure(int error) {
  switch (error) {
    case EADDRINUSE:
      return "адрес уже занят (этот порт слушает другая программа, может быть другой Halvik)";
    case EADDRNOTAVAIL:
      return "у этой машины нет такого адреса";
    case EACCES:
    case EPERM:
      return "нет права слушать этот порт (порты до 1024 — только для администратора)";
    default:
      return std::strerror(error);
  }
}

// The address of a peer without its port, as 16 bytes (IPv4 in its IPv4-mapped form).
PeerAddress peerAddress(const sockaddr_storage& addr) {
  PeerAddress out{};
  if (addr.ss_family == AF_INET) {
    out[10] = 0xFF;
    out[11] = 0xFF;
    std::memcpy(out.data() + 12, &reinterpret_cast<const sockaddr_in&>(addr).sin_addr, 4);
  } else if (addr.ss_family == AF_INET6) {
    std::memcpy(out.data(), &reinterpret_cast<const sockaddr_in6&>(addr).sin6_addr, 16);
  }
  return out;
}

// The text of an address as 16 bytes, for the log.
std::string addressText(const PeerAddress& address) {
  char host[INET6_ADDRSTRLEN] = "?";
  static constexpr std::uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  if (std::memcmp(address.data(), kMapped, sizeof kMapped) == 0) {
    inet_ntop(AF_INET, address.data() + 12, host, sizeof host);
  } else {
    inet_ntop(AF_INET6, address.data(), host, sizeof host);
  }
  return host;
}

bool withinAny(const std::vector<AddressRange>& ranges, const PeerAddress& address) {
  for (const AddressRange& r : ranges) {
    if (r.contains(address)) return true;
  }
  return false;
}

std::string peerName(const sockaddr_storage& addr) {
  char host[INET6_ADDRSTRLEN] = "?";
  unsigned port = 0;
  if (addr.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(addr);
    inet_ntop(AF_INET, &in.sin_addr, host, sizeof host);
    port = ntohs(in.sin_port);
    return std::string(host) + ":" + std::to_string(port);
  }
  if (addr.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(addr);
    inet_ntop(AF_INET6, &in6.sin6_addr, host, sizeof host);
    port = ntohs(in6.sin6_port);
    return "[" + std::string(host) + "]:" + std::to_string(port);
  }
  return host;
}

// One accepted socket and its protocol state.
struct Connection {
  enum class Phase {
    Open,       // reading requests and writing replies
    Flushing,   // sending the last replies, reading nothing
    Lingering,  // our side is shut; waiting for the peer to close so no reply is lost to a reset
  };

  Connection(int socket, std::uint64_t connectionId, std::string peerText, std::string address,
             const PeerAddress& peerAddress, const Service& service, const ServerPolicy& policy,
             Clock::time_point now)
      : fd(socket)
      , id(connectionId)
      , peer(std::move(peerText))
      , addressKey(std::move(address))
      , protocol(service, policy, peerAddress)
      , opened(now)
      , lastActivity(now)
      , lastInput(now) {}

  std::size_t unsent() const { return output.size() - sent; }
  // Waiting for the pool: for a heavy reply or for the next piece of a long one.
  bool busy() const { return jobRunning || stream != nullptr; }

  int fd;
  std::uint64_t id;
  std::string peer;
  // The peer's address bytes, for the count of connections per address.
  std::string addressKey;
  ConnectionProtocol protocol;
  // A balancer's connection: its PROXY header, which names the client, comes before any
  // request; the bytes of it received so far.
  bool awaitingProxy = false;
  std::string proxyInput;
  std::string output;
  std::size_t sent = 0;
  // Bytes of output, and of the long reply's stream, counted in the server's total.
  std::size_t held = 0;
  // A long reply made part by part as it is sent, how many of its bytes are not yet sent, and
  // the memory the stream keeps (taken when the reply starts: the stream is on the pool at
  // times).
  std::unique_ptr<ReplyStream> stream;
  std::size_t streamLeft = 0;
  std::size_t streamHeld = 0;
  bool jobRunning = false;
  Clock::time_point opened;
  Phase phase = Phase::Open;
  // A request answered or reply bytes sent.
  Clock::time_point lastActivity;
  // Bytes read, or reading resumed after output drained.
  Clock::time_point lastInput;
  Clock::time_point closeDeadline{};
  std::uint64_t answered = 0;
  std::uint32_t events = 0;
  bool peerClosed = false;
  bool dead = false;
  // Listed with the server among the connections that have not registered.
  bool unregistered = false;
  // Why the connection is closing, for the log line of its close.
  std::string closing;
};

// A share of the server's total of held reply bytes, counted while the share exists and given
// back when it goes: a heavy request's reserve so ends with the request whichever way it ends
// (answered, its connection gone while it ran, its job dropped by a stopping pool).
class HeldShare final {
 public:
  HeldShare() = default;
  HeldShare(std::atomic<std::size_t>& total, std::size_t bytes) : m_total(&total), m_bytes(bytes) {
    total += bytes;
  }
  HeldShare(HeldShare&& other) noexcept
      : m_total(std::exchange(other.m_total, nullptr)), m_bytes(other.m_bytes) {}
  HeldShare& operator=(HeldShare&& other) noexcept {
    if (this != &other) {
      release();
      m_total = std::exchange(other.m_total, nullptr);
      m_bytes = other.m_bytes;
    }
    return *this;
  }
  HeldShare(const HeldShare&) = delete;
  HeldShare& operator=(const HeldShare&) = delete;
  ~HeldShare() { release(); }

  void release() {
    if (m_total != nullptr) *m_total -= m_bytes;
    m_total = nullptr;
  }

 private:
  std::atomic<std::size_t>* m_total = nullptr;
  std::size_t m_bytes = 0;
};

}  // namespace

// What the pool hands back to a loop: the reply to a heavy request, or a piece of a long one.
struct Completion {
  std::uint64_t id = 0;
  bool piece = false;
  // The heavy request's reserve, given back when the reply is taken or, for a connection that
  // has gone, when the completion is dropped.
  HeldShare reserve;
  ServiceReply reply;
  std::string text;
  std::unique_ptr<ReplyStream> stream;
};

// One network loop: an epoll set with the shared listener, the stop event, its wake event and
// its own connections.
class TcpServer::Loop final {
 public:
  Loop(TcpServer& server, int index) : m_server(server), m_index(index) {}
  ~Loop();

  bool init(std::string& error);
  void run();
  // Hands a finished job back; safe from any thread.
  void deliver(Completion done);
  // Asks the loop to close a connection of its own that has not registered, to make room for a
  // new one; safe from any thread.
  void pushOut(std::uint64_t id);

 private:
  void takeCompletions(Clock::time_point now);
  void complete(Connection& c, Completion& done, Clock::time_point now);
  // Sends what the connection's output holds and then goes on: the next piece of a long
  // reply, a heavy request to the pool, or the requests held back.
  void advance(Connection& c, Clock::time_point now);
  void submitCall(Connection& c, DeferredCall call);
  void submitPiece(Connection& c);
  void account(Connection& c);
  void refuseConnection(int fd, const std::string& peer, const char* why);
  void acceptAll(Clock::time_point now);
  bool watchListener(bool on);
  void onEvent(Connection& c, std::uint32_t events, Clock::time_point now);
  void readInput(Connection& c, Clock::time_point now);
  void discardInput(Connection& c);
  // Reads the PROXY header of a balancer's connection from its input so far; once whole, the
  // client it names becomes the connection's peer and the header leaves the input. False when
  // the connection was closed for it.
  bool takeProxyHeader(Connection& c);
  bool afterFeed(Connection& c, Clock::time_point now);
  void flush(Connection& c, Clock::time_point now);
  void settle(Connection& c, Clock::time_point now);
  void sweep(Clock::time_point now);
  void close(Connection& c, const std::string& why);
  void reap();
  int tickMilliseconds() const;

  TcpServer& m_server;
  int m_index;
  int m_epoll = -1;
  int m_wakeFd = -1;
  bool m_listening = false;
  Clock::time_point m_resumeAccept{};
  std::mutex m_doneMutex;
  std::vector<Completion> m_done;
  std::vector<std::uint64_t> m_pushedOut;
  std::unordered_map<std::uint64_t, std::unique_ptr<Connection>> m_connections;
  std::vector<std::uint64_t> m_dead;
  std::vector<char> m_readBuffer = std::vector<char>(kReadChunk);
};

TcpServer::Loop::~Loop() {
  for (auto& [id, c] : m_connections) {
    if (!c->dead) ::close(c->fd);
  }
  if (m_epoll >= 0) ::close(m_epoll);
  if (m_wakeFd >= 0) ::close(m_wakeFd);
}

bool TcpServer::Loop::init(std::string& error) {
  m_epoll = epoll_create1(EPOLL_CLOEXEC);
  if (m_epoll < 0) {
    error = errorText("epoll_create1", errno);
    return false;
  }
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.u64 = kStopTag;
  if (epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_server.m_stopFd, &ev) < 0) {
    error = errorText("epoll_ctl", errno);
    return false;
  }
  m_wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  ev.data.u64 = kWakeTag;
  if (m_wakeFd < 0 || epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wakeFd, &ev) < 0) {
    error = errorText("eventfd", errno);
    return false;
  }
  if (!watchListener(true)) {
    error = errorText("epoll_ctl", errno);
    return false;
  }
  return true;
}

void TcpServer::Loop::deliver(Completion done) {
  {
    const std::lock_guard lock(m_doneMutex);
    m_done.push_back(std::move(done));
  }
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = write(m_wakeFd, &one, sizeof one);
}

void TcpServer::Loop::pushOut(std::uint64_t id) {
  {
    const std::lock_guard lock(m_doneMutex);
    m_pushedOut.push_back(id);
  }
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = write(m_wakeFd, &one, sizeof one);
}

void TcpServer::Loop::takeCompletions(Clock::time_point now) {
  std::uint64_t count = 0;
  [[maybe_unused]] const ssize_t got = read(m_wakeFd, &count, sizeof count);
  std::vector<Completion> done;
  std::vector<std::uint64_t> pushedOut;
  {
    const std::lock_guard lock(m_doneMutex);
    done.swap(m_done);
    pushedOut.swap(m_pushedOut);
  }
  for (const std::uint64_t id : pushedOut) {
    const auto it = m_connections.find(id);
    // One that has registered meanwhile stays.
    if (it == m_connections.end() || it->second->dead || it->second->protocol.session().registered)
      continue;
    Connection& c = *it->second;
    std::string refusal;
    appendReply(refusal, "ZERO", kTooManyConnectionsText);
    // Its descriptor is wanted now: the message goes if the socket takes it, and is not waited
    // for.
    [[maybe_unused]] const ssize_t n = send(c.fd, refusal.data(), refusal.size(), MSG_NOSIGNAL);
    close(c, "pushed out, unregistered, by a new connection at the cap");
  }
  for (Completion& d : done) {
    const auto it = m_connections.find(d.id);
    if (it == m_connections.end() || it->second->dead) continue;
    complete(*it->second, d, now);
  }
}

void TcpServer::Loop::complete(Connection& c, Completion& done, Clock::time_point now) {
  c.jobRunning = false;
  if (done.piece) {
    c.stream = std::move(done.stream);
    const std::size_t made = done.text.size();
    c.streamLeft -= std::min(c.streamLeft, made);
    if (c.output.empty()) {
      c.output = std::move(done.text);
    } else {
      c.output += done.text;
    }
    if (made == 0 && c.streamLeft > 0) {
      // The frame has promised bytes that will not come: the stream cannot be followed.
      close(c, "reply stream failed");
      return;
    }
    if (c.streamLeft == 0) {
      c.stream.reset();
      c.streamHeld = 0;
    }
  } else {
    done.reserve.release();
    c.stream = c.protocol.complete(std::move(done.reply), c.output);
    c.answered = c.protocol.requestsAnswered();
    c.lastActivity = now;
    c.streamLeft = c.stream ? c.stream->size() : 0;
    if (c.stream && c.streamLeft == 0) c.stream.reset();
    c.streamHeld = c.stream ? c.stream->heldBytes() : 0;
  }
  account(c);
  advance(c, now);
  settle(c, now);
}

void TcpServer::Loop::account(Connection& c) {
  const std::size_t now = c.output.size() + c.streamHeld;
  if (now >= c.held) {
    m_server.m_heldBytes += now - c.held;
  } else {
    m_server.m_heldBytes -= c.held - now;
  }
  c.held = now;
}

void TcpServer::Loop::submitCall(Connection& c, DeferredCall call) {
  // Above the total a heavy request is refused rather than left to add to it. Long work stops
  // short of the total, so that the pages of lists still have room beside it.
  const bool quick = m_server.m_service.quick(call.code);
  const std::size_t total = m_server.m_config.maxTotalOutputBytes;
  const std::size_t limit = quick ? total : std::max(total - total / kQuickShare, kHeavyReserve);
  if (m_server.m_heldBytes.load() + kHeavyReserve > limit) {
    c.protocol.refuse(kOverloadedText, c.output);
    account(c);
    if (m_server.m_config.verbose) {
      std::fprintf(stderr, "halvik: connection %llu: %s refused, the server is overloaded\n",
                   static_cast<unsigned long long>(c.id), call.code.c_str());
    }
    return;
  }
  HeldShare reserve(m_server.m_heldBytes, kHeavyReserve);
  c.jobRunning = true;
  const Service& service = m_server.m_service;
  m_server.m_pool->post(
      [this, &service, id = c.id, call = std::move(call), reserve = std::move(reserve)]() mutable {
        Completion done;
        done.id = id;
        done.reserve = std::move(reserve);
        try {
          done.reply = service.reply(call.code, call.argument);
        } catch (...) {
          done.reply = ServiceReply{};
          done.reply.text = "$ZERO=" + std::string(kInternalErrorText);
        }
        deliver(std::move(done));
      },
      quick ? WorkerPool::Lane::Short : WorkerPool::Lane::Long);
}

void TcpServer::Loop::submitPiece(Connection& c) {
  c.jobRunning = true;
  const std::size_t budget = std::min(c.streamLeft, kStreamPiece);
  m_server.m_pool->post([this, id = c.id, budget, stream = std::move(c.stream)]() mutable {
    Completion done;
    done.id = id;
    done.piece = true;
    try {
      done.text.reserve(budget + 4096);
      stream->next(done.text, budget);
    } catch (...) {
      done.text.clear();
    }
    done.stream = std::move(stream);
    deliver(std::move(done));
  });
}

bool TcpServer::Loop::watchListener(bool on) {
  if (on == m_listening) return true;
  epoll_event ev{};
  // Every loop waits on the one listener; EPOLLEXCLUSIVE wakes one of them per connection.
  ev.events = EPOLLIN | EPOLLEXCLUSIVE;
  ev.data.u64 = kListenTag;
  const int rc = epoll_ctl(m_epoll, on ? EPOLL_CTL_ADD : EPOLL_CTL_DEL, m_server.m_listenFd, &ev);
  if (rc == 0) m_listening = on;
  return rc == 0;
}

int TcpServer::Loop::tickMilliseconds() const {
  const int shortest =
      std::min(m_server.m_config.idleTimeoutSeconds, m_server.m_config.partialTimeoutSeconds);
  return std::clamp(shortest * 1000 / 8, 20, 1000);
}

void TcpServer::Loop::run() {
  constexpr int kMaxEvents = 128;
  epoll_event events[kMaxEvents];
  const auto tick = std::chrono::milliseconds(tickMilliseconds());
  auto nextSweep = Clock::now() + tick;
  bool stopping = false;
  while (!stopping) {
    int timeout = static_cast<int>(tick.count());
    if (!m_listening) timeout = static_cast<int>(kAcceptPause.count());
    const int n = epoll_wait(m_epoll, events, kMaxEvents, timeout);
    if (n < 0 && errno != EINTR) {
      std::fprintf(stderr, "halvik: %s\n", errorText("epoll_wait", errno).c_str());
      break;
    }
    const auto now = Clock::now();
    for (int i = 0; i < n; ++i) {
      const std::uint64_t tag = events[i].data.u64;
      if (tag == kStopTag) {
        stopping = true;
      } else if (tag == kWakeTag) {
        takeCompletions(now);
      } else if (tag == kListenTag) {
        acceptAll(now);
      } else if (const auto it = m_connections.find(tag); it != m_connections.end()) {
        if (!it->second->dead) onEvent(*it->second, events[i].events, now);
      }
    }
    if (!m_listening && now >= m_resumeAccept) watchListener(true);
    if (now >= nextSweep) {
      sweep(now);
      nextSweep = now + tick;
    }
    reap();
  }
  for (auto& [id, c] : m_connections) {
    if (!c->dead) close(*c, "server stopping");
  }
  reap();
}

void TcpServer::Loop::refuseConnection(int fd, const std::string& peer, const char* why) {
  std::string refusal;
  appendReply(refusal, "ZERO", kTooManyConnectionsText);
  // A fresh socket has room for a short reply; what does not fit is not waited for.
  [[maybe_unused]] const ssize_t n = send(fd, refusal.data(), refusal.size(), MSG_NOSIGNAL);
  ::close(fd);
  if (m_server.m_config.verbose)
    std::fprintf(stderr, "halvik: connection from %s refused: %s\n", peer.c_str(), why);
}

void TcpServer::Loop::acceptAll(Clock::time_point now) {
  // The kernel wakes the first loop waiting on the listener; after taking its connection this
  // loop queues up behind the others again, so that connections go round all loops.
  struct Requeue {
    Loop& loop;
    bool accepted = false;
    ~Requeue() {
      if (accepted && loop.m_listening && loop.watchListener(false)) loop.watchListener(true);
    }
  } requeue{*this};
  for (int i = 0; i < kAcceptsPerEvent; ++i) {
    sockaddr_storage addr{};
    socklen_t length = sizeof addr;
    int fd = accept4(m_server.m_listenFd, reinterpret_cast<sockaddr*>(&addr), &length,
                     SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      const int error = errno;
      if (error == EAGAIN || error == EWOULDBLOCK) return;
      if (error == EINTR || error == ECONNABORTED || error == EPROTO) continue;
      m_server.noteAcceptFailure(error);
      // Out of descriptors: a connection that has not registered makes room for the peers
      // waiting, who are accepted once it has gone. When there is none, the spare descriptor
      // lets the first waiting peer hear why it is turned away, instead of waiting in the
      // backlog for nothing.
      if ((error == EMFILE || error == ENFILE) && !m_server.pushOutOldestUnregistered()) {
        const std::lock_guard lock(m_server.m_spareMutex);
        if (m_server.m_spareFd >= 0) {
          ::close(m_server.m_spareFd);
          length = sizeof addr;
          fd = accept4(m_server.m_listenFd, reinterpret_cast<sockaddr*>(&addr), &length,
                       SOCK_NONBLOCK | SOCK_CLOEXEC);
          if (fd >= 0) refuseConnection(fd, peerName(addr), "out of file descriptors");
          m_server.m_spareFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        }
      }
      // Stop accepting for a moment instead of spinning on the same failure.
      watchListener(false);
      m_resumeAccept = now + kAcceptPause;
      return;
    }
    const PeerAddress address = peerAddress(addr);
    std::string key(reinterpret_cast<const char*>(address.data()), address.size());
    // A balancer carries many clients: each counts once its header names it.
    const bool proxied = withinAny(m_server.m_config.proxyFrom, address);
    if (!m_server.admit(key, !proxied)) {
      refuseConnection(fd, peerName(addr), "too many connections");
      continue;
    }
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

    const std::uint64_t id = m_server.m_nextConnectionId.fetch_add(1);
    auto connection =
        std::make_unique<Connection>(fd, id, peerName(addr), std::move(key), address,
                                     m_server.m_service, m_server.m_config.policy, now);
    Connection& c = *connection;
    c.awaitingProxy = proxied;
    c.protocol.setOutputLimit(kOutputBatch);
    c.protocol.setDeferHeavy(true);
    c.events = EPOLLIN | EPOLLRDHUP;
    epoll_event ev{};
    ev.events = c.events;
    ev.data.u64 = id;
    if (epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &ev) < 0) {
      std::fprintf(stderr, "halvik: %s\n", errorText("epoll_ctl", errno).c_str());
      m_server.release(c.addressKey);
      ::close(fd);
      continue;
    }
    m_connections.emplace(id, std::move(connection));
    m_server.listUnregistered(id, *this);
    c.unregistered = true;
    requeue.accepted = true;
    if (m_server.m_config.verbose) {
      std::fprintf(stderr, "halvik: connection %llu from %s opened (loop %d)\n",
                   static_cast<unsigned long long>(id), c.peer.c_str(), m_index);
    }
    c.output = c.protocol.start();
    account(c);
    advance(c, now);
    settle(c, now);
  }
}

void TcpServer::Loop::onEvent(Connection& c, std::uint32_t events, Clock::time_point now) {
  if (events & EPOLLERR) {
    int error = 0;
    socklen_t length = sizeof error;
    getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &error, &length);
    close(c, error ? errorText("socket", error) : std::string("socket error"));
    return;
  }
  if (c.phase == Connection::Phase::Lingering) {
    discardInput(c);
    return;
  }
  // A connection waiting for the pool watches nothing; a hang-up then ends it.
  if (c.busy() && c.unsent() == 0 && (events & EPOLLHUP)) {
    close(c, "closed by the peer");
    return;
  }
  if (events & EPOLLOUT) advance(c, now);
  if (c.dead) return;
  if ((events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP)) && c.phase == Connection::Phase::Open &&
      c.unsent() == 0 && !c.busy()) {
    readInput(c, now);
  }
  if (c.dead) return;
  settle(c, now);
}

void TcpServer::Loop::readInput(Connection& c, Clock::time_point now) {
  for (int i = 0; i < kReadsPerEvent; ++i) {
    const ssize_t n = recv(c.fd, m_readBuffer.data(), m_readBuffer.size(), 0);
    if (n > 0) {
      c.lastInput = now;
      std::string_view bytes(m_readBuffer.data(), static_cast<std::size_t>(n));
      if (c.awaitingProxy) {
        c.proxyInput.append(bytes);
        if (!takeProxyHeader(c)) return;
        if (c.awaitingProxy) continue;
        bytes = c.proxyInput;
      }
      c.protocol.feed(bytes, c.output);
      c.proxyInput.clear();
      if (!afterFeed(c, now)) return;
      advance(c, now);
      // Nothing more is read while replies wait for the peer or the pool, or the connection
      // is to close.
      if (c.dead || c.unsent() > 0 || c.busy() || c.protocol.wantsClose()) return;
      continue;
    }
    if (n == 0) {
      // The peer sends no more; what it asked for still goes out, then the connection closes.
      c.peerClosed = true;
      c.closing = "closed by the peer";
      c.phase = Connection::Phase::Flushing;
      c.closeDeadline = now + kCloseGrace;
      return;
    }
    const int error = errno;
    if (error == EAGAIN || error == EWOULDBLOCK) return;
    if (error == EINTR) continue;
    close(c, errorText("recv", error));
    return;
  }
}

bool TcpServer::Loop::takeProxyHeader(Connection& c) {
  const ProxyHeader header = parseProxyHeader(c.proxyInput);
  if (header.status == ProxyStatus::NeedMore) return true;
  if (header.status == ProxyStatus::Bad) {
    close(c, "no valid PROXY header from the balancer");
    return false;
  }
  c.awaitingProxy = false;
  c.proxyInput.erase(0, header.length);
  if (!header.source) return true;
  std::string key(reinterpret_cast<const char*>(header.source->data()), header.source->size());
  if (!m_server.readmit(c.addressKey, key)) {
    std::string refusal;
    appendReply(refusal, "ZERO", kTooManyConnectionsText);
    [[maybe_unused]] const ssize_t n = send(c.fd, refusal.data(), refusal.size(), MSG_NOSIGNAL);
    close(c, "too many connections from " + addressText(*header.source));
    return false;
  }
  c.addressKey = std::move(key);
  c.protocol.setPeer(*header.source);
  c.peer = addressText(*header.source) + " via " + c.peer;
  if (m_server.m_config.verbose) {
    std::fprintf(stderr, "halvik: connection %llu carries %s\n",
                 static_cast<unsigned long long>(c.id), c.peer.c_str());
  }
  return true;
}

void TcpServer::Loop::discardInput(Connection& c) {
  for (int i = 0; i < kReadsPerEvent; ++i) {
    const ssize_t n = recv(c.fd, m_readBuffer.data(), m_readBuffer.size(), 0);
    if (n > 0) continue;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    close(c, c.closing);
    return;
  }
}

bool TcpServer::Loop::afterFeed(Connection& c, Clock::time_point now) {
  account(c);
  if (c.unregistered && c.protocol.session().registered) {
    m_server.unlistUnregistered(c.id);
    c.unregistered = false;
  }
  if (c.protocol.requestsAnswered() != c.answered) {
    c.answered = c.protocol.requestsAnswered();
    c.lastActivity = now;
  }
  // Replies are produced only once earlier ones are out, and the protocol refuses a whole
  // reply above the cap with a message, so this is a last guard.
  if (c.unsent() > m_server.m_config.maxOutputBytes + kOutputBatch) {
    close(c, "reply output above the cap");
    return false;
  }
  return true;
}

void TcpServer::Loop::flush(Connection& c, Clock::time_point now) {
  while (c.unsent() > 0) {
    const ssize_t n = send(c.fd, c.output.data() + c.sent, c.unsent(), MSG_NOSIGNAL);
    if (n > 0) {
      c.sent += static_cast<std::size_t>(n);
      c.lastActivity = now;
      // A closing connection has as long as its peer keeps taking the last replies.
      if (c.phase != Connection::Phase::Open) c.closeDeadline = now + kCloseGrace;
      continue;
    }
    const int error = errno;
    if (n < 0 && error == EINTR) continue;
    if (n < 0 && (error == EAGAIN || error == EWOULDBLOCK)) return;
    close(c, errorText("send", error));
    return;
  }
  c.output.clear();
  c.sent = 0;
  if (c.output.capacity() > kKeptOutputCapacity) std::string().swap(c.output);
  account(c);
}

void TcpServer::Loop::advance(Connection& c, Clock::time_point now) {
  while (!c.dead) {
    flush(c, now);
    if (c.dead) return;
    // The next piece of a long reply is made while the one before it is being sent.
    if (c.stream && !c.jobRunning && c.unsent() < kStreamPiece) submitPiece(c);
    if (c.unsent() > 0 || c.busy()) return;
    // Reading resumes now; a partial request is timed from here.
    c.lastInput = now;
    if (auto call = c.protocol.takeDeferred()) {
      submitCall(c, std::move(*call));
      continue;
    }
    // Requests held back while the output was full are answered now, also those of a peer
    // that has stopped sending.
    const bool answering = c.phase == Connection::Phase::Open || c.peerClosed;
    if (!answering || c.protocol.wantsClose() || c.protocol.pendingInput() == 0) return;
    c.protocol.feed({}, c.output);
    if (!afterFeed(c, now)) return;
    if (c.output.empty() && !c.protocol.awaitingReply()) {
      // Nothing came of the held input but a deferred request, or nothing at all.
      if (auto deferred = c.protocol.takeDeferred()) {
        submitCall(c, std::move(*deferred));
        continue;
      }
      return;
    }
  }
}

void TcpServer::Loop::settle(Connection& c, Clock::time_point now) {
  if (c.dead) return;
  if (c.phase == Connection::Phase::Open && c.protocol.wantsClose()) {
    if (c.closing.empty()) c.closing = "unreadable request refused";
    c.phase = Connection::Phase::Flushing;
    c.closeDeadline = now + kCloseGrace;
  }
  if (c.phase == Connection::Phase::Flushing && c.unsent() == 0 && !c.busy()) {
    if (c.peerClosed) {
      close(c, c.closing);
      return;
    }
    shutdown(c.fd, SHUT_WR);
    c.phase = Connection::Phase::Lingering;
    c.closeDeadline = now + kCloseGrace;
  }

  std::uint32_t wanted = 0;
  switch (c.phase) {
    case Connection::Phase::Open:
      if (c.unsent() > 0) {
        wanted = EPOLLOUT;
      } else if (!c.busy()) {
        wanted = EPOLLIN | EPOLLRDHUP;
      }
      break;
    case Connection::Phase::Flushing:
      wanted = c.unsent() > 0 ? std::uint32_t{EPOLLOUT} : 0u;
      break;
    case Connection::Phase::Lingering:
      wanted = EPOLLIN | EPOLLRDHUP;
      break;
  }
  if (wanted == c.events) return;
  epoll_event ev{};
  ev.events = wanted;
  ev.data.u64 = c.id;
  if (epoll_ctl(m_epoll, EPOLL_CTL_MOD, c.fd, &ev) < 0) {
    close(c, errorText("epoll_ctl", errno));
    return;
  }
  c.events = wanted;
}

void TcpServer::Loop::sweep(Clock::time_point now) {
  const auto idle = std::chrono::seconds(m_server.m_config.idleTimeoutSeconds);
  const auto partial = std::chrono::seconds(m_server.m_config.partialTimeoutSeconds);
  const auto unregistered = std::chrono::seconds(m_server.m_config.registerTimeoutSeconds);
  for (auto& [id, connection] : m_connections) {
    Connection& c = *connection;
    if (c.dead) continue;
    if (c.phase != Connection::Phase::Open) {
      // A long reply still being made counts too: its peer has taken nothing for the grace.
      if (now >= c.closeDeadline && !c.jobRunning)
        close(c, c.closing + ", then the peer did not finish");
      continue;
    }
    if (c.busy()) {
      // A reply under way whose peer takes nothing is idle too.
      if (c.jobRunning || now - c.lastActivity < idle) continue;
      close(c, "idle time-out");
      continue;
    }
    if (!c.protocol.session().registered && now - c.opened >= unregistered) {
      // A connection that never registers holds a descriptor for nothing.
      c.closing = "not registered in time";
      appendReply(c.output, "ZERO", kRegistrationTimeoutText);
      c.phase = Connection::Phase::Flushing;
      c.closeDeadline = now + kCloseGrace;
      account(c);
      flush(c, now);
      settle(c, now);
      continue;
    }
    if (c.unsent() == 0 && c.protocol.pendingInput() > 0 && now - c.lastInput >= partial) {
      c.closing = "unfinished request timed out";
      c.protocol.expirePartial(c.output);
      account(c);
      flush(c, now);
      settle(c, now);
      continue;
    }
    if (now - c.lastActivity >= idle) close(c, "idle time-out");
  }
}

void TcpServer::Loop::close(Connection& c, const std::string& why) {
  if (c.dead) return;
  c.dead = true;
  ::close(c.fd);
  m_dead.push_back(c.id);
  c.output.clear();
  c.streamHeld = 0;
  account(c);
  c.stream.reset();
  if (c.unregistered) m_server.unlistUnregistered(c.id);
  c.unregistered = false;
  m_server.release(c.addressKey);
  if (m_server.m_config.verbose) {
    std::fprintf(stderr, "halvik: connection %llu closed: %s\n",
                 static_cast<unsigned long long>(c.id), why.c_str());
  }
}

void TcpServer::Loop::reap() {
  for (const std::uint64_t id : m_dead) m_connections.erase(id);
  m_dead.clear();
}

std::size_t raiseDescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return limit.rlim_cur == RLIM_INFINITY ? std::size_t{1} << 20
                                         : static_cast<std::size_t>(limit.rlim_cur);
}

TcpServer::TcpServer(const Service& service, ServerConfig config)
    : m_service(service), m_config(std::move(config)) {
  m_config.policy.maxReplyBytes = m_config.maxOutputBytes;
  m_stopFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

TcpServer::~TcpServer() {
  m_pool.reset();
  m_loops.clear();
  if (m_listenFd >= 0) ::close(m_listenFd);
  if (m_stopFd >= 0) ::close(m_stopFd);
  if (m_spareFd >= 0) ::close(m_spareFd);
}

bool TcpServer::admit(const std::string& address, bool capped) {
  const std::lock_guard lock(m_peersMutex);
  std::size_t& count = m_peers[address];
  const auto refuse = [&] {
    if (count == 0) m_peers.erase(address);
    return false;
  };
  if (capped && count >= m_config.maxConnectionsPerAddress) return refuse();
  if (m_openConnections.load() >= m_connectionCap) {
    // At the cap the connection that has gone longest without registering makes room, so that
    // idle sockets cannot keep users out. The place it leaves comes free once its loop has
    // closed it; until then the count may stand a little above the cap, within the descriptors
    // kept back.
    if (m_openConnections.load() >= m_connectionCap + kReservedDescriptors / 2 ||
        !pushOutOldestUnregistered()) {
      return refuse();
    }
  }
  ++count;
  ++m_openConnections;
  return true;
}

void TcpServer::listUnregistered(std::uint64_t id, Loop& loop) {
  const std::lock_guard lock(m_unregisteredMutex);
  m_unregistered.emplace(id, &loop);
}

void TcpServer::unlistUnregistered(std::uint64_t id) {
  const std::lock_guard lock(m_unregisteredMutex);
  m_unregistered.erase(id);
}

bool TcpServer::pushOutOldestUnregistered() {
  std::uint64_t id = 0;
  Loop* loop = nullptr;
  {
    const std::lock_guard lock(m_unregisteredMutex);
    if (m_unregistered.empty()) return false;
    const auto oldest = m_unregistered.begin();
    id = oldest->first;
    loop = oldest->second;
    m_unregistered.erase(oldest);
  }
  loop->pushOut(id);
  return true;
}

bool TcpServer::readmit(const std::string& from, const std::string& to) {
  const std::lock_guard lock(m_peersMutex);
  std::size_t& count = m_peers[to];
  if (count >= m_config.maxConnectionsPerAddress) {
    if (count == 0) m_peers.erase(to);
    return false;
  }
  ++count;
  const auto it = m_peers.find(from);
  if (it != m_peers.end() && --it->second == 0) m_peers.erase(it);
  return true;
}

void TcpServer::release(const std::string& address) {
  const std::lock_guard lock(m_peersMutex);
  const auto it = m_peers.find(address);
  if (it == m_peers.end()) return;
  if (--it->second == 0) m_peers.erase(it);
  --m_openConnections;
}

void TcpServer::noteAcceptFailure(int error) {
  const std::lock_guard lock(m_noteMutex);
  const std::int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(Clock::now().time_since_epoch()).count();
  ++m_unnotedFailures;
  if (m_lastNote != 0 && now - m_lastNote < kAcceptNoteEvery.count()) return;
  if (m_unnotedFailures > 1) {
    std::fprintf(stderr, "halvik: %s (%zu times since the last note)\n",
                 errorText("accept", error).c_str(), m_unnotedFailures);
  } else {
    std::fprintf(stderr, "halvik: %s\n", errorText("accept", error).c_str());
  }
  m_unnotedFailures = 0;
  m_lastNote = now;
}

bool TcpServer::start(std::string& error) {
  if (m_listenFd >= 0) {
    error = "сервер уже запущен";
    return false;
  }
  if (m_stopFd < 0) {
    error = errorText("eventfd", errno);
    return false;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(m_config.port);
  if (const int rc = getaddrinfo(m_config.address.c_str(), service.c_str(), &hints, &found)) {
    error = "адрес " + m_config.address + " не найден: " + gai_strerror(rc);
    return false;
  }
  error.clear();
  for (addrinfo* ai = found; ai && m_listenFd < 0; ai = ai->ai_next) {
    const int fd =
        socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) {
      error = errorText("socket", errno);
      continue;
    }
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(fd, ai->ai_addr, ai->ai_addrlen) < 0) {
      error = "не удаётся слушать адрес " + m_config.address + ", порт " + service + ": " +
              listenFailure(errno);
      ::close(fd);
      continue;
    }
    if (listen(fd, SOMAXCONN) < 0) {
      error = errorText("listen", errno);
      ::close(fd);
      continue;
    }
    m_listenFd = fd;
  }
  freeaddrinfo(found);
  if (m_listenFd < 0) {
    if (error.empty()) error = "адрес " + m_config.address + ": слушать нечего";
    return false;
  }

  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&bound), &length);
  if (bound.ss_family == AF_INET) {
    m_port = ntohs(reinterpret_cast<const sockaddr_in&>(bound).sin_port);
  } else if (bound.ss_family == AF_INET6) {
    m_port = ntohs(reinterpret_cast<const sockaddr_in6&>(bound).sin6_port);
  }

  // The cap leaves room for the descriptors the process needs besides its connections.
  rlimit limit{};
  std::size_t descriptors = 1024;
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0)
    descriptors = limit.rlim_cur == RLIM_INFINITY ? std::size_t{1} << 20
                                                  : static_cast<std::size_t>(limit.rlim_cur);
  m_connectionCap = std::min(m_config.maxConnections, descriptors > 2 * kReservedDescriptors
                                                          ? descriptors - kReservedDescriptors
                                                          : descriptors / 2);
  m_spareFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  m_pool = std::make_unique<WorkerPool>(m_config.workers, kQuickThreads);

  int threads = m_config.threads;
  if (threads <= 0) {
    threads = static_cast<int>(std::min(8u, std::max(1u, std::thread::hardware_concurrency())));
  }
  for (int i = 0; i < threads; ++i) {
    auto loop = std::make_unique<Loop>(*this, i);
    if (!loop->init(error)) {
      m_loops.clear();
      ::close(m_listenFd);
      m_listenFd = -1;
      return false;
    }
    m_loops.push_back(std::move(loop));
  }
  return true;
}

void TcpServer::run() {
  if (m_loops.empty()) return;
  std::vector<std::thread> workers;
  for (std::size_t i = 1; i < m_loops.size(); ++i) {
    workers.emplace_back([loop = m_loops[i].get()] { loop->run(); });
  }
  m_loops[0]->run();
  for (std::thread& worker : workers) worker.join();
}

void TcpServer::stop() {
  const std::uint64_t one = 1;
  // write() is safe in a signal handler; the counter only ever needs to be non-zero.
  [[maybe_unused]] const ssize_t written = write(m_stopFd, &one, sizeof one);
}

}  // namespace zirna::halvik
