// Cnfg.ini reads and the start-up values.
#include "shell/Config.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/numbers.h"
#include "platform/save_file.h"

namespace zirna {
namespace {

// Finds the settings files, reads single keys from them and turns those keys into the values the
// program starts with. open() only tests that the files load and remembers the first that fails;
// nothing parsed is kept, so value() loads them afresh for each key. readStartupValues() calls
// value() key by key. setUserValue() writes to the user's file alone, where the next value() call
// finds the change.
constexpr std::string_view kSection = "1";
constexpr std::string_view kYes = "YES";
constexpr int kDefaultListFontSize = 8;

// A path whose status cannot be read counts as missing, since the error_code form returns false
// instead of throwing. A folder counts as existing.
bool fileExists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

}  // namespace

Config Config::open(std::string path, std::string userPath) {
  Config config;
  config.m_path = std::move(path);
  config.m_userPath = std::move(userPath);
  for (const std::string* file : {&config.m_path, &config.m_userPath}) {
    if (file->empty() || !fileExists(*file)) continue;
    std::string error;
    // The first failure ends the loop, so failureText() names the program's own file when both are
    // bad.
    if (!IniFile::load(*file, error)) {
      config.m_failedPath = *file;
      break;
    }
  }
  return config;
}

std::string Config::failureText() const {
  if (m_failedPath.empty()) return std::string();
  std::error_code ec;
  const char* reason = std::filesystem::is_directory(m_failedPath, ec)
                           ? "на этом месте папка, а не файл"
                           : "нет права на чтение, или файл не удаётся открыть";
  return "Не удалось прочитать файл настроек " + m_failedPath + ": " + reason +
         ". Программа завершается.";
}

// A user's file that fails to load is passed over and the program's file is asked. m_failedPath
// stays as it was: failed() tells only what open() found.
std::string Config::value(std::string_view key, std::string_view fallback) const {
  std::string error;
  if (!m_userPath.empty() && fileExists(m_userPath)) {
    const std::optional<IniFile> user = IniFile::load(m_userPath, error);
    if (user && user->has(kSection, key)) return user->value(kSection, key);
  }
  if (!fileExists(m_path)) return std::string(fallback);
  const std::optional<IniFile> ini = IniFile::load(m_path, error);
  if (!ini) return std::string(fallback);
  return ini->value(kSection, key, fallback);
}

std::string Config::setUserValue(std::string_view key, std::string_view value) const {
  if (m_userPath.empty()) return "Не известна папка настроек пользователя (нет HOME).";
  std::string text;
  if (pathExists(m_userPath)) {
    // Returning here keeps a file that cannot be read from being replaced by one holding just the
    // new key.
    if (std::string error = readWholeFile(m_userPath, text); !error.empty()) return error;
  } else {
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::path(m_userPath).parent_path();
    std::filesystem::create_directories(folder, ec);
    if (ec) {
      return "Не удалось создать папку настроек " + folder.string() + ": " + ec.message() + ".";
    }
  }
  return saveFileAtomically(m_userPath, IniFile::withValue(text, kSection, key, value));
}

std::string userConfigPath() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/zirna/Cnfg.ini";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.config/zirna/Cnfg.ini";
  return std::string();
}

// "C:\data" becomes "C:/data/" and an empty name becomes "/". A name already in this form stays
// unchanged, so a second pass does no harm.
std::string asDirectory(std::string dir) {
  for (char& c : dir) {
    if (c == '\\') c = '/';
  }
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}

StartupValues readStartupValues(const std::string& currentDir, const std::string& programDir,
                                const Config& config) {
  StartupValues values;
  if (fileExists(asDirectory(currentDir) + "Zirne.cxt")) {
    values.LocalService = "Zirne";
    values.LocalServerApp = "Zirne.cxt";
  } else {
    values.LocalService = "HALVik";
    values.LocalServerApp = "Halvik.exe";
  }

  if (config.failed()) {
    values.LinkMode = std::string(kLinkBreak);
  } else {
    // The comparison is exact: a missing IP or "LOCAL" gives LOCAL, while "local" or any address
    // gives WEB.
    const std::string ip = config.value("IP", kLinkLocal);
    values.LinkMode = std::string(ip == kLinkLocal ? kLinkLocal : kLinkWeb);
  }

  values.ProgramDir = asDirectory(programDir);
  // ProgramDir has to be set first, as it stands in for a missing RootS.
  values.RootDir = asDirectory(config.value("RootS", values.ProgramDir));
  // Only the exact text YES counts as on, so "yes" for AllNewLine turns off a switch whose default
  // is on.
  values.ShowStatPage = config.value("ShowSDict", "NO") == kYes;
  values.AllNewLineFlag = config.value("AllNewLine", "YES") == kYes;
  values.ShowServerTools = config.value("ShowServer", "NO") == kYes;
  values.PlayAnimation = config.value("Play", "NO") == kYes;
  values.ShowStatPage = values.ShowStatPage || values.ShowServerTools;
  values.ListFontName = config.value("DEFAULT", "");
  const std::optional<std::int32_t> size = parseInt32(config.value("DEFAULTSIZE", "8"));
  // A size that is no whole number, or none a font can have, gives the designed size.
  values.ListFontSize = size && *size > 0 && *size <= 200 ? *size : kDefaultListFontSize;
  return values;
}

}  // namespace zirna
