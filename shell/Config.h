// The start-up values of the client and its configuration file Cnfg.ini (section "1").
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/ini.h"

namespace zirna {

// Cnfg.ini, opened once at start-up and kept for the life of the process: the program's own
// file and, when given, the user's file, whose keys win. Every read goes to the files again, as
// the Windows profile functions do, so that keys read later (the server address at each
// connect, the list switches at each reply) see the files as they are then.
class Config final {
 public:
  // A missing file is no error: every key then gives its default. A file that exists but
  // cannot be read makes failed() true.
  static Config open(std::string path, std::string userPath = {});

  const std::string& path() const { return m_path; }
  const std::string& userPath() const { return m_userPath; }
  bool failed() const { return !m_failedPath.empty(); }
  // Why a file could not be read, for the user (UTF-8); empty when both were read or are missing.
  std::string failureText() const;

  // The value of a key of section "1", read from the files now: the user's when it has the
  // key, else the program's; fallback when neither has it or a file cannot be read.
  std::string value(std::string_view key, std::string_view fallback) const;

  // Writes a key of section "1" into the user's file (made with its folder when missing),
  // keeping its other lines; a message (UTF-8) when it cannot, or when there is no user file.
  std::string setUserValue(std::string_view key, std::string_view value) const;

 private:
  std::string m_path;
  std::string m_userPath;
  std::string m_failedPath;
};

// The user's own settings: $XDG_CONFIG_HOME/zirna/Cnfg.ini, or ~/.config/zirna/Cnfg.ini when
// that variable is unset or not an absolute path; empty when neither is known.
std::string userConfigPath();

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
