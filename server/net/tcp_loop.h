// What the TCP server's files share and nothing else includes: the loop's constants, one
// connection's state, the pool's completions and the network loop itself.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "server/net/policy.h"
#include "server/net/protocol.h"
#include "server/net/service.h"
#include "server/net/tcp_server.h"

namespace zirna::halvik {

using Clock = std::chrono::steady_clock;

// Bytes taken off a socket per read call.
inline constexpr std::size_t kReadChunk = 64 * 1024;
// Reads per readiness event, so that one busy peer cannot starve the others of its loop.
inline constexpr int kReadsPerEvent = 16;
// Connections accepted per readiness event of the listener.
inline constexpr int kAcceptsPerEvent = 64;
// Reply bytes produced before the requests behind them wait for the output to drain.
inline constexpr std::size_t kOutputBatch = 256 * 1024;
// How long a closing connection may take to send its last reply and see the peer go.
inline constexpr auto kCloseGrace = std::chrono::seconds(2);
// How long accepting pauses when the process is out of file descriptors.
inline constexpr auto kAcceptPause = std::chrono::milliseconds(100);
// Output buffers above this size are given back once sent.
inline constexpr std::size_t kKeptOutputCapacity = 1 << 20;
// Bytes of a long reply made at once, on the pool, while its earlier bytes are being sent.
inline constexpr std::size_t kStreamPiece = 256 * 1024;
// Counted against the total while a heavy request is being answered: its working memory.
inline constexpr std::size_t kHeavyReserve = 1 << 20;
// The part of the total of held reply bytes (1/kQuickShare) that long work leaves to short
// requests, and the pool threads that answer only those.
inline constexpr std::size_t kQuickShare = 16;
inline constexpr int kQuickThreads = 2;
// Descriptors kept back from the connection cap for the index, the loops and the log.
inline constexpr std::size_t kReservedDescriptors = 64;
// At most one line about failed accepts this often.
inline constexpr auto kAcceptNoteEvery = std::chrono::seconds(10);

// epoll tags of the listener, the stop event and the loop's wake event; connections use their
// ids from 1 on.
inline constexpr std::uint64_t kListenTag = 0;
inline constexpr std::uint64_t kStopTag = ~std::uint64_t{0};
inline constexpr std::uint64_t kWakeTag = ~std::uint64_t{0} - 1;

inline std::string errorText(const char* what, int error) {
  return std::string(what) + ": " + std::strerror(error);
}

// One accepted socket and its protocol state.
struct Connection {
  enum class Phase {
    Open,       // reading requests and writing replies
    Flushing,   // sending the last replies, reading nothing
    Lingering,  // our side is shut; waiting for the peer to close so no reply is lost to a reset
  };

  Connection(int socket, std::uint64_t connectionId, std::string peerText, std::string address,
             const PeerAddress& peerAddress, const Service& service, const ServerPolicy& policy,
             Clock::time_point now)
      : fd(socket)
      , id(connectionId)
      , peer(std::move(peerText))
      , addressKey(std::move(address))
      , protocol(service, policy, peerAddress)
      , opened(now)
      , lastActivity(now)
      , lastInput(now) {}

  std::size_t unsent() const { return output.size() - sent; }
  // Waiting for the pool: for a heavy reply or for the next piece of a long one.
  bool busy() const { return jobRunning || stream != nullptr; }

