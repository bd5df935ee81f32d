// The connection over TCP: the three states with their captions and status texts, the error
// box, disconnecting and connecting again, and closing the program while connected.
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>

#include "link/ServerLink.h"
#include "link/TcpCarrier.h"
#include "state/QueryState.h"
#include "tests/link/fixture_qhelper.h"

namespace zirna::test {
namespace {

// Drives the form's connect button handler against a local peer and checks that link state,
// captions, status line and user field change together. One handler serves three cases: when not
// connected it starts a connect, while connecting it does nothing, and when connected it
// disconnects. What the handler does itself is checked right after the call, while outcomes that
// come from the socket are waited for first. Message boxes are read back from m_answers, and the
// peer's connection count tells how many attempts reached it.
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
  // Goes through indexOf because Qt asks for visibility by index. A page that is not in the tab
  // widget gives index -1, for which Qt answers false, so a removed page counts as hidden too.
  bool tabVisible(const char* page) {
    auto* tabs = control<QTabWidget>("PageC");
    return tabs->isTabVisible(tabs->indexOf(control<QWidget>(page)));
  }
};

// The long caption belongs to a form that has not yet tried to connect; after a disconnect or a
// failed attempt the short one without "&" is expected.
TEST_F(ConnectionTest, StartsNotConnectedWithTheFirstCaption) {
  EXPECT_EQ(form().link().connectState(), kNotConnected);
  EXPECT_EQ(buttonCaption(), QStringLiteral("Под&ключиться к серверу"));
  EXPECT_EQ(menuCaption(), QStringLiteral("Под&ключиться к серверу"));
  EXPECT_TRUE(control<QPushButton>("B_Connect")->isVisible());
  EXPECT_EQ(status(), QString());
  EXPECT_TRUE(userEditable());
}

TEST_F(ConnectionTest, ClickWaitsThenConnects) {
  // Old text is planted so that the later check for an empty label proves the click cleared it.
  control<QLabel>("L1")->setText(QStringLiteral("старое сообщение"));
  form().B_ConnectClick();
  // No wait comes before these checks: the waiting state must be set inside the click itself, and
  // a wait could let the connection finish and hide it.
  EXPECT_EQ(form().link().connectState(), kConnecting);
  EXPECT_EQ(buttonCaption(), QStringLiteral("...ждите"));
  EXPECT_EQ(menuCaption(), QStringLiteral("...ждите"));
  EXPECT_EQ(status(), QStringLiteral("Идет соединение"));
  EXPECT_FALSE(userEditable());
  EXPECT_EQ(control<QLabel>("L1")->text(), QString());

  ASSERT_TRUE(waitUntil([&] { return form().link().connectState() == kConnected; }));
  EXPECT_EQ(buttonCaption(), QStringLiteral("Отк&лючиться"));
  EXPECT_EQ(menuCaption(), QStringLiteral("Отк&лючиться"));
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
  // The client can see itself connected before the peer has accepted the socket, so both sides are
  // awaited before the count is read.
  ASSERT_TRUE(waitUntil([&] { return m_peer.clientConnected(); }));
  EXPECT_EQ(m_peer.connections(), 1);
}

TEST_F(ConnectionTest, DisconnectThenConnectAgainMakesFreshPositions) {
  connectAndRegister("DICT,CONC,");
  ASSERT_TRUE(form().state().DictPos);
  // Pins Letter at 1 after registration, so that the 0 found after connecting again shows a new
  // position and not the old one kept.
  EXPECT_EQ(form().state().DictPos->Letter, 1);
  // Enabled by hand, so that finding it disabled below is the work of the disconnect.
  control<QPushButton>("B_Upd")->setEnabled(true);

  form().B_ConnectClick();
  EXPECT_EQ(form().link().connectState(), kNotConnected);
  EXPECT_EQ(buttonCaption(), QStringLiteral("Подключиться"));
  EXPECT_EQ(menuCaption(), QStringLiteral("Подключиться"));
  EXPECT_EQ(status(), QStringLiteral("Связь прервана пользователем"));
  EXPECT_TRUE(userEditable());
  EXPECT_FALSE(control<QPushButton>("B_Upd")->isEnabled());
  EXPECT_FALSE(form().state().DictRight);
  EXPECT_FALSE(tabVisible("TS_Dict"));
  EXPECT_FALSE(tabVisible("TS_Conc"));
  EXPECT_EQ(form().state().DictPos, nullptr);
  EXPECT_EQ(form().state().ConcPos, nullptr);
  // The peer notices the closed socket later than the client does; the next connect starts only
  // once the old one is gone there.
  ASSERT_TRUE(waitUntil([&] { return !m_peer.clientConnected(); }));

  // The peer will not register the client this time: the set-up alone is seen.
  m_peer.setGreeting({});
  form().B_ConnectClick();
  // The positions must exist as soon as the click returns, before the connection is up. The
  // assertions stop the test before a null position is dereferenced.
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
  const quint16 closed = closedPort();
  writeConfig("IP=127.0.0.1\r\nPort=" + std::to_string(closed) + "\r\n");
  form().B_ConnectClick();
  // The refusal arrives from the socket after the click has returned, so the box has to be waited
  // for.
  ASSERT_TRUE(waitUntil([&] { return !m_answers.texts.isEmpty(); }));
  EXPECT_EQ(m_answers.texts.front(),
            QStringLiteral("Сервер 127.0.0.1:%1 отказал в подключении: по этому адресу и порту "
                           "сервер не запущен. Проверьте ключи IP и Port в Cnfg.ini.")
                .arg(closed));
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

TEST_F(ConnectionTest, LostServerReleasesTheWindowAtOnceAndAllowsConnectingAgain) {
  connectAndRegister("DICT,");
  // Waits out any request left from registration; otherwise the disabled window checked below
  // might be due to that one and not to DC_C.
  ASSERT_TRUE(waitUntil([&] { return form().windowEnabled(); }));
  // A request is out when the server goes.
  form().link().SendToServer("DC_C", "New");
  ASSERT_FALSE(form().windowEnabled());
  m_answers.texts.clear();
  m_peer.dropClient();
  ASSERT_TRUE(waitUntil([&] { return !m_answers.texts.isEmpty(); }));
  EXPECT_EQ(m_answers.texts.front(),
            QStringLiteral("Сервер 127.0.0.1:%1 закрыл соединение. Подключитесь снова, когда "
                           "сервер будет доступен.")
                .arg(m_peer.port()));
  EXPECT_EQ(m_answers.icons.front(), MessageIcon::Error);
  EXPECT_EQ(form().link().connectState(), kNotConnected);
  EXPECT_EQ(buttonCaption(), QStringLiteral("Подключиться"));
  EXPECT_EQ(status(), QStringLiteral("Ошибка подключения"));
  EXPECT_TRUE(userEditable());
  // The window is free, no request is out, and the session is gone as after a disconnect.
  EXPECT_TRUE(form().windowEnabled());
  EXPECT_TRUE(form().state().PendingNote.empty());
  EXPECT_FALSE(form().link().waitTimer().isOn());
  EXPECT_EQ(form().cursor().shape(), Qt::ArrowCursor);
  EXPECT_FALSE(form().state().DictRight);
  EXPECT_FALSE(tabVisible("TS_Dict"));
  EXPECT_EQ(form().state().DictPos, nullptr);

  // A request now says so and sends nothing.
  m_answers.texts.clear();
  // Taken before the call, so that an unchanged size proves the unsent request was not recorded
  // either.
  const std::size_t history = form().state().RequestHistory.size();
  form().link().SendToServer("DC_C", "New");
  ASSERT_EQ(m_answers.texts.size(), 1);
  EXPECT_TRUE(m_answers.texts.front().startsWith(QStringLiteral("Нет связи с сервером")));
  EXPECT_TRUE(form().windowEnabled());
  EXPECT_EQ(form().state().RequestHistory.size(), history);

  // The user connects again.
  m_peer.setGreeting({});
  connectToPeer();
  EXPECT_EQ(m_peer.connections(), 2);
  EXPECT_NE(form().state().DictPos, nullptr);
}

TEST_F(ConnectionTest, EverySocketErrorIsToldInRussianWithAddressAndPort) {
  const QAbstractSocket::SocketError errors[] = {
      QAbstractSocket::ConnectionRefusedError, QAbstractSocket::HostNotFoundError,
      QAbstractSocket::RemoteHostClosedError,  QAbstractSocket::SocketTimeoutError,
      QAbstractSocket::NetworkError,           QAbstractSocket::UnknownSocketError,
      QAbstractSocket::SslHandshakeFailedError};
  QStringList seen;
  for (const QAbstractSocket::SocketError error : errors) {
    // Called directly, with a host and port unlike those of the fixture, so the text must come
    // from the arguments.
    const QString text = socketErrorText(error, QStringLiteral("corpus.example"), 4321);
    EXPECT_TRUE(text.contains(QStringLiteral("corpus.example:4321"))) << text.toStdString();
    // Cyrillic throughout: no letter of the Latin alphabet outside the address and file name.
    QString rest = text;
    rest.remove(QStringLiteral("corpus.example"))
        .remove(QStringLiteral("Cnfg.ini"))
        .remove(QStringLiteral("IP"))
        .remove(QStringLiteral("Port"));
    for (const QChar c : rest)
      EXPECT_FALSE(c.isLetter() && c.unicode() < 128) << text.toStdString();
    seen << text;
  }
  // Refused, not found, closed, time-out and network each have their own text.
  seen.removeDuplicates();
  // Seven errors go in. Five have texts of their own and the last two may share one, which makes
  // at least 5 + 1 = 6.
  EXPECT_GE(seen.size(), 6);
}

// One configuration file, given whole, and a UTF-8 fragment the resulting message must contain.
struct AddressCase {
  const char* lines;
  const char* says;  // a piece of the message
};

TEST_F(ConnectionTest, AddressThatCannotBeUsedIsExplainedAndNothingIsTried) {
  // "10x24" catches a reader that stops at the first non-digit and takes 10; 70000 catches one
  // that cuts to 16 bits and takes 70000 - 65536 = 4464. An empty IP is an error here, unlike a
  // missing IP line, which gives the default address.
  const AddressCase cases[] = {
      {"IP=127.0.0.1\r\nPort=abc\r\n", "ключ Port имеет значение «abc»"},
      {"IP=127.0.0.1\r\nPort=10x24\r\n", "ключ Port имеет значение «10x24»"},
      {"IP=127.0.0.1\r\nPort=0\r\n", "целое число от 1 до 65535"},
      {"IP=127.0.0.1\r\nPort=70000\r\n", "«70000»"},
      {"IP=127.0.0.1\r\nPort=\r\n", "ключ Port имеет значение «»"},
      {"IP=\r\nPort=1024\r\n", "ключ IP пуст"},
  };
  for (const AddressCase& c : cases) {
    writeConfig(c.lines);
    m_answers.texts.clear();
    control<QLabel>("L1")->setText(QStringLiteral("старое сообщение"));
    form().B_ConnectClick();
    ASSERT_EQ(m_answers.texts.size(), 1) << c.lines;
    EXPECT_TRUE(m_answers.texts.front().contains(QString::fromUtf8(c.says)))
        << m_answers.texts.front().toStdString();
    EXPECT_TRUE(m_answers.texts.front().contains(QStringLiteral("Cnfg.ini")));
    EXPECT_EQ(form().link().connectState(), kNotConnected);
    // The first caption stays, since no attempt was made, yet the old message is still cleared.
    EXPECT_EQ(buttonCaption(), QStringLiteral("Под&ключиться к серверу"));
    EXPECT_EQ(control<QLabel>("L1")->text(), QString());
  }
  // The condition is never true, so this only lets 50 ms pass, time for a connection started by
  // mistake to reach the peer before the count is read.
  waitUntil([] { return false; }, 50);
  EXPECT_EQ(m_peer.connections(), 0);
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
  // Checked without a wait: the signal and the release of the session state must both happen
  // within close(). Only the peer's view of the closed socket comes later.
  EXPECT_TRUE(closed);
  EXPECT_EQ(form().link().connectState(), kNotConnected);
  EXPECT_EQ(form().state().DictPos, nullptr);
  EXPECT_EQ(form().state().ConcPos, nullptr);
  EXPECT_EQ(form().state().Params, nullptr);
  ASSERT_TRUE(waitUntil([&] { return !m_peer.clientConnected(); }));
}

}  // namespace
}  // namespace zirna::test
