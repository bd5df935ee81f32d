// A test build of the client that reports a newer version: the real windows as the program
// has them; once the start-up steps have shown their message on the front page (or after five
// seconds), it writes that message and its version into "restarted.txt" beside it and ends.
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QSaveFile>
#include <QTimer>
#include <filesystem>
#include <string>
#include <system_error>

#include "shell/Config.h"
#include "shell/VelmorU.h"
#include "shell/Windows.h"
#include "state/CS_Clss.h"

int main(int argc, char** argv) {
  using namespace zirna;
  std::error_code ec;
  const std::string programDir =
      std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().string();
  const std::string currentDir = std::filesystem::current_path(ec).string();
  const Config config = Config::open(asDirectory(programDir) + "Cnfg.ini");
  const StartupValues startup = readStartupValues(currentDir, programDir, config);

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Зирна"));
  QApplication::setQuitOnLastWindowClosed(false);
  VelmorWindows windows(startup, config);
  QObject::connect(windows.form1.get(), &TForm1::closed, &app, &QApplication::quit,
                   Qt::QueuedConnection);
  windows.form1->show();

  int ticks = 0;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    const QLabel* l1 = windows.form1->findChild<QLabel*>(QStringLiteral("L1"));
    if ((l1 == nullptr || l1->text().isEmpty()) && ++ticks < 50) return;
    poll.stop();
    QSaveFile report(QString::fromStdString(asDirectory(programDir) + "restarted.txt"));
    if (report.open(QIODevice::WriteOnly)) {
      report.write(
          (l1 != nullptr ? l1->text() : QString()).toUtf8() + "\n" +
          QByteArray(kClientVersion.data(), static_cast<qsizetype>(kClientVersion.size())) + "\n");
      report.commit();
    }
    windows.form1->close();
  });
  poll.start(100);
  return QApplication::exec();
}
