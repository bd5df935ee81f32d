// The registration exchange and the server's notices: "RG" answered by "NM", the rights and
// the message of the "NM" reply, "INFO" in the caption, "ZERO" in a box, the update flag.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include "link/ServerLink.h"
#include "platform/cp1251.h"
#include "state/QueryState.h"
#include "tests/link/fixture_qhelper.h"

namespace zirna::test {
namespace {

class RegistrationTest : public ClientFixture {
 protected:
  void SetUp() override {
    ClientFixture::SetUp();
    start();
  }

  bool tabVisible(const char* page) {
    auto* tabs = control<QTabWidget>("PageC");
    return tabs->isTabVisible(tabs->indexOf(control<QWidget>(page)));
  }
  QWidget* currentPage() { return control<QTabWidget>("PageC")->currentWidget(); }
};

TEST_F(RegistrationTest, RegistrationPromptIsAnsweredWithVersionAndUserName) {
  m_peer.setGreeting("##4###$RG=");
  connectToPeer();
  ASSERT_TRUE(m_peer.waitForRequests(1));
  const SeenRequest request = m_peer.requests().front();
  EXPECT_EQ(request.code, "NM");
  // The version record (type 1, length 8) and the user name in Windows-1251.
  EXPECT_EQ(request.argument,
            "\x01\x08"
            "1.2.019.Пользователь"_cp1251);
  EXPECT_EQ(form().state().RequestHistory.size(), 1u);
  EXPECT_EQ(form().state().PendingNote, "Запрос не завершён"_cp1251);
  EXPECT_FALSE(form().windowEnabled());
}

TEST_F(RegistrationTest, UserNameComesFromTheEditAtTheTimeOfThePrompt) {
  control<QLineEdit>("E_User")->setText(QStringLiteral("Ёж"));
  m_peer.setGreeting("##4###$RG=");
  connectToPeer();
  ASSERT_TRUE(m_peer.waitForRequests(1));
  EXPECT_EQ(m_peer.requests().front().argument,
            "\x01\x08"
            "1.2.019.Ёж"_cp1251);
}

TEST_F(RegistrationTest, RightsOpenTheTabsAndKeepTheFrontPageInFront) {
  m_peer.setGreeting("##4###$RG=");
  m_peer.replyTo("NM", "##24###$NM=DICT,CONC,MES=Привет"_cp1251);
  connectToPeer();
  ASSERT_TRUE(waitUntil([&] { return form().state().ConcRight; }));
  EXPECT_TRUE(form().state().DictRight);
  EXPECT_EQ(control<QLabel>("L1")->text(), QStringLiteral("Привет"));
  EXPECT_TRUE(tabVisible("TS_Dict"));
  EXPECT_TRUE(tabVisible("TS_Conc"));
  EXPECT_FALSE(tabVisible("TS_Chat"));
  // The server's message stays in view; the concordance page is only readied.
  EXPECT_EQ(currentPage(), control<QWidget>("TS_ServLog"));
  ASSERT_NE(form().state().DictPos, nullptr);
  EXPECT_EQ(form().state().DictPos->Letter, 1);
  EXPECT_EQ(form().state().DictPos->Pair, 1);
  EXPECT_EQ(form().state().DictPos->Word, 0);
  EXPECT_EQ(form().state().DictPos->Mode, 'R');
  // The first showing of the concordance page asks for the characteristics, and the window
  // stays locked while that request is out.
  ASSERT_TRUE(m_peer.waitForRequests(2));
  EXPECT_EQ(m_peer.requests()[1].code, "CN_C");
  EXPECT_FALSE(form().windowEnabled());
  EXPECT_EQ(form().helpContext(), 2);
}

TEST_F(RegistrationTest, EachPageSetsItsOwnHelpContextWhenShown) {
  connectAndRegister("DICT,CONC,");
  auto* pages = control<QTabWidget>("PageC");
  struct Step {
    const char* page;
    int context;
  };
  // Back to the front page after each of the others: its own help, not the one shown before.
  const Step steps[] = {{"TS_Dict", 8}, {"TS_ServLog", 2}, {"TS_Conc", 1}, {"TS_ServLog", 2}};
  for (const Step& step : steps) {
    pages->setCurrentWidget(control<QWidget>(step.page));
    EXPECT_EQ(form().helpContext(), step.context) << step.page;
  }
}

TEST_F(RegistrationTest, MessageMarkerInSmallLettersRunsToTheEndOfTheBody) {
  m_peer.setGreeting("##4###$RG=");
  m_peer.replyTo("NM", "##25###$NM=mes=Добрый день DICT,"_cp1251);
  connectToPeer();
  ASSERT_TRUE(waitUntil([&] { return form().state().DictRight; }));
  EXPECT_EQ(control<QLabel>("L1")->text(), QStringLiteral("Добрый день DICT,"));
  EXPECT_FALSE(form().state().ConcRight);
  EXPECT_TRUE(tabVisible("TS_Dict"));
  EXPECT_FALSE(tabVisible("TS_Conc"));
  // Without the concordance right nothing is asked, the page with the hidden tab is not opened
  // and the window is free again.
  EXPECT_EQ(currentPage(), control<QWidget>("TS_ServLog"));
  ASSERT_TRUE(waitUntil([&] { return form().windowEnabled(); }));
  EXPECT_EQ(m_peer.requests().size(), 1u);
}

TEST_F(RegistrationTest, SecondRegistrationWithoutConcordanceKeepsTheEarlierRight) {
  connectAndRegister("CONC,");
  ASSERT_TRUE(form().state().ConcRight);
  m_peer.send("##9###$NM=DICT,");
  ASSERT_TRUE(waitUntil([&] { return form().state().DictRight; }));
  EXPECT_TRUE(form().state().ConcRight);
  EXPECT_TRUE(tabVisible("TS_Conc"));
  // No marker: the message label keeps the first message.
  EXPECT_EQ(control<QLabel>("L1")->text(), QStringLiteral("ok"));
}

TEST_F(RegistrationTest, NoticeReplacesTheLastOneInTheCaption) {
  connectToPeer();
  const QString base = form().baseCaption();
  EXPECT_EQ(base, form().windowTitle());
  m_peer.send("##9###$INFO=one");
  ASSERT_TRUE(waitUntil([&] { return form().windowTitle() != base; }));
  EXPECT_EQ(form().windowTitle(), base + QStringLiteral("   +one"));
  m_peer.send("##10###$INFO=Ночь"_cp1251);
  ASSERT_TRUE(waitUntil([&] { return form().windowTitle().endsWith(QStringLiteral("Ночь")); }));
  EXPECT_EQ(form().windowTitle(), base + QStringLiteral("   +Ночь"));
}

TEST_F(RegistrationTest, FailureReplyShowsItsTextAndReleasesTheWindow) {
  connectToPeer();
  m_peer.replyTo("DC_C", "##26###$ZERO=Нет права на словарь"_cp1251);
  form().link().SendToServer("DC_C", "New");
  EXPECT_FALSE(form().windowEnabled());
  ASSERT_TRUE(waitUntil([&] { return !m_answers.texts.isEmpty(); }));
  EXPECT_EQ(m_answers.texts.front(), QStringLiteral("Нет права на словарь"));
  EXPECT_EQ(m_answers.icons.front(), MessageIcon::None);
  EXPECT_TRUE(form().windowEnabled());
  EXPECT_TRUE(form().state().PendingNote.empty());
  EXPECT_FALSE(form().link().waitTimer().isOn());
}

TEST_F(RegistrationTest, UpdateFlagEnablesTheUpdateButtonForOneReply) {
  connectToPeer();
  auto* update = control<QPushButton>("B_Upd");
  EXPECT_FALSE(update->isEnabled());
  m_peer.send("##5###U$DC=");
  ASSERT_TRUE(waitUntil([&] { return update->isEnabled(); }));
  m_peer.send("##5### $DC=");
  ASSERT_TRUE(waitUntil([&] { return !update->isEnabled(); }));
  m_peer.send("##5###U$DC=");
  ASSERT_TRUE(waitUntil([&] { return update->isEnabled(); }));
  // A reply without any code skips the step: the button stays as it was.
  m_peer.send("##4###U$XY");
  ASSERT_TRUE(waitUntil([&] { return form().windowEnabled(); }));
  waitUntil([] { return false; }, 30);
  EXPECT_TRUE(update->isEnabled());
}

}  // namespace
}  // namespace zirna::test
