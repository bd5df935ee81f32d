// Load generator for Halvik: closed-loop clients on many loopback connections, measured in the
// same run against a trivial framed echo server, with request rates and latency percentiles.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <latch>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "link/local_codec.h"
#include "link/local_frames.h"
#include "link/reply_frame.h"
#include "link/request_line.h"
#include "platform/cp1251.h"
#include "platform/stringlist.h"
#include "state/CS_Clss.h"
#include "state/protocol_codes.h"

extern char** environ;

namespace zirna {
namespace {

using Clock = std::chrono::steady_clock;

// A condition that ends the program with a message: a vanished server, a bad frame, a time-out.
class LoadError final : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::string errnoText(std::string_view what, int error) {
  return std::string(what) + ": " + std::strerror(error);
}

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string secondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", seconds);
  return text;
}

double millisecondsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// The request codes the generator can send: dictionary requests, then concordance value lists
// and pages of lines.
constexpr std::string_view kKnownCodes[] = {"DC_C", "DC_CC", "DC_W", "DC_S", "CN_W", "CT_N"};

bool isConcordanceCode(std::string_view code) { return isConcordanceRequest(code); }

// ---------------------------------------------------------------------------------------------
// Options

// The command line, with the defaults of a plain run.
struct Options {
  std::string host = "127.0.0.1";
  int port = 0;
  std::string halvikPath;
  std::string indexDir;
  int connections = 32;
  double seconds = 10;
  double warmup = 1;
  std::vector<std::string> codes{"DC_W", "DC_S"};
  int echoThreads = 0;
  int clientThreads = 0;
  // Longest wait for a whole reply, and for a spawned server to listen.
  double replyTimeout = 5;
  double startTimeout = 120;
  std::uint64_t seed = 1;
  std::string user = "load";
  int startupRuns = 0;
  bool echo = true;
  // Under faults and attack: connections that print the concordance of the most frequent form
  // over and over, connections that ask for it once and never read, idle sockets that never
  // register, and the server process whose memory is reported (a started one by default).
  int printers = 0;
  int hoarders = 0;
  int idleSockets = 0;
  int idleAddresses = 1;
  int serverPid = 0;
  // The local conversation: clients measured over it instead of the TCP connections, local
  // clients that ask for the printout once and never read, and the service whose socket they
  // use (a started server is given a name of its own, so that it takes no other's socket).
  int localClients = 0;
  int localHoarders = 0;
  std::string localService;
};

constexpr std::string_view kUsage =
    "halvik_load_bench: closed-loop load on Halvik and on a framed echo server, same client\n"
    "\n"
    "target (one of):\n"
    "  --host H --port N        a Halvik already listening (host defaults to 127.0.0.1)\n"
    "  --halvik PATH --index D  start PATH serve --index D --port P --threads T itself\n"
    "  (neither)                the echo server alone, with a made-up dictionary shape\n"
    "load:\n"
    "  --connections N   connections, each one request at a time (32)\n"
    "  --seconds S       measured time per server (10)\n"
    "  --warmup S        unmeasured time before it (1)\n"
    "  --codes A,B       request mix, chosen uniformly: DC_C, DC_CC, DC_W, DC_S, CN_W, CT_N\n"
    "                    (DC_W,DC_S); CN_W asks a page of word forms at a random position in\n"
    "                    a random order, CT_N a page of 40 lines of a form met in a walk of\n"
    "                    the forms (half of them the 40 most frequent) in a random order\n"
    "  --echo-threads N  echo server worker loops, also passed to a started Halvik\n"
    "                    (processors, at most 8)\n"
    "  --client-threads N  client event loops (processors left over, 1 to 8)\n"
    "  --no-echo         measure Halvik only\n"
    "  --timeout S       longest wait for one whole reply before giving up (5)\n"
    "  --seed N          request choice (1)\n"
    "  --user NAME       user name to register with (load)\n"
    "under faults and attack (Halvik only):\n"
    "  --printers N      N more connections printing the concordance of the most frequent form\n"
    "                    (CT_N, PrintConc=True) one after another while the load is measured\n"
    "  --hoarders N      N more connections that ask for that printout once and never read\n"
    "  --idle-sockets N  N more sockets opened first, from 127.0.0.2, that never register (a\n"
    "                    descriptor lock-out attempt); how many got in and whether a new user\n"
    "                    still can, else how long until one can (up to 60 s)\n"
    "  --idle-addresses N  spread the idle sockets over 127.0.0.2 to 127.0.0.(N+1) (1)\n"
    "  --server-pid P    the server whose resident memory is printed (default: the started one)\n"
    "the local conversation (Unix domain socket of the client's local mode):\n"
    "  --local-clients N   measure N local clients, each one request at a time, instead of the\n"
    "                      TCP connections\n"
    "  --local-hoarders N  N local clients that ask for the printout once and never read\n"
    "  --local-service S   the service of the local socket (a started server: halvik_load_bench;\n"
    "                      else HALVik)\n"
    "Errors are replies of another code than asked (ZERO among them), counted over the whole\n"
    "run; the exit status is 2 when there were any, 1 when the run could not be finished.\n"
    "start-up:\n"
    "  --startup-runs N  with --halvik/--index: start the server N times, print the times from\n"
    "                    spawn to the first accepted connection and to the prompt, then exit\n";

std::vector<std::string> splitCommas(std::string_view text) {
  std::vector<std::string> parts;
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    std::string_view part = text.substr(0, comma);
    if (!part.empty()) parts.emplace_back(part);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return parts;
}

long parseWhole(std::string_view flag, const std::string& text, long low, long high) {
  long value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high) {
    throw LoadError(std::string(flag) + ": expected a whole number from " + std::to_string(low) +
                    " to " + std::to_string(high) + ", got \"" + text + "\"");
  }
  return value;
}

double parseSeconds(std::string_view flag, const std::string& text, double low) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(value) || value < low ||
      value > 86400) {
    throw LoadError(std::string(flag) + ": expected seconds, got \"" + text + "\"");
  }
  return value;
}

int processors() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

