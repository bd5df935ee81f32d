// Local mode: the carrier against a scripted local server, the client's link, registration,
// messages and close notice over it, and the client that starts the real Halvik itself.
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <optional>

#include "link/LocalCarrier.h"
#include "link/LocalLinkCarrier.h"
#include "link/ServerLink.h"
#include "link/local_codec.h"
#include "state/CS_Clss.h"
#include "state/QueryState.h"
#include "tests/link/fixture_qhelper.h"
#include "tests/link/local_peer_qhelper.h"

namespace zirna::test {
namespace {

using namespace std::string_literals;

// The registration line "$NM=" + version record + "Пользователь", encoded: "$" and the two
// bytes of the record's head are below 40, every other byte is doubled.
const std::string kRegistrationEncoded =
    "\xFF\x4C"
    "NNMM=="
    "\xFF\x29\xFF\x30"
    "11..22..001199.."
    "\xCF\xCF\xEE\xEE\xEB\xEB\xFC\xFC\xE7\xE7\xEE\xEE\xE2\xE2\xE0\xE0\xF2\xF2\xE5\xE5\xEB\xEB"
    "\xFC\xFC"s;
// The five letters lie at or above 40, so "CLOSE" needs no escape and is only doubled, 5 bytes to
// 10.
const std::string kCloseEncoded = "CCLLOOSSEE";
// A byte below 40 travels as 0xFF followed by the byte plus 40: the blank, 32, becomes 0xFF and
// 72, which is \x48. Either way one byte becomes two, so the 15 characters of "Server is Ready"
// take 30 bytes and a whole encoded text has an even length.
const std::string kReadyEncoded = "SSeerrvveerr\xFF\x48iiss\xFF\x48RReeaaddyy";

// --- the carrier alone

class LocalCarrierTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_peer.listening());
    ASSERT_TRUE(m_carrier.setServiceTopic("HALVik", "DDES"));
    // An empty program folder leaves open() nothing to start, so a successful open() in these
    // tests means that the listening peer was reached.
    m_carrier.setProgramDirectory(m_empty.path());
    // The text is read inside the signal, so m_changes holds what itemText() gave at the moment of
    // each change and not just the last value.
    QObject::connect(&m_carrier, &LocalCarrier::itemChanged,
                     [this] { m_changes.push_back(m_carrier.itemText()); });
  }
  // Returns once the peer has recorded the watch. Without that last wait a test could send a value
  // before the server side knows of the client's interest in the item.
  void openAndWatch() {
    ASSERT_TRUE(m_carrier.open());
    EXPECT_FALSE(m_carrier.startedServer());
    ASSERT_TRUE(m_carrier.watch("DDESI"));
    ASSERT_TRUE(waitUntil([&] { return !m_peer.watches().empty(); }));
  }

  LocalPeer m_peer;
  QTemporaryDir m_empty;
  LocalCarrier m_carrier;
  std::vector<std::string> m_changes;
};

// poke() blocks until the answer frame has been read, and value frames met on the way are held
// back. The handler of a change therefore never runs inside a poke that is still waiting.
TEST_F(LocalCarrierTest, PokeWaitsForItsAnswerAndDeliversChangesThatCameMeanwhileAfterIt) {
  // The server sets the item before it answers: the change must still wait for the poke.
  m_peer.setResponder([](const LocalFrame& frame) {
    if (frame.kind != 'P') return std::string();
    // A frame is a kind letter, a four-byte length with the high byte first, and the payload. Here
    // the payload is "DDESI", a zero byte and "ab", 5 + 1 + 2 = 8. The literals are split because
    // a hex escape would swallow a following D or a, and the s suffix keeps the zero bytes.
    return "V\x00\x00\x00\x08"
           "DDESI\x00"
           "ab"s +
           "A\x00\x00\x00\x01"
           "1"s +
           "V\x00\x00\x00\x07"
           "DDESI\x00"
           "c"s;
  });
  openAndWatch();
  EXPECT_EQ(m_peer.watches(), std::vector<std::string>{"DDESI"});
  EXPECT_TRUE(m_carrier.poke("DDESI", "x\0y"s));
  // Both changes have been sent by the peer, yet nothing is reported when poke() returns; they are
  // delivered from the event loop that the next wait runs.
  EXPECT_TRUE(m_changes.empty());
  ASSERT_TRUE(waitUntil([&] { return m_changes.size() == 2; }));
  EXPECT_EQ(m_changes, (std::vector<std::string>{"ab", "c"}));
  EXPECT_EQ(m_carrier.itemText(), "c");
  // The text ends at its first zero byte.
  EXPECT_EQ(m_peer.pokes(), std::vector<std::string>{"x"});
}

