// Loading the server settings from the INI file and the command line.
#include "server/net/server_config.h"

#include <charconv>
#include <limits>
#include <optional>
#include <string_view>

#include "platform/cp1251.h"
#include "platform/ini.h"
#include "update/versions.h"

namespace zirna::halvik {
namespace {

// Section names, looked up in the INI file by readIni. Keys of [server] and [update] must stand in
// a table below, while the keys of [rights] are user names and so have none.
constexpr std::string_view kServer = "server";
constexpr std::string_view kRights = "rights";
constexpr std::string_view kNotice = "notice";
constexpr std::string_view kUpdate = "update";
// The one name in [rights] that is no user name. It is compared in any letter case, so a line for
// a user called "Default" sets the default rights instead.
constexpr std::string_view kDefaultRights = "default";
// Shared by threads and workers. The "256" in their table texts is written by hand and has to
// change with it.
constexpr int kMaxThreads = 256;
// 604800 seconds, one week, which fits an int, so the casts in the timeout setters lose nothing.
// The table texts repeat the figure.
constexpr int kMaxTimeoutSeconds = 7 * 24 * 3600;

// A decimal number within [low, high]; nothing for anything else.
std::optional<std::uint64_t> parseNumber(std::string_view text, std::uint64_t low,
                                         std::uint64_t high) {
  std::uint64_t value = 0;
  const char* end = text.data() + text.size();
  // from_chars takes no leading blank and, for an unsigned type, no sign, so " 80", "+80" and "-1"
  // fail. Leading zeros pass: "080" is 80.
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // The test ptr != end refuses a number with something after it: "80x" stops at the "x". A number
  // too big for 64 bits comes back as an error in ec, so it is refused and does not wrap.
  if (text.empty() || ec != std::errc() || ptr != end || value < low || value > high) {
    return std::nullopt;
  }
  return value;
}

std::string trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return std::string(text);
}

// Takes the words in any letter case. An empty text matches none of them, so "verbose =" is an
// error and does not count as false.
std::optional<bool> parseBool(std::string_view text) {
  for (std::string_view yes : {"1", "true", "yes", "on"}) {
    if (equalsIgnoreCase1251(text, yes)) return true;
  }
  for (std::string_view no : {"0", "false", "no", "off"}) {
    if (equalsIgnoreCase1251(text, no)) return false;
  }
  return std::nullopt;
}

// The setters of the [server] keys and of the flags that share them; each returns false when
// the value is not acceptable and then leaves the config unchanged.
bool setAddress(ServerConfig& c, std::string_view v) {
  if (v.empty()) return false;
  c.address = std::string(v);
  return true;
}

// The range check comes before the cast, which would otherwise turn 70000 into 4464. Port 0 is
// accepted and asks for a free port.
bool setPort(ServerConfig& c, std::string_view v) {
  const auto n = parseNumber(v, 0, 65535);
  if (!n) return false;
  c.port = static_cast<std::uint16_t>(*n);
  return true;
}

bool setThreads(ServerConfig& c, std::string_view v) {
  const auto n = parseNumber(v, 0, kMaxThreads);
  if (!n) return false;
  c.threads = static_cast<int>(*n);
  return true;
}

// Takes any text, even an empty one, and does not look at the folder. It returns bool only to fit
// the function pointer in Setting.
bool setIndex(ServerConfig& c, std::string_view v) {
  c.indexDir = std::string(v);
  return true;
}

bool setReferenceIndex(ServerConfig& c, std::string_view v) {
  c.referenceIndexDir = std::string(v);
  return true;
}

// The limit goes into the policy, not into the config itself. The upper bound of 4294967295 fits
// size_t whether that has 32 or 64 bits.
bool setMaxRequest(ServerConfig& c, std::string_view v) {
  const auto n = parseNumber(v, 16, std::numeric_limits<std::uint32_t>::max());
  if (!n) return false;
  c.policy.maxRequestBytes = static_cast<std::size_t>(*n);
  return true;
}

// The upper bound follows the width of size_t: where that is 32 bits, 4294967296 is refused, while
// the cast alone would make it 0.
bool setMaxOutput(ServerConfig& c, std::string_view v) {
  const auto n = parseNumber(v, 1024, std::numeric_limits<std::size_t>::max());
  if (!n) return false;
  c.maxOutputBytes = static_cast<std::size_t>(*n);
  return true;
}

bool setMaxTotalOutput(ServerConfig& c, std::string_view v) {
  const auto n = parseNumber(v, 1 << 20, std::numeric_limits<std::size_t>::max());
  if (!n) return false;
  c.maxTotalOutputBytes = static_cast<std::size_t>(*n);
  return true;
}

bool setMaxConnections(ServerConfig& c, std::string_view v) {
  const auto n = parseNumber(v, 1, 1000000);
  if (!n) return false;
  c.maxConnections = static_cast<std::size_t>(*n);
  return true;
}

bool setMaxPerAddress(ServerConfig& c, std::string_view v) {
  const auto n = parseNumber(v, 1, 1000000);
  if (!n) return false;
  c.maxConnectionsPerAddress = static_cast<std::size_t>(*n);
  return true;
}

bool setProxyFrom(ServerConfig& c, std::string_view v) {
  std::vector<AddressRange> ranges;
  while (!v.empty()) {
    const std::size_t comma = v.find(',');
    const auto range = parseAddressRange(v.substr(0, comma));
    if (!range) return false;
    ranges.push_back(*range);
    // The last range has no comma after it. Without this break npos + 1 would wrap to 0, nothing
    // would be removed from v, and the loop would add the same range without end.
    if (comma == std::string_view::npos) break;
    v.remove_prefix(comma + 1);
  }
  c.proxyFrom = std::move(ranges);
  return true;
}

bool setWorkers(ServerConfig& c, std::string_view v) {
  const auto n = parseNumber(v, 0, kMaxThreads);
  if (!n) return false;
  c.workers = static_cast<int>(*n);
  return true;
}

// Like the other timeouts it starts at 1, so 0 cannot be used to switch the limit off.
bool setRegisterTimeout(ServerConfig& c, std::string_view v) {
  const auto n = parseNumber(v, 1, kMaxTimeoutSeconds);
  if (!n) return false;
  c.registerTimeoutSeconds = static_cast<int>(*n);
  return true;
}

bool setIdle(ServerConfig& c, std::string_view v) {
  const auto n = parseNumber(v, 1, kMaxTimeoutSeconds);
  if (!n) return false;
  c.idleTimeoutSeconds = static_cast<int>(*n);
  return true;
}

bool setPartial(ServerConfig& c, std::string_view v) {
  const auto n = parseNumber(v, 1, kMaxTimeoutSeconds);
  if (!n) return false;
  c.partialTimeoutSeconds = static_cast<int>(*n);
  return true;
}

bool setTcp(ServerConfig& c, std::string_view v) {
  const auto b = parseBool(v);
  if (!b) return false;
  c.tcp = *b;
  return true;
}

bool setLocal(ServerConfig& c, std::string_view v) {
  const auto b = parseBool(v);
  if (!b) return false;
  c.local = *b;
  return true;
}

// The length is counted in bytes, not letters. Without slashes the name stays a single path
// component, and without dots it brings no suffix of its own.
bool setLocalService(ServerConfig& c, std::string_view v) {
  // The name becomes part of a file name.
  if (v.empty() || v.size() > 64 || v.find_first_of("/.\\") != std::string_view::npos) return false;
  c.localService = std::string(v);
  return true;
}

bool setExitWhenIdle(ServerConfig& c, std::string_view v) {
  const auto b = parseBool(v);
  if (!b) return false;
  c.exitWhenIdle = *b;
  return true;
}

bool setVerbose(ServerConfig& c, std::string_view v) {
  const auto b = parseBool(v);
  if (!b) return false;
  c.verbose = *b;
  return true;
}

bool setUpdateDir(ServerConfig& c, std::string_view v) {
  c.updateDir = std::string(v);
  return true;
}

// An empty version is accepted and means that no update is offered, which lets a flag cancel the
// version of the file. The length test counts bytes.
bool setUpdateVersion(ServerConfig& c, std::string_view v) {
  if (!v.empty() && (v.size() > 16 || !update::isVersion(v))) return false;
  c.policy.offeredVersion = std::string(v);
  return true;
}

// Ties a key to its setter. A setter only says yes or no; the caller builds the message and ends
// it with expects, which therefore has to read on after "нужно". Plain function pointers allow the
// tables to be constexpr.
struct Setting {
  std::string_view key;
  bool (*set)(ServerConfig&, std::string_view);
  std::string_view expects;
};

// The single list of keys that [server] accepts, used by the flags too. The limits in the texts
// repeat those in the setters by hand, for example 1048576 for 1 << 20, so change both together.
constexpr Setting kServerKeys[] = {
    {"address", setAddress, "адрес"},
    {"port", setPort, "номер порта от 0 до 65535"},
    {"threads", setThreads, "число потоков от 0 до 256"},
    {"index", setIndex, "папка"},
    {"reference_index", setReferenceIndex, "папка или ничего"},
    {"max_request_bytes", setMaxRequest, "число байтов от 16 до 4294967295"},
    {"max_output_bytes", setMaxOutput, "число байтов, не меньше 1024"},
    {"max_total_output_bytes", setMaxTotalOutput, "число байтов, не меньше 1048576"},
    {"max_connections", setMaxConnections, "число соединений от 1 до 1000000"},
    {"max_connections_per_address", setMaxPerAddress, "число соединений от 1 до 1000000"},
    {"proxy_from", setProxyFrom,
     "диапазоны адресов через запятую (127.0.0.1, 10.0.0.0/8) или ничего"},
    {"workers", setWorkers, "число потоков от 0 до 256"},
    {"register_timeout", setRegisterTimeout, "число секунд от 1 до 604800"},
    {"idle_timeout", setIdle, "число секунд от 1 до 604800"},
    {"partial_timeout", setPartial, "число секунд от 1 до 604800"},
    {"verbose", setVerbose, "true или false"},
    {"tcp", setTcp, "true или false"},
    {"local", setLocal, "true или false"},
    {"local_service", setLocalService, "имя без '/', '.' и '\\'"},
    {"exit_when_idle", setExitWhenIdle, "true или false"},
};

// Kept apart from the [server] keys because "folder" and "version" mean something only within
// [update]. Flags reach these entries with the prefix "update.".
constexpr Setting kUpdateKeys[] = {
    {"folder", setUpdateDir, "папка"},
    {"version", setUpdateVersion, "версия из цифр и точек, не длиннее 16 байтов (1.2.020.)"},
};

// N is deduced from the array, so one function serves tables of different lengths. Returns nullptr
// for an unknown key, which readIni reports as an error.
template <std::size_t N>
const Setting* findIn(const Setting (&keys)[N], std::string_view key) {
  for (const Setting& s : keys) {
    if (equalsIgnoreCase1251(s.key, key)) return &s;
  }
  return nullptr;
}

// Chooses the table for a key from kFlags. The 7 is the length of "update.", so "update.folder" is
// sought as "folder" in kUpdateKeys, and "port" goes whole to kServerKeys.
const Setting* findSetting(std::string_view key) {
  if (key.starts_with("update.")) return findIn(kUpdateKeys, key.substr(7));
  return findIn(kServerKeys, key);
}

// Writes into config line by line, so a failure halfway leaves the earlier lines applied. The
// caller has to pass a copy and drop it on false, as loadServerConfig does.
bool readIni(const IniFile& ini, const std::string& path, ServerConfig& config,
             std::string& error) {
  for (const std::string& key : ini.keys(kServer)) {
    const Setting* setting = findIn(kServerKeys, key);
    // An unknown key stops the load, so a misspelt one is reported and does not silently leave the
    // former value in force.
    if (!setting) {
      error = path + ": неизвестный ключ «" + key + "» в [server]";
      return false;
    }
    const std::string value = ini.value(kServer, key);
    if (!setting->set(config, value)) {
      error =
          path + ": [server] " + key + " = «" + value + "»: нужно " + std::string(setting->expects);
      return false;
    }
  }

  for (const std::string& key : ini.keys(kRights)) {
    const std::string value = ini.value(kRights, key);
    const auto rights = parseRights(value);
    if (!rights) {
      error =
          path + ": [rights] " + key + " = «" + value + "»: нужно DICT, CONC, DICT,CONC или NONE";
      return false;
    }
    // "name@range": the rule holds for peers within the range only.
    const std::size_t at = key.rfind('@');
    const std::string name = trimmed(key.substr(0, at));
    std::optional<AddressRange> range;
    if (at != std::string::npos) {
      range = parseAddressRange(key.substr(at + 1));
      if (!range || name.empty()) {
        error = path + ": [rights] " + key +
                ": нужно ИМЯ@АДРЕС или ИМЯ@АДРЕС/БИТЫ, например default@10.0.0.0/8";
        return false;
      }
    }
    const bool isDefault = equalsIgnoreCase1251(name, kDefaultRights);
    // Names that differ only in letter case are one name: the first line counts.
    if (isDefault && range) {
      config.policy.rights.addRangeDefault(*range, *rights);
    } else if (isDefault) {
      config.policy.rights.setDefault(*rights);
    } else if (range) {
      // The file is UTF-8, while the policy is given names in Windows-1251, hence the conversion.
      // It is done only here, after the key has served for the error messages in its original
      // form.
      config.policy.rights.add(utf8ToCp1251(name), *range, *rights);
    } else {
      config.policy.rights.add(utf8ToCp1251(name), *rights);
    }
  }

  // Without an info key the notice already in config stays. The text is converted to Windows-1251
  // like the user names.
  if (ini.has(kNotice, "info")) config.policy.notice = utf8ToCp1251(ini.value(kNotice, "info"));

  for (const std::string& key : ini.keys(kUpdate)) {
    const Setting* setting = findIn(kUpdateKeys, key);
    if (!setting) {
      error = path + ": неизвестный ключ «" + key + "» в [update]";
      return false;
    }
    const std::string value = ini.value(kUpdate, key);
    if (!setting->set(config, value)) {
      error =
          path + ": [update] " + key + " = «" + value + "»: нужно " + std::string(setting->expects);
      return false;
    }
  }
  // Reached only when every line read above was accepted.
  return true;
}

// The value of a flag: after "=" in the same argument, else the next argument.
bool flagValue(const std::vector<std::string>& args, std::size_t& i, std::string_view flag,
               std::optional<std::string_view> inlineValue, std::string& value,
               std::string& error) {
  // An inline value wins even when it is empty: "--proxy-from=" clears the list and does not take
  // the next argument.
  if (inlineValue) {
    value = std::string(*inlineValue);
    return true;
  }
  if (i + 1 >= args.size()) {
    error = "у параметра " + std::string(flag) + " нет значения";
    return false;
  }
  // Moves the caller's index on to the value, so that its loop does not read the value as an
  // argument of its own.
  value = args[++i];
  return true;
}

}  // namespace

