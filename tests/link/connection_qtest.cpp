// The connection over TCP: the three states with their captions and status texts, the error
// box, disconnecting and connecting again, and closing the program while connected.
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>

#include "link/ServerLink.h"
#include "state/QueryState.h"
#include "tests/link/fixture_qhelper.h"

namespace zirna::test {
namespace {

class ConnectionTest : public ClientFixture {
 protected:
  void SetUp() override {
    ClientFixture::SetUp();
    start();
  }

  QString buttonCaption() { return control<QPushButton>("B_Connect")->text(); }
  QString menuCaption() { return control<QAction>("M_Connect")->text(); }
  QString status() { return control<QStatusBar>("SB_Info")->currentMessage(); }
  bool userEditable() { return control<QLineEdit>("E_User")->isEnabled(); }
  bool tabVisible(const char* page) {
    auto* tabs = control<QTabWidget>("PageC");
    return tabs->isTabVisible(tabs->indexOf(control<QWidget>(page)));
  }
};

TEST_F(ConnectionTest, StartsNotConnectedWithTheFirstCaption) {
  EXPECT_EQ(form().link().connectState(), kNotConnected);
  EXPECT_EQ(buttonCaption(), QStringLiteral("Подключиться к серверу"));
  EXPECT_EQ(menuCaption(), QStringLiteral("Подключиться к серверу"));
  EXPECT_TRUE(control<QPushButton>("B_Connect")->isVisible());
  EXPECT_EQ(status(), QString());
  EXPECT_TRUE(userEditable());
}

TEST_F(ConnectionTest, ClickWaitsThenConnects) {
  control<QLabel>("L1")->setText(QStringLiteral("старое сообщение"));
  form().B_ConnectClick();
  EXPECT_EQ(form().link().connectState(), kConnecting);
  EXPECT_EQ(buttonCaption(), QStringLiteral("...ждите"));
  EXPECT_EQ(menuCaption(), QStringLiteral("...ждите"));
  EXPECT_EQ(status(), QStringLiteral("Идет соединение"));
  EXPECT_FALSE(userEditable());
  EXPECT_EQ(control<QLabel>("L1")->text(), QString());

  ASSERT_TRUE(waitUntil([&] { return form().link().connectState() == kConnected; }));
  EXPECT_EQ(buttonCaption(), QStringLiteral("Отключиться"));
  EXPECT_EQ(menuCaption(), QStringLiteral("Отключиться"));
  EXPECT_EQ(status(), QStringLiteral("Сервер на связи"));
  EXPECT_FALSE(userEditable());
  EXPECT_TRUE(m_answers.texts.isEmpty());
}

TEST_F(ConnectionTest, SecondQuickClickChangesNothing) {
  form().B_ConnectClick();
  form().B_ConnectClick();
  EXPECT_EQ(form().link().connectState(), kConnecting);
  EXPECT_EQ(buttonCaption(), QStringLiteral("...ждите"));
  ASSERT_TRUE(waitUntil([&] { return form().link().connectState() == kConnected; }));
  ASSERT_TRUE(waitUntil([&] { return m_peer.clientConnected(); }));
  EXPECT_EQ(m_peer.connections(), 1);
}

TEST_F(ConnectionTest, DisconnectThenConnectAgainMakesFreshPositions) {
  connectAndRegister("DICT,CONC,");
  ASSERT_TRUE(form().state().DictPos);
  EXPECT_EQ(form().state().DictPos->Letter, 1);
  control<QPushButton>("B_Upd")->setEnabled(true);

  form().B_ConnectClick();
  EXPECT_EQ(form().link().connectState(), kNotConnected);
  EXPECT_EQ(buttonCaption(), QStringLiteral("Подключиться"));
  EXPECT_EQ(menuCaption(), QStringLiteral("Подключиться"));
  EXPECT_EQ(status(), QStringLiteral("Связь прервана пользователем"));
  EXPECT_TRUE(userEditable());
  EXPECT_FALSE(control<QPushButton>("B_Upd")->isEnabled());
  EXPECT_FALSE(form().state().DictRight);
  EXPECT_FALSE(form().state().ConcRight);
  EXPECT_FALSE(tabVisible("TS_Dict"));
  EXPECT_FALSE(tabVisible("TS_Conc"));
  EXPECT_EQ(form().state().DictPos, nullptr);
  EXPECT_EQ(form().state().ConcPos, nullptr);
  ASSERT_TRUE(waitUntil([&] { return !m_peer.clientConnected(); }));

  // The peer will not register the client this time: the set-up alone is seen.
  m_peer.setGreeting({});
  form().B_ConnectClick();
  ASSERT_NE(form().state().DictPos, nullptr);
  ASSERT_NE(form().state().ConcPos, nullptr);
  EXPECT_EQ(form().state().DictPos->Letter, 0);
  EXPECT_EQ(form().state().DictPos->Mode, 0);
  EXPECT_EQ(form().state().RequestCount, 0);
  EXPECT_EQ(form().state().RequestHistory.size(), 0u);
  EXPECT_EQ(control<QTabWidget>("PageC")->currentWidget(), control<QWidget>("TS_ServLog"));
  ASSERT_TRUE(waitUntil([&] { return form().link().connectState() == kConnected; }));
  EXPECT_EQ(m_peer.connections(), 2);
}

TEST_F(ConnectionTest, RefusedConnectionShowsTheErrorBox) {
  // The address is read from the file at each connect.
  writeConfig("IP=127.0.0.1\r\nPort=" + std::to_string(closedPort()) + "\r\n");
  form().B_ConnectClick();
  ASSERT_TRUE(waitUntil([&] { return !m_answers.texts.isEmpty(); }));
  EXPECT_EQ(m_answers.texts.front(),
            QStringLiteral("Error connecting to 127.0.0.1:\r\nConnection refused"));
  EXPECT_EQ(m_answers.titles.front(), QStringLiteral("Зирна"));
  EXPECT_EQ(m_answers.icons.front(), MessageIcon::Error);
  EXPECT_EQ(form().link().connectState(), kNotConnected);
  EXPECT_EQ(buttonCaption(), QStringLiteral("Подключиться"));
  EXPECT_EQ(status(), QStringLiteral("Ошибка подключения"));
  EXPECT_TRUE(userEditable());

  // The user may click again, and this time the server is there.
  writeConfig("IP=127.0.0.1\r\nPort=" + std::to_string(m_peer.port()) + "\r\n");
  connectToPeer();
}

TEST_F(ConnectionTest, ErrorAfterConnectingShowsTheSameBoxAndClosesTheSocket) {
  connectAndRegister("DICT,");
  m_peer.dropClient();
  ASSERT_TRUE(waitUntil([&] { return !m_peer.clientConnected(); }));
  // A connection the server closed is noticed by the next send.
  waitUntil([] { return false; }, 50);
  EXPECT_EQ(form().link().connectState(), kConnected);
  form().link().SendToServer("DC_C", "New");
  ASSERT_TRUE(waitUntil([&] { return !m_answers.texts.isEmpty(); }));
  EXPECT_EQ(m_answers.texts.front(), QStringLiteral("Error connecting to 127.0.0.1:\r\n"
                                                    "The remote host closed the connection"));
  EXPECT_EQ(form().link().connectState(), kNotConnected);
  EXPECT_EQ(buttonCaption(), QStringLiteral("Подключиться"));
  EXPECT_EQ(status(), QStringLiteral("Ошибка подключения"));

  m_peer.setGreeting({});
  connectToPeer();
  EXPECT_EQ(m_peer.connections(), 2);
}

TEST_F(ConnectionTest, PortThatIsNoNumberDoesNothing) {
  writeConfig("IP=127.0.0.1\r\nPort=10x24\r\n");
  control<QLabel>("L1")->setText(QStringLiteral("старое сообщение"));
  form().B_ConnectClick();
  EXPECT_EQ(form().link().connectState(), kNotConnected);
  EXPECT_EQ(buttonCaption(), QStringLiteral("Подключиться к серверу"));
  EXPECT_EQ(control<QLabel>("L1")->text(), QString());
  waitUntil([] { return false; }, 50);
  EXPECT_EQ(m_peer.connections(), 0);
  EXPECT_TRUE(m_answers.texts.isEmpty());
}

TEST_F(ConnectionTest, AddressRemovedFromTheFileGivesTheDefaultAddress) {
  writeConfig("Port=" + std::to_string(m_peer.port()) + "\r\n");
  connectToPeer();
  EXPECT_EQ(form().link().host(), "127.0.0.1");
}

TEST_F(ConnectionTest, ClosingWhileConnectedClosesTheSocketFirst) {
  connectAndRegister("DICT,CONC,");
  bool closed = false;
  QObject::connect(&form(), &TForm1::closed, [&] { closed = true; });
  form().close();
  EXPECT_TRUE(closed);
  EXPECT_EQ(form().link().connectState(), kNotConnected);
  EXPECT_EQ(form().state().DictPos, nullptr);
  EXPECT_EQ(form().state().ConcPos, nullptr);
  EXPECT_EQ(form().state().Params, nullptr);
  ASSERT_TRUE(waitUntil([&] { return !m_peer.clientConnected(); }));
}

}  // namespace
}  // namespace zirna::test
