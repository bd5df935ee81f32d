// The server's settings: defaults, the INI configuration file and the command-line flags.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "server/net/policy.h"

namespace zirna::halvik {

// Everything the TCP front end is started with.
struct ServerConfig {
  // Numeric IPv4 or IPv6 address (or a host name) to listen on.
  std::string address = "127.0.0.1";
  // 0 lets the system choose a free port.
  std::uint16_t port = 1024;
  // Worker event loops; 0 means the number of processors, at most 8.
  int threads = 0;
  // The corpus index directory the service reads.
  std::string indexDir;
  // A second index the keywords may be compared with (another corpus); "" for none.
  std::string referenceIndexDir;
  ServerPolicy policy;
  // Reply bytes a connection may have waiting to be sent. Replies are made only once the
  // earlier ones are out, so this bounds the replies to one read of requests: more closes the
  // connection. A peer that stops reading is closed by the idle time-out.
  std::size_t maxOutputBytes = std::size_t{64} << 20;
  // Reply bytes all connections together may hold (replies waiting to be sent, and heavy
  // requests being answered at a reserve each); above it a heavy request is answered with
  // "ZERO" «Сервер перегружен, повторите запрос позже» (long work already at 15/16 of it, so
  // that pages of lists keep room). Long replies are made a piece at a time as they are sent
  // and hold only their pieces.
  std::size_t maxTotalOutputBytes = std::size_t{1} << 30;
  // Open connections in all, and from one peer address; a connection past either is told so
  // with "ZERO" and closed. The total is lowered to what the descriptor limit allows.
  std::size_t maxConnections = 10000;
  std::size_t maxConnectionsPerAddress = 256;
  // Balancers (HAProxy with "send-proxy") whose connections begin with a PROXY protocol header
  // naming the client they carry: that client's address then chooses the rights and counts
  // against the cap per address. A connection from these ranges without a valid header is
  // closed. Empty: no header is read from anyone.
  std::vector<AddressRange> proxyFrom;
  // Threads of the pool that answers heavy requests; 0 means one per processor.
  int workers = 0;
  // A connection that has not registered within this time gets "ZERO" and is closed.
  int registerTimeoutSeconds = 30;
  // A connection without a request and without reply progress for this long is closed.
  int idleTimeoutSeconds = 600;
  // A request left unfinished for this long is answered with "ZERO" and the connection closed.
  int partialTimeoutSeconds = 30;
  // One line on stderr per connection opened, closed or failed.
  bool verbose = false;
  // Name of the local-link service; its socket is <service>.DDES in the local socket folder.
  std::string localService = "HALVik";
  // Which front ends run.
  bool tcp = true;
  bool local = true;
  // The local front end ends the server when its last client has said "CLOSE" or gone, or when
  // no client came within a minute (a server that the client started).
  bool exitWhenIdle = false;
  // The folder of the signed update files "Velmor.ex" and "VelmorE.exe" (the offered version
  // is policy.offeredVersion).
  std::string updateDir;
};

// Reads the settings of an INI file (UTF-8) over config. Section [server]: address, port,
// threads, workers, index, max_request_bytes, max_output_bytes, max_total_output_bytes,
// max_connections, max_connections_per_address, proxy_from, register_timeout, idle_timeout,
// partial_timeout, verbose, tcp, local, local_service, exit_when_idle; section [rights]:
// default=RIGHTS, default@RANGE=RIGHTS, <user name>=RIGHTS and <user name>@RANGE=RIGHTS with
// RIGHTS one of DICT, CONC, DICT,CONC and NONE and RANGE an address or ADDRESS/BITS; section
// [notice]: info=TEXT; section [update]: folder, version. User names and the notice become
// Windows-1251. On failure config is left as it was and error says why.
bool loadServerConfig(const std::string& iniPath, ServerConfig& config, std::string& error);

// Applies the flags of the serve command: --config FILE (read first, whatever its place),
// then --address A, --port N, --index DIR, --threads N, --proxy-from RANGES, --update-dir DIR,
// --update-version V and --verbose, which override the file.
// A value may also follow the flag after "=". On failure config is left as it was.
bool applyServerFlags(const std::vector<std::string>& args, ServerConfig& config,
                      std::string& error);

// The help text of the serve flags and of the configuration file.
std::string serverHelpText();

}  // namespace zirna::halvik