// Starts from the config given, so settings that the file does not name keep their values. Work is
// done on a copy, and config changes only when the whole file was accepted.
bool loadServerConfig(const std::string& iniPath, ServerConfig& config, std::string& error) {
  const auto ini = IniFile::load(iniPath, error);
  if (!ini) return false;
  ServerConfig updated = config;
  if (!readIni(*ini, iniPath, updated, error)) return false;
  config = std::move(updated);
  return true;
}

// Expects the options alone, without a program name, since any argument that is no flag is
// refused. On failure config is unchanged, even if the settings file was already read.
bool applyServerFlags(const std::vector<std::string>& args, ServerConfig& config,
                      std::string& error) {
  struct Flag {
    std::string_view name;
    std::string_view key;
  };
  // Maps flags to setting keys, so a flag shares the checks of its INI key. The empty key marks
  // --config, which names a file and not a setting. Any other flag that takes a value needs a key
  // present in the tables above.
  static constexpr Flag kFlags[] = {
      {"--address", "address"},
      {"--port", "port"},
      {"--index", "index"},
      {"--reference-index", "reference_index"},
      {"--threads", "threads"},
      {"--verbose", "verbose"},
      {"--config", ""},
      {"--local-service", "local_service"},
      {"--no-tcp", "tcp"},
      {"--no-local", "local"},
      {"--exit-when-idle", "exit_when_idle"},
      {"--update-dir", "update.folder"},
      {"--update-version", "update.version"},
      {"--workers", "workers"},
      {"--max-connections", "max_connections"},
      {"--max-connections-per-address", "max_connections_per_address"},
      {"--proxy-from", "proxy_from"},
  };

  // Both passes, and the file loaded in the first, work on this copy.
  ServerConfig updated = config;
  // Two passes: the file first, so that the other flags override it wherever they stand.
  for (int pass = 0; pass < 2; ++pass) {
    // Set anew for each pass, but only the first pass reads it.
    bool configSeen = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
      std::string_view arg = args[i];
      std::optional<std::string_view> inlineValue;
      // Splits at the first "=", so "--index=a=b" has the value "a=b". Both parts are views into
      // args[i], which outlives them.
      if (const std::size_t eq = arg.find('='); arg.starts_with("--") && eq != arg.npos) {
        inlineValue = arg.substr(eq + 1);
        arg = arg.substr(0, eq);
      }
      const Flag* flag = nullptr;
      // Flag names are compared exactly, letter case included, unlike the keys of the INI file.
      for (const Flag& f : kFlags) {
        if (f.name == arg) flag = &f;
      }
      if (!flag) {
        // Words the message by the first character: a leading "-" suggests a mistyped option,
        // anything else a stray argument.
        error = arg.starts_with("-") ? "неизвестный параметр " + std::string(arg)
                                     : "лишний аргумент «" + std::string(arg) + "»";
        return false;
      }
      // Switches take no value and set their fields directly, without a Setting. A new one needs
      // an entry in kFlags, a name in this test and an assignment in the second pass.
      const bool isSwitch = flag->name == "--verbose" || flag->name == "--no-tcp" ||
                            flag->name == "--no-local" || flag->name == "--exit-when-idle";
      if (isSwitch) {
        if (inlineValue) {
          error = "параметр " + std::string(flag->name) + " не принимает значения";
          return false;
        }
        // Waits for the second pass, because a file read later in the first would undo it: with
        // "--no-tcp --config FILE" and "tcp = true" in FILE, TCP has to end up off.
        if (pass == 1) {
          if (flag->name == "--verbose") updated.verbose = true;
          if (flag->name == "--no-tcp") updated.tcp = false;
          if (flag->name == "--no-local") updated.local = false;
          if (flag->name == "--exit-when-idle") updated.exitWhenIdle = true;
        }
        continue;
      }
      std::string value;
      // Must run in both passes, before either skips the flag. Otherwise the "80" of "--port 80"
      // would be taken for a stray argument.
      if (!flagValue(args, i, flag->name, inlineValue, value, error)) return false;
      if (flag->key.empty()) {
        if (pass == 1) continue;
        // A second file is refused; other flags may be repeated, and the last one counts.
        if (configSeen) {
          error = "параметр --config указан дважды";
          return false;
        }
        configSeen = true;
        if (!loadServerConfig(value, updated, error)) return false;
        continue;
      }
      // Other values are checked only in the second pass, so an error in the settings file is
      // reported before a bad value on the command line.
      if (pass == 0) continue;
      // Used without a null test, which holds because the key of each flag that gets here is in
      // kServerKeys or kUpdateKeys.
      const Setting* setting = findSetting(flag->key);
      if (!setting->set(updated, value)) {
        error = "параметр " + std::string(flag->name) + " «" + value + "»: нужно " +
                std::string(setting->expects);
        return false;
      }
    }
  }
  config = std::move(updated);
  return true;
}

