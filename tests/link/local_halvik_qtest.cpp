// End to end in local mode: the client starts the real corpus server Halvik from its program
// folder, registers over the local conversation, walks the dictionary from the letters to an
// entry, and the server ends after the client's "CLOSE".
#include <signal.h>

#include <QDir>
#include <QFile>
#include <QStatusBar>
#include <fstream>
#include <map>
#include <sstream>

#include "link/LocalCarrier.h"
#include "link/LocalLinkCarrier.h"
#include "link/ServerLink.h"
#include "platform/cp1251.h"
#include "state/CS_Clss.h"
#include "state/QueryState.h"
#include "tests/link/fixture_qhelper.h"
#include "tests/link/halvik_qhelper.h"
#include "tests/link/local_peer_qhelper.h"

namespace zirna::test {
namespace {

// Whether a process has ended: gone from /proc, or left as a zombie nobody has reaped yet.
bool processEnded(qint64 pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  std::stringstream text;
  text << stat.rdbuf();
  const std::string line = text.str();
  const std::size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() &&
         (line[close + 2] == 'Z' || line[close + 2] == 'X');
}

class LocalHalvikTest : public ClientFixture {
 protected:
  void SetUp() override {
#ifndef ZIRNA_HALVIK
    GTEST_SKIP() << "the server is not built";
#else
    ClientFixture::SetUp();
    useTestRuntimeDir();
    // The server finds its index beside itself, so it gets a folder of its own.
    m_programDir = m_dir.filePath(QStringLiteral("program"));
    ASSERT_TRUE(QDir().mkpath(m_programDir));
    const QString program = m_programDir + QStringLiteral("/Halvik");
    ASSERT_TRUE(QFile::copy(QStringLiteral(ZIRNA_HALVIK), program));
    ASSERT_TRUE(QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner));

    const QString built = buildHalvikIndex(program, m_programDir + QStringLiteral("/index"),
                                           m_dir.filePath(QStringLiteral("texts")));
    ASSERT_TRUE(built.isEmpty()) << built.toStdString();

    writeConfig("IP=LOCAL\r\n");
    start();
    form().localLink()->conversation().setProgramDirectory(m_programDir);
#endif
  }

  void TearDown() override {
    // A server left behind by a failed test is ended here.
    const qint64 pid = m_windows ? form().localLink()->conversation().serverPid() : 0;
    ClientFixture::TearDown();
    if (pid > 0 && !processEnded(pid)) ::kill(static_cast<pid_t>(pid), SIGTERM);
  }

  // Sends a dictionary request for the current position and waits for its reply body.
  std::string ask(const std::string& code) {
    m_bodies.erase(code);
    form().link().SendToServer(code, writeDictRecord(*form().state().DictPos).value_or(""));
    waitUntil([&] { return m_bodies.count(code) == 1 && form().windowEnabled(); }, 10000);
    return m_bodies.count(code) == 1 ? m_bodies[code] : std::string("(no reply)");
  }

  QString m_programDir;
  std::map<std::string, std::string> m_bodies;
};

TEST_F(LocalHalvikTest, ClientStartsTheServerRegistersWalksTheDictionaryAndEndsIt) {
  ServerLink& link = form().link();
  for (const char* code : {"DC_C", "DC_CC", "DC_W", "DC_S"}) {
    link.setHandler(code, [this](ReplyContext& reply) { m_bodies[reply.code] = reply.body; });
  }
  form().ServerTimerTimer();
  ASSERT_TRUE(form().localLink()->conversation().isOpen());
  EXPECT_TRUE(form().localLink()->conversation().startedServer());
  const qint64 pid = form().localLink()->conversation().serverPid();
  ASSERT_GT(pid, 0);

  ASSERT_TRUE(waitUntil([&] { return form().state().ConcRight; }, 10000));
  EXPECT_TRUE(form().state().DictRight);
  EXPECT_EQ(control<QStatusBar>("SB_Info")->currentMessage(), QString());
  EXPECT_EQ(form().localLink()->serverState(), "Server is Ready");
  // The concordance page's first request is answered too, and the window is free.
  ASSERT_TRUE(waitUntil([&] { return form().windowEnabled(); }, 10000));
  ASSERT_GE(form().state().RequestHistory.size(), 2u);
  EXPECT_TRUE(form().state().RequestHistory[1].starts_with("CN_C="));
  ASSERT_NE(form().state().DictPos, nullptr);

  // Letters, the pairs of the first letter, its headwords, the first entry.
  const std::string letters = ask("DC_C");
  EXPECT_NE(letters.find("Словарь"_cp1251), std::string::npos) << letters;
  const std::string pairs = ask("DC_CC");
  EXPECT_NE(pairs, "(no reply)");
  EXPECT_FALSE(pairs.empty());
  const std::string words = ask("DC_W");
  EXPECT_NE(words, "(no reply)");
  EXPECT_FALSE(words.empty());
  EXPECT_NE(ask("DC_S"), "(no reply)");
  EXPECT_TRUE(m_answers.texts.isEmpty()) << m_answers.texts.join(QLatin1Char('|')).toStdString();

  form().close();
  EXPECT_FALSE(form().localLink()->conversation().isOpen());
  EXPECT_TRUE(waitUntil([&] { return processEnded(pid); }, 10000));
}

}  // namespace
}  // namespace zirna::test

namespace zirna::test {
namespace {

TEST_F(LocalHalvikTest, AServerKilledMidWorkIsStartedAgainAndTheUserRegisteredAnew) {
  form().ServerTimerTimer();
  ASSERT_TRUE(waitUntil([&] { return form().state().ConcRight && form().windowEnabled(); }, 10000));
  const qint64 first = form().localLink()->conversation().serverPid();
  ASSERT_GT(first, 0);
  ASSERT_EQ(::kill(static_cast<pid_t>(first), SIGKILL), 0);
  ASSERT_TRUE(waitUntil([&] { return processEnded(first); }, 10000));
  // The client sees the conversation end and tells the user.
  ASSERT_TRUE(waitUntil([&] { return !form().state().ConcRight; }, 10000));
  // The client's server timer makes the link anew (the fixture's timers are manual).
  for (int i = 0; i < 200 && !(form().state().ConcRight && form().windowEnabled()); ++i) {
    form().ServerTimerTimer();
    waitUntil([] { return false; }, 25);
  }
  EXPECT_TRUE(form().state().ConcRight);
  EXPECT_TRUE(form().windowEnabled());
  const qint64 second = form().localLink()->conversation().serverPid();
  EXPECT_GT(second, 0);
  EXPECT_NE(second, first);
  // The registration of the new conversation grants the pages and the concordance page's
  // chain runs again from the characteristics.
  EXPECT_TRUE(form().state().DictRight);
  const QStringList expected = {QStringLiteral(
      "Связь с сервером на этом компьютере прервана: программа сервера завершилась. Сервер "
      "запускается заново, и вход выполняется снова.")};
  EXPECT_EQ(m_answers.texts, expected);
  ASSERT_GE(form().state().RequestHistory.size(), 3u);
  EXPECT_TRUE(form().state().RequestHistory[1].starts_with("CN_C="));
  EXPECT_TRUE(form().state().RequestHistory[2].starts_with("CN_Cx="));
}

}  // namespace
}  // namespace zirna::test
