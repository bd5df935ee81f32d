// What the load generator's modes share: the command line, the client connection to Halvik
// and its registration, the dictionary's and the concordance's shape with the request mix, the
// spawned server, the closed-loop run's figures and their report, and each mode's entry.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "link/reply_frame.h"
#include "platform/stringlist.h"
#include "state/CS_Clss.h"
#include "state/protocol_codes.h"

namespace zirna::load {

using Clock = std::chrono::steady_clock;

// A condition that ends the program with a message: a vanished server, a bad frame, a time-out.
class LoadError final : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline std::string errnoText(std::string_view what, int error) {
  return std::string(what) + ": " + std::strerror(error);
}

inline double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

inline std::string secondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", seconds);
  return text;
}

inline double millisecondsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

inline bool isConcordanceCode(std::string_view code) { return isConcordanceRequest(code); }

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

// ---------------------------------------------------------------------------------------------
// Sockets and the client connection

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

Endpoint resolve(const std::string& host, int port);

void setNoDelay(int fd);

// One non-blocking connection attempt; an invalid Fd and errno when it is refused or fails.
// With `from`, an IPv4 source address, the socket is bound to it first.
Fd tryConnect(const Endpoint& e, double timeoutSeconds, const char* from = nullptr);

Fd connectTo(const Endpoint& e, double timeoutSeconds);

// A free loopback port: bound once by us and let go, for a server started with it.
int freePort();

int remainingMs(Clock::time_point deadline);

// Writes all bytes to a non-blocking socket, waiting for room until the deadline.
void sendAll(int fd, std::string_view bytes, Clock::time_point deadline, const std::string& who);

// A short printable form of Windows-1251 protocol bytes for messages.
std::string printable(std::string_view bytes, std::size_t limit = 100);

// One client connection: the socket and the replies gathering on it.
struct Link {
  Fd fd;
  ReplyAccumulator replies;
  std::string name;
};

// Reads until a whole reply has arrived and returns its text. A closed connection, a read error,
// a malformed frame or no whole reply before the deadline end the program.
std::string readReply(Link& link, Clock::time_point deadline);

// Sends one request line and returns the reply's split, passing over server notices ("INFO").
SplitResult exchange(Link& link, std::string_view line, double timeoutSeconds);

// What is measured: a Halvik or the echo server.
struct Target {
  std::string label;
  Endpoint endpoint;
  bool echo = false;
};

// The reply code the target answers a dictionary request with: the echo server's "$DC=" + the
// request splits at "DC", which comes before every "DC_" code in the reply code list.
std::string_view replyCodeFor(const Target& t, std::string_view requestCode);

// Connects and registers: the prompt "RG", then "NM" with the version record and the user name;
// Halvik must grant dictionary rights, and concordance rights for a mix with concordance codes.
Link openRegistered(const Target& t, const Options& o, int number);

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

// Walks the letters ("DC_C", whose first element is a summary), the pairs of every letter
// ("DC_CC") and the headwords of every pair ("DC_W"), counting what each holds.
Shape learnShape(Link& link, double timeoutSeconds);

// A stand-in shape for the echo server alone, when no Halvik is there to ask.
Shape madeUpShape();

// Word forms met in a walk of the concordance's value lists, for the concordance requests.
struct ConcShape {
  std::int32_t quoteCode = 0;          // the base characteristic: the quotation
  std::vector<std::int32_t> frequent;  // the most frequent forms
  std::vector<std::int32_t> spread;    // forms from pages spread over the alphabetical list
};

// The state of a value list or a page of lines on the word form, as the client sends it.
tCConcPos concPosition(const ConcShape& shape, std::int32_t value);

std::string concRequest(std::string_view code, tCConcPos pos, const StringList& params);

// Asks the characteristics ("CN_C": the quotation follows the index's own ones, the verse line
// comes last), the 40 most frequent forms and 21 pages of 40 forms spread over the list.
ConcShape learnConcShape(Link& link, double timeoutSeconds, double startSeconds);

// A stand-in for the echo server alone.
ConcShape madeUpConcShape();

// One ready request line and the code it asks.
struct Request {
  std::size_t code = 0;  // index into Options::codes
  std::string line;
};

// A fixed sequence of requests naming real positions: the code uniformly from the mix, a letter
// uniformly for "DC_CC", a pair uniformly for "DC_W", a headword uniformly for "DC_S".
std::vector<Request> makeRequests(const Shape& shape, const ConcShape& conc, const Options& o,
                                  std::size_t count);

