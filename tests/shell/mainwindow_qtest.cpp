// The main window at start-up and its window-wide handlers: the state FormShow leaves in both
// link modes, the configuration's effects on tabs and buttons, "BREAK", help, the request
// window on a key or mouse press while a request is out, the test trace, closing.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>
#include <string>

#include "concordance/query/ConcPage.h"
#include "concordance/query/DictSelC.h"
#include "concordance/query/U_SotrS.h"
#include "concordance/results/T_Unit2.h"
#include "link/ServerLink.h"
#include "platform/HelpWindow.h"
#include "platform/MessageBox.h"
#include "platform/cp1251.h"
#include "shell/ServerDialog.h"
#include "shell/U_Inform.h"
#include "shell/U_Ring.h"
#include "shell/VelmorU.h"
#include "shell/Windows.h"
#include "state/QueryState.h"

namespace zirna {
namespace {

// Runs the event loop for the given time, so that queued events and timers are handled before the
// next check.
void pump(int ms) { QTest::qWait(ms); }

// Usually a test writes a configuration, calls start() and then looks at the window's controls by
// name. A test without a configuration file gets local mode.
class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QCoreApplication::setApplicationName(QStringLiteral("Зирна"));
    ASSERT_TRUE(m_dir.isValid());
  }
  // Destroys the windows while the temporary folder still exists, since closing them may still
  // need its files.
  void TearDown() override { m_windows.reset(); }