// Reads the flags; a flag's value follows it or comes after "=".
Options parseOptions(int argc, char** argv) {
  Options o;
  bool hostGiven = false;
  for (int i = 1; i < argc; ++i) {
    std::string flag = argv[i];
    std::optional<std::string> inlineValue;
    if (const std::size_t eq = flag.find('='); flag.starts_with("--") && eq != std::string::npos) {
      inlineValue = flag.substr(eq + 1);
      flag.resize(eq);
    }
    auto value = [&]() -> std::string {
      if (inlineValue) return *inlineValue;
      if (i + 1 >= argc) throw LoadError(flag + ": a value is missing");
      return argv[++i];
    };
    if (flag == "--help" || flag == "-h") {
      std::fputs(kUsage.data(), stdout);
      std::exit(0);
    } else if (flag == "--host") {
      o.host = value();
      hostGiven = true;
    } else if (flag == "--port") {
      o.port = static_cast<int>(parseWhole(flag, value(), 1, 65535));
    } else if (flag == "--halvik") {
      o.halvikPath = value();
    } else if (flag == "--index") {
      o.indexDir = value();
    } else if (flag == "--connections") {
      o.connections = static_cast<int>(parseWhole(flag, value(), 1, 10000));
    } else if (flag == "--seconds") {
      o.seconds = parseSeconds(flag, value(), 0.1);
    } else if (flag == "--warmup") {
      o.warmup = parseSeconds(flag, value(), 0);
    } else if (flag == "--codes") {
      o.codes = splitCommas(value());
    } else if (flag == "--echo-threads") {
      o.echoThreads = static_cast<int>(parseWhole(flag, value(), 1, 256));
    } else if (flag == "--client-threads") {
      o.clientThreads = static_cast<int>(parseWhole(flag, value(), 1, 256));
    } else if (flag == "--no-echo") {
      o.echo = false;
    } else if (flag == "--timeout") {
      o.replyTimeout = parseSeconds(flag, value(), 0.01);
    } else if (flag == "--seed") {
      o.seed = static_cast<std::uint64_t>(parseWhole(flag, value(), 0, 0x7FFFFFFF));
    } else if (flag == "--user") {
      o.user = utf8ToCp1251(value());
    } else if (flag == "--startup-runs") {
      o.startupRuns = static_cast<int>(parseWhole(flag, value(), 1, 1000));
    } else if (flag == "--printers") {
      o.printers = static_cast<int>(parseWhole(flag, value(), 0, 1000));
    } else if (flag == "--hoarders") {
      o.hoarders = static_cast<int>(parseWhole(flag, value(), 0, 100000));
    } else if (flag == "--idle-sockets") {
      o.idleSockets = static_cast<int>(parseWhole(flag, value(), 0, 1000000));
    } else if (flag == "--idle-addresses") {
      o.idleAddresses = static_cast<int>(parseWhole(flag, value(), 1, 250));
    } else if (flag == "--local-clients") {
      o.localClients = static_cast<int>(parseWhole(flag, value(), 0, 1000));
    } else if (flag == "--local-hoarders") {
      o.localHoarders = static_cast<int>(parseWhole(flag, value(), 0, 1000));
    } else if (flag == "--local-service") {
      o.localService = value();
    } else if (flag == "--server-pid") {
      o.serverPid = static_cast<int>(parseWhole(flag, value(), 1, 0x7FFFFFFF));
    } else {
      throw LoadError("unknown flag \"" + flag + "\" (see --help)");
    }
  }
  if (o.codes.empty()) throw LoadError("--codes: no request code given");
  for (const std::string& code : o.codes) {
    if (std::find(std::begin(kKnownCodes), std::end(kKnownCodes), code) == std::end(kKnownCodes))
      throw LoadError("--codes: \"" + code +
                      "\" is not one of DC_C, DC_CC, DC_W, DC_S, CN_W, CT_N");
  }
  if (o.halvikPath.empty() != o.indexDir.empty())
    throw LoadError("--halvik and --index go together");
  if (!o.halvikPath.empty() && (hostGiven || o.port != 0))
    throw LoadError("give either --host/--port or --halvik/--index, not both");
  if (hostGiven && o.port == 0) throw LoadError("--host needs --port");
  if (o.startupRuns > 0 && o.halvikPath.empty())
    throw LoadError("--startup-runs needs --halvik and --index");
  if (o.halvikPath.empty() && o.port == 0 && !o.echo)
    throw LoadError("--no-echo needs a Halvik to measure");
  if (o.localService.empty())
    o.localService = o.halvikPath.empty() ? "HALVik" : "halvik_load_bench";
  if ((o.localClients > 0 || o.localHoarders > 0) && o.halvikPath.empty() && o.port == 0)
    throw LoadError("--local-clients and --local-hoarders need a Halvik");
  if (o.echoThreads == 0) o.echoThreads = std::min(8, processors());
  if (o.clientThreads == 0) o.clientThreads = std::clamp(processors() - o.echoThreads, 1, 8);
  o.clientThreads = std::min(o.clientThreads, o.connections);
  return o;
}

// ---------------------------------------------------------------------------------------------
// Sockets

// A descriptor closed when it goes.
class Fd final {
 public:
  Fd() = default;
  explicit Fd(int fd) : m_fd(fd) {}
  Fd(Fd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }

  int get() const { return m_fd; }
  explicit operator bool() const { return m_fd >= 0; }
  void reset() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
  }

 private:
  int m_fd = -1;
};

