// The corpus server Halvik run and stopped for the end-to-end tests.
#include "tests/link/halvik_qhelper.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include "tests/link/peer_qhelper.h"

namespace zirna::test {

// Runs the server program twice over: once to build an index, waiting for its end, and once to
// serve that index until stop(). Failures come back as values, a text from the build and port 0
// from start(), so the calling test can print the reason. The index folder must be built before
// start() is given it.
QString buildHalvikIndex(const QString& program, const QString& out, const QString& texts) {
  QStringList arguments{QStringLiteral("build"), QStringLiteral("--out"), out,
                        QStringLiteral("--quiet")};
  int deadlineMs = 120000;
  if (!texts.isEmpty()) {
    if (!QDir().mkpath(texts)) return QStringLiteral("cannot make ") + texts;
    QFile text(texts + QStringLiteral("/one.txt"));
    if (!text.open(QIODevice::WriteOnly)) return QStringLiteral("cannot write ") + text.fileName();
    text.write("Мороз и солнце; день чудесный!\nЕщё ты дремлешь, друг прелестный.\n");
    // Closed before the build starts, so that the child process finds the whole text on disk.
    text.close();
    arguments << QStringLiteral("--texts") << texts << QStringLiteral("--no-fortunes")
              << QStringLiteral("--thesaurus") << QString();
    deadlineMs = 60000;
  }
  QProcess build;
  build.start(program, arguments);
  // A program that cannot be started also ends here, since waitForFinished() is false when nothing
  // runs.
  if (!build.waitForFinished(deadlineMs)) return QStringLiteral("the build did not finish");
  if (build.exitStatus() != QProcess::NormalExit || build.exitCode() != 0) {
    const QString errors = QString::fromUtf8(build.readAllStandardError());
    return errors.isEmpty() ? QStringLiteral("the build failed") : errors;
  }
  return {};
}

std::uint16_t HalvikServer::start(const QString& program, const QString& index, QString& output,
                                  const QStringList& extra) {
  // Both channels go into one stream, so the address is found on either, and `output` holds the
  // error text when start() fails.
  m_process.setProcessChannelMode(QProcess::MergedChannels);
  m_process.start(
      program, QStringList{QStringLiteral("serve"), QStringLiteral("--port"), QStringLiteral("0"),
                           QStringLiteral("--no-local"), QStringLiteral("--index"), index} +
                   extra);
  if (!m_process.waitForStarted(10000)) {
    output = m_process.errorString();
    return 0;
  }
  // The server names the port it listens on in its first line.
  const QRegularExpression listening(QStringLiteral("127\\.0\\.0\\.1:(\\d+)"));
  const bool named = waitUntil(
      [&] {
        output += QString::fromUtf8(m_process.readAll());
        return listening.match(output).hasMatch();
      },
      10000);
  return named ? static_cast<std::uint16_t>(listening.match(output).captured(1).toUInt()) : 0;
}

void HalvikServer::stop() {
  // Makes a second call harmless: the destructor calls stop() again after a test has done so.
  if (m_process.state() == QProcess::NotRunning) return;
  m_process.terminate();
  if (!m_process.waitForFinished(5000)) m_process.kill();
  // Waits for the end after a kill; when the server has already ended, this returns at once.
  m_process.waitForFinished(5000);
}

}  // namespace zirna::test
