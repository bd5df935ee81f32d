// Writing replies as the socket drains: the count of held reply bytes, sending, and what comes
// after the output is out (the next piece of a long reply, a heavy request, the requests held
// back); the heavy requests and the pieces made on the pool and taken back.
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "server/net/protocol.h"
#include "server/net/tcp_loop.h"

namespace zirna::halvik {

void TcpServer::Loop::account(Connection& c) {
  const std::size_t now = c.output.size() + c.streamHeld;
  if (now >= c.held) {
    m_server.m_heldBytes += now - c.held;
  } else {
    m_server.m_heldBytes -= c.held - now;
  }
  c.held = now;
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

void TcpServer::Loop::deliver(Completion done) {
  {
    const std::lock_guard lock(m_doneMutex);
    m_done.push_back(std::move(done));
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

}  // namespace zirna::halvik