// A resolved server address with its text for messages.
struct Endpoint {
  sockaddr_storage address{};
  socklen_t length = 0;
  std::string text;
};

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
Fd tryConnect(const Endpoint& e, double timeoutSeconds, const char* from = nullptr) {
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
std::string printable(std::string_view bytes, std::size_t limit = 100) {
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

// One client connection: the socket and the replies gathering on it.
struct Link {
  Fd fd;
  ReplyAccumulator replies;
  std::string name;
};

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

// What is measured: a Halvik or the echo server.
struct Target {
  std::string label;
  Endpoint endpoint;
  bool echo = false;
};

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

// ---------------------------------------------------------------------------------------------
// The dictionary's shape and the requests

// How many headwords each pair of each letter holds, with the flattened lists that the random
// choice of a pair or a headword uses.
struct Shape {
  std::vector<std::vector<std::int32_t>> words;              // [letter][pair], 0-based
  std::vector<std::pair<std::int32_t, std::int32_t>> pairs;  // 1-based letter and pair
  std::vector<std::uint64_t> pairFirstWord;                  // pairs + 1
  bool madeUp = false;

  void index() {
    pairs.clear();
    pairFirstWord.assign(1, 0);
    for (std::size_t l = 0; l < words.size(); ++l) {
      for (std::size_t p = 0; p < words[l].size(); ++p) {
        pairs.emplace_back(static_cast<std::int32_t>(l + 1), static_cast<std::int32_t>(p + 1));
        pairFirstWord.push_back(pairFirstWord.back() + static_cast<std::uint64_t>(words[l][p]));
      }
    }
  }
  std::uint64_t headwords() const { return pairFirstWord.back(); }
};

const StringList& requestParams() {
  static const StringList params{"1=2"};
  return params;
}

std::string dictionaryRequest(std::string_view code, tCDictPos pos) {
  tCConcPos conc;
  const auto argument = buildStateArgument(code, pos, conc, &requestParams());
  if (!argument) throw LoadError("cannot build the state argument of " + std::string(code));
  return requestLine(code, *argument);
}

// The list elements of a dictionary reply, after the state records at its front.
std::vector<std::string> listElements(Link& link, std::string_view code, tCDictPos pos,
                                      double timeoutSeconds) {
  SplitResult split = exchange(link, dictionaryRequest(code, pos), timeoutSeconds);
  if (split.code != code) {
    throw LoadError(link.name + ": " + std::string(code) + " answered with \"" + split.code +
                    "\": " + printable(split.body));
  }
  tCConcPos conc;
  tCDictPos dict;
  std::unique_ptr<StringList> params;
  decodeReplyState(split.body, conc, dict, params);
  return splitListElements(split.body);
}

// Walks the letters ("DC_C", whose first element is a summary), the pairs of every letter
// ("DC_CC") and the headwords of every pair ("DC_W"), counting what each holds.
Shape learnShape(Link& link, double timeoutSeconds) {
  Shape shape;
  const auto letters = listElements(link, "DC_C", {1, 1, 0, 'R'}, timeoutSeconds);
  if (letters.size() < 2) throw LoadError("the dictionary has no letters (DC_C lists none)");
  shape.words.resize(letters.size() - 1);
  for (std::size_t l = 0; l < shape.words.size(); ++l) {
    const auto letter = static_cast<std::int32_t>(l + 1);
    const auto pairs = listElements(link, "DC_CC", {letter, 1, 0, 'R'}, timeoutSeconds);
    for (std::size_t p = 0; p < pairs.size(); ++p) {
      const auto pair = static_cast<std::int32_t>(p + 1);
      const auto words = listElements(link, "DC_W", {letter, pair, 0, 'R'}, timeoutSeconds);
      shape.words[l].push_back(static_cast<std::int32_t>(words.size()));
    }
  }
  shape.index();
  if (shape.headwords() == 0) throw LoadError("the dictionary has no headwords");
  return shape;
}

// A stand-in shape for the echo server alone, when no Halvik is there to ask.
Shape madeUpShape() {
  Shape shape;
  shape.words.assign(30, std::vector<std::int32_t>(12, 40));
  shape.madeUp = true;
  shape.index();
  return shape;
}

// Word forms met in a walk of the concordance's value lists, for the concordance requests.
struct ConcShape {
  std::int32_t quoteCode = 0;          // the base characteristic: the quotation
  std::vector<std::int32_t> frequent;  // the most frequent forms
  std::vector<std::int32_t> spread;    // forms from pages spread over the alphabetical list
};

// The state of a value list or a page of lines on the word form, as the client sends it.
tCConcPos concPosition(const ConcShape& shape, std::int32_t value) {
  tCConcPos pos;
  pos.Level = 1;
  for (char& m : pos.Mark) m = ' ';
  pos.CharCode[0] = shape.quoteCode;
  pos.SearchText[0] = "1.2.019.";
  pos.CharCode[1] = 0;
  pos.ValueCode[1] = value;
  return pos;
}

std::string concRequest(std::string_view code, tCConcPos pos, const StringList& params) {
  tCDictPos dict;
  const auto argument = buildStateArgument(code, dict, pos, &params);
  if (!argument) throw LoadError("cannot build the state argument of " + std::string(code));
  return requestLine(code, *argument);
}

// The value codes of one "CN_W" page.
std::vector<std::int32_t> valuePage(Link& link, const ConcShape& shape, const StringList& params,
                                    double timeoutSeconds) {
  SplitResult split =
      exchange(link, concRequest("CN_W", concPosition(shape, -1), params), timeoutSeconds);
  if (split.code != "CN_W") {
    throw LoadError(link.name + ": CN_W answered with \"" + split.code +
                    "\": " + printable(split.body));
  }
  tCConcPos conc;
  tCDictPos dict;
  std::unique_ptr<StringList> back;
  decodeReplyState(split.body, conc, dict, back);
  std::vector<std::int32_t> values;
  for (const std::string& e : splitListElements(split.body)) {
    if (const auto ref = parseItemReference(e)) values.push_back(ref->Reference);
  }
  return values;
}

// Asks the characteristics ("CN_C": the quotation follows the index's own ones, the verse line
// comes last), the 40 most frequent forms and 21 pages of 40 forms spread over the list.
ConcShape learnConcShape(Link& link, double timeoutSeconds, double startSeconds) {
  ConcShape shape;
  // A server that has just started answers "ZERO" until its index is checked in full.
  const auto until = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                        std::chrono::duration<double>(startSeconds));
  SplitResult chars =
      exchange(link, concRequest("CN_C", tCConcPos{}, requestParams()), timeoutSeconds);
  while (chars.code == "ZERO" && Clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    chars = exchange(link, concRequest("CN_C", tCConcPos{}, requestParams()), timeoutSeconds);
  }
  const StringList list = StringList::fromCommaText(chars.body);
  if (chars.code != "CN_C" || list.size() < 6 || list.size() % 2 != 0)
    throw LoadError(link.name + ": CN_C answered with " + printable(chars.body));
  shape.quoteCode = static_cast<std::int32_t>(list.size() / 2) - 2;
  StringList params{"1=2", "LBC_W_Max=40", "SortD=Q"};
  shape.frequent = valuePage(link, shape, params, timeoutSeconds);
  params.setValue("SortD", "A");
  for (int bar = 0; bar <= 100; bar += 5) {
    params.setValue("ConcSBarW", std::to_string(bar));
    for (std::int32_t v : valuePage(link, shape, params, timeoutSeconds)) shape.spread.push_back(v);
  }
  if (shape.frequent.empty() || shape.spread.empty())
    throw LoadError(link.name + ": the word form lists are empty");
  return shape;
}

// A stand-in for the echo server alone.
ConcShape madeUpConcShape() {
  ConcShape shape;
  shape.quoteCode = 34;
  for (std::int32_t v = 0; v < 40; ++v) shape.frequent.push_back(v);
  shape.spread = shape.frequent;
  return shape;
}

// One ready request line and the code it asks.
struct Request {
  std::size_t code = 0;  // index into Options::codes
  std::string line;
};

// A fixed sequence of requests naming real positions: the code uniformly from the mix, a letter
// uniformly for "DC_CC", a pair uniformly for "DC_W", a headword uniformly for "DC_S".
std::vector<Request> makeRequests(const Shape& shape, const ConcShape& conc, const Options& o,
                                  std::size_t count) {
  std::mt19937_64 random(o.seed);
  std::vector<std::size_t> filledLetters;
  for (std::size_t l = 0; l < shape.words.size(); ++l) {
    if (!shape.words[l].empty()) filledLetters.push_back(l);
  }
  std::vector<Request> requests;
  requests.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    Request r;
    r.code = std::uniform_int_distribution<std::size_t>(0, o.codes.size() - 1)(random);
    const std::string& code = o.codes[r.code];
    if (code == "CN_W") {
      static const char* const kSorts[] = {"A", "B", "Q"};
      StringList params{"1=2", "LBC_W_Max=40"};
      params.setValue("SortD", kSorts[std::uniform_int_distribution<int>(0, 2)(random)]);
      params.setValue("ConcSBarW",
                      std::to_string(std::uniform_int_distribution<int>(0, 100)(random)));
      r.line = concRequest(code, concPosition(conc, -1), params);
      requests.push_back(std::move(r));
      continue;
    }
    if (code == "CT_N") {
      static const char* const kSeqs[] = {"CLR", "CRL", "LCR", "LRC", "RCL", "RLC"};
      const auto& from =
          std::uniform_int_distribution<int>(0, 1)(random) ? conc.frequent : conc.spread;
      const std::int32_t value =
          from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
      tCConcPos pos = concPosition(conc, value);
      StringList params{"1=2", "LBC_L_Max=40", "ConcWidth=5"};
      params.setValue("SortSeq", kSeqs[std::uniform_int_distribution<int>(0, 5)(random)]);
      // The first page of the value, or a page at a random place in its lines.
      if (std::uniform_int_distribution<int>(0, 1)(random)) {
        pos.Mark[0] = 'C';
      } else {
        params.setValue("ConcSBar",
                        std::to_string(std::uniform_int_distribution<int>(0, 100)(random)));
      }
      r.line = concRequest(code, pos, params);
      requests.push_back(std::move(r));
      continue;
    }
    tCDictPos pos{1, 1, 0, 'R'};
    if (code == "DC_CC") {
      const std::size_t l = filledLetters[std::uniform_int_distribution<std::size_t>(
          0, filledLetters.size() - 1)(random)];
      pos.Letter = static_cast<std::int32_t>(l + 1);
    } else if (code == "DC_W") {
      const auto& [letter, pair] =
          shape
              .pairs[std::uniform_int_distribution<std::size_t>(0, shape.pairs.size() - 1)(random)];
      pos.Letter = letter;
      pos.Pair = pair;
    } else if (code == "DC_S") {
      const std::uint64_t word =
          std::uniform_int_distribution<std::uint64_t>(0, shape.headwords() - 1)(random);
      const auto at =
          std::upper_bound(shape.pairFirstWord.begin(), shape.pairFirstWord.end(), word) -
          shape.pairFirstWord.begin() - 1;
      const auto& [letter, pair] = shape.pairs[static_cast<std::size_t>(at)];
      pos.Letter = letter;
      pos.Pair = pair;
      const std::uint64_t first = shape.pairFirstWord[static_cast<std::size_t>(at)];
      pos.Word = static_cast<std::int32_t>(word - first);
    }
    r.line = dictionaryRequest(code, pos);
    requests.push_back(std::move(r));
  }
  return requests;
}

// ---------------------------------------------------------------------------------------------
// The echo server

// A trivial framed server: it prompts "$RG=" on connect and answers every read, taken as one
// request, with "$DC=" and the bytes read. An acceptor thread hands connections round robin to
// worker threads, each with its own epoll set.
class EchoServer final {
 public:
  explicit EchoServer(int threads) {
    m_listen = Fd(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (!m_listen || bind(m_listen.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) < 0 ||
        listen(m_listen.get(), 1024) < 0 ||
        getsockname(m_listen.get(), reinterpret_cast<sockaddr*>(&a), &length) < 0) {
      throw LoadError(errnoText("echo server: cannot listen", errno));
    }
    m_port = ntohs(a.sin_port);
    m_stop = Fd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!m_stop) throw LoadError(errnoText("echo server: eventfd", errno));
    for (int i = 0; i < threads; ++i) {
      auto loop = std::make_unique<Loop>();
      loop->epoll = Fd(epoll_create1(EPOLL_CLOEXEC));
      epoll_event ev{};
      ev.events = EPOLLIN;
      ev.data.ptr = nullptr;
      if (!loop->epoll || epoll_ctl(loop->epoll.get(), EPOLL_CTL_ADD, m_stop.get(), &ev) < 0)
        throw LoadError(errnoText("echo server: epoll", errno));
      m_loops.push_back(std::move(loop));
    }
    for (auto& loop : m_loops) loop->thread = std::thread([this, l = loop.get()] { serve(*l); });
    m_acceptor = std::thread([this] { acceptAll(); });
  }

  ~EchoServer() {
    const std::uint64_t one = 1;
    if (write(m_stop.get(), &one, sizeof one) < 0) std::perror("echo server: stop");
    if (m_acceptor.joinable()) m_acceptor.join();
    for (auto& loop : m_loops) {
      if (loop->thread.joinable()) loop->thread.join();
      for (Conn* c : loop->open) delete c;
    }
  }

  EchoServer(const EchoServer&) = delete;
  EchoServer& operator=(const EchoServer&) = delete;

  int port() const { return m_port; }

