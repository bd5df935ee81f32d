// Program entry of Velmor, the client: start-up values, the application, the six windows.
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/MessageBox.h"
#include "shell/Config.h"
#include "shell/Screenshots.h"
#include "shell/VelmorU.h"
#include "shell/Windows.h"

namespace {

std::string programDirectory(const char* argv0) {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) exe = std::filesystem::absolute(argv0, ec);
  return exe.parent_path().string();
}

// Whether a window can be shown: a display is named and Qt is not told to draw off screen.
bool displayAvailable() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform != nullptr &&
      (std::strcmp(platform, "offscreen") == 0 || std::strcmp(platform, "minimal") == 0)) {
    return false;
  }
  const auto named = [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
  };
  return named("DISPLAY") || named("WAYLAND_DISPLAY");
}

}  // namespace

int main(int argc, char** argv) {
  using namespace zirna;
  const std::string programDir = programDirectory(argc > 0 ? argv[0] : "");
  std::error_code ec;
  const std::string currentDir = std::filesystem::current_path(ec).string();
  const Config config = Config::open(asDirectory(programDir) + "Cnfg.ini");
  const StartupValues startup = readStartupValues(currentDir, programDir, config);

  // A configuration that exists but cannot be read ends the program before any window.
  if (config.failed()) {
    const std::string text = config.failureText();
    std::fprintf(stderr, "Velmor: %s\n", text.c_str());
    if (displayAvailable()) {
      QApplication app(argc, argv);
      QApplication::setApplicationName(QStringLiteral("Зирна"));
      showMessage(QString::fromStdString(text), MessageIcon::Error);
    }
    return 1;
  }

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Зирна"));
  QApplication::setQuitOnLastWindowClosed(false);

  // A developer's option: pictures of the window into a folder, then the program ends.
  QString screenshotDir;
  const QStringList arguments = QApplication::arguments();
  const qsizetype option = arguments.indexOf(QStringLiteral("--screenshot"));
  if (option >= 0 && option + 1 < arguments.size()) screenshotDir = arguments.at(option + 1);

  VelmorWindows windows(startup, config);
  QObject::connect(windows.form1.get(), &TForm1::closed, &app, &QApplication::quit,
                   Qt::QueuedConnection);
  windows.form1->show();
  if (!screenshotDir.isEmpty()) {
    QTimer::singleShot(0, windows.form1.get(), [&windows, screenshotDir] {
      takeScreenshots(*windows.form1, screenshotDir);
    });
  }
  return QApplication::exec();
}
