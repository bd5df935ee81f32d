// The control semantics of the platform layer: list boxes that own their items' objects and
// click only on the user's moves, check boxes and combo boxes with their handler rules, tab
// visibility, Windows-1251 widget texts, manual timers, and the help window.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include "platform/Controls.h"
#include "platform/HelpWindow.h"
#include "platform/TickTimer.h"
#include "platform/cp1251.h"

namespace zirna {
namespace {

// Counts how many of its kind are alive.
struct Counted final : ListObject {
  explicit Counted(int& alive) : m_alive(alive) { ++m_alive; }
  ~Counted() override { --m_alive; }
  // A reference to the test's own counter, which must therefore outlive the object.
  int& m_alive;
};

class ListBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Tall enough to leave empty space below the three rows, which the click beside the items
    // needs.
    m_list.resize(200, 300);
    for (const char* text : {"alpha", "beta", "gamma"}) {
      m_list.addItem(QString::fromLatin1(text), std::make_unique<Counted>(m_alive));
    }
    QObject::connect(&m_list, &ListBox::userClick, [this] { ++m_clicks; });
    m_list.show();
    // Waits until the window is on screen, so that the rows have their places before a test asks
    // for them or clicks.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_list));
  }
  // The rectangle is in viewport coordinates, so clicks at this point go to viewport() and not to
  // the list itself.
  QPoint centreOf(int row) { return m_list.visualItemRect(m_list.item(row)).center(); }

  // Declared before m_list and so destroyed after it: the list's destructor frees the items, and
  // their destructors still write to this counter.
  int m_alive = 0;
  int m_clicks = 0;
  ListBox m_list{QStringLiteral("LB_Test")};
};

TEST_F(ListBoxTest, ProgramSelectionRunsNoHandler) {
  EXPECT_EQ(m_list.objectName(), QStringLiteral("LB_Test"));
  EXPECT_EQ(m_list.itemIndex(), -1);
  m_list.setItemIndex(2);
  EXPECT_EQ(m_list.itemIndex(), 2);
  // An index past the end clears the selection instead of leaving row 2 selected.
  m_list.setItemIndex(7);
  EXPECT_EQ(m_list.itemIndex(), -1);
  m_list.setItemIndex(-1);
  EXPECT_EQ(m_list.itemIndex(), -1);
  EXPECT_EQ(m_clicks, 0);
}

TEST_F(ListBoxTest, MouseClickAndKeyboardMovesRunTheHandler) {
  QTest::mouseClick(m_list.viewport(), Qt::LeftButton, {}, centreOf(1));
  EXPECT_EQ(m_list.itemIndex(), 1);
  EXPECT_EQ(m_clicks, 1);
  // Moves from row 1 to row 2, the last one, so the next Down has nowhere to go.
  QTest::keyClick(&m_list, Qt::Key_Down);
  EXPECT_EQ(m_list.itemIndex(), 2);
  EXPECT_EQ(m_clicks, 2);
  // A key that moves nothing is no click.
  QTest::keyClick(&m_list, Qt::Key_Down);
  EXPECT_EQ(m_list.itemIndex(), 2);
  EXPECT_EQ(m_clicks, 2);
  // A click beside the items selects nothing and is no click.
  QTest::mouseClick(m_list.viewport(), Qt::LeftButton, {}, QPoint(5, 290));
  EXPECT_EQ(m_clicks, 2);
  QTest::mouseClick(m_list.viewport(), Qt::RightButton, {}, centreOf(0));
  EXPECT_EQ(m_clicks, 2);
}

TEST_F(ListBoxTest, ItemsOwnTheirObjects) {
  EXPECT_EQ(m_alive, 3);
  EXPECT_NE(m_list.objectAt(0), nullptr);
  EXPECT_EQ(m_list.objectAt(3), nullptr);
  EXPECT_EQ(m_list.objectAt(-1), nullptr);
  m_list.addItem(QStringLiteral("plain"));
  // Null stands both for an item without an object and for a row that does not exist, so it cannot
  // tell the two apart.
  EXPECT_EQ(m_list.objectAt(3), nullptr);
  EXPECT_EQ(m_list.itemText(3), QStringLiteral("plain"));
  m_list.clearItems();
  EXPECT_EQ(m_alive, 0);
  EXPECT_EQ(m_list.count(), 0);
  EXPECT_EQ(m_list.itemIndex(), -1);
  // Clearing the list is the program's doing and does not count as a click.
  EXPECT_EQ(m_clicks, 0);
}

TEST(ListBoxLifetime, DestroyingTheListFreesTheObjects) {
  int alive = 0;
  {
    // The inner block ends the list's life while the counter is still there to be read.
    ListBox list(QStringLiteral("LB"));
    list.addItem(QStringLiteral("a"), std::make_unique<Counted>(alive));
    list.addItem(QStringLiteral("b"), std::make_unique<Counted>(alive));
    EXPECT_EQ(alive, 2);
  }
  EXPECT_EQ(alive, 0);
}