// An answer of "0" makes poke() return false although the text did reach the server. On a link not
// yet opened or already closed poke() fails without sending, which is why the peer's record at the
// end holds the single "x".
TEST_F(LocalCarrierTest, RefusedPokeAndALinkThatIsNotOpen) {
  m_peer.setResponder([](const LocalFrame& frame) {
    return frame.kind == 'P' ? "A\x00\x00\x00\x01"
                               "0"s
                             : std::string();
  });
  EXPECT_FALSE(m_carrier.poke("DDESI", "x"));
  EXPECT_FALSE(m_carrier.watch("DDESI"));
  openAndWatch();
  EXPECT_FALSE(m_carrier.poke("DDESI", "x"));
  m_carrier.close();
  EXPECT_FALSE(m_carrier.isOpen());
  EXPECT_FALSE(m_carrier.poke("DDESI", "y"));
  EXPECT_EQ(m_peer.pokes(), std::vector<std::string>{"x"});
}

TEST_F(LocalCarrierTest, OtherItemsAreIgnoredAndGarbageEndsTheLinkAfterWhatCameBefore) {
  openAndWatch();
  // Three frames in one write: a value for an item nobody watches, a value for the watched one,
  // and a frame of the unknown kind Z. The first is skipped and the last closes the link, but "ok"
  // must survive the closing.
  m_peer.sendBytes(
      "V\x00\x00\x00\x08"
      "OTHER\x00"
      "no"s +
      "V\x00\x00\x00\x08"
      "DDESI\x00"
      "ok"s +
      "Z\x00\x00\x00\x01"
      "?"s);
  ASSERT_TRUE(waitUntil([&] { return !m_carrier.isOpen(); }));
  // This is a second wait because the link may already read as closed while the accepted change is
  // still to be delivered.
  ASSERT_TRUE(waitUntil([&] { return !m_changes.empty(); }));
  EXPECT_EQ(m_changes, std::vector<std::string>{"ok"});
}

TEST_F(LocalCarrierTest, ServerThatDropsTheLinkLeavesItClosed) {
  openAndWatch();
  m_peer.dropClient();
  ASSERT_TRUE(waitUntil([&] { return !m_carrier.isOpen(); }));
  EXPECT_FALSE(m_carrier.poke("DDESI", "x"));
}

// Service and topic are joined with a dot into a file name under the socket directory. An empty
// name, a dot name or one with a slash is refused in either position, so the resulting path cannot
// lead elsewhere.
TEST(LocalCarrierNames, ServiceAndTopicMustStayInsideTheSocketFolder) {
  LocalCarrier carrier;
  for (const char* bad : {"", ".", "..", "a/b"}) {
    EXPECT_FALSE(carrier.setServiceTopic(bad, "DDES")) << bad;
    EXPECT_FALSE(carrier.setServiceTopic("HALVik", bad)) << bad;
  }
  EXPECT_TRUE(carrier.setServiceTopic("Zirne", "DDES"));
  EXPECT_EQ(carrier.socketPath(), localSocketDirectory() + "/Zirne.DDES");
}

