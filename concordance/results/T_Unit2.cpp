// The buffer window: its memo, the text and table saves and clearing.
#include "concordance/results/T_Unit2.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include "concordance/results/buffer_text.h"
#include "platform/Controls.h"
#include "platform/HelpWindow.h"
#include "platform/MessageBox.h"
#include "platform/save_file.h"

namespace zirna {

namespace {

// Collects text lines in a memo and keeps the latest table of each kind, and writes either to a
// file the user picks. Text saving can first merge the lines of an existing file into the memo,
// while table saving replaces a file after a question. Both go through the same replaceable file
// chooser, which relies on the proposed name being set beforehand, and an empty path from it means
// stop. The folder and table format of the last successful save are remembered for the next
// proposal.
const QString kClearQuestion = QStringLiteral("Очистить без сохранения ?");
const QString kMergeQuestion = QStringLiteral("Сохранить информацию из существующего файла ?");

const QString kTsvFilter = QStringLiteral("таблица (*.tsv)");
const QString kCsvFilter = QStringLiteral("таблица CSV (*.csv)");
const QString kTextFilter = QStringLiteral("текст (*.txt)");

// What each kept table is called in the chooser and in a proposed file name.
struct KeptNames {
  const char* offered;
  const char* inFileName;
};
// The order must match the values of Kept: keep() stores a table at the index of its kind, and
// B_SaveTableClick uses that same index here. A new kind needs its entry at the same position.
constexpr KeptNames kKeptNames[] = {
    {"Конкорданция", "конкорданс"},
    {"Статистика", "статистика"},
    {"Список значений", "список значений"},
    {"Сочетаемость", "сочетаемость"},
    {"Распределение", "распределение"},
    {"Ключевые слова", "ключевые слова"},
    {"Кластеры", "кластеры"},
};

// A proposed file name: the query's value, a dash and what the file holds. Characters a file
// name cannot hold become a blank.
QString fileNameFor(QString query, const QString& what, const QString& suffix) {
  // The slash is replaced before trimming, so a query of "/" alone ends up empty and only the
  // content name is used. The query "a/b" saved as text gives "a b — буфер.txt"; an empty query
  // gives "буфер.txt".
  query.replace(QLatin1Char('/'), QLatin1Char(' '));
  query = query.trimmed();
  return (query.isEmpty() ? what : query + QStringLiteral(" — ") + what) + suffix;
}

int defaultChooseTable(QWidget* parent, const QStringList& offered) {
  bool ok = false;
  const QString choice = QInputDialog::getItem(parent, QStringLiteral("Сохранить таблицу"),
                                               QStringLiteral("Таблица:"), offered, 0, false, &ok);
  // The list is not editable, so an accepted choice is one of the offered items and is found.
  // Cancelling gives -1, which the caller takes as no choice.
  return ok ? static_cast<int>(offered.indexOf(choice)) : -1;
}

}  // namespace

TT_F2::TT_F2(QWidget* parent) : QWidget(parent, Qt::Window) {
  setHelpPage(this, QStringLiteral("buffer.html"));
  setObjectName(QStringLiteral("T_F2"));
  setWindowTitle(QStringLiteral("Зирна — буфер"));
  resize(640, 460);

  LB = new QPlainTextEdit(this);
  LB->setObjectName(QStringLiteral("LB"));
  LB->setLineWrapMode(QPlainTextEdit::NoWrap);
  // Tab leaves the text for the buttons; the buffer's lines hold no tabs of the user's.
  LB->setTabChangesFocus(true);
  LB->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  LB->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

  B_Save = new QPushButton(this);
  B_Save->setObjectName(QStringLiteral("B_Save"));
  B_SaveTable = new QPushButton(this);
  B_SaveTable->setObjectName(QStringLiteral("B_SaveTable"));
  B_Clear = new QPushButton(this);
  B_Clear->setObjectName(QStringLiteral("B_Clear"));
  B_Hide = new QPushButton(this);
  B_Hide->setObjectName(QStringLiteral("B_Hide"));
  B_SaveTable->setText(QStringLiteral("Сохранить &таблицу…"));
  B_SaveTable->setToolTip(
      QStringLiteral("Последняя конкорданция, таблица статистики или список значений в файл "
                     "TSV или CSV"));
  connect(B_Save, &QPushButton::clicked, this, &TT_F2::B_SaveClick);
  connect(B_SaveTable, &QPushButton::clicked, this, &TT_F2::B_SaveTableClick);
  connect(B_Clear, &QPushButton::clicked, this, &TT_F2::B_ClearClick);
  connect(B_Hide, &QPushButton::clicked, this, &TT_F2::B_HideClick);
  // While the window is hidden the button keeps its state; showEvent runs FormShow, which sets it
  // from the memo again.
  connect(LB, &QPlainTextEdit::textChanged, this,
          [this] { B_Save->setEnabled(isVisible() ? hasLines() : B_Save->isEnabled()); });

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(B_Save);
  buttons->addWidget(B_SaveTable);
  buttons->addWidget(B_Clear);
  buttons->addStretch(1);
  buttons->addWidget(B_Hide);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(LB, 1);
  layout->addLayout(buttons);

  // The choosers are replaceable members, and these are the defaults. The callers test them for
  // empty and treat a missing one like a cancelled dialog.
  chooseFile = [this](QWidget* parent, bool table) { return runSaveDialog(parent, table); };
  m_lastFolder = QDir::homePath();
  chooseTable = defaultChooseTable;
  FormShow();
}

QString TT_F2::runSaveDialog(QWidget* parent, bool table) {
  QFileDialog dialog(
      parent, table ? QStringLiteral("Сохранить таблицу") : QStringLiteral("Сохранить в файл"));
  dialog.setObjectName(table ? QStringLiteral("SD_Table") : QStringLiteral("SD"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  // The questions before replacing a file are ours: the merge question for a text, the
  // replace question for a table, asked once the suffix is known.
  dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
  dialog.setNameFilters(table ? QStringList{kTsvFilter, kCsvFilter} : QStringList{kTextFilter});
  dialog.setDirectory(m_lastFolder);
  // The proposed name carries the suffix of the last saved table, so a ".csv" proposal must also
  // select the CSV filter. Otherwise the first filter, TSV, would stay selected and decide the
  // suffix below.
  if (table && m_proposedName.endsWith(QStringLiteral(".csv"))) dialog.selectNameFilter(kCsvFilter);
  dialog.selectFile(m_proposedName);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  const std::string typed = dialog.selectedFiles().front().toStdString();
  std::string path;
  if (table) {
    // The filter has its effect only through the suffix passed on here, because B_SaveTableClick
    // reads the format from the returned path.
    const bool csv = dialog.selectedNameFilter() == kCsvFilter;
    path = pathWithSuffix(typed, csv ? ".csv" : ".tsv", {".tsv", ".csv"});
  } else {
    path = pathWithSuffix(typed, ".txt", {".txt"});
  }
  return QString::fromStdString(path);
}

// A new table replaces the earlier one of its kind. The query name is taken now, not at saving
// time, so the proposed file name still fits the table after the user has moved on to another
// query.
void TT_F2::keep(Kept kind, Table table) {
  KeptTable& kept = m_tables[static_cast<std::size_t>(kind)];
  kept.rows = std::move(table);
  kept.query = queryName ? queryName() : QString();
}

// Called only after a successful write, so a cancelled or failed save leaves the starting folder
// of the next dialog as it was.
void TT_F2::saved(const std::string& path) {
  m_lastFolder = QFileInfo(QString::fromStdString(path)).absolutePath();
}

// Empties the memo without a question and without emitting cleared(), unlike B_ClearClick.
void TT_F2::clearMemo() { LB->clear(); }

bool TT_F2::hasLines() const { return !LB->document()->isEmpty(); }

QStringList TT_F2::lines() const {
  // Splitting an empty string would give one empty line, and saving an empty memo would then write
  // a lone line break.
  if (!hasLines()) return {};
  return LB->toPlainText().split(QLatin1Char('\n'));
}

void TT_F2::appendLines(const QStringList& lines) {
  if (lines.isEmpty()) return;
  // One insertion at the end: the document lays the lines out once.
  QTextCursor cursor(LB->document());
  cursor.movePosition(QTextCursor::End);
  QString text;
  qsizetype size = 0;
  // One extra character per line covers the breaks between lines and the possible leading one. For
  // "ab" and "c" this is 3 + 2 = 5, exactly the length of the text when it starts with a break.
  for (const QString& line : lines) size += line.size() + 1;
  text.reserve(size);
  // The break separates the new lines from the text already there. In an empty memo it would leave
  // a blank first line.
  if (hasLines()) text += QLatin1Char('\n');
  text += lines.join(QLatin1Char('\n'));
  cursor.insertText(text);
}

void TT_F2::appendCp1251Lines(const std::vector<std::string>& lines) {
  QStringList list;
  list.reserve(static_cast<qsizetype>(lines.size()));
  for (const auto& line : lines) list.push_back(qText(line));
  appendLines(list);
}

void TT_F2::FormShow() {
  B_Save->setText(QStringLiteral("&Сохранить в файл"));
  B_Clear->setText(QStringLiteral("&Очистить"));
  B_Hide->setText(QStringLiteral("&Закрыть"));
  B_Save->setEnabled(hasLines());
}

// The buttons are refreshed before the window appears, since changes to the memo while it was
// hidden did not touch the save button.
void TT_F2::showEvent(QShowEvent* event) {
  FormShow();
  QWidget::showEvent(event);
}

void TT_F2::B_SaveClick() {
  m_proposedName = fileNameFor(queryName ? queryName() : QString(), QStringLiteral("буфер"),
                               QStringLiteral(".txt"));
  const QString chosen = chooseFile ? chooseFile(this, false) : QString();
  if (chosen.isEmpty()) return;
  const std::string path = chosen.toStdString();

  // Files this window has already written are not offered for merging: the memo may still hold
  // their lines, and a merge would put them in twice. Any answer but Ok skips the merge, and the
  // write below then replaces the file.
  if (pathExists(path) && !SavedFileNames.contains(path) &&
      askQuestion(kMergeQuestion, Question::OkCancel, this) == Answer::Ok) {
    std::string bytes;
    const std::string error = readWholeFile(path, bytes);
    if (!error.empty()) {
      // Nothing is saved: the user may choose another file or save without merging.
      showMessage(
          QString::fromStdString(error) + QStringLiteral(" Ничего не сохранено; буфер не изменён."),
          MessageIcon::Error, this);
      return;
    }
    bool wasUtf8 = true;
    const std::vector<std::string> out = splitTextLines(decodeMergeBytes(bytes, wasUtf8));
    // The memo shows what the file will hold: the old lines first.
    QStringList old;
    old.reserve(static_cast<qsizetype>(out.size()));
    for (const auto& line : out) old.push_back(QString::fromStdString(line));
    // The memo's lines must be copied before the clear, because they are put back after the old
    // ones.
    const QStringList memoLines = lines();
    LB->clear();
    appendLines(old + memoLines);
  }
  // Read again here because a merge has changed the memo. After a failed write the merged text
  // therefore stays in the memo.
  const QStringList memoLines = lines();
  QString text;
  // Each line gets its own break, the last one too: "a" and "b" are written as "a\nb\n", and an
  // empty memo gives an empty file.
  for (const QString& line : memoLines) {
    text += line;
    text += QLatin1Char('\n');
  }
  const std::string error = saveFileAtomically(path, text.toStdString());
  if (!error.empty()) {
    showMessage(QString::fromStdString(error) + QStringLiteral(" Текст остаётся в буфере."),
                MessageIcon::Error, this);
    return;
  }
  // Recorded only once the write has succeeded, so a failed attempt does not suppress the merge
  // question next time.
  SavedFileNames.insert(path);
  saved(path);
}

void TT_F2::B_SaveTableClick() {
  QStringList offered;
  // Maps a position in the offered list back to the table's index. With only tables 1 and 4
  // filled, kinds is {1, 4}, and choosing the second item gives table 4.
  std::vector<std::size_t> kinds;
  for (std::size_t k = 0; k < m_tables.size(); ++k) {
    if (m_tables[k].rows.empty()) continue;
    offered << QString::fromUtf8(kKeptNames[k].offered);
    kinds.push_back(k);
  }
  if (kinds.empty()) {
    showMessage(QStringLiteral("Нет таблицы для сохранения: сначала выведите конкорданцию в буфер, "
                               "постройте статистику или скопируйте список."),
                MessageIcon::Information, this);
    return;
  }
  int which = 0;
  // A single table is taken without asking. The range check covers both the -1 of a cancelled
  // choice and an index from a replaced chooser that does not fit the list.
  if (kinds.size() > 1) {
    which = chooseTable ? chooseTable(this, offered) : -1;
    if (which < 0 || which >= static_cast<int>(kinds.size())) return;
  }
  const std::size_t kind = kinds[static_cast<std::size_t>(which)];
  const KeptTable& kept = m_tables[kind];
  m_proposedName =
      fileNameFor(kept.query, QString::fromUtf8(kKeptNames[kind].inFileName), m_tableSuffix);
  const QString chosen = chooseFile ? chooseFile(this, true) : QString();
  if (chosen.isEmpty()) return;
  const std::string path = chosen.toStdString();
  // Here the question is about replacing only, since tables are not merged, and any answer but Yes
  // ends the save with the file untouched.
  if (pathExists(path) && askQuestion(QStringLiteral("Файл «%1» уже существует. Заменить его?")
                                          .arg(QFileInfo(chosen).fileName()),
                                      Question::YesNo, this) != Answer::Yes) {
    return;
  }
  // The format follows the final path, not the dialog's filter, so it also holds for a path that
  // comes from a replaced chooser.
  const std::string error = saveFileAtomically(path, writeTable(kept.rows, tableFormatFor(path)));
  if (!error.empty()) {
    showMessage(QString::fromStdString(error), MessageIcon::Error, this);
    return;
  }
  saved(path);
  // The next table is proposed in the same format.
  m_tableSuffix =
      tableFormatFor(path) == TableFormat::Csv ? QStringLiteral(".csv") : QStringLiteral(".tsv");
}

void TT_F2::B_ClearClick() {
  if (hasLines() && askQuestion(kClearQuestion, Question::OkCancel, this) == Answer::Ok) {
    // Only the memo is emptied here; the tables in m_tables are not touched and can still be
    // saved.
    LB->clear();
  }
  Q_EMIT cleared();
}

// Hiding keeps the memo and the tables, so they are there when the window is shown again.
void TT_F2::B_HideClick() { hide(); }

}  // namespace zirna