  // Connections each worker was given.
  std::vector<std::size_t> connectionsPerThread() const {
    std::vector<std::size_t> counts;
    for (const auto& loop : m_loops) counts.push_back(loop->accepted.load());
    return counts;
  }

 private:
  // Output a peer leaves unread beyond this closes its connection.
  static constexpr std::size_t kMaxOutput = std::size_t{16} << 20;

  struct Conn {
    Fd fd;
    std::string out;
    std::size_t sent = 0;
    bool wantsWrite = false;
  };

  struct Loop {
    Fd epoll;
    std::thread thread;
    std::mutex mutex;
    std::unordered_set<Conn*> open;
    std::atomic<std::size_t> accepted{0};
  };

  void acceptAll() {
    std::size_t next = 0;
    pollfd fds[2] = {{m_listen.get(), POLLIN, 0}, {m_stop.get(), POLLIN, 0}};
    while (true) {
      if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
      if (fds[1].revents != 0) return;
      if (fds[0].revents == 0) continue;
      while (true) {
        const int fd = accept4(m_listen.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
          // Out of descriptors: pause instead of spinning on the listener.
          if (errno == EMFILE || errno == ENFILE)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          break;
        }
        setNoDelay(fd);
        auto c = std::make_unique<Conn>();
        c->fd = Fd(fd);
        c->out = frameReply("$RG=");
        Loop& loop = *m_loops[next++ % m_loops.size()];
        {
          std::lock_guard lock(loop.mutex);
          loop.open.insert(c.get());
        }
        loop.accepted.fetch_add(1);
        Conn* raw = c.release();
        if (!flush(*raw) || !watch(loop, *raw, EPOLL_CTL_ADD)) close(loop, raw);
      }
    }
  }

  static bool watch(Loop& loop, Conn& c, int op) {
    epoll_event ev{};
    ev.events = EPOLLIN | (c.wantsWrite ? EPOLLOUT : 0u);
    ev.data.ptr = &c;
    return epoll_ctl(loop.epoll.get(), op, c.fd.get(), &ev) == 0;
  }