// Written by hand, not built from the tables, so a new flag, key, default or limit has to be
// entered here as well. The raw literal needs no escapes, but a closing parenthesis directly
// followed by a double quote would end it.
std::string serverHelpText() {
  return R"(serve [options]         run the corpus server
  --config FILE         read the settings of FILE first (the other options override them)
  --address ADDRESS     address to listen on (default 127.0.0.1)
  --port N              TCP port (default 1024; 0 picks a free port)
  --index DIR           corpus index directory
  --reference-index DIR another corpus's index, the reference the keywords may compare with
  --threads N           worker threads (default 0: one per processor, at most 8)
  --workers N           threads answering heavy requests (default 0: one per processor)
  --max-connections N   open connections in all (default 10000, within the descriptor limit)
  --max-connections-per-address N
                        open connections from one peer address (default 256)
  --proxy-from RANGES   balancers whose connections begin with a PROXY protocol header
                        (HAProxy "send-proxy"), as address ranges separated by commas:
                        the client it names chooses the rights and counts per address
  --verbose             one line on stderr per connection opened, closed or failed
  --no-tcp              no TCP front end
  --no-local            no local front end (the client's local mode)
  --local-service NAME  service of the local front end (default HALVik; the socket is
                        NAME.DDES in $XDG_RUNTIME_DIR/zirna, else /tmp/zirna-<uid>)
  --exit-when-idle      end when the last local client has said CLOSE or gone, or when
                        none came within a minute (a server that the client started)
  --update-dir DIR      folder of the signed update files Velmor.ex and VelmorE.exe
  --update-version V    client version offered as an update (flag U to older clients)
  A value may also be given as --option=VALUE.

Configuration file (INI, UTF-8; ';' or '#' starts a comment line; names ignore letter case):
  [server]
  address = 127.0.0.1          address to listen on
  port = 1024                  TCP port
  threads = 0                  worker threads, 0 for one per processor (at most 8)
  index = DIR                  corpus index directory
  reference_index = DIR        another corpus's index for the keywords' comparison (none)
  max_request_bytes = 1048576  a longer request gets ZERO and the connection is closed
  max_output_bytes = 67108864  longest reply held whole; a longer one gets ZERO (long replies
                               that are made as they are sent are not bound by it)
  max_total_output_bytes = 1073741824
                               reply bytes all connections may hold together; above it a
                               heavy request gets ZERO «Сервер перегружен, повторите запрос позже»
  max_connections = 10000      open connections in all (lowered to the descriptor limit)
  max_connections_per_address = 256
                               open connections from one peer address
  proxy_from =                 balancers sending a PROXY protocol header first (HAProxy
                               "send-proxy"): address ranges separated by commas, such as
                               127.0.0.1 or 10.0.0.0/8; a connection from them without a valid
                               header is closed (empty: none)
  workers = 0                  threads answering heavy requests, 0 for one per processor
  register_timeout = 30        seconds a connection may stay unregistered
  idle_timeout = 600           seconds without a request before a connection is closed
  partial_timeout = 30         seconds an unfinished request may stall (then ZERO and close)
  verbose = false              log connections on stderr
  tcp = true                   serve TCP
  local = true                 serve the local conversation
  local_service = HALVik       service name of the local conversation
  exit_when_idle = false       end with the last local client
  [rights]
  default = DICT,CONC          rights of every user name not listed: DICT, CONC, DICT,CONC or NONE
  default@RANGE = DICT         the same for peers within RANGE (127.0.0.1, ::1, 10.0.0.0/8,
                               fd00::/8); the longest range that holds the peer counts
  <user name> = DICT           rights of one user name (letter case ignored)
  <user name>@RANGE = DICT     rights of the name from within RANGE; a name with such lines
                               only may register from those ranges and from nowhere else
  User names are not passwords: anyone who can reach the port may give any name. Ranges
  bound what a name, or anyone, gets from where; use them for a server reachable from a network.
  [notice]
  info = TEXT                  notice sent as INFO after every registration (empty: none)
  [update]
  folder = DIR                 the signed files Velmor.ex (CL_E) and VelmorE.exe (CL_B)
  version = 1.2.020.           offered client version; replies to clients registered with
                               an older one carry the flag U (empty: nothing offered)
)";
}

}  // namespace zirna::halvik