  // Writes the bytes as given, line ends included, and replaces an earlier file. It has to come
  // before start(), which reads the configuration once while building the windows.
  void writeConfig(const std::string& text) {
    QFile file(m_dir.filePath(QStringLiteral("Cnfg.ini")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.data(), static_cast<qint64>(text.size()));
  }
  // Builds and shows the windows as the program does at start-up. Manual timers are chosen before
  // show(), because the set-up done on showing already switches timers on. Without an argument
  // there is no user's file.
  void start(const std::string& userFile = {}) {
    const std::string dir = m_dir.path().toStdString();
    const Config config = Config::open(dir + "/Cnfg.ini", userFile);
    m_windows = std::make_unique<VelmorWindows>(readStartupValues(dir, dir, config), config);
    form().setManualTimers(true);
    form().show();
  }
  // Valid only after the windows have been built; before that, and after m_windows is reset, there
  // is no object to refer to.
  TForm1& form() { return *m_windows->form1; }
  // Finds a control by its object name and type. QWidget can be asked for when the exact class
  // does not matter. A missing control fails the test but still returns null, so its name appears
  // in the output before the caller uses the pointer.
  template <class T>
  T* control(const char* name) {
    T* found = form().findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << "no control " << name;
    return found;
  }
  // Tells whether the page's tab is offered to the user, not whether the page is in front. The
  // page is found by its object name, so a changed title does not matter.
  bool tabShown(const char* tabs, const char* page) {
    auto* widget = control<QTabWidget>(tabs);
    return widget->isTabVisible(widget->indexOf(control<QWidget>(page)));
  }
  QString tabText(const char* page) {
    auto* tabs = control<QTabWidget>("PageC");
    return tabs->tabText(tabs->indexOf(control<QWidget>(page)));
  }

  // Declared before the windows, so it is destroyed after them and the folder outlives what works
  // in it.
  QTemporaryDir m_dir;
  std::unique_ptr<VelmorWindows> m_windows;
};

// An IP entry in the configuration selects remote mode. Until rights are granted only the general
// page has its tab, and the window waits for the user to connect.
TEST_F(MainWindowTest, RemoteModeStartsWaitingForTheUser) {
  writeConfig("[1]\r\nIP=127.0.0.1\r\n");
  start();
  EXPECT_EQ(form().windowTitle(), QStringLiteral("Зирна (Лаборатория корпусной лексикографии)"));
  EXPECT_EQ(form().baseCaption(), form().windowTitle());
  EXPECT_EQ(tabText("TS_ServLog"), QStringLiteral("Общая информация"));
  EXPECT_EQ(tabText("TS_Dict"), QStringLiteral("Путеводитель по Ксарину"));
  EXPECT_EQ(tabText("TS_Conc"), QStringLiteral("Конкорданс"));
  EXPECT_EQ(tabText("TS_Chat"), QStringLiteral("Связь с дежурным"));
  EXPECT_TRUE(tabShown("PageC", "TS_ServLog"));
  EXPECT_FALSE(tabShown("PageC", "TS_Dict"));
  EXPECT_FALSE(tabShown("PageC", "TS_Conc"));
  EXPECT_FALSE(tabShown("PageC", "TS_Chat"));
  EXPECT_EQ(control<QTabWidget>("PageC")->currentWidget(), control<QWidget>("TS_ServLog"));
  EXPECT_EQ(control<QLineEdit>("E_User")->text(), QStringLiteral("Пользователь"));
  EXPECT_TRUE(control<QPushButton>("B_Connect")->isVisible());
  EXPECT_EQ(control<QPushButton>("B_Close")->text(), QStringLiteral("&Завершить"));
  EXPECT_TRUE(control<QMenu>("M_Link")->menuAction()->isVisible());
  EXPECT_FALSE(control<QPushButton>("B_Upd")->isEnabled());
  EXPECT_EQ(control<QPushButton>("B_Upd")->text(), QStringLiteral("О&бновить"));
  EXPECT_EQ(control<QLabel>("Label13")->text(), QString());
  EXPECT_EQ(control<QLabel>("L1")->text(), QString());
  EXPECT_FALSE(control<QPushButton>("B_SaveTest")->isVisible());
  EXPECT_EQ(form().helpContext(), 2);
  EXPECT_TRUE(form().state().PostShowPending);
  EXPECT_TRUE(form().state().LocalLinkPending);
  // The two timers tell the modes apart: in remote mode the link's wait timer runs and the server
  // timer is off, in local mode it is the other way round.
  EXPECT_TRUE(form().link().waitTimer().isOn());
  EXPECT_FALSE(form().serverTimer().isOn());
  EXPECT_TRUE(form().windowEnabled());
  ASSERT_NE(form().state().Params, nullptr);
  EXPECT_EQ((*form().state().Params)[0], "1=2");
  ASSERT_NE(form().state().DictPos, nullptr);
  ASSERT_NE(form().state().ConcPos, nullptr);
  EXPECT_FALSE(form().state().FilterSetTabFlag);
  EXPECT_FALSE(tabShown("PageCC", "TS_Conc_D"));
  EXPECT_FALSE(tabShown("PageCC", "TS_Conc_Tr"));
  EXPECT_FALSE(tabShown("PC_Fltrs", "TS_FGrp"));
}

// The request window's texts and range are in place although it has not been shown, so it can come
// up at once when a request is out.
TEST_F(MainWindowTest, OnlyTheMainWindowIsShown) {
  start();
  EXPECT_TRUE(form().isVisible());
  EXPECT_FALSE(m_windows->form2->isVisible());
  EXPECT_FALSE(m_windows->form3->isVisible());
  EXPECT_FALSE(m_windows->buffer->isVisible());
  TForm2& request = *m_windows->form2;
  EXPECT_EQ(request.windowTitle(), QStringLiteral("Зирна"));
  EXPECT_EQ(request.Label1->text(), QStringLiteral("Выполняется обработка запроса"));
  EXPECT_EQ(request.SB_Q->minimum(), 0);
  EXPECT_EQ(request.SB_Q->maximum(), 100);
  EXPECT_EQ(request.Button1->text(), QStringLiteral("Закрыть"));
}

// No configuration file is written here, so no server address is known and the window starts
// loading the texts itself.
TEST_F(MainWindowTest, LocalModeHidesTheConnectionControls) {
  start();
  EXPECT_TRUE(form().startup().localMode());
  EXPECT_FALSE(control<QPushButton>("B_Connect")->isVisible());
  EXPECT_FALSE(control<QMenu>("M_Link")->menuAction()->isVisible());
  EXPECT_EQ(control<QLabel>("Label13")->text(),
            QStringLiteral("ВЫПОЛНЯЕТСЯ ЗАГРУЗКА КОРПУСА ТЕКСТОВ..."));
  EXPECT_TRUE(form().serverTimer().isOn());
  EXPECT_FALSE(form().state().PostShowPending);
  EXPECT_FALSE(form().link().waitTimer().isOn());
  // The handler is called directly, since the hidden button cannot be clicked. Even so it must not
  // begin a connection in local mode.
  form().B_ConnectClick();
  EXPECT_EQ(form().link().connectState(), kNotConnected);
}

// ShowServer brings the statistics tab with it, even against ShowSDict=NO. The next test shows
// that the reverse does not hold: ShowSDict gives the tab without the trace button.
TEST_F(MainWindowTest, ServerToolsShowTheTraceButtonAndTheStatisticsTab) {
  writeConfig("[1]\nIP=host\nShowSDict=NO\nShowServer=YES\n");
  start();
  EXPECT_TRUE(control<QPushButton>("B_SaveTest")->isVisible());
  EXPECT_TRUE(tabShown("PageCC", "TS_Conc_D"));
  EXPECT_FALSE(tabShown("PageCC", "TS_Conc_Tr"));
}

TEST_F(MainWindowTest, StatisticsTabAloneLeavesTheTraceButtonHidden) {
  writeConfig("[1]\nIP=host\nShowSDict=YES\n");
  start();
  EXPECT_FALSE(control<QPushButton>("B_SaveTest")->isVisible());
  EXPECT_TRUE(tabShown("PageCC", "TS_Conc_D"));
}

TEST_F(MainWindowTest, FilterSetTabFlagNeedsTrueInItsExactCase) {
  writeConfig("[1]\nIP=host\nTest=True\n");
  start();
  EXPECT_TRUE(form().state().FilterSetTabFlag);
  // The rights hide the tab again.
  form().SetRightsTabs();
  EXPECT_FALSE(tabShown("PC_Fltrs", "TS_FGrp"));

  // The first windows are destroyed before the second start. Assigning the new ones directly would
  // build them while the old ones still exist.
  m_windows.reset();
  writeConfig("[1]\nIP=host\nTest=true\n");
  start();
  EXPECT_FALSE(form().state().FilterSetTabFlag);
}

TEST_F(MainWindowTest, UnreadableConfigurationClosesTheWindowAtOnce) {
  // A folder under the configuration's name can be found but not read as a file, which makes the
  // opening fail on purpose.
  ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("Cnfg.ini")));
  const std::string dir = m_dir.path().toStdString();
  const Config config = Config::open(dir + "/Cnfg.ini");
  m_windows = std::make_unique<VelmorWindows>(readStartupValues(dir, dir, config), config);
  bool closed = false;
  // start() cannot be used here: it shows the window before returning, and the connection has to
  // be made before the closing can happen.
  QObject::connect(&form(), &TForm1::closed, [&] { closed = true; });
  form().show();
  // Gives the event loop time to carry out a closing that is queued while the window is being
  // shown.
  pump(20);
  EXPECT_TRUE(closed);
  EXPECT_FALSE(form().isVisible());
  // Nothing of the set-up ran.
  EXPECT_EQ(form().windowTitle(), TForm1::kDesignCaption);
}

