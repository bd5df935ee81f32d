// Accepting on the shared listener: taking connections round the loops, counting them against
// the caps, refusing those over them, and pausing when the process is out of descriptors.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "server/net/protocol.h"
#include "server/net/tcp_loop.h"

namespace zirna::halvik {
namespace {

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

}  // namespace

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

}  // namespace zirna::halvik
