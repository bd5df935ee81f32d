// Reception: a framed reply over several reads with the progress bar, bytes after a reply
// starting the next one, a reply that stalls, a malformed length, and a reply the client
// receives while the request-in-progress window is shown.
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include "link/ServerLink.h"
#include "platform/cp1251.h"
#include "shell/U_Inform.h"
#include "state/QueryState.h"
#include "tests/link/fixture_qhelper.h"

namespace zirna::test {
namespace {

using Status = ReplyAccumulator::Status;

// Starts with a connected client and no request out. The tests feed the replies by hand through
// m_peer.send, which lets them choose where one read ends and the next begins.
class ReceptionTest : public ClientFixture {
 protected:
  void SetUp() override {
    ClientFixture::SetUp();
    start();
    connectToPeer();
    m_base = form().windowTitle();
  }

  QScrollBar* progress() { return form().requestWindow()->SB_Q; }
  // A request is out: the window is locked and the note set.
  void sendRequest() {
    // Leaves the request unanswered, so a later release of the window must come from what the test
    // does next.
    form().link().SendToServer("DC_C", "New");
    ASSERT_FALSE(form().windowEnabled());
    ASSERT_FALSE(form().state().PendingNote.empty());
  }

  QString m_base;
};

TEST_F(ReceptionTest, FramedReplyInSeveralReadsMovesTheProgressBarTo100) {
  sendRequest();
  // "##11###" announces "U$INFO=abcd".
  m_peer.send("##11###U$IN");
  // The percentage counts body bytes without the head and is cut to a whole number: "U$IN" is 4 of
  // 11, which gives 36, and 9 of 11 gives 81 after the next read.
  ASSERT_TRUE(waitUntil([&] { return progress()->value() == 36; }));
  EXPECT_EQ(form().link().accumulator().status(), Status::Waiting);
  EXPECT_FALSE(form().windowEnabled());
  EXPECT_TRUE(form().link().receiveTimer().isOn());

  m_peer.send("FO=ab");
  ASSERT_TRUE(waitUntil([&] { return progress()->value() == 81; }));
  // Nothing is dispatched from a partial body, although the code and part of the text are already
  // there.
  EXPECT_EQ(form().windowTitle(), m_base);

  m_peer.send("cd");
  ASSERT_TRUE(waitUntil([&] { return form().windowEnabled(); }));
  EXPECT_EQ(progress()->value(), 100);
  EXPECT_EQ(form().windowTitle(), m_base + QStringLiteral("   +abcd"));
  // The "U" before the "$" is what enables the update button.
  EXPECT_TRUE(form().findChild<QPushButton*>("B_Upd")->isEnabled());
  EXPECT_FALSE(form().link().receiveTimer().isOn());
  EXPECT_TRUE(m_answers.texts.isEmpty());
}

TEST_F(ReceptionTest, BytesAfterTheAnnouncedLengthStartTheNextReply) {
  // A registration prompt and a notice in one read: both are handled, in order.
  m_peer.send("##4###$RG=##10###$INFO=Ночь"_cp1251);
  ASSERT_TRUE(m_peer.waitForRequests(1));
  EXPECT_EQ(m_peer.requests().front().code, "NM");
  ASSERT_TRUE(waitUntil([&] { return form().windowTitle() != m_base; }));
  EXPECT_EQ(form().windowTitle(), m_base + QStringLiteral("   +Ночь"));
  EXPECT_EQ(form().link().accumulator().status(), Status::Empty);
}

TEST_F(ReceptionTest, NextReplySplitOverReadsAfterSurplusIsJoined) {
  // The surplus after the first reply is a complete head with 3 of its 9 body bytes. It must be
  // kept as the start of the next reply, or the "FO=two" that follows would have no code.
  m_peer.send("##9###$INFO=one##9###$IN");
  ASSERT_TRUE(waitUntil([&] { return form().windowTitle() == m_base + "   +one"; }));
  EXPECT_EQ(form().link().accumulator().status(), Status::Waiting);
  m_peer.send("FO=two");
  ASSERT_TRUE(waitUntil([&] { return form().windowTitle() == m_base + "   +two"; }));
}

TEST_F(ReceptionTest, StalledReplyIsAbandonedAndTheWindowReleased) {
  sendRequest();
  m_peer.send("##20###$DC=ab");
  ASSERT_TRUE(waitUntil([&] { return form().link().accumulator().status() == Status::Waiting; }));
  ASSERT_TRUE(form().link().receiveTimer().isOn());
  EXPECT_FALSE(form().windowEnabled());

  // The handler is called directly, so the test does not have to sit through the real timeout.
  form().link().receiveTimeout();
  ASSERT_EQ(m_answers.texts.size(), 1);
  EXPECT_TRUE(
      m_answers.texts.front().startsWith(QStringLiteral("Ответ сервера не получен полностью")));
  EXPECT_TRUE(form().windowEnabled());
  EXPECT_TRUE(form().state().PendingNote.empty());
  EXPECT_FALSE(form().link().waitTimer().isOn());
  EXPECT_EQ(form().link().accumulator().status(), Status::Empty);

  // The next reply is read from its own start.
  m_peer.send("##9###$INFO=new");
  // The 6 bytes held from the stalled reply must be gone by now. Kept, they and the 15 new bytes
  // would pass the announced 20, and the new notice would be swallowed as the tail of the old
  // reply.
  ASSERT_TRUE(waitUntil([&] { return form().windowTitle() == m_base + "   +new"; }));
}

TEST_F(ReceptionTest, ASilentServerIsGivenUpFromTheSendingOfTheRequest) {
  QStatusBar* status = control<QStatusBar>("SB_Info");
  sendRequest();
  // Not a byte comes back: the bounded wait runs from the send, not from a first byte.
  ASSERT_TRUE(form().link().receiveTimer().isOn());
  form().link().receiveTimeout();
  ASSERT_EQ(m_answers.texts.size(), 1);
  EXPECT_TRUE(m_answers.texts.front().startsWith(QStringLiteral("Сервер не отвечает")));
  EXPECT_EQ(status->currentMessage(), QStringLiteral("Сервер не отвечает"));
  EXPECT_TRUE(form().windowEnabled());
  EXPECT_TRUE(form().state().PendingNote.empty());
  EXPECT_FALSE(form().link().waitTimer().isOn());
  EXPECT_EQ(form().link().connectState(), kConnected);

  // The next request's wait is its own; the late answer to the one given up is not taken for
  // its reply.
  sendRequest();
  m_peer.send("##9###$INFO=old");
  m_peer.send("##9###$INFO=new");
  ASSERT_TRUE(waitUntil([&] { return form().windowEnabled(); }));
  EXPECT_EQ(form().windowTitle(), m_base + QStringLiteral("   +new"));
  EXPECT_EQ(status->currentMessage(), QStringLiteral("Сервер на связи"));
  EXPECT_EQ(form().link().repliesOwed(), 0);
  EXPECT_FALSE(form().link().receiveTimer().isOn());
}

// With the real timer and a short bound: silence ends the wait, a reply that keeps coming is
// waited for however long it takes.
TEST_F(ReceptionTest, TheBoundIsOnSilenceNotOnTheLengthOfAReply) {
  form().link().receiveTimer().setManual(false);
  form().link().setReplyTimeout(1000);
  sendRequest();
  ASSERT_TRUE(waitUntil([&] { return !m_answers.texts.isEmpty(); }, 10000));
  EXPECT_TRUE(m_answers.texts.front().startsWith(QStringLiteral("Сервер не отвечает")));
  EXPECT_TRUE(form().windowEnabled());
  // The late answer to that one arrives and is dropped.
  m_peer.send("##9###$INFO=old");
  ASSERT_TRUE(waitUntil([&] { return form().link().repliesOwed() == 0; }));

  // A long reply whose frame announces its length at once, then arrives a part every 300 ms
  // for more than twice the bound.
  sendRequest();
  m_peer.send("##15###$INFO=");
  for (const char* part : {"a", "b", "c", "d", "e", "f", "g", "h", "i"}) {
    QTest::qWait(300);
    EXPECT_FALSE(form().windowEnabled());
    m_peer.send(part);
  }
  ASSERT_TRUE(waitUntil([&] { return form().windowEnabled(); }));
  EXPECT_EQ(form().windowTitle(), m_base + QStringLiteral("   +abcdefghi"));
  EXPECT_EQ(m_answers.texts.size(), 1);
}

// A late timer shot is harmless: with an empty accumulator there is no message box.
TEST_F(ReceptionTest, TimeoutWithNothingWaitingDoesNothing) {
  form().link().receiveTimeout();
  EXPECT_TRUE(m_answers.texts.isEmpty());
  EXPECT_FALSE(form().link().receiveTimer().isOn());
}

TEST_F(ReceptionTest, MalformedLengthGivesAClearMessageAndAReleasedWindow) {
  sendRequest();
  m_peer.send("##1x###$DC=");
  ASSERT_TRUE(waitUntil([&] { return !m_answers.texts.isEmpty(); }));
  EXPECT_EQ(m_answers.texts.front(),
            QStringLiteral("Ошибка протокола: длина ответа не является числом"));
  EXPECT_TRUE(form().windowEnabled());
  EXPECT_TRUE(form().state().PendingNote.empty());
  EXPECT_EQ(form().link().accumulator().status(), Status::Empty);
  // A bad length discards the received bytes but keeps the connection, so the next well-formed
  // reply is read normally.
  EXPECT_EQ(form().link().connectState(), kConnected);

  m_peer.send("##9###$INFO=new");
  ASSERT_TRUE(waitUntil([&] { return form().windowTitle() == m_base + "   +new"; }));
}

// Without a "##" head there is no length to wait for, so the read is dispatched at once as a
// complete reply.
TEST_F(ReceptionTest, UnframedReadIsOneWholeReply) {
  sendRequest();
  m_peer.send("$INFO=bare");
  ASSERT_TRUE(waitUntil([&] { return form().windowEnabled(); }));
  EXPECT_EQ(form().windowTitle(), m_base + QStringLiteral("   +bare"));
}

TEST_F(ReceptionTest, ReplyWithoutAnyCodeOnlyReleasesTheWindow) {
  form().findChild<QPushButton*>("B_Upd")->setEnabled(true);
  sendRequest();
  // The body has a "$" but no known code after it. The request still counts as answered, so the
  // lock and the note are removed while the caption stays.
  m_peer.send("##4###U$XY");
  ASSERT_TRUE(waitUntil([&] { return form().windowEnabled(); }));
  EXPECT_TRUE(form().state().PendingNote.empty());
  EXPECT_EQ(form().windowTitle(), m_base);
  // The update step belongs to found replies only.
  EXPECT_TRUE(form().findChild<QPushButton*>("B_Upd")->isEnabled());
  EXPECT_TRUE(m_answers.texts.isEmpty());
}

TEST_F(ReceptionTest, ReplyArrivingWhileTheRequestWindowIsShownClosesIt) {
  sendRequest();
  // The window is released by the wait timer; the request stays pending.
  form().enableWindow();
  TForm2* window = form().requestWindow();
  bool shownModally = false;
  // Queued before FormKeyDown, which does not return while the request window is shown; the lambda
  // runs inside that modal loop, so its references to locals are still valid.
  QTimer::singleShot(0, [&] {
    shownModally = window->isVisible();
    m_peer.send("##9###$INFO=hey");
  });
  // Should the reply not close the window, the test must not hang.
  QTimer::singleShot(5000, window, [window] { window->closeWindow(); });
  EXPECT_TRUE(form().FormKeyDown(Qt::Key_A));
  EXPECT_TRUE(shownModally);
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(form().windowTitle(), m_base + QStringLiteral("   +hey"));
  EXPECT_TRUE(form().state().PendingNote.empty());
}

TEST_F(ReceptionTest, CloseButtonHidesTheRequestWindowAndTheRequestStaysPending) {
  sendRequest();
  form().enableWindow();
  TForm2* window = form().requestWindow();
  // The click is queued for the same reason as above: FormMouseDown blocks until the window is
  // closed.
  QTimer::singleShot(0, window->Button1, &QPushButton::click);
  QTimer::singleShot(5000, window, [window] { window->closeWindow(); });
  form().FormMouseDown();
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(window->modalResult(), 2);
  // Closing the request window does not cancel anything; the note remains until a reply or a
  // timeout clears it.
  EXPECT_FALSE(form().state().PendingNote.empty());
  EXPECT_TRUE(form().windowEnabled());
}

}  // namespace
}  // namespace zirna::test