  // Sends what is waiting; false when the connection is to be closed.
  static bool flush(Conn& c) {
    while (c.sent < c.out.size()) {
      const ssize_t n =
          send(c.fd.get(), c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL);
      if (n > 0) {
        c.sent += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      return false;
    }
    if (c.sent == c.out.size()) {
      c.out.clear();
      c.sent = 0;
    }
    c.wantsWrite = !c.out.empty();
    return c.out.size() - c.sent <= kMaxOutput;
  }

  static void close(Loop& loop, Conn* c) {
    {
      std::lock_guard lock(loop.mutex);
      loop.open.erase(c);
    }
    delete c;
  }

  void serve(Loop& loop) {
    epoll_event events[64];
    char buffer[65536];
    while (true) {
      const int n = epoll_wait(loop.epoll.get(), events, 64, -1);
      if (n < 0) {
        if (errno == EINTR) continue;
        return;
      }
      for (int i = 0; i < n; ++i) {
        auto* c = static_cast<Conn*>(events[i].data.ptr);
        if (c == nullptr) return;
        const bool wanted = c->wantsWrite;
        bool alive = true;
        while (alive) {
          const ssize_t got = recv(c->fd.get(), buffer, sizeof buffer, 0);
          if (got < 0 && errno == EINTR) continue;
          if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
          if (got <= 0) {
            alive = false;
            break;
          }
          const std::string_view request(buffer, static_cast<std::size_t>(got));
          appendReply(c->out, "DC", request);
        }
        if (alive) alive = flush(*c);
        if (alive && wanted != c->wantsWrite) alive = watch(loop, *c, EPOLL_CTL_MOD);
        if (!alive) close(loop, c);
      }
    }
  }

  Fd m_listen;
  Fd m_stop;
  int m_port = 0;
  std::vector<std::unique_ptr<Loop>> m_loops;
  std::thread m_acceptor;
};

// ---------------------------------------------------------------------------------------------
// A Halvik started by this program

// Runs PATH serve --index DIR --port P --threads T; its output goes to our standard error. The
// server is stopped (SIGTERM, then SIGKILL) when this goes.
class ChildServer final {
 public:
  // perAddress: connections the generator opens from 127.0.0.1, above the server's cap per
  // address (256) when it needs more; 0 leaves the cap alone.
  ChildServer(const std::string& path, const std::string& indexDir, int port, int threads,
              const std::string& localService, int perAddress = 0) {
    std::vector<std::string> args = {path,
                                     "serve",
                                     "--index",
                                     indexDir,
                                     "--port",
                                     std::to_string(port),
                                     "--threads",
                                     std::to_string(threads),
                                     "--local-service",
                                     localService};
    if (perAddress > 0) {
      args.push_back("--max-connections-per-address");
      args.push_back(std::to_string(perAddress));
    }
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    const int rc = posix_spawn(&m_pid, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw LoadError(errnoText("cannot start " + path, rc));
  }

  ~ChildServer() {
    if (m_pid <= 0 || m_reaped) return;
    kill(m_pid, SIGTERM);
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < deadline) {
      if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
  }

  ChildServer(const ChildServer&) = delete;
  ChildServer& operator=(const ChildServer&) = delete;

  pid_t pid() const { return m_pid; }

  // Ends the program when the server has exited by itself.
  void checkRunning() {
    int status = 0;
    if (m_reaped || waitpid(m_pid, &status, WNOHANG) != m_pid) return;
    m_reaped = true;
    if (WIFEXITED(status))
      throw LoadError("Halvik exited with status " + std::to_string(WEXITSTATUS(status)));
    throw LoadError("Halvik was ended by signal " + std::to_string(WTERMSIG(status)));
  }

 private:
  pid_t m_pid = -1;
  bool m_reaped = false;
};

// Connects to a starting server as fast as possible until it accepts; the connection is given
// back with the time it was made.
std::pair<Fd, Clock::time_point> awaitListening(ChildServer& child, const Endpoint& e,
                                                double timeoutSeconds, bool tight) {
  const auto started = Clock::now();
  while (true) {
    Fd fd = tryConnect(e, 1.0);
    if (fd) return {std::move(fd), Clock::now()};
    child.checkRunning();
    if (secondsSince(started) > timeoutSeconds)
      throw LoadError("Halvik does not accept connections on " + e.text + " (time-out)");
    if (!tight) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Processor time of each thread of a process, in clock ticks, by thread id.
using ThreadTimes = std::vector<std::pair<std::string, std::uint64_t>>;

// Reads the thread times of a process from /proc.
ThreadTimes threadTimes(pid_t pid) {
  ThreadTimes times;
  const std::string dir = "/proc/" + std::to_string(pid) + "/task";
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return times;
  while (const dirent* entry = readdir(d)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream in(dir + "/" + entry->d_name + "/stat");
    std::string line;
    if (!std::getline(in, line)) continue;
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    std::uint64_t utime = 0;
    std::uint64_t stime = 0;
    // Fields from the state on: state(3) ... utime(14) stime(15).
    for (int i = 3; i <= 15 && fields >> field; ++i) {
      if (i == 14) utime = std::strtoull(field.c_str(), nullptr, 10);
      if (i == 15) stime = std::strtoull(field.c_str(), nullptr, 10);
    }
    times.emplace_back(entry->d_name, utime + stime);
  }
  closedir(d);
  return times;
}

// ---------------------------------------------------------------------------------------------
// The closed-loop run

// Figures of one request code.
struct CodeStats {
  std::vector<std::uint64_t> latencyNs;  // replies completed inside the measured window
  std::uint64_t errors = 0;              // over the whole run
};

// Figures of one server's run.
struct RunResult {
  std::vector<CodeStats> perCode;
  double seconds = 0;
  std::uint64_t replies = 0;
  std::uint64_t notices = 0;
  double clientCpuSeconds = 0;
  std::vector<std::string> errorSamples;
  // The longest wait of a request answered after the warm-up, its reply counted also when it
  // came after the measured window.
  std::uint64_t longestNs = 0;
};

// The first failure of any client thread, which stops them all.
class Failure final {
 public:
  void set(std::string message) {
    std::lock_guard lock(m_mutex);
    if (!m_failed.exchange(true)) m_message = std::move(message);
  }
  bool failed() const { return m_failed.load(std::memory_order_relaxed); }
  std::string message() const {
    std::lock_guard lock(m_mutex);
    return m_message;
  }

 private:
  std::atomic<bool> m_failed{false};
  mutable std::mutex m_mutex;
  std::string m_message;
};

// Where the measured window of a run begins and ends.
struct Phases {
  Clock::time_point measureBegin;
  Clock::time_point measureEnd;
};

// Error replies quoted in the report; the rest are only counted.
constexpr std::size_t kMaxErrorSamples = 5;

// One client thread: an epoll set over its connections, each sending its next request as soon
// as the reply to the last one is whole.
class ClientLoop final {
 public:
  ClientLoop(const Target& target, const Options& options, const std::vector<Request>& requests,
             Failure& failure)
      : m_target(target), m_options(options), m_requests(requests), m_failure(failure) {}

  void add(Link* link, std::size_t firstRequest) {
    m_conns.push_back(Conn{link, firstRequest % m_requests.size(), {}, false, false});
  }

  RunResult& result() { return m_result; }

  void run(std::latch& ready, std::latch& go, const Phases& phases) {
    m_result.perCode.resize(m_options.codes.size());
    Fd epoll(epoll_create1(EPOLL_CLOEXEC));
    bool ok = static_cast<bool>(epoll);
    for (Conn& c : m_conns) {
      epoll_event ev{};
      ev.events = EPOLLIN;
      ev.data.ptr = &c;
      ok = ok && epoll_ctl(epoll.get(), EPOLL_CTL_ADD, c.link->fd.get(), &ev) == 0;
    }
    if (!ok) m_failure.set(errnoText("client epoll", errno));
    ready.count_down();
    go.wait();
    if (m_failure.failed()) return;
    timespec cpuStart{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpuStart);
    m_phases = phases;
    try {
      loop(epoll.get());
    } catch (const LoadError& e) {
      m_failure.set(e.what());
    }
    timespec cpuEnd{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpuEnd);
    m_result.clientCpuSeconds = static_cast<double>(cpuEnd.tv_sec - cpuStart.tv_sec) +
                                static_cast<double>(cpuEnd.tv_nsec - cpuStart.tv_nsec) / 1e9;
  }

 private:
  struct Conn {
    Link* link;
    std::size_t next;
    Clock::time_point sent;
    bool waiting;
    bool done;
  };

  void sendNext(Conn& c) {
    const Request& r = m_requests[c.next];
    c.sent = Clock::now();
    c.waiting = true;
    const ssize_t n = send(c.link->fd.get(), r.line.data(), r.line.size(), MSG_NOSIGNAL);
    if (n == static_cast<ssize_t>(r.line.size())) return;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
      throw LoadError(errnoText(c.link->name + ": sending a request failed", errno));
    const auto deadline = c.sent + std::chrono::duration_cast<Clock::duration>(
                                       std::chrono::duration<double>(m_options.replyTimeout));
    sendAll(c.link->fd.get(), std::string_view(r.line).substr(n > 0 ? n : 0), deadline,
            c.link->name);
  }

  void onReply(Conn& c, const std::string& reply, Clock::time_point at) {
    ++m_result.replies;
    const SplitResult split = SplitReply(reply, kReplyCodeList);
    if (split.found && split.code == "INFO") {
      ++m_result.notices;
      return;
    }
    if (!c.waiting) {
      noteError(c.link->name + ": a reply nobody asked for: " + printable(reply));
      return;
    }
    c.waiting = false;
    const Request& r = m_requests[c.next];
    CodeStats& stats = m_result.perCode[r.code];
    const std::string_view expected = replyCodeFor(m_target, m_options.codes[r.code]);
    if (!split.found || split.code != expected) {
      ++stats.errors;
      noteError(c.link->name + ": " + m_options.codes[r.code] + " answered with \"" +
                (split.found ? split.code : std::string("?")) + "\": " +
                printable(split.found ? std::string_view(split.body) : std::string_view(reply)));
    }
    if (at >= m_phases.measureBegin) {
      m_result.longestNs =
          std::max(m_result.longestNs,
                   static_cast<std::uint64_t>(
                       std::chrono::duration_cast<std::chrono::nanoseconds>(at - c.sent).count()));
    }
    if (at >= m_phases.measureBegin && at < m_phases.measureEnd) {
      stats.latencyNs.push_back(static_cast<std::uint64_t>(
          std::chrono::duration_cast<std::chrono::nanoseconds>(at - c.sent).count()));
    }
    c.next = (c.next + 1) % m_requests.size();
    if (at < m_phases.measureEnd) {
      sendNext(c);
    } else {
      c.done = true;
      ++m_done;
    }
  }

  void noteError(std::string message) {
    if (m_result.errorSamples.size() < kMaxErrorSamples)
      m_result.errorSamples.push_back(std::move(message));
  }

  void readFrom(Conn& c) {
    char buffer[65536];
    while (true) {
      const ssize_t n = recv(c.link->fd.get(), buffer, sizeof buffer, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      if (n == 0) throw LoadError(c.link->name + ": the server closed the connection");
      if (n < 0) throw LoadError(errnoText(c.link->name + ": reading a reply failed", errno));
      const Clock::time_point at = Clock::now();
      ReplyAccumulator& replies = c.link->replies;
      replies.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
      while (replies.status() == ReplyAccumulator::Status::Complete)
        onReply(c, replies.takeReply(), at);
      if (replies.status() == ReplyAccumulator::Status::Error) {
        throw LoadError(c.link->name + ": malformed reply frame: " + cp1251ToUtf8(replies.error()));
      }
      if (static_cast<std::size_t>(n) < sizeof buffer) return;
    }
  }

  void checkTimeouts(Clock::time_point now) {
    const auto limit = std::chrono::duration<double>(m_options.replyTimeout);
    for (const Conn& c : m_conns) {
      if (c.waiting && now - c.sent > limit) {
        const auto expected = c.link->replies.expected();
        throw LoadError(
            c.link->name + ": no whole reply to " + m_options.codes[m_requests[c.next].code] +
            " within " + secondsText(m_options.replyTimeout) + " s (" +
            std::to_string(c.link->replies.received()) + " of " +
            (expected ? std::to_string(*expected) : std::string("?")) + " bytes arrived)");
      }
    }
  }

  void loop(int epoll) {
    for (Conn& c : m_conns) sendNext(c);
    epoll_event events[64];
    auto lastCheck = Clock::now();
    while (m_done < m_conns.size() && !m_failure.failed()) {
      const int n = epoll_wait(epoll, events, 64, 20);
      if (n < 0 && errno != EINTR) throw LoadError(errnoText("client epoll_wait", errno));
      for (int i = 0; i < n; ++i) readFrom(*static_cast<Conn*>(events[i].data.ptr));
      const auto now = Clock::now();
      if (n <= 0 || now - lastCheck > std::chrono::milliseconds(20)) {
        checkTimeouts(now);
        lastCheck = now;
      }
    }
  }

  const Target& m_target;
  const Options& m_options;
  const std::vector<Request>& m_requests;
  Failure& m_failure;
  std::vector<Conn> m_conns;
  std::size_t m_done = 0;
  Phases m_phases;
  RunResult m_result;
};

// Opens and registers the connections, runs the warm-up and the measured window, and merges the
// figures of the client threads.
RunResult runLoad(const Target& target, const Options& o, const std::vector<Request>& requests) {
  std::vector<Link> links;
  links.reserve(static_cast<std::size_t>(o.connections));
  for (int i = 0; i < o.connections; ++i) links.push_back(openRegistered(target, o, i + 1));

  Failure failure;
  std::vector<std::unique_ptr<ClientLoop>> loops;
  loops.reserve(static_cast<std::size_t>(o.clientThreads));
  for (int t = 0; t < o.clientThreads; ++t)
    loops.push_back(std::make_unique<ClientLoop>(target, o, requests, failure));
  for (std::size_t i = 0; i < links.size(); ++i) {
    loops[i % loops.size()]->add(&links[i], i * requests.size() / links.size());
  }
  std::latch ready(static_cast<std::ptrdiff_t>(loops.size()));
  std::latch go(1);
  Phases phases;
  std::vector<std::thread> threads;
  threads.reserve(loops.size());
  for (auto& loop : loops) {
    threads.emplace_back([&, l = loop.get()] { l->run(ready, go, phases); });
  }
  ready.wait();
  const auto start = Clock::now();
  const auto toClock = [](double s) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
  };
  phases.measureBegin = start + toClock(o.warmup);
  phases.measureEnd = phases.measureBegin + toClock(o.seconds);
  go.count_down();
  for (std::thread& t : threads) t.join();
  if (failure.failed()) throw LoadError(failure.message());

  RunResult total;
  total.perCode.resize(o.codes.size());
  total.seconds = o.seconds;
  for (auto& loop : loops) {
    RunResult& r = loop->result();
    for (std::size_t c = 0; c < r.perCode.size(); ++c) {
      auto& into = total.perCode[c].latencyNs;
      into.insert(into.end(), r.perCode[c].latencyNs.begin(), r.perCode[c].latencyNs.end());
      total.perCode[c].errors += r.perCode[c].errors;
    }
    total.replies += r.replies;
    total.notices += r.notices;
    total.clientCpuSeconds += r.clientCpuSeconds;
    total.longestNs = std::max(total.longestNs, r.longestNs);
    for (std::string& s : r.errorSamples) {
      if (total.errorSamples.size() < kMaxErrorSamples) total.errorSamples.push_back(std::move(s));
    }
  }
  return total;
}

// ---------------------------------------------------------------------------------------------
// Figures

// Rate and latency percentiles of a set of replies.
struct Summary {
  std::uint64_t count = 0;
  double rps = 0;
  double p50 = 0, p90 = 0, p99 = 0, max = 0;  // microseconds
  std::uint64_t errors = 0;
};

// Nearest-rank percentile of sorted values.
double percentileUs(const std::vector<std::uint64_t>& sorted, double q) {
  if (sorted.empty()) return 0;
  auto rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(sorted.size())));
  rank = std::clamp<std::size_t>(rank, 1, sorted.size());
  return static_cast<double>(sorted[rank - 1]) / 1000.0;
}

Summary summarise(std::vector<std::uint64_t> latencies, std::uint64_t errors, double seconds) {
  std::sort(latencies.begin(), latencies.end());
  Summary s;
  s.count = latencies.size();
  s.rps = static_cast<double>(latencies.size()) / seconds;
  s.p50 = percentileUs(latencies, 0.50);
  s.p90 = percentileUs(latencies, 0.90);
  s.p99 = percentileUs(latencies, 0.99);
  s.max = percentileUs(latencies, 1.0);
  s.errors = errors;
  return s;
}

Summary summariseAll(const RunResult& r) {
  std::vector<std::uint64_t> all;
  std::uint64_t errors = 0;
  for (const CodeStats& c : r.perCode) {
    all.insert(all.end(), c.latencyNs.begin(), c.latencyNs.end());
    errors += c.errors;
  }
  return summarise(std::move(all), errors, r.seconds);
}

void printSummary(const char* label, const Summary& s) {
  std::printf("%-8s %10.0f req/s   p50 %8.1f  p90 %8.1f  p99 %8.1f  max %9.1f us   errors %llu\n",
              label, s.rps, s.p50, s.p90, s.p99, s.max, static_cast<unsigned long long>(s.errors));
}

void printNotes(const RunResult& r, const Options& o) {
  std::printf("         %llu replies in all, client threads used %.2f processors",
              static_cast<unsigned long long>(r.replies),
              r.clientCpuSeconds / (o.seconds + o.warmup));
  if (r.notices > 0) std::printf(", %llu notices", static_cast<unsigned long long>(r.notices));
  std::printf("\n         longest wait of a reply after the warm-up: %.1f ms\n",
              static_cast<double>(r.longestNs) / 1e6);
  for (const std::string& e : r.errorSamples) std::printf("  error: %s\n", e.c_str());
}

std::string joinCodes(const std::vector<std::string>& codes) {
  std::string text;
  for (const std::string& c : codes) text += (text.empty() ? "" : ",") + c;
  return text;
}

// Processor share of each server thread over an interval, busiest first.
void printThreadLoad(const ThreadTimes& before, const ThreadTimes& after, double seconds) {
  const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
  std::vector<double> busy;
  for (const auto& [tid, time] : after) {
    std::uint64_t start = 0;
    for (const auto& [t, s] : before) {
      if (t == tid) start = s;
    }
    busy.push_back(static_cast<double>(time - std::min(time, start)) / ticks / seconds * 100.0);
  }
  std::sort(busy.rbegin(), busy.rend());
  double total = 0;
  std::string shares;
  for (const double b : busy) {
    total += b;
    if (b >= 1.0) shares += " " + std::to_string(static_cast<int>(std::lround(b))) + "%";
  }
  std::printf("         Halvik used %.2f processors; busy threads:%s\n", total / 100.0,
              shares.empty() ? " none" : shares.c_str());
}

// ---------------------------------------------------------------------------------------------
// Start-up time

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Starts the server repeatedly and times spawn → first accepted connection → first prompt byte.
int measureStartup(const Options& o) {
  std::vector<double> accepted;
  std::vector<double> prompted;
  for (int run = 1; run <= o.startupRuns; ++run) {
    const int port = freePort();
    const Endpoint endpoint = resolve("127.0.0.1", port);
    const auto spawned = Clock::now();
    ChildServer child(o.halvikPath, o.indexDir, port, o.echoThreads, o.localService);
    auto [fd, connected] = awaitListening(child, endpoint, o.startTimeout, true);
    pollfd p{fd.get(), POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(o.replyTimeout * 1000)) <= 0)
      throw LoadError("Halvik accepted but sent no prompt in time");
    const auto prompt = Clock::now();
    accepted.push_back(millisecondsBetween(spawned, connected));
    prompted.push_back(millisecondsBetween(spawned, prompt));
    std::printf("start-up run %d: accepted after %.1f ms, prompt after %.1f ms\n", run,
                accepted.back(), prompted.back());
  }
  std::printf("start-up to first accepted connection: best %.1f ms, median %.1f ms (%d runs)\n",
              *std::min_element(accepted.begin(), accepted.end()), median(accepted), o.startupRuns);
  std::printf("start-up to the prompt:                best %.1f ms, median %.1f ms\n",
              *std::min_element(prompted.begin(), prompted.end()), median(prompted));
  return 0;
}

// ---------------------------------------------------------------------------------------------

// ---------------------------------------------------------------------------------------------
// Faults and attack

// A memory figure of a process in MB from /proc (VmRSS: resident now, VmHWM: the peak of it);
// negative when it cannot be read.
double memoryMegabytes(int pid, std::string_view field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':')
      return std::strtod(line.c_str() + field.size() + 1, nullptr) / 1024.0;
  }
  return -1;
}

