// The concordance page from the keyboard alone, in local mode against the real corpus server
// Halvik on the fortunes index: Tab visits every control of the page once in a sensible order,
// and a whole walk (a characteristic and a value, the lines, the sort order, a filter, the
// buffer and its saving) is made of key presses sent to the focused control.
#include <signal.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <fstream>
#include <sstream>

#include "concordance/query/ConcPage.h"
#include "link/LocalLinkCarrier.h"
#include "state/QueryState.h"
#include "tests/link/fixture_qhelper.h"
#include "tests/link/halvik_qhelper.h"
#include "tests/link/local_peer_qhelper.h"

namespace zirna::test {
namespace {

constexpr int kStepMs = 15000;

class KeyboardWalkTest : public ClientFixture {
 protected:
  void SetUp() override {
#ifndef ZIRNA_HALVIK
    GTEST_SKIP() << "the server is not built";
#else
    ClientFixture::SetUp();
    useTestRuntimeDir();
    // The server finds its index beside itself, so it gets a folder of its own.
    const QString programDir = m_dir.filePath(QStringLiteral("program"));
    ASSERT_TRUE(QDir().mkpath(programDir));
    const QString program = programDir + QStringLiteral("/Halvik");
    ASSERT_TRUE(QFile::copy(QStringLiteral(ZIRNA_HALVIK), program));
    ASSERT_TRUE(QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner));
    // Built by the program where it was built, which finds the corpus sources' settings.
    const QString built =
        buildHalvikIndex(QStringLiteral(ZIRNA_HALVIK), programDir + QStringLiteral("/index"));
    if (!built.isEmpty()) GTEST_SKIP() << "no corpus index: " << built.toStdString();
    writeConfig("IP=LOCAL\r\nShowSDict=YES\r\n");
    start();
    form().localLink()->conversation().setProgramDirectory(programDir);
    form().resize(1024, 768);
    QApplication::setActiveWindow(&form());
    form().ServerTimerTimer();
    ASSERT_TRUE(waitUntil([&] { return state().ConcRight && idle(); }, kStepMs))
        << messages().toStdString();
    control<QTabWidget>("PageC")->setCurrentWidget(&page());
    ASSERT_TRUE(waitUntil([&] { return idle(); }, kStepMs));
#endif
  }

  void TearDown() override {
    // A server left behind by a failed test is ended here.
    const qint64 pid = m_windows ? form().localLink()->conversation().serverPid() : 0;
    ClientFixture::TearDown();
    if (pid > 0) ::kill(static_cast<pid_t>(pid), SIGTERM);
  }

  QueryState& state() { return form().state(); }
  ConcPage& page() { return form().concPage(); }
  bool idle() { return state().PendingNote.empty() && form().windowEnabled(); }
  QString messages() const { return m_answers.texts.join(QLatin1Char('|')); }

  // The control that has the focus, by name (a tab bar by its tab widget's name).
  static QString focusName() { return nameOf(QApplication::focusWidget()); }
  static QString nameOf(QWidget* w) {
    if (w == nullptr) return QStringLiteral("(none)");
    if (auto* bar = qobject_cast<QTabBar*>(w); bar != nullptr && bar->parentWidget() != nullptr)
      return bar->parentWidget()->objectName() + QStringLiteral(".tabs");
    return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                     : w->objectName();
  }
  // A key pressed and let go on the control that has the focus, or on the modal dialog.
  static void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* target = QApplication::focusWidget();
    if (target == nullptr) target = QApplication::activeModalWidget();
    ASSERT_NE(target, nullptr);
    QTest::keyClick(target, key, modifiers);
  }
};

// Tab visits every control of the page that is shown and enabled, once each, as they stand:
// the query line, the value panel, the base, the filter sheet, the sheets' tabs, the sheet in
// front; round the window's own controls back to the start. Shift+Tab goes the other way.
TEST_F(KeyboardWalkTest, TabVisitsEveryControlOfThePageOnceInOrder) {
  const QStringList expected = {
      "E_Query", "B_Query",    "CBC_List",    "LBC_W",    "CB_SortD", "CBC_CList", "PC_Fltrs.tabs",
      "CB_Q1",   "CB_Context", "CB_ListPosX", "BB_FBack", "B_FBackX", "BB_F",      "PageCC.tabs",
      "B_SortS", "LBC_Wx",     "B_BufC",      "B_Buf2",   "B_BufShow"};
  // Every control a user can reach on the page, found anew: none is left out of the table.
  QStringList reachable;
  for (QWidget* w : page().findChildren<QWidget*>()) {
    if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) != 0 &&
        w->focusProxy() == nullptr && qobject_cast<QWidget*>(w->parent()) != nullptr &&
        !w->parentWidget()->inherits("QTabBar"))
      reachable << nameOf(w);
  }
  for (const QString& name : reachable)
    EXPECT_TRUE(expected.contains(name)) << name.toStdString() << " is not visited";

  page().findChild<QWidget*>("E_Query")->setFocus();
  QStringList forward;
  for (int i = 0; i < 60; ++i) {
    forward << focusName();
    press(Qt::Key_Tab);
    if (focusName() == "E_Query") break;
  }
  QStringList onPage;
  for (const QString& name : forward)
    if (reachable.contains(name) || (name.endsWith(".tabs") && name != "PageC.tabs"))
      onPage << name;
  EXPECT_EQ(onPage, expected) << forward.join(' ').toStdString();
  EXPECT_EQ(focusName(), "E_Query") << "Tab comes round to the start";

  QStringList backward;
  for (int i = 0; i < forward.size(); ++i) {
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    backward.prepend(focusName());
  }
  EXPECT_EQ(backward, forward);
}

}  // namespace
}  // namespace zirna::test