// A stand-in server program: writes where and how it was started, then ends without serving.
void writeRecorder(const QString& path) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // The script finds its output folder from its own path, $0, and not from the working directory.
  // Two copies thus leave their traces in different folders, and the trace shows which copy ran
  // and from where.
  file.write("#!/bin/sh\necho \"$PWD|$*\" > \"$(dirname \"$0\")/started.txt\"\n");
  file.close();
  // The execute permission is required for the script to be started as a program.
  ASSERT_TRUE(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

// No server listens under the chosen service name, so open() has to fall back on starting a
// program. A second recorder is placed first on PATH to show that the search does not go there
// when the program folder is empty.
TEST(LocalCarrierStart, StartsTheProgramFromItsOwnFolderOnlyAndGivesUpWhenItEnds) {
  useTestRuntimeDir();
  QTemporaryDir programs;
  QTemporaryDir onPath;
  ASSERT_TRUE(programs.isValid() && onPath.isValid());
  writeRecorder(programs.filePath(QStringLiteral("Halvik")));
  writeRecorder(onPath.filePath(QStringLiteral("Halvik")));
  const QByteArray path = qgetenv("PATH");
  qputenv("PATH", onPath.path().toLocal8Bit() + ":" + path);

  LocalCarrier carrier;
  ASSERT_TRUE(carrier.setServiceTopic("NobodyHere", "DDES"));
  carrier.setServiceApplication("Halvik.exe");
  // A folder without the program: nothing is started, not even the one on PATH.
  const QTemporaryDir empty;
  carrier.setProgramDirectory(empty.path());
  EXPECT_FALSE(carrier.open());
  EXPECT_FALSE(carrier.startedServer());

  carrier.setProgramDirectory(programs.path());
  // The application name was given as "Halvik.exe"; the path that is looked up has no ".exe".
  EXPECT_EQ(carrier.serverProgram(), programs.filePath(QStringLiteral("Halvik")));
  // The program does start but ends without ever serving, so open() fails while startedServer() is
  // true. The two results are independent, and a caller must not take a started server for an open
  // link.
  EXPECT_FALSE(carrier.open());
  EXPECT_TRUE(carrier.startedServer());
  // PATH belongs to the whole process and is put back before the assertions below, which may leave
  // the test early.
  qputenv("PATH", path);

  QFile started(programs.filePath(QStringLiteral("started.txt")));
  ASSERT_TRUE(waitUntil([&] { return started.exists(); }));
  ASSERT_TRUE(started.open(QIODevice::ReadOnly));
  // The canonical path is compared because the temporary folder may be reached through a symbolic
  // link, which the shell's $PWD can show resolved.
  EXPECT_EQ(QString::fromLocal8Bit(started.readAll()).trimmed(),
            QDir(programs.path()).canonicalPath() + "|serve --no-tcp --exit-when-idle");
  EXPECT_FALSE(QFile::exists(onPath.filePath(QStringLiteral("started.txt"))));
}

// --- the client in local mode

class LocalModeTest : public ClientFixture {
 protected:
  void SetUp() override {
    ClientFixture::SetUp();
    // The configuration has to be written before start(), since it is what selects local mode.
    writeConfig("IP=LOCAL\r\n");
  }
  // The program folder can be set only after start() has created the local link, and must be set
  // before the first tick opens it. An absent peer is accepted here for the test that runs without
  // a server.
  void startLocal() {
    ASSERT_TRUE(!m_local || m_local->listening());
    start();
    ASSERT_TRUE(form().localMode());
    form().localLink()->conversation().setProgramDirectory(m_dir.path());
  }
  // The first tick of the server timer, and the registration it sends.
  void firstTick() {
    form().ServerTimerTimer();
    // No wait is needed: the tick comes back with the registration already recorded by the peer.
    ASSERT_FALSE(m_local->pokes().empty());
  }
  ServerLink& link() { return form().link(); }
  LocalLinkCarrier& local() { return *form().localLink(); }

  // Optional so that a test can destroy the server before the client starts; otherwise it listens
  // from the fixture's construction on.
  std::optional<LocalPeer> m_local{std::in_place};
};

// Before the tick the link is pending and the server timer runs; the tick clears both. The window
// then stays locked, as the registration awaits its reply, and serverState() stays empty until the
// server has said something.
TEST_F(LocalModeTest, FirstTickMakesTheLinkAndSendsTheRegistrationEncoded) {
  startLocal();
  EXPECT_TRUE(form().state().LocalLinkPending);
  EXPECT_TRUE(form().serverTimer().isOn());
  EXPECT_FALSE(control<QMenu>("M_Link")->menuAction()->isVisible());
  EXPECT_FALSE(control<QPushButton>("B_Connect")->isVisible());
  EXPECT_FALSE(control<QLabel>("Label13")->text().isEmpty());

  firstTick();
  EXPECT_EQ(m_local->watches(), std::vector<std::string>{"DDESI"});
  ASSERT_EQ(m_local->pokes().size(), 1u);
  EXPECT_EQ(m_local->pokes()[0], kRegistrationEncoded);
  // Decoding gives 4 + 2 + 8 + 12 = 26 bytes from the 52 sent: the code, the record's head, the
  // version text and the user name.
  EXPECT_EQ(DecodeLocal(m_local->pokes()[0]),
            "$NM=\x01\x08"
            "1.2.019."
            "\xCF\xEE\xEB\xFC\xE7\xEE\xE2\xE0\xF2\xE5\xEB\xFC"s);
  EXPECT_FALSE(form().state().LocalLinkPending);
  EXPECT_FALSE(form().serverTimer().isOn());
  EXPECT_FALSE(control<QLabel>("Label13")->isVisible());
  EXPECT_FALSE(control<QWidget>("Panel2")->isVisible());
  EXPECT_FALSE(form().windowEnabled());
  ASSERT_EQ(form().state().RequestHistory.size(), 1u);
  // The history keeps the request without its leading "$" and in plain form, unlike the bytes on
  // the link.
  EXPECT_TRUE(form().state().RequestHistory[0].starts_with("NM="));
  EXPECT_TRUE(local().serverState().empty());
}

// Trailing blanks are cut before the comparison with the greeting, leading ones are not. A
// recognised greeting is answered by an unencoded "RegisterMe"; other text just marks the server
// as having spoken, with the state "IS".
TEST_F(LocalModeTest, GreetingIsRecognisedWithTrailingBlanksOnlyAndAnsweredPlain) {
  struct Case {
    std::string itemText;
    bool recognised;
  };
  const Case cases[] = {
      {kReadyEncoded, true},
      {kReadyEncoded + "\xFF\x48\xFF\x48\xFF\x48", true},  // three blanks after it
      {"\xFF\x48" + kReadyEncoded, false},                 // a blank before it
      {kReadyEncoded + "..", false},                       // "Server is Ready."
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.itemText);
    m_local->setGreeting(c.itemText);
    startLocal();
    firstTick();
    ASSERT_TRUE(waitUntil([&] { return !local().serverState().empty(); }));
    // A predicate that never holds turns waitUntil into a 50 ms pause that still processes events,
    // giving an unwanted extra poke time to show up.
    waitUntil([] { return false; }, 50);
    const std::vector<std::string> pokes = m_local->pokes();
    if (c.recognised) {
      EXPECT_EQ(local().serverState(), "Server is Ready");
      EXPECT_EQ(local().replyText(), "Server is Ready");
      ASSERT_EQ(pokes.size(), 2u);
      EXPECT_EQ(pokes[1], "RegisterMe");
    } else {
      EXPECT_EQ(local().serverState(), "IS");
      EXPECT_EQ(pokes.size(), 1u);
    }
    // The client is destroyed before the next round while the peer lives on, so its records are
    // cleared too; otherwise the poke counts would include the previous case.
    m_windows.reset();
    m_local->clearRecords();
  }
}

