// The concordance page from the keyboard alone, in local mode against the real corpus server
// Halvik on the fortunes index: Tab visits every control of the page once in a sensible order,
// and a whole walk (a characteristic and a value, the lines, the sort order, a filter, the
// buffer and its saving) is made of key presses sent to the focused control.
#include <signal.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <functional>
#include <sstream>

#include "concordance/query/ConcPage.h"
#include "concordance/query/DictSelC.h"
#include "concordance/query/FilterRows.h"
#include "concordance/query/QueryPanel.h"
#include "concordance/query/U_SotrS.h"
#include "concordance/query/sort_names.h"
#include "concordance/results/BufferCollector.h"
#include "concordance/results/LinesSheet.h"
#include "concordance/results/T_Unit2.h"
#include "link/LocalLinkCarrier.h"
#include "platform/Controls.h"
#include "platform/Widgets.h"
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
  // The steps run once a modal dialog is in front (a button pressed by its Alt letter clicks a
  // moment later, as it shows the press).
  static void whenModal(std::function<void()> steps, int triesLeft = 200) {
    QTimer::singleShot(20, [steps = std::move(steps), triesLeft]() mutable {
      if (QWidget* dialog = QApplication::activeModalWidget();
          dialog != nullptr || triesLeft == 0) {
        // The window manager's part: the dialog shown is the active window.
        if (dialog != nullptr) QApplication::setActiveWindow(dialog);
        steps();
        return;
      }
      whenModal(std::move(steps), triesLeft - 1);
    });
  }
  // A dialog that did not take its keys must not hold the test up.
  static void closeLeftOpen(const char* what) {
    if (QWidget* dialog = QApplication::activeModalWidget()) {
      ADD_FAILURE() << what << " stays open, the focus on " << focusName().toStdString();
      dialog->close();
    }
  }
  // A character as the keyboard sends it (a Russian letter too), with its text, to the focused
  // control.
  static void typeLetter(QChar letter, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* target = QApplication::focusWidget();
    if (target == nullptr) target = QApplication::activeModalWidget();
    ASSERT_NE(target, nullptr);
    QTest::sendKeyEvent(QTest::Click, target, static_cast<Qt::Key>(letter.toUpper().unicode()),
                        QString(letter), modifiers);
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

// Tab on the dictionary page and in the list dialog goes as their controls stand, left to right
// and round; a list taking the focus may ask the server, and the next key waits for the reply.
TEST_F(KeyboardWalkTest, TabGoesAsTheControlsStandOnTheDictionaryPageAndInTheListDialog) {
  control<QTabWidget>("PageC")->setCurrentWidget(control<QWidget>("TS_Dict"));
  QTRY_VERIFY_WITH_TIMEOUT(idle(), kStepMs);
  control<QWidget>("CB_ShowCnt")->setFocus();
  QStringList dictionary;
  for (int i = 0; i < 12 && (i == 0 || focusName() != "CB_ShowCnt"); ++i) {
    dictionary << focusName();
    press(Qt::Key_Tab);
    QTRY_VERIFY_WITH_TIMEOUT(idle(), kStepMs);
  }
  QStringList onPage;
  for (const QString& name : dictionary)
    if (page().window()->findChild<QWidget*>("TS_Dict")->findChild<QWidget*>(name) != nullptr)
      onPage << name;
  // «Связать с конкордансом» is offered in remote mode only.
  EXPECT_EQ(onPage, QStringList({"CB_ShowCnt", "CB_ShowRef", "LB_C", "LB_CC", "LB_W", "TreeView1"}))
      << dictionary.join(' ').toStdString();

  TF_ListSel list;
  list.show();
  QApplication::setActiveWindow(&list);
  list.findChild<QWidget*>("LBC")->setFocus();
  QStringList dialog;
  for (int i = 0; i < 12 && (i == 0 || focusName() != "LBC"); ++i) {
    dialog << focusName();
    press(Qt::Key_Tab);
  }
  EXPECT_EQ(dialog, QStringList({"LBC", "B_Sel", "B_Del", "B_Up", "B_Dn", "B_All", "B_Clr", "LBS",
                                 "B_Close", "B_Cancel"}));
}

// The Alt letters of what a window shows at one time never clash: the menus, the buttons, the
// check boxes and the labels that lead to a control, on each sheet of each page and in each
// dialog; every captioned button of the concordance page has one.
TEST_F(KeyboardWalkTest, AltLettersAreUniqueInEveryWindowAsShown) {
  const auto lettersOf = [](QWidget* window, QStringList& unmarked) {
    QStringList letters;
    const auto take = [&](const QString& text, const QString& who) {
      const qsizetype amp = text.indexOf(QLatin1Char('&'));
      if (amp < 0 || amp + 1 >= text.size()) {
        // A one-sign caption (a paging arrow, «В», «Н») has nothing to mark.
        if (text.size() > 1) unmarked << who;
        return;
      }
      letters << text.at(amp + 1).toLower() + QStringLiteral(" ") + who;
    };
    if (auto* main = qobject_cast<QMainWindow*>(window)) {
      for (QAction* a : main->menuBar()->actions())
        if (a->isVisible()) take(a->text(), a->text());
    }
    for (QWidget* w : window->findChildren<QWidget*>()) {
      if (!w->isVisible()) continue;
      if (auto* b = qobject_cast<QAbstractButton*>(w); b != nullptr && b->window() == window)
        take(b->text(), b->objectName());
      if (auto* l = qobject_cast<QLabel*>(w); l != nullptr && l->buddy() != nullptr)
        take(l->text(), l->objectName());
    }
    return letters;
  };
  const auto expectUnique = [](const QStringList& letters, const std::string& where) {
    QStringList seen;
    for (const QString& entry : letters) {
      const QString letter = entry.left(1);
      EXPECT_FALSE(seen.contains(letter)) << where << ": " << entry.toStdString() << " in "
                                          << letters.join(QStringLiteral(", ")).toStdString();
      seen << letter;
    }
  };
  QTabWidget* sheets = page().sheets();
  auto* filters = control<QTabWidget>("PC_Fltrs");
  for (int f = 0; f < filters->count(); ++f) {
    if (!filters->isTabVisible(f)) continue;
    filters->setCurrentIndex(f);
    for (int i = 0; i < sheets->count(); ++i) {
      if (!sheets->isTabVisible(i)) continue;
      const QSignalBlocker quiet(sheets);
      sheets->setCurrentIndex(i);
      QStringList unmarked;
      const QStringList letters = lettersOf(&form(), unmarked);
      const std::string where =
          (filters->tabText(f) + QStringLiteral(" / ") + sheets->tabText(i)).toStdString();
      expectUnique(letters, where);
      // Only the filter rows, whose captions are the values chosen, go without.
      for (const QString& name : unmarked)
        EXPECT_TRUE(name.startsWith(QStringLiteral("CB_Q")))
            << where << ": " << name.toStdString() << " has no Alt letter";
    }
  }
  control<QTabWidget>("PageC")->setCurrentWidget(control<QWidget>("TS_Dict"));
  QStringList unmarked;
  expectUnique(lettersOf(&form(), unmarked), "dictionary");
  control<QTabWidget>("PageC")->setCurrentWidget(control<QWidget>("TS_ServLog"));
  expectUnique(lettersOf(&form(), unmarked), "front page");

  TF_ListSel list;
  TF_SortSeq sort;
  TT_F2 buffer;
  for (QWidget* window : {static_cast<QWidget*>(&list), static_cast<QWidget*>(&sort),
                          static_cast<QWidget*>(&buffer)}) {
    window->show();
    QStringList none;
    const QStringList letters = lettersOf(window, none);
    expectUnique(letters, window->objectName().toStdString());
    EXPECT_GE(letters.size(), 2) << window->objectName().toStdString();
    window->hide();
  }
}

// A whole walk with the keyboard alone, each key sent to the control that has the focus (or to
// the modal dialog in front), each reply waited for as a user waits for it: the characteristic
// by its Alt letter and an arrow, a value searched for by typing and Enter, its lines, another
// sort order in the sort dialog, a filter ticked with Space, the concordance printed to the
// buffer, the buffer saved into a file through the save dialog.
TEST_F(KeyboardWalkTest, AWholeConcordanceWalkByKeysAlone) {
  QueryPanel& query = page().queryPanel();
  LinesSheet& lines = page().linesSheet();
  ASSERT_GT(query.LBC_W->count(), 0) << messages().toStdString();

  // The characteristic: Alt+Т reaches its chooser, Down takes the next one; the value list of
  // the new characteristic arrives and has the focus.
  ASSERT_EQ(query.CBC_List->currentText(), QStringLiteral("Словоформа"));
  int before = state().RequestCount;
  typeLetter(QChar(u'т'), Qt::AltModifier);
  ASSERT_EQ(focusName(), "CBC_List");
  press(Qt::Key_Down);
  QTRY_VERIFY_WITH_TIMEOUT(state().RequestCount > before && idle(), kStepMs);
  const QString characteristic = query.CBC_List->currentText();
  EXPECT_EQ(characteristic, query.CBC_List->itemText(1));
  EXPECT_EQ(focusName(), "LBC_W");
  ASSERT_GT(query.LBC_W->count(), 0);

  // The value: typed into the list's search, the list following each letter (the window takes
  // no keys while a request is out, so each reply is waited for); the list opens on the first
  // value from the typed text on and shows its lines. Down chooses the next value and its lines.
  for (const QChar c : QStringLiteral("любовь")) {
    before = state().RequestCount;
    typeLetter(c);
    QTRY_VERIFY_WITH_TIMEOUT(state().RequestCount > before && idle(), kStepMs);
  }
  EXPECT_EQ(query.L_Req->text(), QStringLiteral("любовь"));
  EXPECT_EQ(query.LBC_W->itemText(0), QStringLiteral("любовь"));
  ASSERT_GT(query.LBC_W->count(), 1);
  QTRY_VERIFY_WITH_TIMEOUT(lines.LBC_Wx->count() > 0, kStepMs);
  const QString value = query.LBC_W->itemText(1);
  before = state().RequestCount;
  press(Qt::Key_Down);
  QTRY_VERIFY_WITH_TIMEOUT(state().RequestCount > before && idle(), kStepMs);
  EXPECT_EQ(query.LBC_W->itemIndex(), 1);
  EXPECT_GT(lines.LBC_Wx->count(), 0);
  const int found = state().ConcPos->Occurrences[1];
  EXPECT_GT(found, 0);

  // The sort order: Alt+И presses the sort button; in the dialog Down takes the next order and
  // Enter finishes; the lines come again in that order.
  const std::string sortBefore = state().Params->value("SortSeq");
  QString dialogFocus;
  whenModal([&] {
    dialogFocus = focusName();
    press(Qt::Key_Down);
    press(Qt::Key_Return);
    closeLeftOpen("the sort dialog");
  });
  before = state().RequestCount;
  typeLetter(QChar(u'и'), Qt::AltModifier);
  QTRY_VERIFY_WITH_TIMEOUT(!dialogFocus.isEmpty() && state().RequestCount > before && idle(),
                           kStepMs);
  EXPECT_EQ(dialogFocus, "CB_Seq");
  // The window manager's part again: the main window is active once its dialog is gone.
  if (QApplication::activeWindow() == nullptr) QApplication::setActiveWindow(&form());
  EXPECT_EQ(focusName(), "LBC_W");
  const std::string sortAfter = state().Params->value("SortSeq");
  EXPECT_NE(sortAfter, sortBefore);
  EXPECT_EQ(withoutMnemonic(lines.B_SortS->text()), qText(sortButtonCaption(sortAfter)));
  EXPECT_GT(lines.LBC_Wx->count(), 0);

  // A filter: Tab leads to the first row's box, Space ticks it.
  FilterRows& rows = page().filterRows();
  for (int i = 0; i < 40 && focusName() != "CB_Q1"; ++i) press(Qt::Key_Tab);
  ASSERT_EQ(focusName(), "CB_Q1");
  EXPECT_TRUE(rows.rows[0].box->text().endsWith(value))
      << rows.rows[0].box->text().toStdString() << " / " << value.toStdString();
  press(Qt::Key_Space);
  QTRY_VERIFY_WITH_TIMEOUT(idle(), kStepMs);
  EXPECT_TRUE(rows.rows[0].box->isChecked());
  EXPECT_EQ(state().ConcPos->State[1], 'Y');

  // The buffer: Alt+К prints the concordance into it, Alt+Е shows it.
  before = state().RequestCount;
  typeLetter(QChar(u'к'), Qt::AltModifier);
  QTRY_VERIFY_WITH_TIMEOUT(state().RequestCount > before && idle(), kStepMs);
  TT_F2* buffer = page().buffer().window();
  ASSERT_NE(buffer, nullptr);
  QTRY_VERIFY_WITH_TIMEOUT(buffer->hasLines(), kStepMs);
  EXPECT_GE(buffer->lines().size(), found);
  typeLetter(QChar(u'е'), Qt::AltModifier);
  QTRY_VERIFY_WITH_TIMEOUT(buffer->isActiveWindow(), kStepMs);

  // Saved: Alt+С in the buffer opens the save dialog, the name is typed, Enter saves.
  const QString path = m_dir.filePath(QStringLiteral("walk"));
  QString nameFocus;
  whenModal([&] {
    nameFocus = focusName();
    // The proposed name is replaced by the typed one.
    press(Qt::Key_A, Qt::ControlModifier);
    for (const QChar c : path) typeLetter(c);
    press(Qt::Key_Return);
    closeLeftOpen("the save dialog");
  });
  typeLetter(QChar(u'с'), Qt::AltModifier);
  QTRY_VERIFY_WITH_TIMEOUT(!nameFocus.isEmpty() && QApplication::activeModalWidget() == nullptr,
                           kStepMs);
  EXPECT_EQ(nameFocus, "fileNameEdit");
  QFile saved(path + QStringLiteral(".txt"));
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly)) << saved.fileName().toStdString();
  const QString text = QString::fromUtf8(saved.readAll());
  EXPECT_TRUE(text.contains(value)) << text.left(400).toStdString();
  EXPECT_TRUE(m_answers.texts.isEmpty()) << messages().toStdString();
}

}  // namespace
}  // namespace zirna::test
