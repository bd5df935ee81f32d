// The real server on a free loopback port, in the test process: an index, the service over it
// and the TCP front end with two worker loops and every right granted.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "server/index/corpus_index.h"
#include "server/net/tcp_server.h"
#include "server/query/halvik_service.h"

namespace zirna::halvik {

class LoopbackServer final {
 public:
  ~LoopbackServer() { stop(); }

  // Starts serving index; false and a message when it cannot listen.
  bool start(std::unique_ptr<CorpusIndex> index, std::string& error) {
    m_index = std::move(index);
    m_service = std::make_unique<HalvikService>(*m_index);
    ServerConfig config;
    config.port = 0;
    config.threads = 2;
    config.policy.rights.setDefault(Rights{true, true});
    m_server = std::make_unique<TcpServer>(*m_service, config);
    if (!m_server->start(error)) return false;
    m_thread = std::thread([this] { m_server->run(); });
    return true;
  }

  void stop() {
    if (m_server) m_server->stop();
    if (m_thread.joinable()) m_thread.join();
  }

  std::uint16_t port() const { return m_server->port(); }
  const HalvikService& service() const { return *m_service; }

 private:
  std::unique_ptr<CorpusIndex> m_index;
  std::unique_ptr<HalvikService> m_service;
  std::unique_ptr<TcpServer> m_server;
  std::thread m_thread;
};

}  // namespace zirna::halvik