// ---------------------------------------------------------------------------------------------
// A Halvik started by this program

// Runs PATH serve --index DIR --port P --threads T; its output goes to our standard error. The
// server is stopped (SIGTERM, then SIGKILL) when this goes.
class ChildServer final {
 public:
  // perAddress: connections the generator opens from 127.0.0.1, above the server's cap per
  // address (256) when it needs more; 0 leaves the cap alone.
  ChildServer(const std::string& path, const std::string& indexDir, int port, int threads,
              const std::string& localService, int perAddress = 0);

  ~ChildServer();

  ChildServer(const ChildServer&) = delete;
  ChildServer& operator=(const ChildServer&) = delete;

  pid_t pid() const { return m_pid; }

  // Ends the program when the server has exited by itself.
  void checkRunning();

 private:
  pid_t m_pid = -1;
  bool m_reaped = false;
};

// Connects to a starting server as fast as possible until it accepts; the connection is given
// back with the time it was made.
std::pair<Fd, Clock::time_point> awaitListening(ChildServer& child, const Endpoint& e,
                                                double timeoutSeconds, bool tight);

// Processor time of each thread of a process, in clock ticks, by thread id.
using ThreadTimes = std::vector<std::pair<std::string, std::uint64_t>>;

// Reads the thread times of a process from /proc.
ThreadTimes threadTimes(pid_t pid);

// ---------------------------------------------------------------------------------------------
// The closed-loop run and its figures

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

// Error replies quoted in the report; the rest are only counted.
inline constexpr std::size_t kMaxErrorSamples = 5;

// Opens and registers the connections, runs the warm-up and the measured window, and merges the
// figures of the client threads.
RunResult runLoad(const Target& target, const Options& o, const std::vector<Request>& requests);

// Rate and latency percentiles of a set of replies.
struct Summary {
  std::uint64_t count = 0;
  double rps = 0;
  double p50 = 0, p90 = 0, p99 = 0, max = 0;  // microseconds
  std::uint64_t errors = 0;
};

Summary summarise(std::vector<std::uint64_t> latencies, std::uint64_t errors, double seconds);

Summary summariseAll(const RunResult& r);

void printSummary(const char* label, const Summary& s);

void printNotes(const RunResult& r, const Options& o);

std::string joinCodes(const std::vector<std::string>& codes);

// Processor share of each server thread over an interval, busiest first.
void printThreadLoad(const ThreadTimes& before, const ThreadTimes& after, double seconds);

// "N MB (peak M MB)" of a process.
std::string residentText(int pid);

// ---------------------------------------------------------------------------------------------
// The modes

// The load mix on the echo server, printed; its summary is what Halvik's rate is compared with.
Summary measureEcho(const Options& o, const std::vector<Request>& requests);

// Starts the server repeatedly and times spawn → first accepted connection → first prompt byte.
int measureStartup(const Options& o);

// Opens the idle sockets that never register, from other loopback addresses than the users',
// and times how soon a new user gets in beside them; the sockets stay open while kept.
std::vector<Fd> openIdleSockets(const Target& halvik, const Options& o);

// Connections that each ask for the printout once and never read; once the printouts are made,
// the server's memory with them is printed.
std::vector<Link> askHoarders(const Target& halvik, const Options& o, const std::string& print,
                              int serverPid);

// The printed concordance of the most frequent word form, as the client asks for it.
std::string printRequest(const ConcShape& conc);

// Connections that print one after another on threads of their own until stopped.
class Printers final {
 public:
  Printers(const Target& t, const Options& o, const std::string& line);
  ~Printers() { stop(); }
  // Ends the printing threads and waits for them.
  void stop();
  // One line: printouts made, their size, refusals and the first failure.
  void report() const;

 private:
  std::vector<std::thread> m_threads;
  std::atomic<bool> m_stop{false};
  std::atomic<std::uint64_t> m_prints{0};
  std::atomic<std::uint64_t> m_bytes{0};
  std::atomic<std::uint64_t> m_refused{0};
  mutable std::mutex m_mutex;
  std::string m_failure;
};

// Measures local clients, each one request at a time over the same mix as the TCP connections,
// beside local clients that have asked for the printout and read nothing.
int runLocal(const Options& o, const std::vector<Request>& requests, const std::string& print,
             int serverPid);

}  // namespace zirna::load
