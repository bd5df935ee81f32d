// The local conversation: watch, poke, answer, value frames over a Unix domain socket.
#include "server/net/local_server.h"

#include <poll.h>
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
constexpr std::uint64_t kListenTag = ~std::uint64_t{0};
constexpr std::uint64_t kStopTag = ~std::uint64_t{0} - 1;

std::string trimRight(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Sends everything, waiting for the peer at most kSendWait in all; false when it does not take
// the bytes in time or has gone.
constexpr auto kSendWait = std::chrono::seconds(10);

bool sendAll(int fd, std::string_view output) {
  const auto deadline = Clock::now() + kSendWait;
  while (!output.empty()) {
    const ssize_t n = ::send(fd, output.data(), output.size(), MSG_NOSIGNAL);
    if (n > 0) {
      output.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return false;
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, static_cast<int>(left.count()));
      continue;
    }
    return false;
  }
  return true;
}

}  // namespace

struct LocalSession::State {
  State(const Service& service, const ServerPolicy& policy) : protocol(service, policy) {}
  LocalFrameReader reader;
  ConnectionProtocol protocol;
};

LocalSession::LocalSession(const Service& service, const ServerPolicy& policy)
    : m_state(new State(service, policy)) {}

LocalSession::~LocalSession() { delete m_state; }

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
  // The same handling as over TCP; the replies travel without their frames.
  std::string framed;
  m_state->protocol.feed(message, framed);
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
  m_stopFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

LocalServer::~LocalServer() {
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
  if (m_listenFd < 0 || ::bind(m_listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::chmod(m_path.c_str(), 0600) != 0 || ::listen(m_listenFd, 16) != 0) {
    error = "не удаётся слушать " + m_path + ": " + std::strerror(errno);
    if (m_listenFd >= 0) ::close(m_listenFd);
    m_listenFd = -1;
    return false;
  }
  return true;
}

void LocalServer::stop() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(m_stopFd, &one, sizeof one);
}

void LocalServer::run() {
  if (m_listenFd < 0) return;
  struct Client {
    int fd;
    LocalSession session;
    std::string output;
    Client(int f, const Service& s, const ServerPolicy& p) : fd(f), session(s, p) {}
  };
  const int epoll = epoll_create1(EPOLL_CLOEXEC);
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.u64 = kListenTag;
  epoll_ctl(epoll, EPOLL_CTL_ADD, m_listenFd, &ev);
  ev.data.u64 = kStopTag;
  epoll_ctl(epoll, EPOLL_CTL_ADD, m_stopFd, &ev);

  std::map<std::uint64_t, std::unique_ptr<Client>> clients;
  std::uint64_t nextId = 0;
  bool everServed = false;
  const auto started = Clock::now();
  std::vector<char> buffer(kReadChunk);
  auto drop = [&](std::uint64_t id) {
    auto it = clients.find(id);
    if (it == clients.end()) return;
    everServed = everServed || it->second->session.spoke();
    ::close(it->second->fd);
    clients.erase(it);
  };
  for (bool running = true; running;) {
    epoll_event events[32];
    const int n = epoll_wait(epoll, events, 32, 1000);
    if (n < 0 && errno != EINTR) break;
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
          clients.emplace(id, std::make_unique<Client>(fd, m_service, m_config.policy));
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
      bool gone = (events[i].events & (EPOLLERR | EPOLLHUP)) != 0;
      for (;;) {
        const ssize_t got = ::recv(c.fd, buffer.data(), buffer.size(), 0);
        if (got > 0) {
          c.session.feed(std::string_view(buffer.data(), static_cast<std::size_t>(got)), c.output);
          if (c.output.size() > m_config.maxOutputBytes) gone = true;
          continue;
        }
        if (got == 0) gone = true;
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK) gone = true;
        break;
      }
      // Local replies are sent whole before the next frame is read: the client waits for them.
      if (!c.output.empty()) {
        if (!sendAll(c.fd, c.output)) gone = true;
        c.output.clear();
      }
      if (gone || c.session.wantsClose()) drop(tag);
    }
    if (m_config.exitWhenIdle && clients.empty() &&
        (everServed || Clock::now() - started > kFirstClientWait)) {
      m_endedIdle.store(true);
      running = false;
    }
  }
  for (auto& [id, c] : clients) ::close(c->fd);
  ::close(epoll);
}

}  // namespace zirna::halvik
