// The send path: request history with its numbering and cutting, the history lines of
// ComboBox1, the replay of stored requests, and the wait timer with its release.
#include <QComboBox>
#include <QCursor>
#include <QTimer>

#include "link/ServerLink.h"
#include "platform/cp1251.h"
#include "shell/U_Inform.h"
#include "state/QueryState.h"
#include "tests/link/fixture_qhelper.h"

namespace zirna::test {
namespace {

// Drives SendToServer against a test peer and checks both the bytes the peer received and the
// state the send left behind. A normal send goes out as "$code=argument", is stored after the
// entry HistoryIndex points to and adds a line to ComboBox1. While ReplayIndex points to an item
// of ReplayList, the stored request is sent instead and the history is left as it is. SendPathTest
// connects during its set-up; WaitTimerTest only starts the form, so its tests must spend the
// first TimerTimer call on the post-show step before anything else.
const std::string kPendingNote = "Запрос не завершён"_cp1251;

class SendPathTest : public ClientFixture {
 protected:
  void SetUp() override {
    ClientFixture::SetUp();
    start();
    connectToPeer();
  }

  QueryState& state() { return form().state(); }
  QComboBox* historyBox() { return control<QComboBox>("ComboBox1"); }
  // Joins the text of each line with its item data, so the text "1 DC_C=a" with data 1 reads "1
  // DC_C=a #1" and one comparison covers both.
  std::vector<std::string> historyLines() {
    std::vector<std::string> lines;
    lines.reserve(static_cast<std::size_t>(historyBox()->count()));
    for (int i = 0; i < historyBox()->count(); ++i) {
      lines.push_back(historyBox()->itemText(i).toStdString() + " #" +
                      std::to_string(historyBox()->itemData(i).toInt()));
    }
    return lines;
  }
  void send(std::string_view code, std::string_view argument) {
    form().link().SendToServer(code, argument);
  }
};

TEST_F(SendPathTest, FirstRequestIsEntryZeroAndLineOne) {
  // The literal is split because a hex escape takes every hex digit that follows: "\x03abc" would
  // be read as one escape.
  send("DC_C",
       "New\x02\x03"
       "abc");
  ASSERT_TRUE(m_peer.waitForRequests(1));
  EXPECT_EQ(m_peer.received(),
            "$DC_C=New\x02\x03"
            "abc");
  ASSERT_EQ(state().RequestHistory.size(), 1u);
  EXPECT_EQ(state().RequestHistory[0],
            "DC_C=New\x02\x03"
            "abc");
  EXPECT_EQ(state().RequestHistory.number(0), 0);
  EXPECT_EQ(state().HistoryIndex, 0);
  EXPECT_EQ(state().RequestCount, 1);
  EXPECT_EQ(historyLines(), (std::vector<std::string>{"1 DC_C=New\x02\x03"
                                                      "abc #1"}));
  // From here on the marks of a request awaiting its reply: the note, a disabled window, the wait
  // cursor and a timer running from zero ticks.
  EXPECT_EQ(state().PendingNote, kPendingNote);
  EXPECT_FALSE(form().windowEnabled());
  EXPECT_EQ(form().cursor().shape(), Qt::WaitCursor);
  EXPECT_TRUE(form().link().waitTimer().isOn());
  EXPECT_EQ(form().link().waitTicks(), 0);
}

TEST_F(SendPathTest, SendAfterAStepBackCutsTheLaterEntries) {
  send("DC_C", "a");
  send("DC_CC", "b");
  send("DC_W", "c");
  // Stands in for a step back to the first entry; the next send then drops entries 1 and 2.
  state().HistoryIndex = 0;
  send("DC_S", "d=e");
  EXPECT_EQ(state().RequestHistory.texts(), (std::vector<std::string>{"DC_C=a", "DC_S=d=e"}));
  EXPECT_EQ(state().RequestHistory.number(0), 0);
  // The number follows the count of requests made so far, not the position: three came before, so
  // the entry at position 1 gets number 3 and the numbers of the cut entries are not used again.
  EXPECT_EQ(state().RequestHistory.number(1), 3);
  EXPECT_EQ(state().HistoryIndex, 1);
  EXPECT_EQ(state().RequestCount, 4);
  // The combo box keeps every line.
  EXPECT_EQ(historyLines(), (std::vector<std::string>{"1 DC_C=a #1", "2 DC_CC=b #2", "3 DC_W=c #3",
                                                      "4 DC_S=d=e #4"}));
}

TEST_F(SendPathTest, SendWithTheFlagOfAStepIsSentAndRecorded) {
  state().ReplayFlag = true;
  send("CN_W", "x");
  // The send itself clears the flag, so it affects one send and the request is still recorded.
  EXPECT_FALSE(state().ReplayFlag);
  EXPECT_EQ(state().RequestHistory.size(), 1u);
  // Recording alone refuses while the flag is set.
  state().ReplayFlag = true;
  EXPECT_FALSE(form().link().AddToHistory("CN_W", "y"));
  EXPECT_EQ(state().RequestHistory.size(), 1u);
}

TEST_F(SendPathTest, RequestOnAClosedLinkIsNeitherSentNorRecordedAndSaysSo) {
  form().B_ConnectClick();
  ASSERT_EQ(form().link().connectState(), kNotConnected);
  // Emptied after the disconnect so that the count below covers the refused send alone.
  m_answers.texts.clear();
  send("DC_C", "a");
  EXPECT_EQ(state().RequestHistory.size(), 0u);
  EXPECT_EQ(historyBox()->count(), 0);
  EXPECT_TRUE(state().PendingNote.empty());
  // The window does not wait for a reply that cannot come.
  EXPECT_TRUE(form().windowEnabled());
  ASSERT_EQ(m_answers.texts.size(), 1);
  EXPECT_EQ(m_answers.texts.front(),
            QStringLiteral("Нет связи с сервером: запрос не отправлен. Подключитесь к серверу "
                           "кнопкой «Подключиться»."));
}

TEST_F(SendPathTest, ReplayResendsStoredRequestsFromTheLastItemDown) {
  state().RequestHistory.add("DC_C=first", 0);
  state().RequestHistory.add("DC_W=a=b", 1);
  state().RequestHistory.add("CN_W=third", 2);
  state().HistoryIndex = 2;
  state().RequestCount = 3;
  // The items carry empty texts: what is sent comes from the history entry that the item's number
  // names.
  state().ReplayList.add("", 0);
  state().ReplayList.add("", 1);
  state().ReplayList.add("", 2);
  state().ReplayIndex = 2;

  send("CT_N", "ignored");
  ASSERT_TRUE(m_peer.waitForRequests(1));
  // One call sends one item and moves the index down by one, here from 2 to 1; the code and
  // argument passed in are not used during a replay.
  EXPECT_EQ(state().ReplayIndex, 1);
  send("CT_N", "ignored");
  ASSERT_TRUE(m_peer.waitForRequests(2));
  EXPECT_EQ(state().ReplayIndex, 0);
  // The list stays whole while items remain. Only after item 0 is sent does the index become -1
  // and the list empty.
  EXPECT_EQ(state().ReplayList.size(), 3u);
  send("CT_N", "ignored");
  ASSERT_TRUE(m_peer.waitForRequests(3));

  // The argument of a stored entry is everything after its first "=".
  EXPECT_EQ(m_peer.received(), "$CN_W=third$DC_W=a=b$DC_C=first");
  EXPECT_EQ(state().ReplayIndex, -1);
  EXPECT_TRUE(state().ReplayList.empty());
  // Ends on the entry sent last, which is why the next normal send cuts entries 1 and 2.
  EXPECT_EQ(state().HistoryIndex, 0);
  // Replayed requests are not recorded again.
  EXPECT_EQ(state().RequestHistory.size(), 3u);
  EXPECT_EQ(state().RequestCount, 3);
  EXPECT_EQ(historyBox()->count(), 0);
  EXPECT_EQ(state().PendingNote, kPendingNote);

  // The next normal send starts after the entry the replay ended on.
  send("DC_S", "next");
  EXPECT_EQ(state().RequestHistory.texts(), (std::vector<std::string>{"DC_C=first", "DC_S=next"}));
}

TEST_F(SendPathTest, RequestsTheReplaysLastReplySendsOnItsOwnAreNotRecorded) {
  // A step back has gone to entry 1; the reply to it asks for a follow-up (as the lines ask
  // for the entry of their first line).
  for (const char* entry : {"DC_C=a", "DC_W=b", "DC_S=c", "DC_W=d"})
    state().RequestHistory.add(entry, static_cast<int>(state().RequestHistory.size()));
  state().HistoryIndex = 0;
  state().RequestCount = 4;
  state().ReplayList.add("", 1);
  state().ReplayIndex = 0;
  state().ReplayFlag = true;
  ServerLink& link = form().link();
  // By the time this reply is handled the replay is over, with ReplayIndex already past its last
  // item, so the follow-up goes out with its own code and argument but must still stay out of the
  // history.
  link.setHandler("DC_W", [&link](ReplyContext& reply) {
    link.SendToServer("DC_S", "entry");
    reply.reenableWindow = false;
  });
  // Set before the send so that the answer is ready when the request arrives.
  m_peer.replyTo("DC_W", "##6###$DC_W=");
  send("DC_W", "ignored");
  ASSERT_TRUE(m_peer.waitForRequests(2));
  EXPECT_EQ(m_peer.received(), "$DC_W=b$DC_S=entry");
  // The history after the step stays whole for a step forward.
  EXPECT_EQ(state().RequestHistory.size(), 4u);
  // The replayed entry 1 becomes the current one, so the user's request below takes position 2 and
  // removes "DC_S=c" and "DC_W=d".
  EXPECT_EQ(state().HistoryIndex, 1);
  EXPECT_EQ(state().RequestCount, 4);
  // The user's next request is recorded and cuts the entries after the step.
  send("DC_CC", "user");
  EXPECT_EQ(state().RequestHistory.texts(),
            (std::vector<std::string>{"DC_C=a", "DC_W=b", "DC_CC=user"}));
}

TEST_F(SendPathTest, ReplayEntryWithoutEqualsSendsNothingAndStays) {
  state().RequestHistory.add("broken", 0);
  state().ReplayList.add("", 0);
  state().ReplayIndex = 0;
  send("CT_N", "x");
  // The condition never holds, so the full timeout passes and a request sent by mistake would have
  // time to reach the peer.
  waitUntil([] { return false; }, 50);
  EXPECT_TRUE(m_peer.received().empty());
  // An item that could not be sent is not used up: neither the index nor the list changes.
  EXPECT_EQ(state().ReplayIndex, 0);
  EXPECT_EQ(state().ReplayList.size(), 1u);
  EXPECT_TRUE(state().PendingNote.empty());
}

TEST_F(SendPathTest, ReplayItemNamingNoEntrySendsNothing) {
  state().RequestHistory.add("DC_C=a", 0);
  // Three ways to miss: number 7 is beyond the single history entry, -1 is below the first, and
  // ReplayIndex 5 is beyond the single list item.
  state().ReplayList.add("", 7);
  state().ReplayIndex = 0;
  send("CT_N", "x");
  state().ReplayList.setNumber(0, -1);
  send("CT_N", "x");
  state().ReplayIndex = 5;
  send("CT_N", "x");
  waitUntil([] { return false; }, 50);
  EXPECT_TRUE(m_peer.received().empty());
  EXPECT_TRUE(state().PendingNote.empty());
}

class WaitTimerTest : public ClientFixture {
 protected:
  void SetUp() override {
    ClientFixture::SetUp();
    start();
  }
};

TEST_F(WaitTimerTest, FirstTickAfterShowingRunsThePostShowStep) {
  EXPECT_TRUE(form().state().PostShowPending);
  EXPECT_TRUE(form().link().waitTimer().isOn());
  EXPECT_FALSE(form().serverTimer().isOn());
  form().link().TimerTimer();
  EXPECT_FALSE(form().state().PostShowPending);
  EXPECT_FALSE(form().link().waitTimer().isOn());
  EXPECT_TRUE(form().serverTimer().isOn());
}

TEST_F(WaitTimerTest, TickWithAnEnabledWindowSwitchesTheTimerOff) {
  // Uses up the post-show step; otherwise the tick under test would run that step instead of
  // looking at the window.
  form().link().TimerTimer();
  form().link().waitTimer().start(100);
  form().link().TimerTimer();
  EXPECT_FALSE(form().link().waitTimer().isOn());
}

TEST_F(WaitTimerTest, UnansweredRequestIsReleasedAfter300Ticks) {
  form().link().TimerTimer();
  connectToPeer();
  // The peer never answers this request.
  form().link().SendToServer("DC_C", "New");
  EXPECT_FALSE(form().windowEnabled());
  // Exactly kReleaseTicks ticks still leave the window disabled; with 300, the release comes on
  // tick 301.
  for (int tick = 0; tick < ServerLink::kReleaseTicks; ++tick) form().link().TimerTimer();
  EXPECT_FALSE(form().windowEnabled());
  EXPECT_TRUE(form().link().waitTimer().isOn());
  form().link().TimerTimer();
  EXPECT_TRUE(form().windowEnabled());
  EXPECT_FALSE(form().link().waitTimer().isOn());
  EXPECT_EQ(form().link().waitTicks(), 0);
  // The cursors keep the hourglass.
  EXPECT_EQ(form().cursor().shape(), Qt::WaitCursor);
}

TEST_F(WaitTimerTest, PendingRequestAfterTheReleaseOpensTheRequestWindowOnAKey) {
  form().link().TimerTimer();
  connectToPeer();
  form().link().SendToServer("DC_C", "New");
  // The "<=" gives one tick more than the limit, and that extra tick is the one that releases the
  // window.
  for (int tick = 0; tick <= ServerLink::kReleaseTicks; ++tick) form().link().TimerTimer();
  ASSERT_TRUE(form().windowEnabled());
  // The release enables the window but keeps the note, and the note makes the key open the request
  // window rather than help.
  EXPECT_FALSE(form().state().PendingNote.empty());
  TForm2* window = form().requestWindow();
  bool shown = false;
  // Queued before the key press because the window is shown from within FormKeyDown: the shot
  // fires in the event loop running there, notes the visibility and closes the window so that the
  // call can return.
  QTimer::singleShot(0, window, [&] {
    shown = window->isVisible();
    window->closeWindow();
  });
  EXPECT_TRUE(form().FormKeyDown(Qt::Key_F1));
  EXPECT_TRUE(shown);
  // No help while a request is pending.
  EXPECT_EQ(form().helpWindow(), nullptr);
}

}  // namespace
}  // namespace zirna::test
