// The client side of a connection to Halvik: resolving, connecting, sending, reading whole replies
// and registering.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "bench/load/load.h"
#include "link/request_line.h"
#include "platform/cp1251.h"

namespace zirna::load {

Endpoint resolve(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  const int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (rc != 0 || found == nullptr)
    throw LoadError("cannot resolve " + host + ": " + gai_strerror(rc));
  Endpoint e;
  std::memcpy(&e.address, found->ai_addr, found->ai_addrlen);
  e.length = found->ai_addrlen;
  e.text = host + ":" + service;
  freeaddrinfo(found);
  return e;
}

void setNoDelay(int fd) {
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// One non-blocking connection attempt; an invalid Fd and errno when it is refused or fails.
// With `from`, an IPv4 source address, the socket is bound to it first.
Fd tryConnect(const Endpoint& e, double timeoutSeconds, const char* from) {
  Fd fd(socket(e.address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd) return fd;
  if (from != nullptr && e.address.ss_family == AF_INET) {
    sockaddr_in source{};
    source.sin_family = AF_INET;
    inet_pton(AF_INET, from, &source.sin_addr);
    if (bind(fd.get(), reinterpret_cast<const sockaddr*>(&source), sizeof source) != 0) return Fd();
  }
  if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&e.address), e.length) == 0) {
    setNoDelay(fd.get());
    return fd;
  }
  if (errno != EINPROGRESS) return Fd();
  pollfd p{fd.get(), POLLOUT, 0};
  const int rc = poll(&p, 1, static_cast<int>(timeoutSeconds * 1000));
  if (rc == 0) {
    errno = ETIMEDOUT;
    return Fd();
  }
  int error = 0;
  socklen_t length = sizeof error;
  if (rc < 0 || getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) < 0) return Fd();
  if (error != 0) {
    errno = error;
    return Fd();
  }
  setNoDelay(fd.get());
  return fd;
}

Fd connectTo(const Endpoint& e, double timeoutSeconds) {
  Fd fd = tryConnect(e, timeoutSeconds);
  if (!fd) throw LoadError(errnoText("cannot connect to " + e.text, errno));
  return fd;
}

// A free loopback port: bound once by us and let go, for a server started with it.
int freePort() {
  Fd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  if (!fd || bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) < 0 ||
      getsockname(fd.get(), reinterpret_cast<sockaddr*>(&a), &length) < 0) {
    throw LoadError(errnoText("cannot find a free port", errno));
  }
  return ntohs(a.sin_port);
}

int remainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::max<std::int64_t>(0, left.count()));
}

// Writes all bytes to a non-blocking socket, waiting for room until the deadline.
void sendAll(int fd, std::string_view bytes, Clock::time_point deadline, const std::string& who) {
  while (!bytes.empty()) {
    const ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
      throw LoadError(errnoText(who + ": sending a request failed", errno));
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, remainingMs(deadline)) == 0)
      throw LoadError(who + ": the server takes no more request bytes (time-out)");
  }
}

// A short printable form of Windows-1251 protocol bytes for messages.
std::string printable(std::string_view bytes, std::size_t limit) {
  std::string shown;
  for (std::size_t i = 0; i < bytes.size() && i < limit; ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x20 || c == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      shown += hex;
    } else {
      shown += static_cast<char>(c);
    }
  }
  std::string text = "\"" + cp1251ToUtf8(shown) + "\"";
  if (bytes.size() > limit) text += "... (" + std::to_string(bytes.size()) + " bytes)";
  return text;
}

// Reads until a whole reply has arrived and returns its text. A closed connection, a read error,
// a malformed frame or no whole reply before the deadline end the program.
std::string readReply(Link& link, Clock::time_point deadline) {
  char buffer[65536];
  while (link.replies.status() != ReplyAccumulator::Status::Complete) {
    pollfd p{link.fd.get(), POLLIN, 0};
    const int rc = poll(&p, 1, remainingMs(deadline));
    if (rc < 0 && errno == EINTR) continue;
    if (rc == 0) {
      const auto expected = link.replies.expected();
      throw LoadError(
          link.name + ": no whole reply in time (" + std::to_string(link.replies.received()) +
          " of " + (expected ? std::to_string(*expected) : std::string("?")) + " bytes arrived)");
    }
    const ssize_t n = recv(link.fd.get(), buffer, sizeof buffer, 0);
    if (n == 0) throw LoadError(link.name + ": the server closed the connection");
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
      throw LoadError(errnoText(link.name + ": reading a reply failed", errno));
    }
    if (link.replies.feed(std::string_view(buffer, static_cast<std::size_t>(n))) ==
        ReplyAccumulator::Status::Error) {
      throw LoadError(link.name + ": malformed reply frame: " + cp1251ToUtf8(link.replies.error()));
    }
  }
  return link.replies.takeReply();
}

// Sends one request line and returns the reply's split, passing over server notices ("INFO").
SplitResult exchange(Link& link, std::string_view line, double timeoutSeconds) {
  const Clock::time_point deadline =
      Clock::now() +
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeoutSeconds));
  sendAll(link.fd.get(), line, deadline, link.name);
  while (true) {
    const std::string reply = readReply(link, deadline);
    SplitResult split = SplitReply(reply, kReplyCodeList);
    if (split.found && split.code == "INFO") continue;
    if (!split.found) throw LoadError(link.name + ": a reply without a code: " + printable(reply));
    return split;
  }
}

// The reply code the target answers a dictionary request with: the echo server's "$DC=" + the
// request splits at "DC", which comes before every "DC_" code in the reply code list.
std::string_view replyCodeFor(const Target& t, std::string_view requestCode) {
  return t.echo ? std::string_view("DC") : requestCode;
}

// Connects and registers: the prompt "RG", then "NM" with the version record and the user name;
// Halvik must grant dictionary rights, and concordance rights for a mix with concordance codes.
Link openRegistered(const Target& t, const Options& o, int number) {
  Link link;
  link.name = number == 0 ? t.label + " (dictionary walk)"
                          : t.label + " connection " + std::to_string(number);
  link.fd = connectTo(t.endpoint, o.replyTimeout);
  const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(o.replyTimeout));
  const std::string prompt = readReply(link, deadline);
  const SplitResult rg = SplitReply(prompt, kReplyCodeList);
  if (!rg.found || rg.code != "RG")
    throw LoadError(link.name + ": expected the prompt \"RG\", got " + printable(prompt));
  const SplitResult nm =
      exchange(link, requestLine("NM", VersionRecord() + o.user), o.replyTimeout);
  // The echo server's "$DC=" + the request splits at "NM" too: that key comes first in the list.
  if (nm.code != "NM") {
    throw LoadError(link.name + ": registration answered with \"" + nm.code +
                    "\": " + printable(nm.body));
  }
  if (!t.echo) {
    const std::size_t message = nm.body.find("MES=");
    const std::string rights = nm.body.substr(0, message);
    if (rights.find("DICT") == std::string::npos)
      throw LoadError(link.name + ": no dictionary rights for this user: " + printable(nm.body));
    const bool concordance = std::any_of(o.codes.begin(), o.codes.end(),
                                         [](const std::string& c) { return isConcordanceCode(c); });
    if (concordance && rights.find("CONC") == std::string::npos)
      throw LoadError(link.name + ": no concordance rights for this user: " + printable(nm.body));
  }
  return link;
}

}  // namespace zirna::load
