// Load generator for Halvik: closed-loop clients on many loopback connections, measured in the
// same run against a trivial framed echo server, with request rates and latency percentiles.
// The command line and the order of the modes are here; the modes are under bench/load/.
#include <signal.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/load/load.h"
#include "platform/cp1251.h"

namespace zirna::load {
namespace {

// The request codes the generator can send: dictionary requests, then concordance value lists
// and pages of lines.
constexpr std::string_view kKnownCodes[] = {"DC_C", "DC_CC", "DC_W", "DC_S", "CN_W", "CT_N"};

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

// Empty parts are dropped. "DC_W,,DC_S" gives "DC_W", then an empty piece that is skipped, then
// "DC_S", and the loop ends because no comma is left. A text of commas alone gives an empty list,
// which parseOptions rejects for --codes.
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

// The number must fill the whole text: "12x" fails because parsing stops before the x, and " 12"
// or "+12" fail because from_chars skips neither blanks nor a plus sign. Both bounds are allowed
// values, and a number too large for long fails through ec.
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
  // The empty text needs its own test, since strtod then stops at the end of the string and
  // returns 0. isfinite is needed for "nan", which would pass both range comparisons. The upper
  // bound of 86400 also keeps the later conversion to int milliseconds in range: 86400 * 1000 =
  // 86400000.
  if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(value) || value < low ||
      value > 86400) {
    throw LoadError(std::string(flag) + ": expected seconds, got \"" + text + "\"");
  }
  return value;
}

// hardware_concurrency may return 0 when the number is not known, so 1 is the floor.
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
  if (o.echo) echoSummary = measureEcho(o, requests);
  if (!halvik) return 0;

  const int serverPid = child ? child->pid() : o.serverPid;
  if (serverPid > 0)
    std::printf("Halvik resident memory before: %s\n", residentText(serverPid).c_str());
  std::vector<Fd> idle;
  if (o.idleSockets > 0) idle = openIdleSockets(*halvik, o);
  const std::string print = o.printers > 0 || o.hoarders > 0 ? printRequest(conc) : std::string();
  const std::vector<Link> hoarders = askHoarders(*halvik, o, print, serverPid);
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
}  // namespace zirna::load

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  try {
    return zirna::load::run(argc, argv);
  } catch (const zirna::load::LoadError& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "halvik_load_bench: %s\n", e.what());
    return 1;
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "halvik_load_bench: unexpected failure: %s\n", e.what());
    return 1;
  }
}