TEST(HandlerRules, CheckBoxRunsOnEveryChangeOfItsTick) {
  QCheckBox box;
  int runs = 0;
  onTickChange(&box, &box, [&] { ++runs; });
  box.setChecked(true);
  EXPECT_EQ(runs, 1);
  // Setting the state it already has is no change, so the count stays at 1.
  box.setChecked(true);
  EXPECT_EQ(runs, 1);
  // Clears the tick. The handler runs for the user's click as it did for setChecked, unlike the
  // combo box handler below.
  box.click();
  EXPECT_EQ(runs, 2);
  EXPECT_FALSE(box.isChecked());
}

TEST(HandlerRules, ComboBoxRunsOnlyOnTheUsersChoice) {
  QComboBox box;
  box.addItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
  int runs = 0;
  onUserChoice(&box, &box, [&] { ++runs; });
  box.setCurrentIndex(2);
  EXPECT_EQ(runs, 0);
  // Puts the box back on the first item so that Down moves from 0 to 1; the handler does not run
  // for this either.
  box.setCurrentIndex(0);
  box.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
  QTest::keyClick(&box, Qt::Key_Down);
  EXPECT_EQ(box.currentIndex(), 1);
  EXPECT_EQ(runs, 1);
}

TEST(TabVisibility, PagesAreFoundByWidget) {
  QTabWidget tabs;
  auto* first = new QWidget;
  auto* second = new QWidget;
  tabs.addTab(first, QStringLiteral("1"));
  tabs.addTab(second, QStringLiteral("2"));
  QWidget stranger;
  setPageTabVisible(&tabs, second, false);
  EXPECT_FALSE(pageTabVisible(&tabs, second));
  EXPECT_TRUE(pageTabVisible(&tabs, first));
  // Neither a widget that is not a page nor a missing tab widget has any effect, and the stranger
  // then reads as not visible.
  setPageTabVisible(&tabs, &stranger, false);
  setPageTabVisible(nullptr, first, false);
  EXPECT_FALSE(pageTabVisible(&tabs, &stranger));
  setPageTabVisible(&tabs, second, true);
  EXPECT_TRUE(pageTabVisible(&tabs, second));
}

TEST(WidgetText, Windows1251BothWays) {
  struct Case {
    std::string bytes;
    QString text;
  };
  // The last row gives its length of 3 explicitly, since a plain C string would end at the zero
  // and lose the "b".
  const Case cases[] = {
      {"", QString()},
      {"abc", QStringLiteral("abc")},
      {"Привет"_cp1251, QStringLiteral("Привет")},
      {"Ёё"_cp1251, QStringLiteral("Ёё")},
      {std::string("a\0b", 3), QString::fromUtf16(u"a\u0000b", 3)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qText(c.bytes), c.text);
    EXPECT_EQ(cpText(c.text), c.bytes);
  }
  // A character the code page lacks becomes '?'.
  EXPECT_EQ(cpText(QStringLiteral("日本")), "??");
}

TEST(TickTimerManual, SwitchesWithoutRunning) {
  int ticks = 0;
  TickTimer timer([&] { ++ticks; });
  // Without manual mode an interval of 1 would tick during the wait of 20 below. In manual mode
  // the timer only reports that it is on.
  timer.setManual(true);
  timer.start(1);
  EXPECT_TRUE(timer.isOn());
  EXPECT_EQ(timer.interval(), 1);
  QTest::qWait(20);
  EXPECT_EQ(ticks, 0);
  timer.stop();
  EXPECT_FALSE(timer.isOn());
}

TEST(HelpPages, ContextPageOrNotice) {
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  const QString base = root.path() + QLatin1Char('/');
  // The path is built from the number alone; the Help folder does not exist yet.
  EXPECT_EQ(HelpWindow::pageFile(base, 8), base + QStringLiteral("Help/context-8.html"));
  QDir(root.path()).mkdir(QStringLiteral("Help"));
  QFile page(base + QStringLiteral("Help/context-1.html"));
  ASSERT_TRUE(page.open(QIODevice::WriteOnly));
  page.write("<html><body>one</body></html>");
  page.close();

  HelpWindow help;
  help.showContext(base, 1);
  EXPECT_TRUE(help.isVisible());
  EXPECT_EQ(help.currentFile(), base + QStringLiteral("Help/context-1.html"));
  help.showContext(base, 5);
  // Context 5 has no page, so the file name is empty rather than still naming the page shown
  // before.
  EXPECT_EQ(help.currentFile(), QString());
}

}  // namespace
}  // namespace zirna