  int fd;
  std::uint64_t id;
  std::string peer;
  // The peer's address bytes, for the count of connections per address.
  std::string addressKey;
  ConnectionProtocol protocol;
  // A balancer's connection: its PROXY header, which names the client, comes before any
  // request; the bytes of it received so far.
  bool awaitingProxy = false;
  std::string proxyInput;
  std::string output;
  std::size_t sent = 0;
  // Bytes of output, and of the long reply's stream, counted in the server's total.
  std::size_t held = 0;
  // A long reply made part by part as it is sent, how many of its bytes are not yet sent, and
  // the memory the stream keeps (taken when the reply starts: the stream is on the pool at
  // times).
  std::unique_ptr<ReplyStream> stream;
  std::size_t streamLeft = 0;
  std::size_t streamHeld = 0;
  bool jobRunning = false;
  Clock::time_point opened;
  Phase phase = Phase::Open;
  // A request answered or reply bytes sent.
  Clock::time_point lastActivity;
  // Bytes read, or reading resumed after output drained.
  Clock::time_point lastInput;
  Clock::time_point closeDeadline{};
  std::uint64_t answered = 0;
  std::uint32_t events = 0;
  bool peerClosed = false;
  bool dead = false;
  // Listed with the server among the connections that have not registered.
  bool unregistered = false;
  // Why the connection is closing, for the log line of its close.
  std::string closing;
};

// A share of the server's total of held reply bytes, counted while the share exists and given
// back when it goes: a heavy request's reserve so ends with the request whichever way it ends
// (answered, its connection gone while it ran, its job dropped by a stopping pool).
class HeldShare final {
 public:
  HeldShare() = default;
  HeldShare(std::atomic<std::size_t>& total, std::size_t bytes) : m_total(&total), m_bytes(bytes) {
    total += bytes;
  }
  HeldShare(HeldShare&& other) noexcept
      : m_total(std::exchange(other.m_total, nullptr)), m_bytes(other.m_bytes) {}
  HeldShare& operator=(HeldShare&& other) noexcept {
    if (this != &other) {
      release();
      m_total = std::exchange(other.m_total, nullptr);
      m_bytes = other.m_bytes;
    }
    return *this;
  }
  HeldShare(const HeldShare&) = delete;
  HeldShare& operator=(const HeldShare&) = delete;
  ~HeldShare() { release(); }

  void release() {
    if (m_total != nullptr) *m_total -= m_bytes;
    m_total = nullptr;
  }

 private:
  std::atomic<std::size_t>* m_total = nullptr;
  std::size_t m_bytes = 0;
};

// What the pool hands back to a loop: the reply to a heavy request, or a piece of a long one.
struct Completion {
  std::uint64_t id = 0;
  bool piece = false;
  // The heavy request's reserve, given back when the reply is taken or, for a connection that
  // has gone, when the completion is dropped.
  HeldShare reserve;
  ServiceReply reply;
  std::string text;
  std::unique_ptr<ReplyStream> stream;
};

// One network loop: an epoll set with the shared listener, the stop event, its wake event and
// its own connections.
class TcpServer::Loop final {
 public:
  Loop(TcpServer& server, int index) : m_server(server), m_index(index) {}
  ~Loop();

  bool init(std::string& error);
  void run();
  // Hands a finished job back; safe from any thread.
  void deliver(Completion done);
  // Asks the loop to close a connection of its own that has not registered, to make room for a
  // new one; safe from any thread.
  void pushOut(std::uint64_t id);

 private:
  void takeCompletions(Clock::time_point now);
  void complete(Connection& c, Completion& done, Clock::time_point now);
  // Sends what the connection's output holds and then goes on: the next piece of a long
  // reply, a heavy request to the pool, or the requests held back.
  void advance(Connection& c, Clock::time_point now);
  void submitCall(Connection& c, DeferredCall call);
  void submitPiece(Connection& c);
  void account(Connection& c);
  void refuseConnection(int fd, const std::string& peer, const char* why);
  void acceptAll(Clock::time_point now);
  bool watchListener(bool on);
  void onEvent(Connection& c, std::uint32_t events, Clock::time_point now);
  void readInput(Connection& c, Clock::time_point now);
  void discardInput(Connection& c);
  // Reads the PROXY header of a balancer's connection from its input so far; once whole, the
  // client it names becomes the connection's peer and the header leaves the input. False when
  // the connection was closed for it.
  bool takeProxyHeader(Connection& c);
  bool afterFeed(Connection& c, Clock::time_point now);
  void flush(Connection& c, Clock::time_point now);
  void settle(Connection& c, Clock::time_point now);
  void sweep(Clock::time_point now);
  void close(Connection& c, const std::string& why);
  void reap();
  int tickMilliseconds() const;

  TcpServer& m_server;
  int m_index;
  int m_epoll = -1;
  int m_wakeFd = -1;
  bool m_listening = false;
  Clock::time_point m_resumeAccept{};
  std::mutex m_doneMutex;
  std::vector<Completion> m_done;
  std::vector<std::uint64_t> m_pushedOut;
  std::unordered_map<std::uint64_t, std::unique_ptr<Connection>> m_connections;
  std::vector<std::uint64_t> m_dead;
  std::vector<char> m_readBuffer = std::vector<char>(kReadChunk);
};

}  // namespace zirna::halvik
