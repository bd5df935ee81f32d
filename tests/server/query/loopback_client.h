// A blocking test client of the server on loopback: sends request lines and reads whole
// framed replies.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "link/reply_frame.h"
#include "link/request_line.h"

namespace zirna::halvik {

class LoopbackClient {
 public:
  explicit LoopbackClient(std::uint16_t port) {
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    timeval tv{5, 0};
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~LoopbackClient() { ::close(m_fd); }
  LoopbackClient(const LoopbackClient&) = delete;
  LoopbackClient& operator=(const LoopbackClient&) = delete;

  bool connected() const { return m_connected; }
  // Whether a reply() gave nothing because the bytes were no reply frame (rather than because
  // the connection closed or timed out).
  bool malformed() const { return m_malformed; }

  void sendRaw(const std::string& code, const std::string& argument) {
    ASSERT_TRUE(trySend(code, argument));
  }

  // Sends a request; false when the connection is gone.
  bool trySend(const std::string& code, const std::string& argument) {
    const std::string line = requestLine(code, argument);
    return ::send(m_fd, line.data(), line.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(line.size());
  }

  // One whole framed reply, as its reply text; empty on time-out, close or a broken frame.
  std::string reply() {
    char buffer[65536];
    while (m_acc.status() != ReplyAccumulator::Status::Complete) {
      const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
      if (n <= 0) return {};
      m_acc.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
      if (m_acc.status() == ReplyAccumulator::Status::Error) {
        m_malformed = true;
        return {};
      }
    }
    EXPECT_TRUE(m_acc.framed());
    return m_acc.takeReply();
  }

 private:
  int m_fd = -1;
  bool m_connected = false;
  bool m_malformed = false;
  ReplyAccumulator m_acc;
};

}  // namespace zirna::halvik
