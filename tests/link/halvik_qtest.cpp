// End to end: the client registers with the real corpus server Halvik on a loopback port,
// over a tiny index built for the test, and opens the pages the server grants.
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QTabWidget>

#include "link/ServerLink.h"
#include "shell/QueryState.h"
#include "tests/link/fixture_qhelper.h"

namespace zirna::test {
namespace {

class HalvikTest : public ClientFixture {
 protected:
  void SetUp() override {
#ifndef ZIRNA_HALVIK
    GTEST_SKIP() << "the server is not built";
#else
    ClientFixture::SetUp();
    const QString texts = m_dir.filePath(QStringLiteral("texts"));
    ASSERT_TRUE(QDir().mkpath(texts));
    QFile text(texts + QStringLiteral("/one.txt"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("Мороз и солнце; день чудесный!\nЕщё ты дремлешь, друг прелестный.\n");
    text.close();

    const QString index = m_dir.filePath(QStringLiteral("index"));
    QProcess build;
    build.start(QStringLiteral(ZIRNA_HALVIK),
                {QStringLiteral("build"), QStringLiteral("--texts"), texts,
                 QStringLiteral("--no-fortunes"), QStringLiteral("--thesaurus"), QString(),
                 QStringLiteral("--out"), index, QStringLiteral("--quiet")});
    ASSERT_TRUE(build.waitForFinished(60000));
    ASSERT_EQ(build.exitCode(), 0) << build.readAllStandardError().toStdString();

    m_server.setProcessChannelMode(QProcess::MergedChannels);
    m_server.start(QStringLiteral(ZIRNA_HALVIK),
                   {QStringLiteral("serve"), QStringLiteral("--port"), QStringLiteral("0"),
                    QStringLiteral("--no-local"), QStringLiteral("--index"), index});
    ASSERT_TRUE(m_server.waitForStarted(10000));
    // The server names the port it listens on in its first line.
    const QRegularExpression listening(QStringLiteral("127\\.0\\.0\\.1:(\\d+)"));
    QString output;
    ASSERT_TRUE(waitUntil(
        [&] {
          output += QString::fromUtf8(m_server.readAll());
          return listening.match(output).hasMatch();
        },
        10000))
        << output.toStdString();
    const std::string port = listening.match(output).captured(1).toStdString();
    writeConfig("IP=127.0.0.1\r\nPort=" + port + "\r\n");
    start();
#endif
  }

  void TearDown() override {
    if (m_server.state() != QProcess::NotRunning) {
      m_server.terminate();
      if (!m_server.waitForFinished(5000)) m_server.kill();
    }
    ClientFixture::TearDown();
  }

  QProcess m_server;
};

TEST_F(HalvikTest, RegistersAndOpensTheGrantedPages) {
  form().B_ConnectClick();
  ASSERT_TRUE(waitUntil([&] { return form().state().ConcRight; }, 10000));
  EXPECT_TRUE(form().state().DictRight);
  EXPECT_FALSE(control<QLabel>("L1")->text().isEmpty());
  auto* pages = control<QTabWidget>("PageC");
  EXPECT_EQ(pages->currentWidget(), control<QWidget>("TS_Conc"));
  // The first showing of the concordance page asks for the characteristics, and their reply
  // frees the window.
  ASSERT_TRUE(waitUntil([&] { return form().windowEnabled(); }, 10000));
  ASSERT_GE(form().state().RequestHistory.size(), 2u);
  EXPECT_TRUE(form().state().RequestHistory[0].starts_with("NM="));
  EXPECT_TRUE(form().state().RequestHistory[1].starts_with("CN_C=New"));
  EXPECT_TRUE(form().state().PendingNote.empty());
  EXPECT_TRUE(m_answers.texts.isEmpty()) << m_answers.texts.join(QLatin1Char('|')).toStdString();

  form().B_ConnectClick();
  EXPECT_EQ(form().link().connectState(), kNotConnected);
  EXPECT_FALSE(pages->isTabVisible(pages->indexOf(control<QWidget>("TS_Conc"))));
}

}  // namespace
}  // namespace zirna::test