// "N MB (peak M MB)" of a process.
std::string residentText(int pid) {
  char text[64];
  std::snprintf(text, sizeof text, "%.0f MB (peak %.0f MB)", memoryMegabytes(pid, "VmRSS"),
                memoryMegabytes(pid, "VmHWM"));
  return text;
}

// The printed concordance of the most frequent word form, as the client asks for it.
std::string printRequest(const ConcShape& conc) {
  tCConcPos pos = concPosition(conc, conc.frequent.front());
  pos.Mark[0] = 'C';
  return concRequest("CT_N", pos, {"1=2", "PrintConc=True", "ConcWidth=5", "SortSeq=CLR"});
}

// Connections that print one after another on threads of their own until stopped.
class Printers final {
 public:
  Printers(const Target& t, const Options& o, const std::string& line) {
    for (int i = 0; i < o.printers; ++i) {
      m_threads.emplace_back([this, &t, &o, line, i] {
        try {
          Link link = openRegistered(t, o, 100000 + i);
          while (!m_stop.load()) {
            const SplitResult split = exchange(link, line, 300);
            if (split.code != "CT_N") {
              m_refused.fetch_add(1);
              std::this_thread::sleep_for(std::chrono::milliseconds(50));
              continue;
            }
            m_prints.fetch_add(1);
            m_bytes.fetch_add(split.body.size());
          }
        } catch (const LoadError& e) {
          const std::lock_guard lock(m_mutex);
          if (m_failure.empty()) m_failure = e.what();
        }
      });
    }
  }
  ~Printers() { stop(); }
  void stop() {
    m_stop.store(true);
    for (std::thread& t : m_threads) t.join();
    m_threads.clear();
  }
  void report() const {
    std::printf(
        "         printers: %llu printouts (%.1f MB each), %llu refused%s%s\n",
        static_cast<unsigned long long>(m_prints.load()),
        m_prints.load() ? static_cast<double>(m_bytes.load()) / m_prints.load() / 1048576.0 : 0.0,
        static_cast<unsigned long long>(m_refused.load()),
        m_failure.empty() ? "" : "; failure: ", m_failure.c_str());
  }

