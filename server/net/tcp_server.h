// The TCP front end: listens, runs worker event loops over non-blocking sockets, and drives one
// ConnectionProtocol per connection with caps and time-outs.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "server/net/server_config.h"
#include "server/net/service.h"

namespace zirna::halvik {

// A multi-threaded TCP server for the protocol. Each worker loop owns the connections it
// accepted and runs the service's handle() on its own thread. The service must outlive it.
class TcpServer final {
 public:
  TcpServer(const Service& service, ServerConfig config);
  ~TcpServer();
  TcpServer(const TcpServer&) = delete;
  TcpServer& operator=(const TcpServer&) = delete;

  // Binds and listens; false, with a message in error, when that fails. The bound port is known
  // afterwards (port 0 in the config lets the system choose).
  bool start(std::string& error);

  // The port listened on, once started.
  std::uint16_t port() const { return m_port; }

  // Serves connections until stop(); returns at once when not started.
  void run();

  // Makes run() return. Safe from any thread and from a signal handler.
  void stop();

  // Connections open right now, over all loops.
  std::size_t connectionCount() const { return m_openConnections.load(); }

 private:
  class Loop;

  const Service& m_service;
  ServerConfig m_config;
  int m_listenFd = -1;
  int m_stopFd = -1;
  std::uint16_t m_port = 0;
  std::atomic<std::size_t> m_openConnections{0};
  std::atomic<std::uint64_t> m_nextConnectionId{1};
  std::vector<std::unique_ptr<Loop>> m_loops;
};

}  // namespace zirna::halvik
