// Cnfg.ini reads and the start-up values.
#include "shell/Config.h"

#include <filesystem>
#include <system_error>

#include "platform/numbers.h"

namespace zirna {
namespace {

constexpr std::string_view kSection = "1";
constexpr std::string_view kYes = "YES";
constexpr int kDefaultListFontSize = 8;

// The error_code form does not throw on a file system error; such a path counts as absent.
bool fileExists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

}  // namespace

// The loaded content is dropped: this read only finds out whether an existing file can be read,
// and value() loads it again.
Config Config::open(std::string path) {
  Config config;
  config.m_path = std::move(path);
  if (!fileExists(config.m_path)) return config;
  std::string error;
  config.m_failed = !IniFile::load(config.m_path, error).has_value();
  return config;
}

std::string Config::failureText() const {
  if (!m_failed) return std::string();
  std::error_code ec;
  // The reason is looked up when the text is asked for, not remembered from open().
  const char* reason = std::filesystem::is_directory(m_path, ec)
                           ? "на этом месте папка, а не файл"
                           : "нет права на чтение, или файл не удаётся открыть";
  return "Не удалось прочитать файл настроек " + m_path + ": " + reason +
         ". Программа завершается.";
}

// A file that vanishes between the check and the load still gives the fallback, through the second
// test.
std::string Config::value(std::string_view key, std::string_view fallback) const {
  if (!fileExists(m_path)) return std::string(fallback);
  std::string error;
  const std::optional<IniFile> ini = IniFile::load(m_path, error);
  if (!ini) return std::string(fallback);
  return ini->value(kSection, key, fallback);
}

// "C:\Data" becomes "C:/Data/", "/srv/" stays as it is, and an empty name becomes "/".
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

  // An unreadable file must not pass for a missing one, which would give local mode through the
  // defaults.
  if (config.failed()) {
    values.LinkMode = std::string(kLinkBreak);
  } else {
    const std::string ip = config.value("IP", kLinkLocal);
    values.LinkMode = std::string(ip == kLinkLocal ? kLinkLocal : kLinkWeb);
  }

  values.ProgramDir = asDirectory(programDir);
  // Needs ProgramDir set above, which is the root when "RootS" is absent.
  values.RootDir = asDirectory(config.value("RootS", values.ProgramDir));
  // The switches compare exactly with "YES", so "1" counts as off.
  values.ShowStatPage = config.value("ShowSDict", "NO") == kYes;
  values.AllNewLineFlag = config.value("AllNewLine", "YES") == kYes;
  values.ShowServerTools = config.value("ShowServer", "NO") == kYes;
  values.PlayAnimation = config.value("Play", "NO") == kYes;
  // Server tools bring the statistics page with them, so this follows both reads.
  values.ShowStatPage = values.ShowStatPage || values.ShowServerTools;
  values.ListFontName = config.value("DEFAULT", "");
  // "200" is kept, while "0" and "201" give 8.
  const std::optional<std::int32_t> size = parseInt32(config.value("DEFAULTSIZE", "8"));
  // A size that is no whole number, or none a font can have, gives the designed size.
  values.ListFontSize = size && *size > 0 && *size <= 200 ? *size : kDefaultListFontSize;
  return values;
}

}  // namespace zirna
