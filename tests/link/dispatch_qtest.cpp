// The common steps of the reply dispatch around the handlers: the state check of the
// concordance page with its roll-back, the value-list index of the parameter list, and the
// release of the window when the current filter cannot be shown.
#include <QListWidget>

#include "link/ServerLink.h"
#include "platform/cp1251.h"
#include "state/QueryState.h"
#include "tests/link/fixture_qhelper.h"

namespace zirna::test {
namespace {

const QString kRollBack = QStringLiteral("Проблемы с выполнением запроса. Выполняется \"откат\".");

class DispatchTest : public ClientFixture {
 protected:
  void SetUp() override {
    ClientFixture::SetUp();
    start();
    connectToPeer();
    m_base = form().windowTitle();
  }

  QueryState& state() { return form().state(); }
  void sendRequest() {
    form().link().SendToServer("DC_C", "New");
    ASSERT_FALSE(form().windowEnabled());
  }

  QString m_base;
};

TEST_F(DispatchTest, FollowUpSentByTheStateCheckKeepsItsOwnBoundedWait) {
  sendRequest();
  // A concordance reply without code strings: the state check sends "CN_Cx" itself.
  m_peer.send("##6###$CT_D=");
  ASSERT_TRUE(
      waitUntil([&] { return m_answers.texts.contains(QStringLiteral("Ошибка в списке полей")); }));
  ASSERT_TRUE(m_peer.waitForRequests(2));
  EXPECT_EQ(m_peer.requests().back().code, "CN_Cx");
  // The follow-up gets no answer; its wait runs and ends with the release.
  EXPECT_FALSE(form().windowEnabled());
  EXPECT_FALSE(state().PendingNote.empty());
  ASSERT_TRUE(form().link().waitTimer().isOn());
  for (int tick = 0; tick <= ServerLink::kReleaseTicks; ++tick) form().link().TimerTimer();
  EXPECT_TRUE(form().windowEnabled());
  EXPECT_FALSE(form().link().waitTimer().isOn());
}

TEST_F(DispatchTest, ValueIndexThatIsNoNumberIsRemovedWithoutASelection) {
  sendRequest();
  // A parameter record (type 5, 15 bytes) holding "1=2,LBCWIndex=x".
  m_peer.send(
      "##21###$DC=\x05\x0F"
      "1=2,LBCWIndex=x");
  ASSERT_TRUE(waitUntil([&] { return form().windowEnabled(); }));
  ASSERT_NE(state().Params, nullptr);
  EXPECT_EQ(state().Params->indexOfName("LBCWIndex"), -1);
  EXPECT_EQ((*state().Params)[0], "1=2");
  EXPECT_EQ(control<QListWidget>("LBC_W")->currentRow(), -1);
}

TEST_F(DispatchTest, CharacteristicMissingFromItsCodeStringRollsBackBeforeTheHandler) {
  sendRequest();
  // Code strings that hold only characteristic 1 (byte 201); the base slot names 0.
  m_peer.send(
      "##31###$INFO=\x05\x13"
      "1=2,Char0=Й,Char1=Йnote"_cp1251);
  ASSERT_TRUE(waitUntil([&] { return m_answers.texts.contains(kRollBack); }));
  EXPECT_EQ(m_answers.texts.front(), QStringLiteral("Ошибка при получении ответа"));
  EXPECT_EQ(m_answers.texts.back(), kRollBack);
  // The notice handler did not run; nothing was sent back, so the window is free again.
  EXPECT_EQ(form().windowTitle(), m_base);
  EXPECT_TRUE(form().windowEnabled());
  EXPECT_TRUE(state().PendingNote.empty());
}

TEST_F(DispatchTest, MissingCodeStringsAskForTheFieldList) {
  sendRequest();
  m_peer.send("##6###$CT_N=");
  ASSERT_TRUE(m_peer.waitForRequests(2));
  EXPECT_EQ(m_peer.requests()[1].code, "CN_Cx");
  EXPECT_TRUE(m_peer.requests()[1].argument.starts_with("New\x03"));
  ASSERT_FALSE(m_answers.texts.isEmpty());
  EXPECT_EQ(m_answers.texts.front(), QStringLiteral("Ошибка в списке полей"));
  // The field-list request is out: the window waits for its reply.
  EXPECT_FALSE(form().windowEnabled());
}

TEST_F(DispatchTest, MissingCodeStringsInACharacteristicsReplyAreNoFault) {
  sendRequest();
  m_peer.send("##6###$CN_C=");
  // No field-list message: the characteristics reply asks for the groups itself, and the
  // window waits for them.
  ASSERT_TRUE(m_peer.waitForRequests(2));
  EXPECT_EQ(m_peer.requests()[1].code, "CN_Cx");
  EXPECT_TRUE(m_answers.texts.isEmpty());
  EXPECT_FALSE(form().windowEnabled());
}

TEST_F(DispatchTest, CurrentLevelWithoutSelectionStillShowsTheFailureAndReleases) {
  ASSERT_NE(state().ConcPos, nullptr);
  state().ConcPos->Level = 1;
  sendRequest();
  m_peer.send("##10###$ZERO=oops");
  ASSERT_TRUE(waitUntil([&] { return !m_answers.texts.isEmpty(); }));
  EXPECT_EQ(m_answers.texts.back(), QStringLiteral("oops"));
  EXPECT_TRUE(form().windowEnabled());
}

TEST_F(DispatchTest, CurrentLevelWithoutSelectionRollsBackAfterFourRequests) {
  ASSERT_NE(state().ConcPos, nullptr);
  state().ConcPos->Level = 1;
  for (int i = 0; i < 5; ++i) form().link().AddToHistory("DC_C", "New");
  ASSERT_EQ(state().HistoryIndex, 4);
  sendRequest();
  m_peer.send("##4###$DC=");
  ASSERT_TRUE(waitUntil([&] { return !m_answers.texts.isEmpty(); }));
  EXPECT_EQ(m_answers.texts.front(), kRollBack);
  // No concordance request lies above index 3: the step back sends the entry after it anew,
  // and the window waits for that reply; its answer frees it.
  ASSERT_TRUE(m_peer.waitForRequests(2));
  EXPECT_EQ(m_peer.requests()[1].code, "DC_C");
  EXPECT_EQ(state().HistoryIndex, 4);
  EXPECT_FALSE(form().windowEnabled());
  state().ConcPos->Level = 0;
  m_peer.send("##4###$DC=");
  ASSERT_TRUE(waitUntil([&] { return form().windowEnabled(); }));
}

TEST_F(DispatchTest, NoCurrentLevelNeverRollsBack) {
  ASSERT_NE(state().ConcPos, nullptr);
  state().ConcPos->Level = 0;
  for (int i = 0; i < 5; ++i) form().link().AddToHistory("DC_C", "New");
  sendRequest();
  m_peer.send("##4###$DC=");
  ASSERT_TRUE(waitUntil([&] { return form().windowEnabled(); }));
  EXPECT_TRUE(m_answers.texts.isEmpty());
}

}  // namespace
}  // namespace zirna::test
