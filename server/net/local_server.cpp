// The local conversation: watch, poke, answer, value frames over a Unix domain socket.
#include "server/net/local_server.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "link/local_codec.h"
#include "link/local_frames.h"
#include "link/reply_frame.h"
#include "server/net/protocol.h"
#include "server/net/worker_pool.h"

namespace zirna::halvik {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kServerReady = "Server is Ready";
constexpr std::string_view kRegisterMe = "RegisterMe";
constexpr std::string_view kClose = "CLOSE";
constexpr auto kFirstClientWait = std::chrono::seconds(60);
constexpr std::size_t kReadChunk = 64 * 1024;
constexpr std::uint64_t kListenTag = ~std::uint64_t{0};
constexpr std::uint64_t kStopTag = ~std::uint64_t{0} - 1;
constexpr std::uint64_t kWakeTag = ~std::uint64_t{0} - 2;
// Pool threads that answer only short requests (pages of lists).
constexpr int kQuickThreads = 1;

// Drops spaces only: "CLOSE  " becomes "CLOSE", while a trailing tab or newline stays and keeps
// the text from matching.
std::string trimRight(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Output above this size is given back once sent.
constexpr std::size_t kKeptOutputCapacity = 1 << 20;

}  // namespace

struct LocalSession::State {
  // A local client runs on this machine: it has the rights of the loopback address.
  State(const Service& service, const ServerPolicy& policy)
      : protocol(service, policy, loopbackPeer()) {}
  LocalFrameReader reader;
  ConnectionProtocol protocol;
  std::optional<DeferredCall> deferred;
};

LocalSession::LocalSession(const Service& service, const ServerPolicy& policy)
    : m_state(new State(service, policy)) {}

LocalSession::~LocalSession() { delete m_state; }

void LocalSession::feed(std::string_view bytes, std::string& output) {
  if (m_close) return;
  m_state->reader.feed(bytes);
  answerFrames(output);
}

void LocalSession::setDeferHeavy(bool on) { m_state->protocol.setDeferHeavy(on); }

std::optional<DeferredCall> LocalSession::takeDeferred() {
  std::optional<DeferredCall> call = std::move(m_state->deferred);
  m_state->deferred.reset();
  return call;
}

void LocalSession::finish(ServiceReply reply, std::string& output) {
  if (!m_waiting) return;
  m_waiting = false;
  std::string framed;
  m_state->protocol.completeWhole(std::move(reply), framed);
  ReplyAccumulator replies;
  replies.feed(framed);
  while (replies.status() == ReplyAccumulator::Status::Complete)
    setItem(replies.takeReply(), output);
  if (m_state->protocol.wantsClose()) m_close = true;
  // Requests of the same poke after it, then the frames that came meanwhile.
  if (!m_close) relay({}, output);
  if (!m_close) answerFrames(output);
}

void LocalSession::answerFrames(std::string& output) {
  while (!m_close && !m_waiting) {
    const auto frame = m_state->reader.next();
    if (!frame) break;
    m_spoke = true;
    if (frame->kind == kLocalWatch) {
      onWatch(frame->payload, output);
    } else if (frame->kind == kLocalPoke) {
      const ItemText poke = splitItemPayload(frame->payload);
      onPoke(poke.item, poke.text, output);
    }
    // Answer and value frames come only from a server; a client that sends them is ignored.
  }
  if (m_state->reader.failed()) m_close = true;
}

// Without an earlier watch on the item the text is dropped, so a client that pokes first gets its
// answer frame but no values.
void LocalSession::setItem(std::string_view text, std::string& output) {
  if (m_watching)
    output += encodeLocalFrame(kLocalValue, itemPayload(kLocalItem, EncodeLocal(text)));
}

void LocalSession::onWatch(std::string_view item, std::string& output) {
  if (item != kLocalItem) return;
  m_watching = true;
  setItem(kServerReady, output);
}

void LocalSession::onPoke(std::string_view item, std::string_view text, std::string& output) {
  const bool accepted = item == kLocalItem;
  output += encodeLocalFrame(kLocalAnswer, accepted ? "1" : "0");
  if (!accepted || text == kRegisterMe) return;
  const std::string message = DecodeLocal(text);
  if (trimRight(message) == kClose) {
    m_close = true;
    return;
  }
  relay(message, output);
}

void LocalSession::relay(std::string_view message, std::string& output) {
  // The same handling as over TCP; the replies travel without their frames.
  std::string framed;
  m_state->protocol.feed(message, framed);
  if (auto call = m_state->protocol.takeDeferred()) {
    m_state->deferred = std::move(call);
    m_waiting = true;
  } else if (framed.empty() && m_state->protocol.pendingInput() > 0) {
    m_state->protocol.expirePartial(framed);
  }
  ReplyAccumulator replies;
  replies.feed(framed);
  while (replies.status() == ReplyAccumulator::Status::Complete)
    setItem(replies.takeReply(), output);
  if (m_state->protocol.wantsClose()) m_close = true;
}

LocalServer::LocalServer(const Service& service, ServerConfig config)
    : m_service(service), m_config(std::move(config)) {
  // run() hands m_config.policy to each session, so the output cap has to be in it before then.
  m_config.policy.maxReplyBytes = m_config.maxOutputBytes;
  // Nothing reads this counter back, so one stop() leaves it readable: a stop that comes before
  // run() still ends the loop.
  m_stopFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

LocalServer::~LocalServer() {
  // A start() refused by a live server never sets m_listenFd, so that other server's socket file
  // is not unlinked here.
  if (m_listenFd >= 0) {
    ::close(m_listenFd);
    ::unlink(m_path.c_str());
  }
  if (m_stopFd >= 0) ::close(m_stopFd);
}

bool LocalServer::start(std::string& error) {
  const std::string dir = localSocketDirectory();
  if (!prepareLocalSocketDirectory(dir, error)) return false;
  m_path = localSocketPath(m_config.localService);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // sun_path must also hold the closing zero, which the memcpy below includes: with Linux's 108
  // bytes a path of 107 fits and one of 108 is refused.
  if (m_path.size() >= sizeof addr.sun_path) {
    error = "слишком длинный путь к сокету: " + m_path;
    return false;
  }
  std::memcpy(addr.sun_path, m_path.c_str(), m_path.size() + 1);

  // A socket file left by a server that is gone is replaced; a live one is not taken over.
  const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe >= 0 && ::connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    ::close(probe);
    error = "другой сервер уже отвечает на " + m_path;
    return false;
  }
  if (probe >= 0) ::close(probe);
  ::unlink(m_path.c_str());

  m_listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  // Connections are refused until listen(), so with chmod() before it no client can connect while
  // the file still has the permissions bind() gave it.
  if (m_listenFd < 0 || ::bind(m_listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::chmod(m_path.c_str(), 0600) != 0 || ::listen(m_listenFd, 16) != 0) {
    // The message is built before close(), which may change errno.
    error = "не удаётся слушать " + m_path + ": " + std::strerror(errno);
    if (m_listenFd >= 0) ::close(m_listenFd);
    m_listenFd = -1;
    return false;
  }
  return true;
}

// write() is async-signal-safe, so onSignal in main.cpp may call this from a handler as well as
// from another thread.
void LocalServer::stop() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(m_stopFd, &one, sizeof one);
}

void LocalServer::run() {
  if (m_listenFd < 0) return;
  // Each client's replies wait in its own buffer and go out as its socket takes them, so that
  // a client that stops reading holds up no one else; nothing more is read from it meanwhile.
  // Heavy requests are answered on a worker pool, so that no client waits while another's
  // concordance or printout is made.
  struct Client {
    int fd;
    LocalSession session;
    std::string output;
    std::size_t sent = 0;
    std::uint32_t events = EPOLLIN | EPOLLRDHUP;
    bool closing = false;
    // A request of this client is on the pool, which uses its session meanwhile.
    bool busy = false;
    // The client has gone while busy: its descriptor is closed, its session waits for the pool.
    bool gone = false;
    Clock::time_point lastProgress;
    Client(int f, const Service& s, const ServerPolicy& p, Clock::time_point now)
        : fd(f), session(s, p), lastProgress(now) {
      session.setDeferHeavy(true);
    }
    std::size_t unsent() const { return output.size() - sent; }
  };
  // What the pool hands back: the frames of a client's deferred reply and of what followed it.
  struct Done {
    std::uint64_t id;
    std::string output;
  };
  struct Completions {
    Completions() = default;
    Completions(const Completions&) = delete;
    Completions& operator=(const Completions&) = delete;
    ~Completions() {
      if (wakeFd >= 0) ::close(wakeFd);
    }
    std::mutex mutex;
    std::vector<Done> done;
    int wakeFd = -1;
  } completions;
  completions.wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  const int epoll = epoll_create1(EPOLL_CLOEXEC);
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.u64 = kListenTag;
  epoll_ctl(epoll, EPOLL_CTL_ADD, m_listenFd, &ev);
  ev.data.u64 = kStopTag;
  epoll_ctl(epoll, EPOLL_CTL_ADD, m_stopFd, &ev);
  ev.data.u64 = kWakeTag;
  epoll_ctl(epoll, EPOLL_CTL_ADD, completions.wakeFd, &ev);

  std::map<std::uint64_t, std::unique_ptr<Client>> clients;
  // Destroyed before the clients: no job runs on a session once it goes.
  WorkerPool pool(m_config.workers, kQuickThreads);
  std::uint64_t nextId = 0;
  bool everServed = false;
  const auto started = Clock::now();
  const auto idle = std::chrono::seconds(m_config.idleTimeoutSeconds);
  std::vector<char> buffer(kReadChunk);
  auto drop = [&](std::uint64_t id) {
    auto it = clients.find(id);
    if (it == clients.end()) return;
    Client& c = *it->second;
    everServed = everServed || c.session.spoke();
    if (!c.gone) ::close(c.fd);
    if (c.busy) {
      c.gone = true;
      return;
    }
    clients.erase(it);
  };
  // Sends what the socket takes now; false when the client has gone.
  auto flush = [](Client& c, Clock::time_point now) {
    while (c.unsent() > 0) {
      const ssize_t n = ::send(c.fd, c.output.data() + c.sent, c.unsent(), MSG_NOSIGNAL);
      if (n > 0) {
        c.sent += static_cast<std::size_t>(n);
        c.lastProgress = now;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    c.output.clear();
    c.sent = 0;
    if (c.output.capacity() > kKeptOutputCapacity) std::string().swap(c.output);
    return true;
  };
  // Watches for room to write while output waits, else for input unless the pool has the
  // client (a hang-up is seen all the same).
  auto watch = [&](std::uint64_t id, Client& c) {
    std::uint32_t wanted = EPOLLIN | EPOLLRDHUP;
    if (c.unsent() > 0) {
      wanted = EPOLLOUT;
    } else if (c.busy) {
      wanted = 0;
    }
    if (wanted == c.events) return true;
    epoll_event cev{};
    cev.events = wanted;
    cev.data.u64 = id;
    if (epoll_ctl(epoll, EPOLL_CTL_MOD, c.fd, &cev) != 0) return false;
    c.events = wanted;
    return true;
  };
  // Hands a deferred request of the client to the pool.
  auto submit = [&](std::uint64_t id, Client& c) {
    if (c.busy || c.closing) return;
    std::optional<DeferredCall> call = c.session.takeDeferred();
    if (!call) return;
    c.busy = true;
    const bool quick = m_service.quick(call->code);
    pool.post(
        [&completions, &service = m_service, session = &c.session, id,
         call = std::move(*call)]() mutable {
          ServiceReply reply;
          try {
            reply = service.reply(call.code, call.argument);
          } catch (...) {
            reply = ServiceReply{};
            reply.text = "$ZERO=" + std::string(kInternalErrorText);
          }
          Done done{id, {}};
          session->finish(std::move(reply), done.output);
          {
            const std::lock_guard lock(completions.mutex);
            completions.done.push_back(std::move(done));
          }
          const std::uint64_t one = 1;
          [[maybe_unused]] const ssize_t written = ::write(completions.wakeFd, &one, sizeof one);
        },
        quick ? WorkerPool::Lane::Short : WorkerPool::Lane::Long);
  };
  // Sends, reads and answers what the client's state allows; false when it has gone.
  auto serve = [&](std::uint64_t id, Client& c, Clock::time_point now) {
    bool gone = false;
    if (c.unsent() > 0) gone = !flush(c, now);
    // Frames are read only once the replies to the earlier ones are out.
    while (!gone && c.unsent() == 0 && !c.closing && !c.busy) {
      const ssize_t got = ::recv(c.fd, buffer.data(), buffer.size(), 0);
      if (got > 0) {
        c.lastProgress = now;
        c.session.feed(std::string_view(buffer.data(), static_cast<std::size_t>(got)), c.output);
        if (c.session.wantsClose()) c.closing = true;
        submit(id, c);
        if (c.unsent() > 0) gone = !flush(c, now);
        continue;
      }
      if (got == 0) gone = true;
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK) gone = true;
      break;
    }
    if (!gone && c.closing && c.unsent() == 0 && !c.busy) gone = true;
    if (!gone && !watch(id, c)) gone = true;
    return !gone;
  };
  for (bool running = true; running;) {
    epoll_event events[32];
    const int n = epoll_wait(epoll, events, 32, 1000);
    if (n < 0 && errno != EINTR) break;
    const auto now = Clock::now();
    for (int i = 0; i < n; ++i) {
      const std::uint64_t tag = events[i].data.u64;
      if (tag == kStopTag) {
        running = false;
        continue;
      }
      if (tag == kWakeTag) {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t got = ::read(completions.wakeFd, &count, sizeof count);
        std::vector<Done> done;
        {
          const std::lock_guard lock(completions.mutex);
          done.swap(completions.done);
        }
        for (Done& d : done) {
          auto it = clients.find(d.id);
          if (it == clients.end()) continue;
          Client& c = *it->second;
          c.busy = false;
          if (c.gone) {
            clients.erase(it);
            continue;
          }
          if (c.output.empty()) {
            c.output = std::move(d.output);
          } else {
            c.output += d.output;
          }
          if (c.session.wantsClose()) c.closing = true;
          submit(d.id, c);
          if (!serve(d.id, c, now)) drop(d.id);
        }
        continue;
      }
      if (tag == kListenTag) {
        for (;;) {
          const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
          if (fd < 0) break;
          const std::uint64_t id = nextId++;
          clients.emplace(id, std::make_unique<Client>(fd, m_service, m_config.policy, now));
          epoll_event cev{};
          cev.events = EPOLLIN | EPOLLRDHUP;
          cev.data.u64 = id;
          epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &cev);
          if (m_config.verbose)
            std::fprintf(stderr, "halvik: local client %llu\n",
                         static_cast<unsigned long long>(id));
        }
        continue;
      }
      auto it = clients.find(tag);
      if (it == clients.end() || it->second->gone) continue;
      Client& c = *it->second;
      const bool hungUp = (events[i].events & EPOLLERR) != 0 ||
                          (c.busy && c.unsent() == 0 && (events[i].events & EPOLLHUP) != 0);
      if (hungUp || !serve(tag, c, now)) drop(tag);
    }
    // A client that takes none of its replies for the idle time is given up.
    for (auto it = clients.begin(); it != clients.end();) {
      const std::uint64_t id = it->first;
      const Client& c = *it->second;
      const bool stuck = !c.gone && c.unsent() > 0 && now - c.lastProgress >= idle;
      ++it;
      if (stuck) drop(id);
    }
    if (m_config.exitWhenIdle && clients.empty() &&
        (everServed || Clock::now() - started > kFirstClientWait)) {
      m_endedIdle.store(true);
      running = false;
    }
  }
  for (auto& [id, c] : clients) {
    if (!c->gone) ::close(c->fd);
    c->gone = true;
  }
  ::close(epoll);
  // The pool goes next, waiting for the jobs under way; then the clients; then the wake event.
}

}  // namespace zirna::halvik
