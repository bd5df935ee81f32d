// One network loop over epoll: its events, the state of each connection's close, time-outs and
// the closing of connections.
#include "server/net/tcp_loop.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>

#include "server/net/protocol.h"

namespace zirna::halvik {

// Each loop waits on its own epoll set and uses an event's tag to tell the stop event, finished
// pool jobs, the shared listener and its connections apart. After handling events, settle() moves
// a connection from Open through Flushing to Lingering where its state calls for it, and makes the
// epoll mask match. close() only marks a connection dead and queues its id, and reap() erases it
// at the end of the round, so references and iterators in use stay valid. init() has to succeed
// before run() is called.
TcpServer::Loop::~Loop() {
  for (auto& [id, c] : m_connections) {
    if (!c->dead) ::close(c->fd);
  }
  if (m_epoll >= 0) ::close(m_epoll);
  if (m_wakeFd >= 0) ::close(m_wakeFd);
}

// On failure the descriptors opened so far stay in their members, and the destructor closes them.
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

// An eighth of the shorter time-out, kept within 20 to 1000 ms: 30 s gives 3750 and so 1000 ms, 1
// s gives 125 ms.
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
    // While accepting is paused the wait is 100 ms, so that the check of m_resumeAccept below runs
    // even when no event arrives.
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
        // The rest of the batch is still handled; the loop ends after this round.
        stopping = true;
      } else if (tag == kWakeTag) {
        takeCompletions(now);
      } else if (tag == kListenTag) {
        acceptAll(now);
      } else if (const auto it = m_connections.find(tag); it != m_connections.end()) {
        // A connection closed earlier in this batch stays in the map until reap(), and its
        // descriptor number may already belong to a newly accepted socket.
        if (!it->second->dead) onEvent(*it->second, events[i].events, now);
      }
    }
    // If adding the listener fails, m_listening stays false and the next round tries again.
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
  // Hang-ups are read too, since recv() gives the remaining bytes before it reports the end. The
  // state is checked afresh because advance() may just have changed it.
  if ((events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP)) && c.phase == Connection::Phase::Open &&
      c.unsent() == 0 && !c.busy()) {
    readInput(c, now);
  }
  if (c.dead) return;
  settle(c, now);
}

void TcpServer::Loop::settle(Connection& c, Clock::time_point now) {
  if (c.dead) return;
  if (c.phase == Connection::Phase::Open && c.protocol.wantsClose()) {
    // A reason set earlier, such as sweep()'s for an unfinished request, is kept for the log.
    if (c.closing.empty()) c.closing = "unreadable request refused";
    c.phase = Connection::Phase::Flushing;
    c.closeDeadline = now + kCloseGrace;
  }
  if (c.phase == Connection::Phase::Flushing && c.unsent() == 0 && !c.busy()) {
    if (c.peerClosed) {
      close(c, c.closing);
      return;
    }
    // Only the sending side is shut: closing with unread input could reset the connection and cost
    // the peer the last reply.
    shutdown(c.fd, SHUT_WR);
    c.phase = Connection::Phase::Lingering;
    c.closeDeadline = now + kCloseGrace;
  }

  std::uint32_t wanted = 0;
  switch (c.phase) {
    case Connection::Phase::Open:
      // Input is not watched while replies are unsent. Level-triggered epoll would otherwise
      // report the unread bytes again in each round.
      if (c.unsent() > 0) {
        wanted = EPOLLOUT;
      } else if (!c.busy()) {
        wanted = EPOLLIN | EPOLLRDHUP;
      }
      break;
    case Connection::Phase::Flushing:
      // With nothing unsent the connection is still busy here; a mask of 0 still lets EPOLLERR and
      // EPOLLHUP through.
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
      // The phase is set before settle(), which can then go straight on to Lingering if flush()
      // sent everything.
      c.phase = Connection::Phase::Flushing;
      c.closeDeadline = now + kCloseGrace;
      account(c);
      flush(c, now);
      settle(c, now);
      continue;
    }
    // The time runs from the last bytes read, not from the start of the request.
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

// Repeated calls do nothing, so the id is queued and the address count released once. The reason
// may be c.closing itself, as the connection outlives this call.
void TcpServer::Loop::close(Connection& c, const std::string& why) {
  if (c.dead) return;
  c.dead = true;
  ::close(c.fd);
  m_dead.push_back(c.id);
  // Emptied before account(), so that the closed connection's bytes leave the server's total.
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

}  // namespace zirna::halvik
