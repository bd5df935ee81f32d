// The pictures of the developer's --screenshot option.
#include "shell/Screenshots.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QPixmap>
#include <QTabWidget>
#include <QThread>
#include <QTreeWidget>

#include <cstdio>

#include "dictionary/DictPage.h"
#include "platform/Controls.h"
#include "platform/MessageBox.h"
#include "state/QueryState.h"
#include "shell/U_Inform.h"
#include "shell/VelmorU.h"

namespace zirna {
namespace {

void settle(int ms) {
  QDeadlineTimer deadline(ms);
  while (!deadline.hasExpired()) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
}

template <class Predicate>
bool waitFor(Predicate done, int ms) {
  QDeadlineTimer deadline(ms);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return true;
}

void save(QWidget& widget, const QString& dir, const QString& name) {
  const QString file = QDir(dir).filePath(name + QStringLiteral(".png"));
  const bool ok = widget.grab().save(file);
  std::fprintf(stderr, "%s %s\n", ok ? "saved" : "FAILED", qPrintable(file));
}

// Every visible tab of every tab widget inside page, one picture each.
void saveSubPages(TForm1& form, QWidget& page, const QString& dir, const QString& prefix) {
  for (QTabWidget* tabs : page.findChildren<QTabWidget*>()) {
    for (int i = 0; i < tabs->count(); ++i) {
      if (!tabs->isTabVisible(i)) continue;
      tabs->setCurrentIndex(i);
      settle(150);
      save(form, dir,
           prefix + QLatin1Char('-') + tabs->objectName() + QLatin1Char('-') +
               tabs->widget(i)->objectName());
    }
    tabs->setCurrentIndex(0);
  }
}

// Message boxes would wait for a person; their texts go to the error stream instead.
class LoggingAnswerer final : public MessageAnswerer {
 public:
  Answer answer(const QString& title, const QString& text, MessageIcon, bool isQuestion,
                Question kind) override {
    std::fprintf(stderr, "message [%s]: %s\n", qPrintable(title), qPrintable(text));
    if (!isQuestion) return Answer::Ok;
    return kind == Question::YesNo ? Answer::Yes : Answer::Ok;
  }
};

// The dictionary page after the walk that its showing starts, and after a jump along the
// first cross-reference of the entry shown.
void saveDictionaryWalk(TForm1& form, const QString& dir) {
  auto* pages = form.findChild<QTabWidget*>("PageC");
  DictPage& page = form.dictPage();
  if (pages == nullptr || !pages->isTabVisible(pages->indexOf(&page))) return;
  const auto settled = [&] {
    return form.state().PendingNote.empty() && form.windowEnabled() &&
           page.TreeView1->topLevelItemCount() > 0;
  };
  pages->setCurrentWidget(&page);
  waitFor(settled, 8000);
  const auto findReference = [&] {
    QTreeWidgetItem* found = nullptr;
    for (QTreeWidgetItemIterator it(page.TreeView1); *it != nullptr && found == nullptr; ++it) {
      if ((*it)->data(0, Qt::UserRole).toInt() > 0) found = *it;
    }
    return found;
  };
  // The letters in turn until the first headword's entry holds a cross-reference.
  QTreeWidgetItem* reference = findReference();
  for (int letter = 1; reference == nullptr && letter < page.LB_C->count(); ++letter) {
    const int before = form.state().RequestCount;
    page.LB_C->setItemIndex(letter);
    page.LB_CClick();
    waitFor([&] { return form.state().RequestCount >= before + 3 && settled(); }, 8000);
    reference = findReference();
  }
  page.TreeView1->expandAll();
  settle(300);
  save(form, dir, QStringLiteral("4-dict-walk"));
  if (reference == nullptr) return;
  page.TreeView1->setCurrentItem(reference);
  // The jump runs the chain of pairs, headwords and entry: three requests.
  const int before = form.state().RequestCount;
  page.TreeView1Click();
  waitFor([&] { return form.state().RequestCount >= before + 3 && settled(); }, 8000);
  page.TreeView1->expandAll();
  settle(300);
  save(form, dir, QStringLiteral("5-dict-jump"));
  pages->setCurrentIndex(0);
}

}  // namespace

void takeScreenshots(TForm1& form, const QString& dir) {
  static LoggingAnswerer answerer;
  setMessageAnswerer(&answerer);
  QDir().mkpath(dir);
  auto* pages = form.findChild<QTabWidget*>("PageC");
  form.setWindowState(Qt::WindowNoState);
  form.resize(1024, 768);
  settle(600);
  save(form, dir, QStringLiteral("1-front-before"));
  form.resize(800, 600);
  settle(300);
  save(form, dir, QStringLiteral("1-front-before-800x600"));
  form.resize(1024, 768);
  settle(300);
  if (form.requestWindow() != nullptr) save(*form.requestWindow(), dir, QStringLiteral("TForm2"));

  form.B_ConnectClick();
  const bool registered = waitFor(
      [&] {
        const QueryState& state = form.state();
        return (state.ConcRight || state.DictRight) && state.PendingNote.empty() &&
               form.windowEnabled();
      },
      8000);
  settle(800);
  std::fprintf(stderr, "registration %s\n", registered ? "done" : "not finished in time");
  // The window as registration leaves it: the front page with the server's message.
  save(form, dir, QStringLiteral("2-registered"));

  if (pages != nullptr) {
    for (int i = 0; i < pages->count(); ++i) {
      if (!pages->isTabVisible(i)) continue;
      pages->setCurrentIndex(i);
      settle(400);
      const QString name = QStringLiteral("2-after-%1").arg(pages->widget(i)->objectName());
      save(form, dir, name);
      saveSubPages(form, *pages->widget(i), dir, name);
    }
    pages->setCurrentIndex(0);
  }
  saveDictionaryWalk(form, dir);
  form.resize(800, 600);
  if (pages != nullptr) pages->setCurrentWidget(form.findChild<QWidget*>("TS_Conc"));
  settle(400);
  save(form, dir, QStringLiteral("3-conc-800x600"));
  form.close();
}

}  // namespace zirna
