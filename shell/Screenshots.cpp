// The pictures of the developer's --screenshot option.
#include "shell/Screenshots.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QPixmap>
#include <QTabWidget>
#include <QThread>

#include <cstdio>

#include "platform/MessageBox.h"
#include "shell/QueryState.h"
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
  form.resize(800, 600);
  if (pages != nullptr) pages->setCurrentWidget(form.findChild<QWidget*>("TS_Conc"));
  settle(400);
  save(form, dir, QStringLiteral("3-conc-800x600"));
  form.close();
}

}  // namespace zirna
