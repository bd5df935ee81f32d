// The pictures of the developer's --screenshot option.
#include "shell/Screenshots.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QLineEdit>
#include <QPixmap>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>
#include <optional>
#include <string>

#include "concordance/query/ConcPage.h"
#include "concordance/query/DictSelC.h"
#include "concordance/query/FilterRows.h"
#include "concordance/query/QueryPanel.h"
#include "concordance/query/value_lines.h"
#include "concordance/results/BufferCollector.h"
#include "concordance/results/ClusterSheet.h"
#include "concordance/results/CollocSheet.h"
#include "concordance/results/DistSheet.h"
#include "concordance/results/GridSheet.h"
#include "concordance/results/KeywordSheet.h"
#include "concordance/results/LinesSheet.h"
#include "concordance/results/ResultRequest.h"
#include "concordance/results/T_Unit2.h"
#include "concordance/results/TextSheet.h"
#include "concordance/results/TreeSheet.h"
#include "dictionary/DictPage.h"
#include "link/ServerLink.h"
#include "platform/Controls.h"
#include "platform/MessageBox.h"
#include "platform/cp1251.h"
#include "shell/U_Inform.h"
#include "shell/VelmorU.h"
#include "state/CS_Clss.h"
#include "state/QueryState.h"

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
  form.resize(800, 600);
  settle(300);
  save(form, dir, QStringLiteral("4-dict-walk-800x600"));
  form.resize(1024, 768);
  settle(200);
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

bool idle(TForm1& form) { return form.state().PendingNote.empty() && form.windowEnabled(); }

// Waits until the requests sent since `before` are all answered.
bool answered(TForm1& form, int before) {
  return waitFor([&] { return form.state().RequestCount > before && idle(form); }, 8000);
}

// The value number of the most frequent word form, from a value list by frequency that the
// page's own value-list step does not see.
std::optional<ValueLine> frequentForm(TForm1& form) {
  QueryState& state = form.state();
  if (!state.ConcPos || !state.DictPos || !state.Params) return std::nullopt;
  std::string body;
  ServerLink& link = form.link();
  const ServerLink::Handler previous = link.handler("CN_W");
  link.setHandler("CN_W", [&](ReplyContext& reply) { body = reply.body; });
  tCConcPos& pos = *state.ConcPos;
  pos.Level = 1;
  pos.CharCode[1] = 0;
  pos.ValueCode[1] = 0;
  if (state.Params->value("Char0").empty()) state.Params->setValue("Char0", "И"_cp1251);
  if (state.Params->value("Char1").empty()) state.Params->setValue("Char1", "И"_cp1251);
  const std::string sortType = state.Params->value("SortD");
  state.Params->setValue("SortD", "Q");
  state.Params->setValue("ListPos", "TOP");
  const int before = state.RequestCount;
  if (const auto argument = buildStateArgument("CN_W", *state.DictPos, pos, state.Params.get()))
    link.SendToServer("CN_W", *argument);
  answered(form, before);
  link.setHandler("CN_W", previous);
  if (state.Params) state.Params->setValue("SortD", sortType);
  const ValuePage values = readValueLines(body, false);
  if (values.lines.empty()) return std::nullopt;
  // The most frequent form written in Cyrillic, so that the pictures show Russian text.
  for (const ValueLine& line : values.lines) {
    if (!line.text.empty() && static_cast<unsigned char>(line.text[0]) >= 0xC0) return line;
  }
  return values.lines.front();
}

// The result sheets with the lines of the most frequent word form: the lines with a chosen
// line and its entry, the text with its key word, the grid and the tree, each at 1024x768 and
// at 800x600.
void saveResultSheets(TForm1& form, const QString& dir) {
  auto* pages = form.findChild<QTabWidget*>("PageC");
  ConcPage& page = form.concPage();
  if (pages == nullptr || !pages->isTabVisible(pages->indexOf(&page))) return;
  pages->setCurrentWidget(&page);
  waitFor([&] { return idle(form); }, 8000);
  const std::optional<ValueLine> form_ = frequentForm(form);
  if (!form_) {
    std::fprintf(stderr, "no value list for the result sheets\n");
    return;
  }
  const std::int32_t value = form_->reference;
  QueryPanel& query = page.queryPanel();
  if (query.LBC_W->count() == 0) {
    query.CBC_List->addItem(QStringLiteral("Словоформа"));
    query.CBC_List->setCurrentIndex(0);
    query.LBC_W->addItem(QString(), std::make_unique<tRefC>(value, 0, 0));
  }
  // The value shown as chosen at the top of the value list, which the paging step takes.
  query.LBC_W->item(0)->setText(qText(form_->text));
  if (auto* ref = query.LBC_W->objectAs<tRefC>(0)) ref->Reference = value;
  query.LBC_W->setItemIndex(0);
  tCConcPos& pos = *form.state().ConcPos;
  pos.Level = 1;
  pos.ValueCode[1] = value;
  pos.CurrentLine = 0;
  pos.FirstLine = 0;
  // The last page, where the lines sorted by the word after the key have long left contexts.
  pos.Mark[0] = 'E';
  int before = form.state().RequestCount;
  page.resultRequest().LBC_WClick();
  answered(form, before);
  LinesSheet& lines = page.linesSheet();
  // A line further down whose key word has an entry.
  for (int row = 3; row < lines.rowCount(); ++row) {
    if (lines.headwordPlusOne(row) < 2) continue;
    before = form.state().RequestCount;
    lines.LBC_Wx->setCurrentRow(row);
    lines.LBC_WxClick();
    answered(form, before);
    break;
  }
  if (query.TreeDOx->topLevelItemCount() > 0) query.TreeDOx->expandAll();
  auto* sheets = page.findChild<QTabWidget*>("PageCC");
  sheets->setTabVisible(sheets->indexOf(&page.gridSheet()), true);
  sheets->setTabVisible(sheets->indexOf(&page.treeSheet()), true);
  page.treeSheet().E_Level->setText(QStringLiteral("1"));
  const auto shoot = [&](const QString& name) {
    for (const QSize size : {QSize(1024, 768), QSize(800, 600)}) {
      form.resize(size);
      settle(300);
      save(form, dir, QStringLiteral("6-%1-%2x%3").arg(name).arg(size.width()).arg(size.height()));
    }
    form.resize(1024, 768);
    settle(200);
  };
  shoot(QStringLiteral("lines"));
  QWidget* sheetsInOrder[] = {&page.textSheet(),   &page.gridSheet(), &page.treeSheet(),
                              &page.collocSheet(), &page.distSheet(), &page.keywordSheet(),
                              &page.clusterSheet()};
  const QString names[] = {QStringLiteral("text"),    QStringLiteral("grid"),
                           QStringLiteral("tree"),    QStringLiteral("colloc"),
                           QStringLiteral("dist"),    QStringLiteral("keywords"),
                           QStringLiteral("clusters")};
  for (int i = 0; i < 7; ++i) {
    before = form.state().RequestCount;
    sheets->setCurrentWidget(sheetsInOrder[i]);
    page.resultRequest().PageCCChange();
    answered(form, before);
    shoot(names[i]);
  }
  sheets->setCurrentWidget(&lines);
}

