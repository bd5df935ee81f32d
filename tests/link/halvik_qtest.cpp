// End to end: the client registers with the real corpus server Halvik on a loopback port,
// over a tiny index built for the test, and opens the pages the server grants.
#include <QLabel>
#include <QTabWidget>

#include "link/ServerLink.h"
#include "state/QueryState.h"
#include "tests/link/fixture_qhelper.h"
#include "tests/link/halvik_qhelper.h"

namespace zirna::test {
namespace {

class HalvikTest : public ClientFixture {
 protected:
  void SetUp() override {
#ifndef ZIRNA_HALVIK
    GTEST_SKIP() << "the server is not built";
#else
    ClientFixture::SetUp();
    const QString index = m_dir.filePath(QStringLiteral("index"));
    const QString built = buildHalvikIndex(QStringLiteral(ZIRNA_HALVIK), index,
                                           m_dir.filePath(QStringLiteral("texts")));
    ASSERT_TRUE(built.isEmpty()) << built.toStdString();
    QString output;
    const std::uint16_t port = m_server.start(QStringLiteral(ZIRNA_HALVIK), index, output);
    ASSERT_NE(port, 0) << output.toStdString();
    writeConfig("IP=127.0.0.1\r\nPort=" + std::to_string(port) + "\r\n");
    start();
#endif
  }

  void TearDown() override {
    m_server.stop();
    ClientFixture::TearDown();
  }

  HalvikServer m_server;
};

TEST_F(HalvikTest, RegistersAndOpensTheGrantedPages) {
  form().B_ConnectClick();
  ASSERT_TRUE(waitUntil([&] { return form().state().ConcRight; }, 10000));
  EXPECT_TRUE(form().state().DictRight);
  EXPECT_FALSE(control<QLabel>("L1")->text().isEmpty());
  auto* pages = control<QTabWidget>("PageC");
  EXPECT_EQ(pages->currentWidget(), control<QWidget>("TS_ServLog"));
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
