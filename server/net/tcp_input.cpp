// Reading a connection: taking its bytes off the socket into the protocol, which frames and
// answers the requests, and throwing away what a closing connection is still sent.
#include <sys/socket.h>

#include <cerrno>
#include <string_view>

#include "server/net/tcp_loop.h"

namespace zirna::halvik {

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

}  // namespace zirna::halvik