// The buffer window after two marked lines were copied and the whole concordance printed, and
// the list selection dialog of the first group.
void saveBufferAndListDialog(TForm1& form, const QString& dir) {
  ConcPage& page = form.concPage();
  TT_F2* buffer = page.buffer().window();
  LinesSheet& lines = page.linesSheet();
  if (buffer == nullptr || lines.rowCount() < 3) return;
  page.buffer().toggleLine(0);
  page.buffer().toggleLine(2);
  page.buffer().B_Buf2Click();
  const int before = form.state().RequestCount;
  page.buffer().B_Buf2Click();
  answered(form, before);
  buffer->resize(900, 600);
  buffer->show();
  settle(400);
  save(*buffer, dir, QStringLiteral("7-buffer"));
  buffer->hide();

  QueryPanel& query = page.queryPanel();
  TF_ListSel* dialog = query.listDialog();
  if (dialog == nullptr || query.CB_Groups->count() == 0) return;
  query.CB_Groups->setCurrentIndex(0);
  QTimer::singleShot(400, dialog, [dialog, &dir] {
    if (!dialog->isVisible()) return;
    // One characteristic moved back, so that both lists hold some.
    dialog->B_DelClick();
    settle(200);
    save(*dialog, dir, QStringLiteral("7-list-selection"));
    dialog->B_CancelClick();
  });
  query.B_ListSelClick();
}

// The query side after a chain of two filter levels: the lemma «любовь» found by typing on
// level 1, ticked, and its word forms on level 2; at 1024x768 and at 800x600.
void saveQueryLevels(TForm1& form, const QString& dir) {
  auto* pages = form.findChild<QTabWidget*>("PageC");
  ConcPage& page = form.concPage();
  if (pages == nullptr || !pages->isTabVisible(pages->indexOf(&page))) return;
  pages->setCurrentWidget(&page);
  waitFor([&] { return idle(form); }, 8000);
  QueryPanel& query = page.queryPanel();
  FilterRows& rows = page.filterRows();
  const auto choose = [&](const QString& name) {
    const int item = query.CBC_List->findText(name);
    if (item < 0) return false;
    const int before = form.state().RequestCount;
    query.CBC_List->setCurrentIndex(item);
    query.CBC_ListChange();
    return answered(form, before);
  };
  if (!choose(QStringLiteral("Лемма"))) {
    std::fprintf(stderr, "no lemma chooser for the query levels\n");
    return;
  }
  for (const QChar letter : QStringLiteral("любовь")) {
    const int before = form.state().RequestCount;
    query.LBC_WKeyPress(cpText(QString(letter))[0]);
    answered(form, before);
  }
  int before = form.state().RequestCount;
  rows.rows[0].box->setChecked(true);
  answered(form, before);
  choose(QStringLiteral("Словоформа"));
  for (const QSize size : {QSize(1024, 768), QSize(800, 600)}) {
    form.resize(size);
    settle(300);
    save(form, dir, QStringLiteral("3-conc-levels-%1x%2").arg(size.width()).arg(size.height()));
  }
  form.resize(1024, 768);
  settle(200);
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
  saveResultSheets(form, dir);
  saveBufferAndListDialog(form, dir);
  saveQueryLevels(form, dir);
  form.resize(800, 600);
  if (pages != nullptr) pages->setCurrentWidget(form.findChild<QWidget*>("TS_Conc"));
  settle(400);
  save(form, dir, QStringLiteral("3-conc-800x600"));
  form.close();
}

}  // namespace zirna
