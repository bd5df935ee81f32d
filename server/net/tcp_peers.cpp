// The TCP server's count of open connections, in all and per peer address, and the pushing out
// of the connection longest unregistered to make room at the cap.
#include <mutex>
#include <string>

#include "server/net/tcp_loop.h"

namespace zirna::halvik {

bool TcpServer::admit(const std::string& address, bool capped) {
  const std::lock_guard lock(m_peersMutex);
  std::size_t& count = m_peers[address];
  const auto refuse = [&] {
    if (count == 0) m_peers.erase(address);
    return false;
  };
  if (capped && count >= m_config.maxConnectionsPerAddress) return refuse();
  if (m_openConnections.load() >= m_connectionCap) {
    // At the cap the connection that has gone longest without registering makes room, so that
    // idle sockets cannot keep users out. The place it leaves comes free once its loop has
    // closed it; until then the count may stand a little above the cap, within the descriptors
    // kept back.
    if (m_openConnections.load() >= m_connectionCap + kReservedDescriptors / 2 ||
        !pushOutOldestUnregistered()) {
      return refuse();
    }
  }
  ++count;
  ++m_openConnections;
  return true;
}

void TcpServer::listUnregistered(std::uint64_t id, Loop& loop) {
  const std::lock_guard lock(m_unregisteredMutex);
  m_unregistered.emplace(id, &loop);
}

void TcpServer::unlistUnregistered(std::uint64_t id) {
  const std::lock_guard lock(m_unregisteredMutex);
  m_unregistered.erase(id);
}

bool TcpServer::pushOutOldestUnregistered() {
  std::uint64_t id = 0;
  Loop* loop = nullptr;
  {
    const std::lock_guard lock(m_unregisteredMutex);
    if (m_unregistered.empty()) return false;
    const auto oldest = m_unregistered.begin();
    id = oldest->first;
    loop = oldest->second;
    m_unregistered.erase(oldest);
  }
  loop->pushOut(id);
  return true;
}

bool TcpServer::readmit(const std::string& from, const std::string& to) {
  const std::lock_guard lock(m_peersMutex);
  std::size_t& count = m_peers[to];
  if (count >= m_config.maxConnectionsPerAddress) {
    if (count == 0) m_peers.erase(to);
    return false;
  }
  ++count;
  const auto it = m_peers.find(from);
  if (it != m_peers.end() && --it->second == 0) m_peers.erase(it);
  return true;
}

void TcpServer::release(const std::string& address) {
  const std::lock_guard lock(m_peersMutex);
  const auto it = m_peers.find(address);
  if (it == m_peers.end()) return;
  if (--it->second == 0) m_peers.erase(it);
  --m_openConnections;
}

void TcpServer::Loop::pushOut(std::uint64_t id) {
  {
    const std::lock_guard lock(m_doneMutex);
    m_pushedOut.push_back(id);
  }
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = write(m_wakeFd, &one, sizeof one);
}

}  // namespace zirna::halvik