// The reply has no "##length###" head as on the TCP link, because one item value is already one
// whole message.
TEST_F(LocalModeTest, ReplyTextWithoutFrameGoesToTheDispatch) {
  m_local->setGreeting(kReadyEncoded);
  // "$NM=DICT,CONC,MES=Привет"
  m_local->replyTo("NM", "$NM=DICT,CONC,MES=\xCF\xF0\xE8\xE2\xE5\xF2");
  startLocal();
  firstTick();
  ASSERT_TRUE(waitUntil([&] { return form().state().ConcRight; }));
  EXPECT_TRUE(form().state().DictRight);
  EXPECT_EQ(control<QLabel>("L1")->text(), QStringLiteral("Привет"));
  // The concordance page opens and asks for its characteristics over the same link, encoded.
  ASSERT_TRUE(waitUntil([&] { return m_local->pokes().size() >= 3; }));
  const std::vector<std::string> pokes = m_local->pokes();
  EXPECT_EQ(pokes[1], "RegisterMe");
  EXPECT_TRUE(DecodeLocal(pokes[2]).starts_with("$CN_C="));
  // The six characters of "$CN_C=" take 12 encoded bytes: two for the escaped "$" and ten for the
  // doubled rest.
  EXPECT_EQ(pokes[2].substr(0, 12),
            "\xFF\x4C"
            "CCNN__CC==");
}

