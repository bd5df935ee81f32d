// The start-up values of the client and its configuration file Cnfg.ini (section "1").
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/ini.h"

namespace zirna {

// Cnfg.ini, opened once at start-up and kept for the life of the process. Every read goes to
// the file again, as the Windows profile functions do, so that keys read later (the server
// address at each connect, the list switches at each reply) see the file as it is then.
class Config final {
 public:
  // A missing file is no error: every key then gives its default. A file that exists but
  // cannot be read makes failed() true.
  static Config open(std::string path);

  const std::string& path() const { return m_path; }
  bool failed() const { return m_failed; }
  // Why the file could not be read, for the user (UTF-8); empty when it was read or is missing.
  std::string failureText() const;

  // The value of a key of section "1", read from the file now; fallback when the file or the
  // key is missing or the file cannot be read.
  std::string value(std::string_view key, std::string_view fallback) const;

 private:
  std::string m_path;
  bool m_failed = false;
};

// Link modes.
inline constexpr std::string_view kLinkLocal = "LOCAL";
inline constexpr std::string_view kLinkWeb = "WEB";
inline constexpr std::string_view kLinkBreak = "BREAK";

// The server address taken when "IP" is absent at connect time.
inline constexpr std::string_view kDefaultServerAddress = "127.0.0.1";
inline constexpr std::string_view kDefaultServerPort = "1024";

// Values fixed before any window exists.
struct StartupValues {
  std::string LinkMode = std::string(kLinkLocal);
  // Base directory, always ending in '/'.
  std::string RootDir;
  // The directory of the program's executable, always ending in '/'.
  std::string ProgramDir;
  std::string LocalService;
  std::string LocalServerApp;
  bool ShowStatPage = false;
  bool ShowServerTools = false;
  bool AllNewLineFlag = true;
  bool PlayAnimation = false;
  // Windows-1251; empty keeps the designed fonts.
  std::string ListFontName;
  int ListFontSize = 8;

  bool localMode() const { return LinkMode == kLinkLocal; }
};

// Computes the start-up values in their order: the local server's identity from the current
// directory, then the keys of the configuration. Directories may end in '/' or not.
StartupValues readStartupValues(const std::string& currentDir, const std::string& programDir,
                                const Config& config);

// A directory as a base for file names: backslashes become '/', and it ends in '/'.
std::string asDirectory(std::string dir);

}  // namespace zirna