 private:
  std::vector<std::thread> m_threads;
  std::atomic<bool> m_stop{false};
  std::atomic<std::uint64_t> m_prints{0};
  std::atomic<std::uint64_t> m_bytes{0};
  std::atomic<std::uint64_t> m_refused{0};
  mutable std::mutex m_mutex;
  std::string m_failure;
};

// ---------------------------------------------------------------------------------------------
// The local conversation

// One client of the local conversation: watch, then pokes answered with value frames.
class LocalLink final {
 public:
  LocalLink(const std::string& service, std::string name) : m_name(std::move(name)) {
    const std::string path = localSocketPath(service);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) throw LoadError("local socket path too long: " + path);
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    m_fd = Fd(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!m_fd || connect(m_fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
      throw LoadError(errnoText(m_name + ": cannot connect to " + path, errno));
  }

  const std::string& name() const { return m_name; }

  void poke(std::string_view text, Clock::time_point deadline) {
    sendAll(m_fd.get(), encodeLocalFrame(kLocalPoke, itemPayload(kLocalItem, EncodeLocal(text))),
            deadline, m_name);
  }
  void watch(Clock::time_point deadline) {
    sendAll(m_fd.get(), encodeLocalFrame(kLocalWatch, kLocalItem), deadline, m_name);
  }

  // The text of the next value frame, decoded; a refused poke, unreadable frames, a closed
  // socket or no value before the deadline end the program.
  std::string nextValue(Clock::time_point deadline) {
    char buffer[65536];
    while (true) {
      while (const auto frame = m_reader.next()) {
        if (frame->kind == kLocalValue) return DecodeLocal(splitItemPayload(frame->payload).text);
        if (frame->kind == kLocalAnswer && frame->payload != "1")
          throw LoadError(m_name + ": the server refused a poke");
      }
      if (m_reader.failed()) throw LoadError(m_name + ": unreadable frames from the server");
      pollfd p{m_fd.get(), POLLIN, 0};
      const int rc = poll(&p, 1, remainingMs(deadline));
      if (rc < 0 && errno == EINTR) continue;
      if (rc == 0) throw LoadError(m_name + ": no value in time");
      const ssize_t n = recv(m_fd.get(), buffer, sizeof buffer, 0);
      if (n == 0) throw LoadError(m_name + ": the server closed the conversation");
      if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
        throw LoadError(errnoText(m_name + ": reading failed", errno));
      }
      m_reader.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
    }
  }

  // Pokes one request line and returns the reply's split, passing over notices ("INFO").
  SplitResult exchange(std::string_view line, double timeoutSeconds) {
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(timeoutSeconds));
    poke(line, deadline);
    while (true) {
      const std::string reply = nextValue(deadline);
      SplitResult split = SplitReply(reply, kReplyCodeList);
      if (split.found && split.code == "INFO") continue;
      if (!split.found) throw LoadError(m_name + ": a reply without a code: " + printable(reply));
      return split;
    }
  }

 private:
  std::string m_name;
  Fd m_fd;
  LocalFrameReader m_reader;
};

// Connects to the local conversation, watches and registers as the client's local mode does.
LocalLink openLocal(const Options& o, int number) {
  LocalLink link(o.localService, "local client " + std::to_string(number));
  const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(o.replyTimeout));
  link.watch(deadline);
  const std::string ready = link.nextValue(deadline);
  if (ready != "Server is Ready")
    throw LoadError(link.name() + ": expected \"Server is Ready\", got " + printable(ready));
  const SplitResult nm = link.exchange(requestLine("NM", VersionRecord() + o.user), o.replyTimeout);
  if (nm.code != "NM")
    throw LoadError(link.name() + ": registration answered with " + printable(nm.body));
  return link;
}

// Measures local clients, each one request at a time over the same mix as the TCP connections,
// beside local clients that have asked for the printout and read nothing.
int runLocal(const Options& o, const std::vector<Request>& requests, const std::string& print,
             int serverPid) {
  // The printouts are asked for a quarter into the measured window, so that the window sees
  // them being made as well as waiting to be read.
  std::vector<LocalLink> hoarders;
  hoarders.reserve(static_cast<std::size_t>(o.localHoarders));
  for (int i = 0; i < o.localHoarders; ++i) hoarders.push_back(openLocal(o, 300000 + i));
  struct Figures {
    std::vector<std::vector<std::uint64_t>> perCode;
    std::vector<std::uint64_t> errors;
    std::uint64_t longestNs = 0;
    std::string failure;
    std::vector<std::string> samples;
  };
  std::vector<Figures> figures(static_cast<std::size_t>(o.localClients));
  std::vector<std::thread> threads;
  threads.reserve(static_cast<std::size_t>(o.localClients));
  const auto start = Clock::now() + std::chrono::milliseconds(200);
  const auto measureBegin =
      start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.warmup));
  const auto measureEnd = measureBegin + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(o.seconds));
  for (int i = 0; i < o.localClients; ++i) {
    threads.emplace_back([&, i] {
      Figures& f = figures[static_cast<std::size_t>(i)];
      f.perCode.resize(o.codes.size());
      f.errors.resize(o.codes.size());
      try {
        LocalLink link = openLocal(o, i + 1);
        std::this_thread::sleep_until(start);
        for (std::size_t next = static_cast<std::size_t>(i) * 977 % requests.size();
             Clock::now() < measureEnd; next = (next + 1) % requests.size()) {
          const Request& r = requests[next];
          const auto sent = Clock::now();
          const SplitResult split = link.exchange(r.line, o.replyTimeout);
          const auto at = Clock::now();
          if (split.code != o.codes[r.code]) {
            ++f.errors[r.code];
            if (f.samples.size() < kMaxErrorSamples) {
              f.samples.push_back(link.name() + ": " + o.codes[r.code] + " answered with \"" +
                                  split.code + "\": " + printable(split.body));
            }
          }
          if (at < measureBegin) continue;
          const auto ns = static_cast<std::uint64_t>(
              std::chrono::duration_cast<std::chrono::nanoseconds>(at - sent).count());
          f.longestNs = std::max(f.longestNs, ns);
          if (at < measureEnd) f.perCode[r.code].push_back(ns);
        }
      } catch (const LoadError& e) {
        f.failure = e.what();
      }
    });
  }
  if (!hoarders.empty()) {
    std::this_thread::sleep_until(measureBegin + (measureEnd - measureBegin) / 4);
    for (LocalLink& h : hoarders) h.poke(print, Clock::now() + std::chrono::seconds(5));
    std::this_thread::sleep_until(measureBegin + (measureEnd - measureBegin) / 2);
    if (serverPid > 0) {
      std::printf("Halvik resident memory with %d local printouts asked for and not read: %s\n",
                  o.localHoarders, residentText(serverPid).c_str());
    }
  }
  for (std::thread& t : threads) t.join();
  RunResult total;
  total.perCode.resize(o.codes.size());
  total.seconds = o.seconds;
  for (Figures& f : figures) {
    if (!f.failure.empty()) throw LoadError(f.failure);
    for (std::size_t c = 0; c < o.codes.size(); ++c) {
      auto& into = total.perCode[c].latencyNs;
      into.insert(into.end(), f.perCode[c].begin(), f.perCode[c].end());
      total.perCode[c].errors += f.errors[c];
    }
    total.longestNs = std::max(total.longestNs, f.longestNs);
    for (std::string& e : f.samples) {
      if (total.errorSamples.size() < kMaxErrorSamples) total.errorSamples.push_back(std::move(e));
    }
  }
  const Summary all = summariseAll(total);
  std::printf("%d local clients beside %d local printouts not read, %g s measured\n",
              o.localClients, o.localHoarders, o.seconds);
  printSummary("local", all);
  std::printf("         longest wait of a reply after the warm-up: %.1f ms\n",
              static_cast<double>(total.longestNs) / 1e6);
  for (const std::string& e : total.errorSamples) std::printf("  error: %s\n", e.c_str());
  for (std::size_t c = 0; c < o.codes.size(); ++c) {
    const Summary sc = summarise(total.perCode[c].latencyNs, total.perCode[c].errors, o.seconds);
    std::printf("  %-6s %10.0f req/s   p50 %8.1f  p99 %8.1f  max %9.1f us   errors %llu\n",
                o.codes[c].c_str(), sc.rps, sc.p50, sc.p99, sc.max,
                static_cast<unsigned long long>(sc.errors));
  }
  if (serverPid > 0)
    std::printf("Halvik resident memory after: %s\n", residentText(serverPid).c_str());
  return all.errors == 0 ? 0 : 2;
}