// Losing the server drops the rights and the pending request and sets the link pending again with
// the timer on. Recovery then runs through the same tick as start-up, so no separate reconnect
// path exists to keep in step.
TEST_F(LocalModeTest, LostServerIsToldReleasesTheWindowAndIsStartedAgainWithANewRegistration) {
  m_local->setGreeting(kReadyEncoded);
  m_local->replyTo("NM", "$NM=DICT,CONC,MES=ok");
  startLocal();
  firstTick();
  ASSERT_TRUE(waitUntil([&] { return form().state().ConcRight; }));
  // The concordance page's first request is out, unanswered, when the server goes.
  ASSERT_TRUE(waitUntil([&] { return m_local->pokes().size() >= 3; }));
  ASSERT_FALSE(form().windowEnabled());
  m_answers.texts.clear();
  // Cleared before the drop so that pokes()[0] below is the new registration. The connection count
  // is not affected and reaches 2.
  m_local->clearRecords();
  m_local->dropClient();
  ASSERT_TRUE(waitUntil([&] { return !m_answers.texts.isEmpty(); }));
  EXPECT_TRUE(m_answers.texts.front().startsWith(
      QStringLiteral("Связь с сервером на этом компьютере прервана")))
      << m_answers.texts.front().toStdString();
  EXPECT_TRUE(form().windowEnabled());
  EXPECT_TRUE(form().state().PendingNote.empty());
  EXPECT_FALSE(form().state().ConcRight);
  EXPECT_TRUE(form().state().LocalLinkPending);
  EXPECT_TRUE(form().serverTimer().isOn());

  // The next tick makes the link again and registers anew, as at start-up.
  form().ServerTimerTimer();
  ASSERT_TRUE(waitUntil([&] { return form().state().ConcRight; }));
  EXPECT_EQ(m_local->connections(), 2);
  ASSERT_FALSE(m_local->pokes().empty());
  EXPECT_EQ(m_local->pokes()[0], kRegistrationEncoded);
  EXPECT_NE(form().state().DictPos, nullptr);
  EXPECT_NE(form().state().ConcPos, nullptr);
}

// Encoded text has an even length, so an odd one is brought back into step by dropping the first
// byte. Here 19 bytes become 18, which decode to the 9 characters of "$NM=DICT,".
TEST_F(LocalModeTest, MessageOfOddLengthLosesItsFirstByte) {
  startLocal();
  firstTick();
  // "$NM=DICT," encoded, after one stray byte.
  m_local->sendValue(
      "\x07\xFF\x4C"
      "NNMM==DDIICCTT,,");
  ASSERT_TRUE(waitUntil([&] { return form().state().DictRight; }));
  EXPECT_EQ(local().replyText(), "$NM=DICT,");
  EXPECT_EQ(local().serverState(), "IS");
  EXPECT_FALSE(form().state().ConcRight);
  EXPECT_TRUE(form().windowEnabled());
}

