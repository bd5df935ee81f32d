// The client fixture of the link tests.
#include "tests/link/fixture_qhelper.h"

#include <QCoreApplication>
#include <QFile>

#include "link/ServerLink.h"
#include "shell/Config.h"
#include "state/QueryState.h"

namespace zirna::test {

// Runs the real windows against the scripted peer. SetUp() puts the recording answerer in place
// and writes a Cnfg.ini with the peer's port, start() builds the windows from that file, and
// connectToPeer() or connectAndRegister() clicks and waits for the result. A message box is
// answered at once and kept for the test to read. A failed ASSERT leaves only the helper it stands
// in, so the helper's caller runs on with the failure recorded.
Answer RecordingAnswerer::answer(const QString& title, const QString& text, MessageIcon icon,
                                 bool isQuestion, Question kind) {
  titles << title;
  texts << text;
  icons << icon;
  if (!isQuestion) return Answer::Ok;
  return kind == Question::YesNo ? Answer::Yes : Answer::Ok;
}

void ClientFixture::SetUp() {
  QCoreApplication::setApplicationName(QStringLiteral("Зирна"));
  m_previousAnswerer = setMessageAnswerer(&m_answers);
  ASSERT_TRUE(m_dir.isValid());
  // start() opens this file, so a test that needs other settings calls writeConfig() again before
  // start(); each write replaces the whole text.
  writeConfig("IP=127.0.0.1\r\nPort=" + std::to_string(m_peer.port()) + "\r\n");
}

void ClientFixture::TearDown() {
  // The windows go first, so that a box raised while they are destroyed still reaches the
  // recorder.
  m_windows.reset();
  setMessageAnswerer(m_previousAnswerer);
}

QString ClientFixture::configPath() const { return m_dir.filePath(QStringLiteral("Cnfg.ini")); }

void ClientFixture::writeConfig(const std::string& lines) {
  QFile file(configPath());
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  const std::string text = "[1]\r\n" + lines;
  file.write(text.data(), static_cast<qint64>(text.size()));
}

void ClientFixture::start() {
  const std::string dir = m_dir.path().toStdString();
  const Config config = Config::open(configPath().toStdString());
  const StartupValues startup = readStartupValues(dir, dir, config);
  m_windows = std::make_unique<VelmorWindows>(startup, config);
  form().setManualTimers(true);
  form().show();
}

void ClientFixture::connectToPeer() {
  form().B_ConnectClick();
  ASSERT_TRUE(waitUntil([&] { return form().link().connectState() == kConnected; }));
  ASSERT_TRUE(waitUntil([&] { return m_peer.clientConnected(); }));
}

void ClientFixture::connectAndRegister(const std::string& rights) {
  m_peer.setGreeting("##4###$RG=");
  const std::string body = "$NM=" + rights + "MES=ok";
  // The head carries the byte count of the body: with empty rights the body is "$NM=MES=ok" and
  // the reply "##10###$NM=MES=ok".
  m_peer.replyTo("NM", "##" + std::to_string(body.size()) + "###" + body);
  connectToPeer();
  ASSERT_TRUE(waitUntil([&] { return form().state().DictRight || form().state().ConcRight; }));
}

}  // namespace zirna::test