int run(int argc, char** argv) {
  const Options o = parseOptions(argc, argv);
  if (o.startupRuns > 0) return measureStartup(o);

  std::unique_ptr<ChildServer> child;
  std::optional<Target> halvik;
  if (!o.halvikPath.empty()) {
    const int port = freePort();
    halvik = Target{"Halvik", resolve("127.0.0.1", port), false};
    const auto spawned = Clock::now();
    const int fromHere = o.connections + o.printers + o.hoarders + 2;
    child = std::make_unique<ChildServer>(o.halvikPath, o.indexDir, port, o.echoThreads,
                                          o.localService, fromHere > 256 ? fromHere : 0);
    const auto connected = awaitListening(*child, halvik->endpoint, o.startTimeout, false).second;
    std::printf("Halvik started on port %d, accepting after %.1f ms\n", port,
                millisecondsBetween(spawned, connected));
  } else if (o.port != 0) {
    halvik = Target{"Halvik", resolve(o.host, o.port), false};
  }

  std::printf(
      "%d connections, %d client threads, %g s measured after %g s warm-up, codes %s, "
      "seed %llu\n",
      o.connections, o.clientThreads, o.seconds, o.warmup, joinCodes(o.codes).c_str(),
      static_cast<unsigned long long>(o.seed));

  Shape shape;
  ConcShape conc = madeUpConcShape();
  const bool concordance = o.printers > 0 || o.hoarders > 0 || o.localHoarders > 0 ||
                           std::any_of(o.codes.begin(), o.codes.end(),
                                       [](const std::string& c) { return isConcordanceCode(c); });
  if (halvik) {
    const auto started = Clock::now();
    Link link = openRegistered(*halvik, o, 0);
    shape = learnShape(link, o.replyTimeout);
    std::printf("dictionary: %zu letters, %zu pairs, %llu headwords (walked in %.2f s)\n",
                shape.words.size(), shape.pairs.size(),
                static_cast<unsigned long long>(shape.headwords()), secondsSince(started));
    if (concordance) {
      const auto walked = Clock::now();
      conc = learnConcShape(link, o.replyTimeout, o.startTimeout);
      std::printf("word forms: %zu most frequent, %zu spread over the list (walked in %.2f s)\n",
                  conc.frequent.size(), conc.spread.size(), secondsSince(walked));
    }
  } else {
    shape = madeUpShape();
    std::printf("no Halvik given: echo server only, with a made-up dictionary shape\n");
  }
  const std::vector<Request> requests = makeRequests(shape, conc, o, 1 << 16);
  std::fflush(stdout);
  if (o.localClients > 0) {
    const std::string print = o.localHoarders > 0 ? printRequest(conc) : std::string();
    return runLocal(o, requests, print, child ? child->pid() : o.serverPid);
  }

  std::optional<Summary> echoSummary;
  if (o.echo) {
    EchoServer server(o.echoThreads);
    const Target echo{"echo", resolve("127.0.0.1", server.port()), true};
    const RunResult r = runLoad(echo, o, requests);
    echoSummary = summariseAll(r);
    std::string spread;
    for (const std::size_t n : server.connectionsPerThread()) spread += " " + std::to_string(n);
    printSummary("echo", *echoSummary);
    printNotes(r, o);
    std::printf("         %d echo threads, connections per thread:%s\n", o.echoThreads,
                spread.c_str());
    std::fflush(stdout);
  }
  if (!halvik) return 0;

  const int serverPid = child ? child->pid() : o.serverPid;
  if (serverPid > 0)
    std::printf("Halvik resident memory before: %s\n", residentText(serverPid).c_str());
  std::vector<Fd> idle;
  if (o.idleSockets > 0) {
    for (int i = 0; i < o.idleSockets; ++i) {
      // From other loopback addresses than the users', as attackers elsewhere would be.
      const std::string from = "127.0.0." + std::to_string(2 + i % o.idleAddresses);
      Fd fd = tryConnect(halvik->endpoint, 1, from.c_str());
      if (fd) idle.push_back(std::move(fd));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::printf("idle unregistered sockets: %zu of %d connected from %d address%s\n", idle.size(),
                o.idleSockets, o.idleAddresses, o.idleAddresses == 1 ? "" : "es");
    const auto asked = Clock::now();
    try {
      Options quick = o;
      quick.replyTimeout = 5;
      Link user = openRegistered(*halvik, quick, 99999);
      std::printf("a new user registered after %.1f ms\n",
                  millisecondsBetween(asked, Clock::now()));
    } catch (const LoadError& e) {
      std::printf("a new user is locked out after %.1f ms: %s\n",
                  millisecondsBetween(asked, Clock::now()), e.what());
      // How long the lock-out lasts while the idle sockets stay open.
      std::fflush(stdout);
      bool in = false;
      while (!in && secondsSince(asked) < 60) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        try {
          Options quick = o;
          quick.replyTimeout = 2;
          Link user = openRegistered(*halvik, quick, 99999);
          in = true;
        } catch (const LoadError&) {
        }
      }
      if (in) {
        std::printf("a new user registered %.1f s after the first try\n", secondsSince(asked));
      } else {
        std::printf("a new user is still locked out after %.0f s\n", secondsSince(asked));
      }
    }
    std::fflush(stdout);
  }
  const std::string print = o.printers > 0 || o.hoarders > 0 ? printRequest(conc) : std::string();
  std::vector<Link> hoarders;
  for (int i = 0; i < o.hoarders; ++i) {
    Link link = openRegistered(*halvik, o, 200000 + i);
    sendAll(link.fd.get(), print, Clock::now() + std::chrono::seconds(5), link.name);
    hoarders.push_back(std::move(link));
  }
  if (o.hoarders > 0) {
    // The printouts are made meanwhile; what the server holds for them is then measured.
    std::this_thread::sleep_for(std::chrono::seconds(15));
    if (serverPid > 0) {
      std::printf("Halvik resident memory with %d printouts asked for and not read: %s\n",
                  o.hoarders, residentText(serverPid).c_str());
    }
    std::fflush(stdout);
  }
  std::optional<Printers> printers;
  if (o.printers > 0) {
    printers.emplace(*halvik, o, print);
    std::this_thread::sleep_for(std::chrono::seconds(2));
  }

  const auto before = child ? threadTimes(child->pid()) : ThreadTimes{};
  const auto started = Clock::now();
  const RunResult r = runLoad(*halvik, o, requests);
  const double elapsed = secondsSince(started);
  const auto after = child ? threadTimes(child->pid()) : ThreadTimes{};
  if (child) child->checkRunning();
  const Summary all = summariseAll(r);
  printSummary("Halvik", all);
  printNotes(r, o);
  if (child) printThreadLoad(before, after, elapsed);
  if (printers) {
    printers->stop();
    printers->report();
  }
  if (serverPid > 0)
    std::printf("Halvik resident memory after: %s\n", residentText(serverPid).c_str());
  for (std::size_t c = 0; c < o.codes.size(); ++c) {
    const Summary s = summarise(r.perCode[c].latencyNs, r.perCode[c].errors, r.seconds);
    std::printf("  %-6s %10.0f req/s   p50 %8.1f  p99 %8.1f  max %9.1f us   errors %llu\n",
                o.codes[c].c_str(), s.rps, s.p50, s.p99, s.max,
                static_cast<unsigned long long>(s.errors));
  }
  if (echoSummary && echoSummary->rps > 0) {
    std::printf("ratio Halvik / echo: %.2f\n", all.rps / echoSummary->rps);
  }
  const std::uint64_t errors = all.errors + (echoSummary ? echoSummary->errors : 0);
  return errors == 0 ? 0 : 2;
}

}  // namespace
}  // namespace zirna

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  try {
    return zirna::run(argc, argv);
  } catch (const zirna::LoadError& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "halvik_load_bench: %s\n", e.what());
    return 1;
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "halvik_load_bench: unexpected failure: %s\n", e.what());
    return 1;
  }
}
