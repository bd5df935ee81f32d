// Program entry of Velmor, the client: start-up values, the application, the six windows.
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/Locale.h"
#include "platform/MessageBox.h"
#include "shell/Config.h"
#include "shell/Screenshots.h"
#include "shell/VelmorU.h"
#include "shell/Windows.h"
#include "state/CS_Clss.h"

namespace {

// The kernel's link to the running binary comes first, since it holds however the program was
// started. Without it, argv0 is resolved against the current directory. An executable
// /opt/x/Velmor gives "/opt/x", with no separator at the end.
std::string programDirectory(const char* argv0) {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) exe = std::filesystem::absolute(argv0, ec);
  return exe.parent_path().string();
}

// Whether a window can be shown: a display is named and Qt is not told to draw off screen.
bool displayAvailable() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  // These two Qt platforms draw nothing on a screen, so they outweigh a display that is named as
  // well.
  if (platform != nullptr &&
      (std::strcmp(platform, "offscreen") == 0 || std::strcmp(platform, "minimal") == 0)) {
    return false;
  }
  const auto named = [](const char* name) {
    const char* value = std::getenv(name);
    // A variable that is set but empty counts as not named.
    return value != nullptr && *value != '\0';
  };
  return named("DISPLAY") || named("WAYLAND_DISPLAY");
}

constexpr const char* kHelp =
    "Velmor (Зирна) — клиент сервера словаря и конкорданса Halvik.\n"
    "\n"
    "Запуск: Velmor [--screenshot ПАПКА] [параметры Qt]\n"
    "\n"
    "  --screenshot ПАПКА  сохранить снимки всех страниц до и после регистрации и завершиться\n"
    "  --version           показать версию и завершиться\n"
    "  --help              показать эту справку и завершиться\n"
    "\n"
    "Настройки читаются из Cnfg.ini рядом с программой, затем из\n"
    "$XDG_CONFIG_HOME/zirna/Cnfg.ini (по умолчанию ~/.config/zirna/Cnfg.ini); ключи\n"
    "пользовательского файла важнее. Подробности: velmor(1).\n";

// The answer to --version or --help, which needs no display; false for any other start.
bool answeredCommandLine(int argc, char** argv) {
  // Index 0 is the program's own name. The first option that matches wins: "--help --version"
  // prints only the help.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("Velmor %s\n", ZIRNA_CLIENT_VERSION);
      return true;
    }
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kHelp, stdout);
      return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace zirna;
  // Must stay ahead of QApplication, whose constructor aborts the process when no display can be
  // opened.
  if (answeredCommandLine(argc, argv)) return 0;
  const std::string programDir = programDirectory(argc > 0 ? argv[0] : "");
  std::error_code ec;
  const std::string currentDir = std::filesystem::current_path(ec).string();
  const Config config = Config::open(asDirectory(programDir) + "Cnfg.ini", userConfigPath());
  const StartupValues startup = readStartupValues(currentDir, programDir, config);

  // A configuration that exists but cannot be read ends the program before any window.
  if (config.failed()) {
    // The text goes to stderr in every case, so a start without a display still reports it. The
    // message box needs a QApplication, made only where a window can appear; it ends with this
    // block.
    const std::string text = config.failureText();
    std::fprintf(stderr, "Velmor: %s\n", text.c_str());
    if (displayAvailable()) {
      QApplication app(argc, argv);
      QApplication::setApplicationName(QStringLiteral("Зирна"));
      useRussian(app);
      showMessage(QString::fromStdString(text), MessageIcon::Error);
    }
    return 1;
  }

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Зирна"));
  // Closing the last window no longer ends the event loop; the main window's closed signal,
  // connected below, does.
  QApplication::setQuitOnLastWindowClosed(false);
  if (!useRussian(app)) {
    std::fprintf(stderr,
                 "Velmor: нет русского перевода Qt (qtbase_ru.qm в %s); диалоги Qt "
                 "останутся английскими\n",
                 qtTranslationsPath().toLocal8Bit().constData());
  }

  // A developer's option: pictures of the window into a folder, then the program ends.
  QString screenshotDir;
  const QStringList arguments = QApplication::arguments();
  const qsizetype option = arguments.indexOf(QStringLiteral("--screenshot"));
  // "Velmor --screenshot out" gives option 1 of 3 arguments, so argument 2, "out", is the folder.
  // With no word after the option the folder stays empty and the program starts as usual.
  if (option >= 0 && option + 1 < arguments.size()) screenshotDir = arguments.at(option + 1);

  // Declared after app and so destroyed before it: widgets must not outlive the QApplication.
  VelmorWindows windows(startup, config);
  // Queued, so the quit runs from the event loop after the code that emitted closed has returned.
  QObject::connect(windows.form1.get(), &TForm1::closed, &app, &QApplication::quit,
                   Qt::QueuedConnection);
  windows.form1->show();
  if (!screenshotDir.isEmpty()) {
    // The zero timer fires only once exec() runs, after show() has set the window up. The captured
    // windows live until main returns.
    QTimer::singleShot(0, windows.form1.get(), [&windows, screenshotDir] {
      takeScreenshots(*windows.form1, screenshotDir);
    });
  }
  return QApplication::exec();
}