TEST_F(LocalModeTest, MessageOfBlanksOnlyIsIgnoredAndDoesNotCountAsSpoken) {
  startLocal();
  firstTick();
  const std::string note = form().state().PendingNote;
  // The message leaves no trace in the client, so the spy on the carrier is what proves that it
  // arrived before the checks below.
  QSignalSpy changes(&local().conversation(), &LocalCarrier::itemChanged);
  m_local->sendValue("\xFF\x48\xFF\x48\xFF\x48");
  ASSERT_TRUE(waitUntil([&] { return changes.count() == 1; }));
  EXPECT_EQ(local().replyText(), "");
  EXPECT_TRUE(local().serverState().empty());
  EXPECT_FALSE(form().windowEnabled());
  EXPECT_EQ(form().state().PendingNote, note);
  form().close();
  waitUntil([] { return false; }, 50);
  EXPECT_EQ(m_local->pokes(), std::vector<std::string>{kRegistrationEncoded});
}

// The greeting is needed first: the client answers with its own close notice only to a server that
// has spoken. The expected pokes are the registration, "RegisterMe" and the encoded "CLOSE".
TEST_F(LocalModeTest, CloseFromTheServerClosesTheWindowWhichAnswersClose) {
  m_local->setGreeting(kReadyEncoded);
  startLocal();
  QSignalSpy closed(&form(), &TForm1::closed);
  firstTick();
  ASSERT_TRUE(waitUntil([&] { return m_local->pokes().size() == 2; }));
  EXPECT_TRUE(form().isVisible());
  m_local->sendValue(kCloseEncoded);
  ASSERT_TRUE(waitUntil([&] { return closed.count() == 1; }));
  EXPECT_FALSE(form().isVisible());
  // The peer's records are read after the client has gone, when the closing poke must already be
  // among them.
  ASSERT_TRUE(waitUntil([&] { return m_local->clientGone(); }));
  const std::vector<std::string> pokes = m_local->pokes();
  ASSERT_EQ(pokes.size(), 3u);
  EXPECT_EQ(pokes[2], kCloseEncoded);
  EXPECT_FALSE(local().conversation().isOpen());
}

// With serverState() still empty the client leaves silently, and the registration remains the sole
// poke.
TEST_F(LocalModeTest, ClosingBeforeTheServerSpokeSendsNoClose) {
  startLocal();
  firstTick();
  form().close();
  ASSERT_TRUE(waitUntil([&] { return !form().isVisible(); }));
  waitUntil([] { return false; }, 50);
  EXPECT_EQ(m_local->pokes(), std::vector<std::string>{kRegistrationEncoded});
  EXPECT_TRUE(local().serverState().empty());
}

// A failed open is not reported as a failed request: the registration enters the history, the note
// is set and the window is locked as if a reply were due. The wait timer is then what frees the
// user.
TEST_F(LocalModeTest, WithoutAServerTheRegistrationCountsAsSentAndTheWindowIsReleasedLater) {
  m_local.reset();
  startLocal();
  form().ServerTimerTimer();
  EXPECT_FALSE(local().conversation().isOpen());
  EXPECT_FALSE(local().conversation().startedServer());
  EXPECT_FALSE(form().state().LocalLinkPending);
  EXPECT_FALSE(form().serverTimer().isOn());
  ASSERT_EQ(form().state().RequestHistory.size(), 1u);
  EXPECT_FALSE(form().state().PendingNote.empty());
  EXPECT_FALSE(form().windowEnabled());
  EXPECT_TRUE(link().waitTimer().isOn());
  // The window is still locked after kReleaseTicks ticks and is released by the one after them,
  // which also stops the timer.
  for (int tick = 0; tick < ServerLink::kReleaseTicks; ++tick) link().TimerTimer();
  EXPECT_FALSE(form().windowEnabled());
  link().TimerTimer();
  EXPECT_TRUE(form().windowEnabled());
  EXPECT_FALSE(link().waitTimer().isOn());
  // No further attempt: the server timer stays off.
  EXPECT_FALSE(form().serverTimer().isOn());
}

}  // namespace
}  // namespace zirna::test
