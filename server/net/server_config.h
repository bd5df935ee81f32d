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
  ServerPolicy policy;
  // Reply bytes a connection may have waiting to be sent. Replies are made only once the
  // earlier ones are out, so this bounds the replies to one read of requests: more closes the
  // connection. A peer that stops reading is closed by the idle time-out.
  std::size_t maxOutputBytes = std::size_t{64} << 20;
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
// threads, index, max_request_bytes, max_output_bytes, idle_timeout, partial_timeout, verbose;
// section [rights]: default=RIGHTS and <user name>=RIGHTS with RIGHTS one of DICT, CONC,
// DICT,CONC and NONE; section [notice]: info=TEXT; section [update]: folder, version. User
// names and the notice become Windows-1251. On failure config is left as it was and error says why.
bool loadServerConfig(const std::string& iniPath, ServerConfig& config, std::string& error);

// Applies the flags of the serve command: --config FILE (read first, whatever its place),
// then --address A, --port N, --index DIR, --threads N, --update-dir DIR, --update-version V and
// --verbose, which override the file.
// A value may also follow the flag after "=". On failure config is left as it was.
bool applyServerFlags(const std::vector<std::string>& args, ServerConfig& config,
                      std::string& error);

// The help text of the serve flags and of the configuration file.
std::string serverHelpText();

}  // namespace zirna::halvik
