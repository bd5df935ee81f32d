// The TCP front end: listens, runs worker event loops over non-blocking sockets, and drives one
// ConnectionProtocol per connection with caps and time-outs.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "server/net/server_config.h"
#include "server/net/service.h"
#include "server/net/worker_pool.h"

namespace zirna::halvik {

// Raises the process's soft limit of open descriptors to its hard limit; returns the soft limit
// in force afterwards.
std::size_t raiseDescriptorLimit();

// A multi-threaded TCP server for the protocol. Each network loop owns the connections it
// accepted, reads and scans their requests, answers the light ones and writes the replies;
// heavy requests and the pieces of long replies are made on a worker pool. The service must
// outlive the server.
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

  // Reply bytes held for all connections right now (the reserve of heavy requests under way
  // included).
  std::size_t heldBytes() const { return m_heldBytes.load(); }

  // The cap of open connections in force once started.
  std::size_t connectionCap() const { return m_connectionCap; }

 private:
  class Loop;

  // Counts a connection from a peer address; false, with nothing counted, when the address is
  // at its cap and `capped` holds (a balancer's address is not capped), or when the server is
  // at its cap and no connection that has not registered is left to make room.
  bool admit(const std::string& address, bool capped = true);
  // Notes a connection that has not registered yet, held by loop; unlist() when it registers
  // or closes.
  void listUnregistered(std::uint64_t id, Loop& loop);
  void unlistUnregistered(std::uint64_t id);
  // Has the loop that holds the connection longest unregistered close it; false when there
  // is none.
  bool pushOutOldestUnregistered();
  // Counts an admitted connection under the address `to` instead of `from` (the client that
  // a balancer's header names); false, with nothing changed, when `to` is at its cap.
  bool readmit(const std::string& from, const std::string& to);
  void release(const std::string& address);
  // Notes a failed accept on stderr at most once a few seconds, with how many there were.
  void noteAcceptFailure(int error);

  const Service& m_service;
  ServerConfig m_config;
  int m_listenFd = -1;
  int m_stopFd = -1;
  std::uint16_t m_port = 0;
  std::atomic<std::size_t> m_openConnections{0};
  std::atomic<std::uint64_t> m_nextConnectionId{1};
  std::atomic<std::size_t> m_heldBytes{0};
  std::size_t m_connectionCap = 0;
  std::mutex m_peersMutex;
  std::unordered_map<std::string, std::size_t> m_peers;
  // Connections that have not registered, oldest (lowest id) first, with the loop of each.
  std::mutex m_unregisteredMutex;
  std::map<std::uint64_t, Loop*> m_unregistered;
  // A descriptor kept free for refusing a connection when the process runs out of them.
  std::mutex m_spareMutex;
  int m_spareFd = -1;
  std::mutex m_noteMutex;
  std::int64_t m_lastNote = 0;
  std::size_t m_unnotedFailures = 0;
  std::vector<std::unique_ptr<Loop>> m_loops;
  // Destroyed first: no job runs once the loops go.
  std::unique_ptr<WorkerPool> m_pool;
};

}  // namespace zirna::halvik
