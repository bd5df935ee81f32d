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

#include "link/local_codec.h"
#include "link/local_frames.h"
#include "link/reply_frame.h"
#include "server/net/protocol.h"

namespace zirna::halvik {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kServerReady = "Server is Ready";
constexpr std::string_view kRegisterMe = "RegisterMe";
constexpr std::string_view kClose = "CLOSE";
constexpr auto kFirstClientWait = std::chrono::seconds(60);
constexpr std::size_t kReadChunk = 64 * 1024;
// Epoll hands back one number per event. Client ids count up from 0, so the two highest 64-bit
// values are free to mark the listening socket and the stop descriptor.
constexpr std::uint64_t kListenTag = ~std::uint64_t{0};
constexpr std::uint64_t kStopTag = ~std::uint64_t{0} - 1;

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
};

LocalSession::LocalSession(const Service& service, const ServerPolicy& policy)
    : m_state(new State(service, policy)) {}

LocalSession::~LocalSession() { delete m_state; }

// Bytes may arrive split anywhere: the reader keeps an unfinished frame until a later call
// completes it. Replies are only appended to output; LocalServer::run() sends them. Once m_close
// is set, frames still in the reader are left unhandled.
void LocalSession::feed(std::string_view bytes, std::string& output) {
  if (m_close) return;
  m_state->reader.feed(bytes);
  while (!m_close) {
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

// The answer frame goes ahead of any value. A wrong item gets "0" and nothing more. The
// registration text is compared as it came, before decoding, and never reaches the protocol; the
// close text is compared after decoding, when the "1" is already in output.
void LocalSession::onPoke(std::string_view item, std::string_view text, std::string& output) {
  const bool accepted = item == kLocalItem;
  output += encodeLocalFrame(kLocalAnswer, accepted ? "1" : "0");
  if (!accepted || text == kRegisterMe) return;
  const std::string message = DecodeLocal(text);
  if (trimRight(message) == kClose) {
    m_close = true;
    return;
  }
  // The same handling as over TCP; the replies travel without their frames.
  std::string framed;
  m_state->protocol.feed(message, framed);
  // A poke that yields no reply but leaves input pending is expired at once, not held for a later
  // poke to complete; what this writes to framed is passed on like other replies.
  if (framed.empty() && m_state->protocol.pendingInput() > 0)
    m_state->protocol.expirePartial(framed);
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
  struct Client {
    int fd;
    LocalSession session;
    std::string output;
    std::size_t sent = 0;
    // Mirrors the mask epoll holds for fd. It must start equal to the one given to EPOLL_CTL_ADD
    // below, or watch() would skip a change that is needed.
    std::uint32_t events = EPOLLIN | EPOLLRDHUP;
    bool closing = false;
    Clock::time_point lastProgress;
    Client(int f, const Service& s, const ServerPolicy& p, Clock::time_point now)
        : fd(f), session(s, p), lastProgress(now) {}
    std::size_t unsent() const { return output.size() - sent; }
  };
  const int epoll = epoll_create1(EPOLL_CLOEXEC);
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.u64 = kListenTag;
  epoll_ctl(epoll, EPOLL_CTL_ADD, m_listenFd, &ev);
  ev.data.u64 = kStopTag;
  epoll_ctl(epoll, EPOLL_CTL_ADD, m_stopFd, &ev);

  std::map<std::uint64_t, std::unique_ptr<Client>> clients;
  // Ids are not reused, unlike descriptor numbers, so an event for a dropped client cannot land on
  // a newer one.
  std::uint64_t nextId = 0;
  bool everServed = false;
  const auto started = Clock::now();
  const auto idle = std::chrono::seconds(m_config.idleTimeoutSeconds);
  std::vector<char> buffer(kReadChunk);
  // Whether the client ever sent a whole frame is noted before its session is destroyed; the idle
  // exit depends on it.
  auto drop = [&](std::uint64_t id) {
    auto it = clients.find(id);
    if (it == clients.end()) return;
    everServed = everServed || it->second->session.spoke();
    ::close(it->second->fd);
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
      // A full socket is not a failure: of 100,000 bytes with 60,000 taken, sent stays at 60,000
      // and the rest waits for EPOLLOUT.
      return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    c.output.clear();
    c.sent = 0;
    // clear() keeps the capacity, so one huge reply would otherwise hold its memory for as long as
    // the client stays connected.
    if (c.output.capacity() > kKeptOutputCapacity) std::string().swap(c.output);
    return true;
  };
  // Watches for room to write while output waits, else for input.
  auto watch = [&](std::uint64_t id, Client& c) {
    // Epoll is level-triggered here: leaving EPOLLIN on while input is deliberately not read would
    // make epoll_wait return at once, over and over.
    const std::uint32_t wanted = c.unsent() > 0 ? std::uint32_t{EPOLLOUT} : EPOLLIN | EPOLLRDHUP;
    if (wanted == c.events) return true;
    epoll_event cev{};
    cev.events = wanted;
    cev.data.u64 = id;
    if (epoll_ctl(epoll, EPOLL_CTL_MOD, c.fd, &cev) != 0) return false;
    c.events = wanted;
    return true;
  };
  for (bool running = true; running;) {
    epoll_event events[32];
    // The one-second timeout lets the stuck-client and idle-exit checks below run even when no
    // events come.
    const int n = epoll_wait(epoll, events, 32, 1000);
    if (n < 0 && errno != EINTR) break;
    const auto now = Clock::now();
    for (int i = 0; i < n; ++i) {
      const std::uint64_t tag = events[i].data.u64;
      if (tag == kStopTag) {
        running = false;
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
      if (it == clients.end()) continue;
      Client& c = *it->second;
      bool gone = (events[i].events & EPOLLERR) != 0;
      if (!gone && c.unsent() > 0) gone = !flush(c, now);
      // Frames are read only once the replies to the earlier ones are out.
      while (!gone && c.unsent() == 0 && !c.closing) {
        const ssize_t got = ::recv(c.fd, buffer.data(), buffer.size(), 0);
        if (got > 0) {
          c.lastProgress = now;
          c.session.feed(std::string_view(buffer.data(), static_cast<std::size_t>(got)), c.output);
          if (c.session.wantsClose()) c.closing = true;
          // If the socket cannot take it all, unsent() stays above zero and the loop stops reading
          // until a later EPOLLOUT.
          if (c.unsent() > 0) gone = !flush(c, now);
          continue;
        }
        if (got == 0) gone = true;
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK) gone = true;
        break;
      }
      // A closing client is dropped only after its last replies are out; until then watch() waits
      // for room to write.
      if (!gone && c.closing && c.unsent() == 0) gone = true;
      if (!gone && !watch(tag, c)) gone = true;
      if (gone) drop(tag);
    }
    // A client that takes none of its replies for the idle time is given up.
    for (auto it = clients.begin(); it != clients.end();) {
      const std::uint64_t id = it->first;
      // Silence alone does not count: a client with nothing waiting may stay quiet for any length
      // of time.
      const bool stuck = it->second->unsent() > 0 && now - it->second->lastProgress >= idle;
      // The iterator moves on first because drop() erases the element it pointed to.
      ++it;
      if (stuck) drop(id);
    }
    // A client that connects and leaves without a whole frame does not set everServed: if it goes
    // after 10 seconds, the server still waits out the 60 seconds of kFirstClientWait.
    if (m_config.exitWhenIdle && clients.empty() &&
        (everServed || Clock::now() - started > kFirstClientWait)) {
      // serve() in main.cpp reads this after run() returns, to stop the TCP server too.
      m_endedIdle.store(true);
      running = false;
    }
  }
  // Clients still connected are closed as they are; output not yet sent is discarded.
  for (auto& [id, c] : clients) ::close(c->fd);
  ::close(epoll);
}

}  // namespace zirna::halvik