TEST_F(MainWindowTest, ListFontNotInstalledBecomesArial) {
  writeConfig("[1]\nIP=host\nDEFAULT=NoSuchFontAnywhere\nDEFAULTSIZE=13\n");
  start();
  // The replacement concerns the family alone; the configured size 13 is still used. It has to
  // reach the three lists and the tree here, and the memo of the buffer window below.
  for (const char* name : {"LB_C", "LB_CC", "LB_W", "TreeView1"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(control<QWidget>(name)->font().family(), QStringLiteral("Arial"));
    EXPECT_EQ(control<QWidget>(name)->font().pointSize(), 13);
  }
  EXPECT_EQ(m_windows->buffer->memo()->font().family(), QStringLiteral("Arial"));
  EXPECT_EQ(m_windows->buffer->memo()->font().pointSize(), 13);
}

TEST_F(MainWindowTest, EmptyListFontKeepsTheFamilyAndTakesTheSize) {
  writeConfig("[1]\nIP=host\nDEFAULTSIZE=15\n");
  start();
  // The family of a fresh list, taken at run time, because the default font differs between
  // machines.
  const QString designed = QListWidget().font().family();
  EXPECT_EQ(control<QWidget>("LB_W")->font().family(), designed);
  EXPECT_EQ(control<QWidget>("LB_W")->font().pointSize(), 15);
}

TEST_F(MainWindowTest, ResizeWritesTheRowCountsOfBothLists) {
  writeConfig("[1]\nIP=host\n");
  start();
  form().resize(900, 700);
  pump(10);
  // Called directly after the resize, so that the check does not depend on when the platform
  // delivers the resize event.
  form().FormResize();
  const StringList& params = *form().state().Params;
  // The expected numbers come from the page itself, as the count of rows that fit depends on font
  // and style. The parameters hold them as text.
  EXPECT_EQ(params.value("LBC_W_Max"), std::to_string(form().concPage().valueListRows()));
  EXPECT_EQ(params.value("LBC_L_Max"), std::to_string(form().concPage().lineListRows()));
}

TEST_F(MainWindowTest, F1OpensTheHelpAtTheWindowsContext) {
  QDir(m_dir.path()).mkdir(QStringLiteral("Help"));
  QFile page(m_dir.filePath(QStringLiteral("Help/context-2.html")));
  ASSERT_TRUE(page.open(QIODevice::WriteOnly));
  page.write("<html><body>start</body></html>");
  page.close();
  writeConfig("[1]\nIP=host\n");
  start();
  form().activateWindow();
  QTest::keyClick(&form(), Qt::Key_F1);
  ASSERT_NE(form().helpWindow(), nullptr);
  EXPECT_TRUE(form().helpWindow()->isVisible());
  EXPECT_EQ(form().helpWindow()->currentFile(),
            m_dir.filePath(QStringLiteral("Help/context-2.html")));

  // A context without a page shows a notice instead.
  form().setHelpContext(8);
  form().M_HelpClick();
  EXPECT_TRUE(form().helpWindow()->isVisible());
  EXPECT_EQ(form().helpWindow()->currentFile(), QString());
}

// F1 opens the page of what is in front: each concordance sheet, the filter rows, the sort and
// list dialogs and the buffer window.
TEST_F(MainWindowTest, F1OpensThePageOfTheSheetOrDialogInFront) {
  QDir(m_dir.path()).mkdir(QStringLiteral("Help"));
  const QStringList pages = {"context-1.html",     "conc-lines.html",    "conc-text.html",
                             "conc-stats.html",    "conc-colloc.html",   "conc-dist.html",
                             "conc-keywords.html", "conc-clusters.html", "conc-filters.html",
                             "sort-order.html",    "list-select.html",   "buffer.html"};
  // Each page holds its own name as text, so a wrong one is easy to recognise.
  for (const QString& name : pages) {
    QFile page(m_dir.filePath(QStringLiteral("Help/") + name));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write("<html><body>");
    page.write(name.toUtf8());
    page.write("</body></html>");
  }
  writeConfig("[1]\nIP=host\n");
  start();
  // The concordance page is hidden until the right to it is set and SetRightsTabs applies it.
  form().state().ConcRight = true;
  form().SetRightsTabs();
  auto* tabs = control<QTabWidget>("PageC");
  {
    // The page comes to the front without its set-up, which would ask the server.
    const QSignalBlocker quiet(tabs);
    tabs->setCurrentWidget(control<QWidget>("TS_Conc"));
  }
  // With a request out, F1 would bring up the request window instead of the help, so there must be
  // none before the keys are sent.
  ASSERT_TRUE(form().state().PendingNote.empty());
  // Gives the file name without its folder, or an empty string while no help window exists yet.
  const auto shown = [&] {
    return form().helpWindow() != nullptr ? QFileInfo(form().helpWindow()->currentFile()).fileName()
                                          : QString();
  };
  auto* sheets = control<QTabWidget>("PageCC");
  const std::pair<const char*, const char*> expected[] = {
      {"Контекст", "conc-lines.html"},     {"Текст", "conc-text.html"},
      {"Словарь", "conc-stats.html"},      {"Сочетаемость", "conc-colloc.html"},
      {"Распределение", "conc-dist.html"}, {"Ключевые слова", "conc-keywords.html"},
      {"Кластеры", "conc-clusters.html"},
  };
  for (const auto& [sheet, page] : expected) {
    // Sheets are looked up by their visible titles; -1 left after the loop means that no sheet has
    // the title, and the check below stops the test.
    int index = -1;
    for (int i = 0; i < sheets->count(); ++i)
      if (sheets->tabText(i) == QString::fromUtf8(sheet)) index = i;
    ASSERT_GE(index, 0) << sheet;
    // The sheet is brought to the front without asking the server for it.
    const QSignalBlocker quiet(sheets);
    sheets->setCurrentIndex(index);
    QTest::keyClick(&form(), Qt::Key_F1);
    EXPECT_EQ(shown(), QString::fromLatin1(page)) << sheet;
  }
  // The filter rows have the focus: their page, whatever sheet is in front.
  auto* rows = control<QTabWidget>("PC_Fltrs")->widget(0);
  // A widget receives the focus only in the active window, so the form is activated before
  // setFocus().
  QApplication::setActiveWindow(&form());
  rows->setFocus();
  form().M_HelpClick();
  EXPECT_EQ(shown(), QStringLiteral("conc-filters.html"));

  const std::pair<QWidget*, const char*> windows[] = {
      {reinterpret_cast<QWidget*>(m_windows->sortSeq.get()), "sort-order.html"},
      {reinterpret_cast<QWidget*>(m_windows->listSel.get()), "list-select.html"},
      {m_windows->buffer.get(), "buffer.html"},
  };
  // Each window is hidden again at the end of its round, so that the next one is in front when F1
  // is pressed.
  for (const auto& [window, page] : windows) {
    window->show();
    QApplication::setActiveWindow(window);
    // Sends the key where a keyboard would: to the focused control if it lies in this window,
    // otherwise to the window itself.
    QWidget* target =
        QApplication::focusWidget() != nullptr && QApplication::focusWidget()->window() == window
            ? QApplication::focusWidget()
            : window;
    QTest::keyClick(target, Qt::Key_F1);
    EXPECT_EQ(shown(), QString::fromLatin1(page)) << page;
    window->hide();
  }
}

// Every menu of the menu bar opens with Alt and a letter of its own.
TEST_F(MainWindowTest, TheMenusHaveAltLetters) {
  writeConfig("[1]\nIP=host\n");
  start();
  // Letters met so far, in lower case, since Alt works the same for both cases. In "&Файл", for
  // instance, the letter would be ф.
  QList<QChar> letters;
  for (QAction* action : form().menuBar()->actions()) {
    const QString text = action->text();
    const qsizetype amp = text.indexOf(QLatin1Char('&'));
    ASSERT_GE(amp, 0) << text.toStdString();
    // An ampersand at the very end would mark no letter, and reading the character after it would
    // go past the text.
    ASSERT_LT(amp + 1, text.size());
    const QChar letter = text.at(amp + 1).toLower();
    EXPECT_FALSE(letters.contains(letter)) << text.toStdString();
    letters << letter;
  }
  // Fixes the number of menus, so a menu added to the bar has to be counted here.
  EXPECT_EQ(letters.size(), 3);
}

// Ctrl+PgDn and Ctrl+Tab step through the sheets that are shown, round the ends; Ctrl+PgUp and
// Ctrl+Shift+Tab step back.
TEST_F(MainWindowTest, CtrlTabAndCtrlPageKeysMoveBetweenSheets) {
  writeConfig("[1]\nIP=host\n");
  start();
  form().state().DictRight = true;
  form().state().ConcRight = true;
  form().SetRightsTabs();
  auto* pages = control<QTabWidget>("PageC");
  const auto current = [&] { return pages->currentWidget()->objectName(); };
  // The pages' own set-ups would ask the server: the steps are checked with them muted.
  const QSignalBlocker quiet(pages);
  // The names of the visible pages in tab order. The steps below are checked against this list, so
  // they do not depend on where hidden pages lie.
  QStringList shown;
  for (int i = 0; i < pages->count(); ++i)
    if (pages->isTabVisible(i)) shown << pages->widget(i)->objectName();
  ASSERT_EQ(shown.size(), 3) << "the chat page stays hidden";
  pages->setCurrentIndex(pages->indexOf(control<QWidget>(shown[0].toLatin1().constData())));
  // From the first page one step reaches shown[1] and the next shown[2]; the two key pairs are
  // used in turn to show that they do the same.
  QTest::keyClick(&form(), Qt::Key_PageDown, Qt::ControlModifier);
  EXPECT_EQ(current(), shown[1]);
  QTest::keyClick(&form(), Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(current(), shown[2]);
  // The last page has to be the concordance, because the second half of the test starts there
  // after stepping back from the first page.
  ASSERT_EQ(shown[2], "TS_Conc");
  // Before the first shown page comes the last.
  pages->setCurrentIndex(pages->indexOf(control<QWidget>(shown[0].toLatin1().constData())));
  QTest::keyClick(&form(), Qt::Key_PageUp, Qt::ControlModifier);
  EXPECT_EQ(current(), shown[2]);

  // On the concordance page the keys step through its sheets, skipping the hidden ones.
  auto* sheets = control<QTabWidget>("PageCC");
  const QSignalBlocker quietSheets(sheets);
  ASSERT_EQ(sheets->tabText(sheets->currentIndex()), QStringLiteral("Контекст"));
  // On this page the same keys move the inner sheets: Контекст, then Текст, then Сочетаемость, and
  // one step back to Текст.
  QTest::keyClick(&form(), Qt::Key_PageDown, Qt::ControlModifier);
  EXPECT_EQ(sheets->tabText(sheets->currentIndex()), QStringLiteral("Текст"));
  QTest::keyClick(&form(), Qt::Key_PageDown, Qt::ControlModifier);
  EXPECT_EQ(sheets->tabText(sheets->currentIndex()), QStringLiteral("Сочетаемость"))
      << "«Словарь» and «Д.» are hidden without ShowSDict";
  // Qt reports Tab pressed with Shift as a key of its own, Key_Backtab.
  QTest::keyClick(&form(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(sheets->tabText(sheets->currentIndex()), QStringLiteral("Текст"));
  // The inner steps must not have moved the outer pages.
  EXPECT_EQ(current(), "TS_Conc");
}

TEST_F(MainWindowTest, PressWhileARequestIsOutShowsTheRequestWindowAndNoHelp) {
  writeConfig("[1]\nIP=host\n");
  start();
  // A note that is not empty is what marks a request as being out.
  form().state().PendingNote = "x";
  TForm2* request = m_windows->form2;
  int shown = 0;
  // Armed before the press, because the press may not return until the request window is closed.
  // The zero timer runs from the event loop, counts the window if it is visible and closes it. One
  // call serves one press, so it is repeated before the mouse click.
  const auto closeWhenShown = [&] {
    QTimer::singleShot(0, request, [&] {
      if (request->isVisible()) ++shown;
      request->closeWindow();
    });
  };
  closeWhenShown();
  QTest::keyClick(&form(), Qt::Key_F1);
  EXPECT_EQ(shown, 1);
  // F1 was used up by the request window: not even a hidden help window was created.
  EXPECT_EQ(form().helpWindow(), nullptr);

  closeWhenShown();
  QTest::mouseClick(control<QWidget>("TS_ServLog"), Qt::LeftButton);
  EXPECT_EQ(shown, 2);
}

TEST_F(MainWindowTest, LockedWindowTakesNoKeys) {
  writeConfig("[1]\nIP=host\n");
  start();
  // While the window is locked a key must have no effect at all, so the help window is not
  // created. Releasing it also brings back the arrow cursor.
  form().lockWindow();
  QTest::keyClick(&form(), Qt::Key_F1);
  EXPECT_EQ(form().helpWindow(), nullptr);
  form().releaseWindow();
  EXPECT_EQ(form().cursor().shape(), Qt::ArrowCursor);
}

TEST_F(MainWindowTest, TraceButtonSavesTheListWithOneMoreLegendEachTime) {
  writeConfig("[1]\nIP=host\nShowServer=YES\n");
  start();
  const QString previous = QDir::currentPath();
  // The trace is saved under a bare file name, which lands in the current folder. The temporary
  // folder takes that role during the clicks, and the former one is restored before the file is
  // checked.
  ASSERT_TRUE(QDir::setCurrent(m_dir.path()));
  form().testTrace().add("line");
  QTest::mouseClick(control<QPushButton>("B_SaveTest"), Qt::LeftButton);
  QTest::mouseClick(control<QPushButton>("B_SaveTest"), Qt::LeftButton);
  QDir::setCurrent(previous);
  QFile file(m_dir.filePath(QStringLiteral("TestTrace.txt")));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const std::string legend =
      "             C=хар.      CA=фильтр   CN=словарь      CQ=частота X=тек.ф."_cp1251;
  // Two legends and one line after two clicks: each click puts a legend at the head of the list,
  // and the file is written anew. Appending to the file would have left three legends.
  EXPECT_EQ(file.readAll().toStdString(), legend + "\r\n" + legend + "\r\nline\r\n");
}

// A file that cannot be opened gives an empty string, so a missing file fails the comparison that
// uses it.
std::string slurp(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

// «Сервер…» in remote mode: the address and port go into the user's file, which the next
// connection reads; the program's file stays as it was.
TEST_F(MainWindowTest, ServerMenuKeepsTheAddressInTheUsersFile) {
  writeConfig("[1]\r\nIP=127.0.0.1\r\n");
  // The folders home and zirna do not exist yet, so saving the address has to create them.
  const QString user = m_dir.filePath(QStringLiteral("home/zirna/Cnfg.ini"));
  start(user.toStdString());
  QAction* server = form().findChild<QAction*>(QStringLiteral("M_Server"));
  ASSERT_NE(server, nullptr);
  EXPECT_TRUE(control<QMenu>("M_Link")->actions().contains(server));
  EXPECT_EQ(server->text(), QStringLiteral("&Сервер…"));
  QString offeredHost;
  QString offeredPort;
  // Takes the place of the dialog, so the test does not wait for a user. Host and port hold the
  // offered values on entry and the chosen ones on return; true means that the choice was
  // confirmed.
  form().chooseServer = [&](QWidget*, QString& host, QString& port) {
    offeredHost = host;
    offeredPort = port;
    host = QStringLiteral("corpus.lab.example");
    port = QStringLiteral("2024");
    return true;
  };
  server->trigger();
  EXPECT_EQ(offeredHost, QStringLiteral("127.0.0.1"));
  // The configuration names no port, so this is the default offered.
  EXPECT_EQ(offeredPort, QStringLiteral("1024"));
  // The new values must be seen at once through the configuration already open, without a restart.
  EXPECT_EQ(form().config().value("IP", ""), "corpus.lab.example");
  EXPECT_EQ(form().config().value("Port", ""), "2024");
  EXPECT_EQ(slurp(user), "[1]\r\nIP=corpus.lab.example\r\nPort=2024\r\n");
  EXPECT_EQ(slurp(m_dir.filePath(QStringLiteral("Cnfg.ini"))), "[1]\r\nIP=127.0.0.1\r\n");

  // Cancelled: nothing changes.
  form().chooseServer = [](QWidget*, QString&, QString&) { return false; };
  server->trigger();
  EXPECT_EQ(form().config().value("Port", ""), "2024");
}

TEST(ServerDialogTest, RefusesWhatNoServerAddressOrPortCanBe) {
  // A port is digits alone, from 1 to 65535: both ends pass, while 0, 65536 and 10a are refused. A
  // host may be an IPv6 address or a Cyrillic name, but not empty and without spaces. A line break
  // in it would add a line of its own to the settings file, as in "host\r\nIP=x".
  const struct {
    const char* host;
    const char* port;
    bool good;
  } cases[] = {
      {"127.0.0.1", "1024", true},
      {"corpus.lab.example", "65535", true},
      {"::1", "1", true},
      {"сервер.рф", "2024", true},
      {"", "1024", false},
      {"host", "0", false},
      {"host", "65536", false},
      {"host", "10a", false},
      {"host", "", false},
      {"a b", "1024", false},
      {"host\r\nIP=x", "1024", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ServerDialog::problem(QString::fromUtf8(c.host), QString::fromUtf8(c.port)).isEmpty(),
              c.good)
        << c.host << " " << c.port;
  }
}

// The window comes back where it was left: the user's file keeps its size and place.
TEST_F(MainWindowTest, WindowSizeAndPlaceAreKeptFromOneRunToTheNext) {
  const QString user = m_dir.filePath(QStringLiteral("user.ini"));
  QFile file(user);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // The last two numbers are width and height, as the size check after the start shows.
  file.write("[1]\nWindow=10,5,785,590\nWindowMaximized=NO\n");
  file.close();
  start(user.toStdString());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form()));
  EXPECT_FALSE(form().isMaximized());
  EXPECT_EQ(form().size(), QSize(785, 590));
  // The new size differs from the stored one, so the values read back must have been written on
  // closing and cannot be the old ones.
  form().resize(790, 595);
  form().close();
  // The file began with a bare line feed and must keep it, not change over to the carriage returns
  // used in other files.
  EXPECT_EQ(slurp(user).substr(0, 4), "[1]\n");
  const Config again =
      Config::open(m_dir.filePath(QStringLiteral("Cnfg.ini")).toStdString(), user.toStdString());
  const std::string place = again.value("Window", "");
  // Only the size is compared, because where a window lands can depend on the platform's window
  // manager.
  EXPECT_TRUE(place.ends_with(",790,595")) << place;
  EXPECT_EQ(again.value("WindowMaximized", ""), "NO");
}

TEST_F(MainWindowTest, CloseButtonEndsTheProgram) {
  writeConfig("[1]\nIP=host\n");
  start();
  bool closed = false;
  QObject::connect(&form(), &TForm1::closed, [&] { closed = true; });
  QTest::mouseClick(control<QPushButton>("B_Close"), Qt::LeftButton);
  EXPECT_TRUE(closed);
  // Closing also releases the parameters and the dictionary position, so code that runs after it
  // must not use them.
  EXPECT_EQ(form().state().Params, nullptr);
  EXPECT_EQ(form().state().DictPos, nullptr);
}

}  // namespace
}  // namespace zirna

namespace zirna {
namespace {

TEST_F(MainWindowTest, EveryPageFitsTheSmallestWindowAndTheWindowCannotShrinkFurther) {
  writeConfig("[1]\r\nIP=127.0.0.1\r\nShowSDict=YES\r\n");
  start();
  // A maximised window would not take the sizes asked for below.
  form().setWindowState(Qt::WindowNoState);
  auto* pages = control<QTabWidget>("PageC");
  // Shows the pages that the rights would hide, so that none escapes the check.
  for (int i = 0; i < pages->count(); ++i) pages->setTabVisible(i, true);
  // A long count line of the dictionary is cut instead of widening the page.
  control<QLabel>("L_DD")->setText(
      QStringLiteral("Словарь: 19252 заглавных слов, 240451 словоупотреблений/19252/240451"));
  // Every page once, so that each has laid out its controls as they are shown.
  for (int i = 0; i < pages->count(); ++i) {
    pages->setCurrentIndex(i);
    QApplication::processEvents();
  }
  const QSize smallest = form().minimumSize();
  EXPECT_LE(smallest.width(), 800);
  EXPECT_LE(smallest.height(), 600);
  for (int i = 0; i < pages->count(); ++i) {
    pages->setCurrentIndex(i);
    // Asks for far less than the minimum. Qt holds the window at its minimum size, so the result
    // must equal it on each page; a page that needed more would push the window wider or higher.
    form().resize(100, 100);
    QApplication::processEvents();
    const std::string page = pages->widget(i)->objectName().toStdString();
    EXPECT_EQ(form().size(), smallest) << page;
    // What the page's layout needs fits the smallest window: nothing overlaps or is cut.
    const QSize need = pages->currentWidget()->minimumSizeHint();
    const QSize room = pages->currentWidget()->size();
    EXPECT_LE(need.width(), room.width()) << page;
    EXPECT_LE(need.height(), room.height()) << page;
  }
}

}  // namespace
}  // namespace zirna
