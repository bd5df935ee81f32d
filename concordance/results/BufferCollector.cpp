// The buffer's collecting commands on the lines and text sheets.
#include "concordance/results/BufferCollector.h"

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

#include "concordance/query/FilterRows.h"
#include "concordance/results/LinesSheet.h"
#include "concordance/results/T_Unit2.h"
#include "concordance/results/TextSheet.h"
#include "concordance/results/TitleProgress.h"
#include "concordance/results/WordTextView.h"
#include "concordance/results/records.h"
#include "concordance/results/result_rules.h"
#include "concordance/results/stats_replies.h"
#include "concordance/results/text_words.h"
#include "link/RequestSender.h"
#include "link/ServerLink.h"
#include "platform/Controls.h"
#include "platform/MessageBox.h"
#include "platform/Widgets.h"
#include "platform/cp1251.h"
#include "platform/numbers.h"
#include "state/CS_Clss.h"
#include "state/QueryState.h"

namespace zirna {

namespace {

const QString kLongQuestion = QStringLiteral(
    "Выполнение запроса может потребовать нескольких минут. Продолжить (OK), Отменить (Cancel)");
const QString kClearQuestion = QStringLiteral("Очистить без сохранения ?");
// Set after the characteristic names and after the count, to divide a printed concordance's
// heading from its lines.
const QString kStars = QStringLiteral("****************");

}  // namespace

// The references are kept, not owned. Showing and clearing the buffer are the same for both sheets
// and share their slots, while each sheet has its own copy slot because line marks and word marks
// are kept in separate lists.
BufferCollector::BufferCollector(QueryState& state, RequestSender& sender, LinesSheet& lines,
                                 TextSheet& text, FilterRows& rows, QObject* parent)
    : QObject(parent)
    , m_state(state)
    , m_sender(sender)
    , m_lines(lines)
    , m_text(text)
    , m_rows(rows) {
  connect(m_lines.B_BufShow, &QPushButton::clicked, this, &BufferCollector::B_BufShowClick);
  connect(m_text.B_BufShow_Text, &QPushButton::clicked, this, &BufferCollector::B_BufShowClick);
  connect(m_lines.B_BufC, &QPushButton::clicked, this, &BufferCollector::B_BufCClick);
  connect(m_text.B_BufC_Text, &QPushButton::clicked, this, &BufferCollector::B_BufCClick);
  connect(m_lines.B_Buf2, &QPushButton::clicked, this, &BufferCollector::B_Buf2Click);
  connect(m_text.B_Buf2_Text, &QPushButton::clicked, this, &BufferCollector::B_Buf2TextClick);
  connect(m_lines.B_Buf, &QPushButton::clicked, this, &BufferCollector::B_BufClick);
  connect(&m_lines, &LinesSheet::lineMarkToggled, this, &BufferCollector::toggleLine);
  connect(&m_text, &TextSheet::wordMarkToggled, this, &BufferCollector::toggleWord);
  connect(&m_text, &TextSheet::textShown, this, &BufferCollector::textShown);
}

// Null is accepted, and the commands then return early. The window gets queryName as a callback,
// so the value is read from the filter rows when the window asks for it, not when the window is
// set.
void BufferCollector::setWindow(TT_F2* window) {
  m_window = window;
  if (m_window != nullptr) {
    connect(m_window, &TT_F2::cleared, this, [this] { setPrintedCaption(false); });
    m_window->queryName = [this] { return queryValue(); };
  }
}

// Green and bold tell that a full text has been printed into the buffer. printText turns this on;
// clearing the buffer, from here or from the window, and SetConc turn it off.
void BufferCollector::setPrintedCaption(bool printed) {
  QPushButton* show = m_text.B_BufShow_Text;
  QPalette palette = show->palette();
  // The plain colour comes from the style's standard palette, because the button's own palette may
  // still hold the green set earlier.
  palette.setColor(
      QPalette::ButtonText,
      printed ? QColor(0, 255, 0) : show->style()->standardPalette().color(QPalette::ButtonText));
  show->setPalette(palette);
  QFont font = show->font();
  font.setBold(printed);
  show->setFont(font);
}

void BufferCollector::B_BufShowClick() {
  if (m_window == nullptr) return;
  m_window->show();
  m_window->raise();
  // The window in front takes the keys, so that its buttons are reached from the keyboard.
  m_window->activateWindow();
}

// An empty buffer is left alone without a question, and an answer other than Ok changes nothing.
// Only the memo and the caption are reset: lines and words marked on the sheets stay marked and
// can still be copied.
void BufferCollector::B_BufCClick() {
  if (m_window == nullptr || !m_window->hasLines()) return;
  if (askQuestion(kClearQuestion, Question::OkCancel, m_window) != Answer::Ok) return;
  if (focusValueList) focusValueList();
  m_window->clearMemo();
  setPrintedCaption(false);
}

QString BufferCollector::queryValue() const {
  // The first row in use holds the value the concordance was chosen by.
  for (const FilterRow& row : m_rows.rows) {
    if (row.box == nullptr) continue;
    // A checked box counts here whatever the state of CB_Perm, unlike in filterHeading.
    if (!row.box->isChecked() && (row.radio == nullptr || !row.radio->isChecked())) continue;
    const QString caption = withoutMnemonic(row.box->text());
    // Only the first equals sign divides the caption, so "A=b=c" gives "b=c". A row in use without
    // one ends the search with an empty value; later rows are not tried.
    const qsizetype equals = caption.indexOf(QLatin1Char('='));
    return equals >= 0 ? caption.mid(equals + 1).trimmed() : QString();
  }
  return {};
}

// Lists the captions of the filter rows in use between two lines of stars. With no row in use the
// two star lines still come back, so the heading is never empty.
QStringList BufferCollector::filterHeading() const {
  QStringList heading{QStringLiteral("* * * * * * * * * * * * * * *")};
  const bool filtering = m_rows.CB_Perm != nullptr && m_rows.CB_Perm->isChecked();
  for (const FilterRow& row : m_rows.rows) {
    if (row.box == nullptr) continue;
    // A checked box needs CB_Perm to be checked as well, while a checked radio button counts by
    // itself.
    const bool used =
        (row.box->isChecked() && filtering) || (row.radio != nullptr && row.radio->isChecked());
    if (!used) continue;
    QString caption = withoutMnemonic(row.box->text());
    const qsizetype equals = caption.indexOf(QLatin1Char('='));
    // Only the first equals sign turns into a hyphen: "A=b=c" is written as "A-b=c".
    if (equals >= 0) caption = caption.left(equals) + QLatin1Char('-') + caption.mid(equals + 1);
    heading << caption;
  }
  heading << QStringLiteral("************************");
  return heading;
}

void BufferCollector::B_BufClick() {
  if (m_window == nullptr) return;
  QStringList out = filterHeading();
  StringList* params = m_state.Params.get();
  // While a whole concordance is awaited only the heading is added, and the window is not brought
  // up; the lines of the page are left out.
  if (params != nullptr && params->value("PrintConc") == "True") {
    m_window->appendLines(out);
    return;
  }
  // LBC_L decides how many lines are copied. The other two lists may be shorter, and a missing key
  // or right part becomes an empty string.
  const int rows = m_lines.LBC_L->count();
  for (int i = 0; i < rows; ++i) {
    const QString right = i < m_lines.LBC_R->count() ? m_lines.LBC_R->item(i)->text() : QString();
    const QString key = i < m_lines.LBC_Wx->count() ? m_lines.LBC_Wx->item(i)->text() : QString();
    QString left = m_lines.LBC_L->item(i)->text();
    // A marked row carries a star as the first character of its left part; it is taken off the
    // copy, and the row itself keeps it.
    if (m_lines.rowMarked(i)) left.remove(0, 1);
    out << left + QLatin1Char(' ') + key + QLatin1Char(' ') + right;
  }
  m_window->appendLines(out);
  m_window->show();
}

// With marks present their lines are copied at once. Without marks this only sends the request,
// and printConcordance fills the buffer when the reply comes.
void BufferCollector::B_Buf2Click() {
  if (m_window == nullptr) return;
  if (m_markedLines.empty()) {
    const tCConcPos* pos = m_state.ConcPos.get();
    const int level = pos != nullptr ? pos->Level : 0;
    // Level is used as an index into Occurrences, so it is checked against kSlots first. No
    // position or a level out of range counts as 0 lines, and then no question is asked.
    const std::int32_t found = pos != nullptr && level >= 0 && level < tCConcPos::kSlots
                                   ? pos->Occurrences[static_cast<std::size_t>(level)]
                                   : 0;
    // Exactly 1000 lines are printed without asking; 1001 bring up the question, and an answer
    // other than Ok leaves PrintConc as it was.
    if (found > kLongConcordance &&
        askQuestion(kLongQuestion, Question::OkCancel, m_window) != Answer::Ok) {
      return;
    }
    // Set before the request goes out, because printConcordance takes a reply only while this
    // value is "True".
    if (m_state.Params) m_state.Params->setValue("PrintConc", "True");
    if (requestConcordance) requestConcordance();
    return;
  }
  QStringList out;
  out << QStringLiteral(".... \"") + m_lines.LC_TextName->text() + QStringLiteral("\" ....");
  for (const MarkedLine& mark : m_markedLines) out << mark.text;
  m_window->appendLines(out);
  dropLineMarks();
}

void BufferCollector::dropLineMarks() {
  // Only rows starred by a mark lose their star; rows of another page have none.
  for (int i = 0; i < m_lines.LBC_L->count(); ++i) m_lines.setRowMarked(i, false);
  m_markedLines.clear();
  // With no marks left the button again stands for the whole concordance, so its caption must
  // change together with the list.
  m_lines.B_Buf2->setText(QStringLiteral("&Конк.-> Буфер"));
}

void BufferCollector::toggleLine(int row) {
  if (row < 0 || row >= m_lines.LBC_L->count()) return;
  QListWidgetItem* item = m_lines.LBC_L->item(row);
  const std::int32_t number = m_lines.lineNumber(row);
  // A mark is looked up by line number, not by row, since the same row holds another line once the
  // page changes.
  const auto found = std::find_if(m_markedLines.begin(), m_markedLines.end(),
                                  [number](const MarkedLine& m) { return m.lineNumber == number; });
  if (found != m_markedLines.end()) {
    m_markedLines.erase(found);
    m_lines.setRowMarked(row, false);
    if (m_markedLines.empty()) m_lines.B_Buf2->setText(QStringLiteral("&Конк.-> Буфер"));
    return;
  }
  const QString left = item->text();
  // A row whose left part is empty cannot be marked.
  if (left.isEmpty()) return;
  const QString key = row < m_lines.LBC_Wx->count() ? m_lines.LBC_Wx->item(row)->text() : QString();
  const QString right = row < m_lines.LBC_R->count() ? m_lines.LBC_R->item(row)->text() : QString();
  // The text is put together before setRowMarked stars the row, so the stored copy has no star and
  // needs no trimming when it is written to the buffer.
  m_markedLines.push_back({number, left + QLatin1Char(' ') + key + QLatin1Char(' ') + right});
  m_lines.setRowMarked(row, true);
  m_lines.B_Buf2->setText(QStringLiteral("Сохранить стро&ки"));
}

// Follows the mark state given by the text sheet instead of flipping one of its own. Unmarking a
// word that is not in the list is harmless, and the caption goes back only when the list is empty.
void BufferCollector::toggleWord(int index, bool marked) {
  const auto found = std::find_if(m_markedWords.begin(), m_markedWords.end(),
                                  [index](const MarkedTextWord& w) { return w.index == index; });
  if (!marked) {
    if (found != m_markedWords.end()) m_markedWords.erase(found);
    if (m_markedWords.empty()) m_text.B_Buf2_Text->setText(QStringLiteral("Со&хранить текст"));
    return;
  }
  // A word already in the list is not added twice, so it is copied once.
  if (found != m_markedWords.end()) return;
  WordTextView* view = m_text.P_Text;
  // The top of the word and its text are saved now, so the later grouping into lines works from
  // these values and does not ask the view again.
  m_markedWords.push_back(
      {index, {view->wordRect(index).top(), utf16ToCp1251(view->caption(index).toStdU16String())}});
  m_text.B_Buf2_Text->setText(QStringLiteral("Со&хранить фрагмент"));
}

// Marks are found by word index, and in a new text the same index belongs to another word.
void BufferCollector::textShown() { m_markedWords.clear(); }

void BufferCollector::B_Buf2TextClick() {
  if (m_window == nullptr) return;
  if (m_markedWords.empty()) {
    if (!m_state.Params || !m_state.ConcPos) return;
    // Goes in before Params is handed to buildStateArgument; printText later looks for this same
    // value to recognise the reply as one to print.
    m_state.Params->setValue("PrintText", "1F");
    // A missing DictPos is replaced by a default one, whereas missing Params or ConcPos end the
    // command above.
    const tCDictPos dict = m_state.DictPos ? *m_state.DictPos : tCDictPos{};
    const auto argument = buildStateArgument("CT_W", dict, *m_state.ConcPos, m_state.Params.get());
    if (argument) m_sender.SendToServer("CT_W", *argument);
    return;
  }
  QStringList out;
  out << QStringLiteral(".... \"") + m_text.L_TextName->text() +
             QStringLiteral("\" .... - (выделенные)");
  std::vector<MarkedWord> words;
  words.reserve(m_markedWords.size());
  for (const MarkedTextWord& w : m_markedWords) words.push_back(w.word);
  // The words are passed in marking order with their saved tops, and each line that comes back is
  // one line of the buffer.
  for (const std::string& line : groupMarkedWords(words)) out << qText(line);
  m_window->appendLines(out);
  // The copied words lose their mark colour when their text is still shown.
  WordTextView* view = m_text.P_Text;
  for (const MarkedTextWord& w : m_markedWords) {
    // The index is checked against the word count first, as the text shown now may be shorter than
    // the one the mark was made in.
    if (w.index < view->wordCount() && view->marked(w.index)) view->setMarked(w.index, false);
  }
  m_markedWords.clear();
  m_text.B_Buf2_Text->setText(QStringLiteral("Со&хранить текст"));
}

// False means the reply was not touched and is still the caller's to show; true means it went into
// the buffer. The memo gets the heading, names, count and lines, and the window's table gets the
// same records split into fields.
bool BufferCollector::printConcordance(ReplyContext& reply) {
  StringList* params = m_state.Params.get();
  if (params == nullptr || params->value("PrintConc") != "True" || m_window == nullptr)
    return false;
  QStringList out = filterHeading();

  std::vector<std::string> groupNames;
  std::string names;
  for (const char c : params->value("Char3")) {
    // Each byte of Char3 is a characteristic index plus 200, so byte 203 stands for index 3. The
    // unsigned cast matters because plain char may be signed, and 203 would then be read as -53.
    const int index = static_cast<unsigned char>(c) - 200;
    std::string name = characteristicName ? characteristicName(index) : std::string();
    // The joined names stay in Windows-1251 for the memo, while groupNames is converted to UTF-8
    // to match the table's fields.
    names += name + "/";
    groupNames.push_back(cp1251ToUtf8(name));
  }
  if (!names.empty()) out << qText(names) << kStars;
  const tCConcPos* pos = m_state.ConcPos.get();
  const int level = pos != nullptr ? pos->Level : 0;
  const std::int32_t found = pos != nullptr && level >= 0 && level < tCConcPos::kSlots
                                 ? pos->Occurrences[static_cast<std::size_t>(level)]
                                 : 0;
  out << QStringLiteral("Найдено %1 %2")
             .arg(found)
             .arg(QString::fromUtf8(countedForm(found, "строка", "строки", "строк")))
      << kStars;

  std::vector<std::string> lines;
  std::vector<PrintedLine> rows;
  {
    // The block ends the progress display as soon as the reply has been read, before the memo and
    // the table are filled.
    TitleProgress progress(progressWindow ? progressWindow() : nullptr, reply.body.size());
    // The qualified name is required: inside this method the plain name would find the member and
    // hide the free function.
    zirna::printConcordance(reply.body, lines, rows, [&](std::size_t at) { progress.step(at); });
  }

  out.reserve(out.size() + static_cast<qsizetype>(lines.size()));
  for (const std::string& line : lines) out << qText(line);
  m_window->appendLines(out);

  // The table keeps the records in UTF-8.
  for (PrintedLine& row : rows) {
    row.left = cp1251ToUtf8(row.left);
    row.keyWord = cp1251ToUtf8(row.keyWord);
    row.right = cp1251ToUtf8(row.right);
    row.textName = cp1251ToUtf8(row.textName);
    for (std::string& g : row.groups) g = cp1251ToUtf8(g);
  }
  m_window->setConcordanceTable(concordanceTable(rows, groupNames));

  // Keeps at most the first four characters; a shorter or empty value passes through unchanged.
  params->setValue("TabType", params->value("TabType").substr(0, 4));
  // Put back so that the next concordance reply is shown on the sheet and not printed again.
  params->setValue("PrintConc", "False");
  m_window->show();
  return true;
}

// Works like printConcordance, with the same meaning of the result, but leaves the window as it is
// and signals success by the green caption.
bool BufferCollector::printText(ReplyContext& reply) {
  StringList* params = m_state.Params.get();
  if (params == nullptr || params->value("PrintText") != "1F" || m_window == nullptr) return false;
  TextReply text;
  {
    TitleProgress progress(progressWindow ? progressWindow() : nullptr, reply.body.size());
    text = readTextReply(reply.body, [&](std::size_t at) { progress.step(at); });
  }
  std::vector<std::string> pieces;
  pieces.reserve(text.pieces.size() + 1);
  for (TextPiece& piece : text.pieces) pieces.push_back(std::move(piece.text));
  // The name of the text goes in as the last piece, after all the pieces of its body.
  pieces.push_back(text.textName);
  std::vector<std::string> lines;
  printTextToBuffer(lines, pieces);
  m_window->appendCp1251Lines(lines);
  setPrintedCaption(true);
  // Without this reset the next text reply would be printed too.
  params->setValue("PrintText", "False");
  params->setValue("TabType", tabTypeHead(params->value("TabType")));
  return true;
}

// Converts each cell to UTF-8 and keeps the order of rows and cells. Nothing is stored without a
// window.
void BufferCollector::keepStatistics(const GridReply& grid) {
  if (m_window == nullptr) return;
  TT_F2::Table table;
  table.reserve(grid.rows.size());
  for (const GridRow& row : grid.rows) {
    std::vector<std::string> cells;
    cells.reserve(row.cells.size());
    for (const std::string& cell : row.cells) cells.push_back(cp1251ToUtf8(cell));
    table.push_back(std::move(cells));
  }
  m_window->setStatisticsTable(std::move(table));
}

// Works without a window as well: the marks and the caption are reset, and only the emptying of
// the memo is skipped.
void BufferCollector::SetConc() {
  if (m_window != nullptr) m_window->clearMemo();
  m_markedLines.clear();
  m_markedWords.clear();
  setPrintedCaption(false);
}

}  // namespace zirna
