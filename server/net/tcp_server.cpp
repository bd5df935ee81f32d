// The TCP server's set-up and life: the descriptor limit, binding and listening, starting the
// loops and the pool, running and stopping them.
#include "server/net/tcp_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "server/net/tcp_loop.h"

namespace zirna::halvik {
namespace {

// Why an address cannot be listened on, in Russian, for the operator.
std::string listenFailure(int error) {
  switch (error) {
    case EADDRINUSE:
      return "адрес уже занят (этот порт слушает другая программа, может быть другой Halvik)";
    case EADDRNOTAVAIL:
      return "у этой машины нет такого адреса";
    case EACCES:
    case EPERM:
      return "нет права слушать этот порт (порты до 1024 — только для администратора)";
    default:
      return std::strerror(error);
  }
}

}  // namespace

// When setrlimit() fails, limit stays as it was read, so the result is the limit in force, raised
// or not. A limit that cannot be read counts as 1024, and an unlimited one as 1048576, a finite
// figure to reckon with.
std::size_t raiseDescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return limit.rlim_cur == RLIM_INFINITY ? std::size_t{1} << 20
                                         : static_cast<std::size_t>(limit.rlim_cur);
}

TcpServer::TcpServer(const Service& service, ServerConfig config)
    : m_service(service), m_config(std::move(config)) {
  // m_config is the server's own copy; whatever reply limit the policy came with is replaced here
  // by the output limit.
  m_config.policy.maxReplyBytes = m_config.maxOutputBytes;
  // A failure leaves -1, on which start() refuses to go on. Non-blocking, so that the write in
  // stop() cannot hang a signal handler.
  m_stopFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

// The order matters. Resetting the pool joins its threads, whose jobs hold plain pointers to the
// loops and hand their results to them; only then may the loops go, and after them the
// descriptors.
TcpServer::~TcpServer() {
  m_pool.reset();
  m_loops.clear();
  if (m_listenFd >= 0) ::close(m_listenFd);
  if (m_stopFd >= 0) ::close(m_stopFd);
  if (m_spareFd >= 0) ::close(m_spareFd);
}

bool TcpServer::start(std::string& error) {
  // An open listening socket is the mark of a started server. The failure paths below leave it at
  // -1, so start() can be called again.
  if (m_listenFd >= 0) {
    error = "сервер уже запущен";
    return false;
  }
  if (m_stopFd < 0) {
    error = errorText("eventfd", errno);
    return false;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(m_config.port);
  if (const int rc = getaddrinfo(m_config.address.c_str(), service.c_str(), &hints, &found)) {
    error = "адрес " + m_config.address + " не найден: " + gai_strerror(rc);
    return false;
  }
  error.clear();
  // The first address found that both binds and listens is taken and ends the loop. When none
  // does, error holds the message of the last one tried.
  for (addrinfo* ai = found; ai && m_listenFd < 0; ai = ai->ai_next) {
    const int fd =
        socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) {
      error = errorText("socket", errno);
      continue;
    }
    const int one = 1;
    // Lets a restarted server bind its port while connections of the previous run still linger in
    // TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(fd, ai->ai_addr, ai->ai_addrlen) < 0) {
      error = "не удаётся слушать адрес " + m_config.address + ", порт " + service + ": " +
              listenFailure(errno);
      ::close(fd);
      continue;
    }
    if (listen(fd, SOMAXCONN) < 0) {
      error = errorText("listen", errno);
      ::close(fd);
      continue;
    }
    m_listenFd = fd;
  }
  freeaddrinfo(found);
  if (m_listenFd < 0) {
    if (error.empty()) error = "адрес " + m_config.address + ": слушать нечего";
    return false;
  }

  // With port 0 the system has chosen the port, so the real one is read back from the socket, in
  // network byte order.
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&bound), &length);
  if (bound.ss_family == AF_INET) {
    m_port = ntohs(reinterpret_cast<const sockaddr_in&>(bound).sin_port);
  } else if (bound.ss_family == AF_INET6) {
    m_port = ntohs(reinterpret_cast<const sockaddr_in6&>(bound).sin6_port);
  }

  // The cap leaves room for the descriptors the process needs besides its connections.
  rlimit limit{};
  std::size_t descriptors = 1024;
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0)
    descriptors = limit.rlim_cur == RLIM_INFINITY ? std::size_t{1} << 20
                                                  : static_cast<std::size_t>(limit.rlim_cur);
  // A small limit is halved instead, so that the subtraction cannot wrap below zero or leave next
  // to nothing. With a reserve of 100, say, 1024 descriptors would allow 924 connections and 150
  // would allow 75.
  m_connectionCap = std::min(m_config.maxConnections, descriptors > 2 * kReservedDescriptors
                                                          ? descriptors - kReservedDescriptors
                                                          : descriptors / 2);
  m_spareFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  // Made before the loops, which post their jobs to it without checking that it is there.
  m_pool = std::make_unique<WorkerPool>(m_config.workers, kQuickThreads);

  int threads = m_config.threads;
  if (threads <= 0) {
    // hardware_concurrency() may return 0 when the count is unknown: 0 gives 1 loop, 4 give 4, 32
    // give 8.
    threads = static_cast<int>(std::min(8u, std::max(1u, std::thread::hardware_concurrency())));
  }
  for (int i = 0; i < threads; ++i) {
    auto loop = std::make_unique<Loop>(*this, i);
    if (!loop->init(error)) {
      // The loops already made go before the listening socket is closed; -1 then keeps the
      // destructor from closing the same number twice.
      m_loops.clear();
      ::close(m_listenFd);
      m_listenFd = -1;
      return false;
    }
    m_loops.push_back(std::move(loop));
  }
  return true;
}

// The first loop runs on the calling thread and the others on threads of their own, which borrow
// their loops from m_loops. All are joined before the return, so the server must outlive this
// call.
void TcpServer::run() {
  if (m_loops.empty()) return;
  std::vector<std::thread> workers;
  for (std::size_t i = 1; i < m_loops.size(); ++i) {
    workers.emplace_back([loop = m_loops[i].get()] { loop->run(); });
  }
  m_loops[0]->run();
  for (std::thread& worker : workers) worker.join();
}

void TcpServer::stop() {
  const std::uint64_t one = 1;
  // write() is safe in a signal handler; the counter only ever needs to be non-zero.
  [[maybe_unused]] const ssize_t written = write(m_stopFd, &one, sizeof one);
}

}  // namespace zirna::halvik
