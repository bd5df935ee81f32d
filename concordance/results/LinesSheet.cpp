// The lines sheet: its controls and layout, its set-up, the page of a "CT_N" reply with the
// fit of its left contexts, the columns' clicks, keys and hints, and the paging scroll bar.
#include "concordance/results/LinesSheet.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "concordance/query/U_SotrS.h"
#include "concordance/query/sort_names.h"
#include "concordance/results/records.h"
#include "link/RequestSender.h"
#include "link/ServerLink.h"
#include "platform/Controls.h"
#include "platform/MessageBox.h"
#include "platform/Widgets.h"
#include "platform/numbers.h"
#include "state/CS_Clss.h"
#include "state/QueryParams.h"
#include "state/QueryState.h"

namespace zirna {
namespace {

// Designed sizes: the left-context column and the rows of the lines.
// The left column and the right context share the room beside the key column; the left one
// never narrower than this.
constexpr int kMinLeftColumnWidth = 120;
constexpr int kColumnGap = 2;
constexpr int kLineItemHeight = 14;
const QColor kSilver(192, 192, 192);
// Rows marked for the buffer.
const QColor kMarkedBackground(255, 236, 139);
// What a row of a list takes from its width besides its text: the style's margins each side.
constexpr int kRowTextMargins = 8;

// Draws a row of a column as one line of plain text: the rows of a page need no wrapping or
// eliding, and painting them stays cheap.
class LineDelegate final : public QStyledItemDelegate {
 public:
  // The list is the delegate's parent, so it deletes the delegate, and m_list stays valid for as
  // long as the delegate can be asked to paint.
  explicit LineDelegate(ListBox* list) : QStyledItemDelegate(list), m_list(list) {}

  // Only the height is replaced. It comes from the list at each call, so a height set later by
  // applyFont is used without a new delegate.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(m_list->itemHeight());
    return size;
  }

  // Paints the row without calling the base class, so what is not drawn here does not appear.
  // Selection wins over the mark for the background, but a marked row keeps its star even when
  // selected.
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    const bool selected = (option.state & QStyle::State_Selected) != 0;
    const bool marked = index.data(LinesSheet::kMarkedRole).toBool();
    const QPalette& palette = option.palette;
    if (selected) {
      painter->fillRect(option.rect, palette.brush(QPalette::Highlight));
    } else if (marked) {
      painter->fillRect(option.rect, kMarkedBackground);
    }
    painter->setPen(palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    painter->setFont(option.font);
    const auto alignment = static_cast<Qt::Alignment>(index.data(Qt::TextAlignmentRole).toInt());
    // Items without an alignment of their own yield 0 and are drawn from the left; CT_N sets right
    // alignment on the left contexts.
    const Qt::Alignment horizontal = (alignment & Qt::AlignHorizontal_Mask) != 0
                                         ? alignment & Qt::AlignHorizontal_Mask
                                         : Qt::AlignLeft;
    // Half of kRowTextMargins goes on each side, 4 pixels of 8. leftTextWidth subtracts the same
    // total, so a context cut to that width fits this rectangle exactly.
    const QRect text = option.rect.adjusted(kRowTextMargins / 2, 0, -kRowTextMargins / 2, 0);
    QString caption = index.data(Qt::DisplayRole).toString();
    if (marked && caption.startsWith(QLatin1Char('*'))) {
      // The star stands at the column's left edge, where a right-aligned context that fills
      // the column would push it out of sight.
      QFont bold = option.font;
      bold.setBold(true);
      painter->setFont(bold);
      painter->drawText(text, int(Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine),
                        QStringLiteral("*"));
      painter->setFont(option.font);
      caption.remove(0, 1);
      // The star's width plus a 2-pixel gap becomes the left edge of the clip, so a right-aligned
      // context that fills the column cannot be painted over the star.
      const int star = QFontMetrics(bold).horizontalAdvance(QLatin1Char('*')) + 2;
      painter->setClipRect(text.adjusted(star, 0, 0, 0));
    }
    painter->drawText(text, int(horizontal | Qt::AlignVCenter | Qt::TextSingleLine), caption);
    // The view paints its rows with a shared painter, so a clip left on would cut off the rows
    // after this one.
    painter->setClipping(false);
  }

 private:
  ListBox* m_list;
};

// Translates Qt's slider actions. EndScroll is not among the results, since Qt reports the release
// of the thumb by a separate signal, which the constructor connects.
ScrollCode scrollCode(int action) {
  switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
      return ScrollCode::LineDown;
    case QAbstractSlider::SliderSingleStepSub:
      return ScrollCode::LineUp;
    case QAbstractSlider::SliderPageStepAdd:
      return ScrollCode::PageDown;
    case QAbstractSlider::SliderPageStepSub:
      return ScrollCode::PageUp;
    case QAbstractSlider::SliderToMinimum:
      return ScrollCode::Top;
    case QAbstractSlider::SliderToMaximum:
      return ScrollCode::Bottom;
    case QAbstractSlider::SliderMove:
      return ScrollCode::Track;
    default:
      return ScrollCode::Position;
  }
}

}  // namespace

LinesSheet::LinesSheet(QueryState& state, RequestSender& sender, QWidget* parent)
    : QWidget(parent), m_state(state), m_sender(sender) {
  setObjectName(QStringLiteral("TS_Conc_C"));
  LBC_L = named<ListBox>("LBC_L", this);
  LBC_L->setMinimumWidth(kMinLeftColumnWidth);
  setBackground(LBC_L, QPalette::Base, kSilver);
  LBC_Wx = named<ListBox>("LBC_Wx", this);
  // The key column has no width until CT_N has measured the widest key word of a page.
  LBC_Wx->setFixedWidth(0);
  LBC_R = named<ListBox>("LBC_R", this);
  for (ListBox* list : {LBC_L, LBC_Wx, LBC_R}) {
    list->setItemHeight(kLineItemHeight);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setFrameShape(QFrame::NoFrame);
  }
  LBC_L->setLayoutDirection(Qt::LeftToRight);
  SB_Wx = named<ScrollBar>("SB_Wx", this);
  SB_Wx->setOrientation(Qt::Vertical);
  SB_Wx->setRange(0, 100);
  BC_Prev = smallButton("BC_Prev", QStringLiteral("В"), this);
  BC_Next = smallButton("BC_Next", QStringLiteral("Н"), this);
  L_LNC_B = label("L_LNC_B", QString(), this);
  L_LNC_E = label("L_LNC_E", QString(), this);
  L_LNC_C = label("L_LNC_C", QString(), this);
  L_LNC = label("L_LNC", QString(), this);
  LC_TextName = label("LC_TextName", QString(), this);
  allowClipping(LC_TextName);
  LC_TextNameHint = label("LC_TextNameHint", QString(), this);
  allowClipping(LC_TextNameHint);
  LC_TextNameHint->setStyleSheet(QStringLiteral("color: #000080;"));
  L_Wx = label("L_Wx", QString(), this);
  L_Wx->hide();
  B_SortS = button("B_SortS", QString(), this);
  B_Buf = button("B_Buf", QString(), this);
  B_Buf->hide();
  B_BufC = button("B_BufC", QString(), this);
  B_Buf2 = button("B_Buf2", QString(), this);
  B_BufShow = button("B_BufShow", QString(), this);

  // The sort button heads the columns it orders; the buffer buttons keep the bottom row, so
  // that neither row is wider than the sheet in an 800-pixel window.
  auto* top = new QHBoxLayout;
  top->addWidget(B_SortS);
  top->addWidget(LC_TextName, 1);
  top->addWidget(L_LNC_B);
  auto* columns = new QHBoxLayout;
  columns->setSpacing(kColumnGap);
  columns->addWidget(LBC_L, 1);
  columns->addWidget(LBC_Wx);
  columns->addWidget(LBC_R, 1);
  columns->addWidget(SB_Wx);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(LC_TextNameHint, 1);
  bottom->addWidget(L_LNC);
  bottom->addWidget(L_LNC_C);
  bottom->addSpacing(8);
  bottom->addWidget(L_LNC_E);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(BC_Prev);
  buttons->addWidget(BC_Next);
  buttons->addStretch(1);
  buttons->addWidget(B_Buf);
  buttons->addWidget(B_BufC);
  buttons->addWidget(B_Buf2);
  buttons->addWidget(B_BufShow);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(3, 3, 3, 3);
  layout->setSpacing(2);
  layout->addLayout(top);
  layout->addLayout(columns, 1);
  layout->addLayout(bottom);
  layout->addLayout(buttons);

  for (ListBox* list : {LBC_L, LBC_Wx, LBC_R}) {
    list->setItemDelegate(new LineDelegate(list));
    list->setTextElideMode(Qt::ElideNone);
    list->setMouseTracking(true);
    // The filter sits on both the list and its viewport because Qt delivers key presses and the
    // list's resizing to the list itself, but mouse events to the viewport.
    list->installEventFilter(this);
    list->viewport()->installEventFilter(this);
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(list, &QWidget::customContextMenuRequested, this, [this, list](const QPoint& at) {
      Q_EMIT menuWanted(list->viewport()->mapToGlobal(at));
    });
  }
  connect(LBC_L, &ListBox::userClick, this, &LinesSheet::LBC_LClick);
  connect(LBC_Wx, &ListBox::userClick, this, &LinesSheet::LBC_WxClick);
  connect(LBC_R, &ListBox::userClick, this, &LinesSheet::LBC_RClick);
  // Qt emits actionTriggered after moving sliderPosition but before updating value. SB_WxScroll
  // depends on this: it gets the proposed position as an argument and still reads the old one from
  // value().
  connect(SB_Wx, &QScrollBar::actionTriggered, this,
          [this](int action) { SB_WxScroll(scrollCode(action), SB_Wx->sliderPosition()); });
  connect(SB_Wx, &QScrollBar::sliderReleased, this,
          [this] { SB_WxScroll(ScrollCode::EndScroll, SB_Wx->sliderPosition()); });
  connect(BC_Prev, &QPushButton::clicked, this, [this] { Q_EMIT pageWanted('-'); });
  connect(BC_Next, &QPushButton::clicked, this, [this] { Q_EMIT pageWanted('+'); });
  connect(B_SortS, &QPushButton::clicked, this, &LinesSheet::B_SortSClick);
}

LinesSheet::~LinesSheet() = default;

// Brings the sheet back to its empty state. The width table is built here and its stale flag
// cleared, so the first page needs a new one only if the column's width changes before then.
void LinesSheet::SetConc() {
  B_BufC->setText(QStringLiteral("Очистить &Буфер"));
  B_Buf2->setText(QStringLiteral("&Конк.-> Буфер"));
  B_BufShow->setText(QStringLiteral("Буф&ер"));
  LBC_L->clear();
  LBC_Wx->clear();
  LBC_R->clear();
  m_lines.clear();
  buildCharWidthTable();
  m_widthTableStale = false;
  m_bar = ScrollSteps{};
  m_focusAfterReply = false;
  BC_Prev->hide();
  BC_Next->hide();
  showSortSequence("CLR");
  m_hoverLine = -1;
  LC_TextNameHint->clear();
  L_LNC_B->clear();
  L_LNC_E->clear();
  L_LNC_C->clear();
  L_LNC->hide();
}

void LinesSheet::showSortSequence(const std::string& sortSeq) {
  // Alt+И, the fourth letter of «Сортировка», presses it.
  QString caption = qText(sortButtonCaption(sortSeq));
  // Positions count from 0, so the ampersand lands as «Сорт&ировка». A caption that begins
  // otherwise is shown without a shortcut.
  if (caption.startsWith(QStringLiteral("Сортировка"))) caption.insert(4, QLatin1Char('&'));
  B_SortS->setText(caption);
}

// The number of whole-page rows that goes out as "LBC_L_Max". The namespace is spelled out because
// the class has a rowCount of its own, which would hide the free function.
int LinesSheet::lineListRows() const {
  return zirna::rowCount(LBC_L->height(), 0, LBC_L->itemHeight());
}

void LinesSheet::buildCharWidthTable() {
  // Measured in the column's own font, so that any font the user picks lines up.
  const QFontMetrics metrics(LBC_L->font());
  // Entry k holds the advance of the character with code 32 + k: entry 0 is the space and entry 33
  // the letter A. Each single byte goes through qText, as the contexts themselves do.
  CharWidthTable advances{};
  for (std::size_t k = 0; k < advances.size(); ++k)
    advances[k] = metrics.horizontalAdvance(qText(std::string(1, static_cast<char>(32 + k))));
  // Remembers the width the table was built for, which fittedLefts and refitLefts compare with the
  // present one to see whether the contexts must be fitted again.
  m_tableWidth = LBC_L->width();
  m_charWidthTable = BuildCharWidthTable(leftTextWidth(), advances);
}

// What is left for text inside the delegate's margins: a column of 120 pixels offers 112. A column
// narrower than the margins gives 0, not a negative width.
int LinesSheet::leftTextWidth() const { return std::max(LBC_L->width() - kRowTextMargins, 0); }

// Returns one fitted context per entry of m_lines, in the same order, always starting from the
// full text in m_lines. A column that grows again therefore gets back the words cut off earlier.
QStringList LinesSheet::fittedLefts() {
  // The key column's new width is laid out first, so that the left column has its own.
  if (isVisible()) layout()->activate();
  // A new font can leave the width unchanged, so the width alone would not reveal an outdated
  // table; the flag set by applyFont covers that case.
  if (m_widthTableStale || m_tableWidth != LBC_L->width()) {
    m_widthTableStale = false;
    buildCharWidthTable();
  }
  const QFontMetrics metrics(LBC_L->font());
  const auto measure = [&metrics](std::string_view text) {
    return metrics.horizontalAdvance(qText(text));
  };
  const int width = leftTextWidth();
  QStringList lefts;
  lefts.reserve(static_cast<qsizetype>(m_lines.size()));
  // The approximate fit by the width table, then the exact cut by the font's metrics.
  for (const Line& line : m_lines) {
    // The line breaks are marked before the exact cut, so that the text measured is the very text
    // shown.
    lefts.append(qText(ExactFitLeft(
        MarkLineBreaks(FitLeftContext(line.left, width, m_charWidthTable)), width, measure)));
  }
  return lefts;
}

// Runs on a resize of the left column. A change of height alone leaves the width equal to
// m_tableWidth and ends here. The star of a marked row is put back, since the fitted texts come
// from m_lines, which knows nothing of marks.
void LinesSheet::refitLefts() {
  if (m_lines.empty() || m_tableWidth == LBC_L->width()) return;
  const QStringList lefts = fittedLefts();
  for (int i = 0; i < LBC_L->count() && i < lefts.size(); ++i)
    LBC_L->item(i)->setText(rowMarked(i) ? QLatin1Char('*') + lefts[i] : lefts[i]);
}

void LinesSheet::setEntryControls(QCheckBox* entryBox, QTreeWidget* entryTree) {
  m_entryBox = entryBox;
  m_entryTree = entryTree;
}

// Rows outside the page give -1, so callers may pass a list's currentRow() unchecked.
std::int32_t LinesSheet::lineNumber(int row) const {
  if (row < 0 || row >= rowCount()) return -1;
  return m_lines[static_cast<std::size_t>(row)].number;
}

// Returns 0 for a row outside the page, which requestEntry treats as having no entry.
std::int64_t LinesSheet::headwordPlusOne(int row) const {
  if (row < 0 || row >= rowCount()) return 0;
  return m_lines[static_cast<std::size_t>(row)].headwordPlusOne;
}

std::string LinesSheet::textName(int row) const {
  if (row < 0 || row >= rowCount()) return {};
  return m_lines[static_cast<std::size_t>(row)].textName;
}

// Rebuilds the page: read the records, size the key column, fit the left contexts, fill the lists,
// then restore the selection and ask for an entry. Row i of each list and m_lines[i] must stay the
// same line, because clicks, marks and hints all go by the row number.
void LinesSheet::CT_N(ReplyContext& reply) {
  QueryState& s = m_state;
  StringList* params = s.Params.get();
  // While "PrintConc" is True the reply is left alone here, and the page on view keeps its lines.
  if (params != nullptr && params->value("PrintConc") == "True") return;
  m_hoverLine = -1;
  LBC_L->clear();
  LBC_Wx->clear();
  LBC_R->clear();
  m_lines.clear();
  const QFontMetrics keyMetrics(LBC_Wx->font());
  const std::int32_t current = s.ConcPos ? s.ConcPos->CurrentLine : -1;
  int widest = 0;
  int selected = -1;
  QStringList keys;
  QStringList rights;
  RecordReader reader(reply.body, RecordVariant::LinesView);
  ConcordanceRecord record;
  while (reader.next(record)) {
    const std::string key = record.keyWord ? MarkLineBreaks(*record.keyWord) : std::string();
    const QString keyText = qText(key);
    widest = std::max(widest, keyMetrics.horizontalAdvance(keyText));
    keys.append(keyText);
    rights.append(qText(MarkLineBreaks(record.right)));
    // The reference is widened to 64 bits before 1 is added, so the largest 32-bit value cannot
    // overflow.
    m_lines.push_back(
        {record.lineNumber, std::int64_t{record.headwordRef} + 1, record.textName, record.left});
    // Each record overwrites the caption, so the last line's text name remains unless the current
    // line is found on this page and replaces it below.
    LC_TextName->setText(qText(record.textName));
    if (record.lineNumber == current) selected = static_cast<int>(m_lines.size()) - 1;
  }
  // The key column as wide as its widest word; the left column takes its share of the rest,
  // and the left contexts are fitted to it.
  if (!m_lines.empty()) LBC_Wx->setFixedWidth(widest + kRowTextMargins);
  // This has to follow the new width of the key column: fittedLefts activates the layout first and
  // so measures the left column at its final size.
  LBC_L->addItems(fittedLefts());
  LBC_Wx->addItems(keys);
  LBC_R->addItems(rights);
  for (int i = 0; i < LBC_L->count(); ++i)
    LBC_L->item(i)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
  if (selected >= 0) {
    selectAll(selected);
    LC_TextName->setText(qText(m_lines[static_cast<std::size_t>(selected)].textName));
  }

  // An empty page reports the failure and steps back. The early return leaves the stale flags and
  // m_focusAfterReply as they were, so the lines are not taken for current.
  if (m_lines.empty()) {
    showMessage(QStringLiteral("Сбой системы. Не получен требуемый конкорданс."));
    if (stepBack) stepBack();
    return;
  }

  s.LinesStale = false;

  const std::string concCount = params != nullptr ? params->value("ConcCount") : std::string();
  const LineRangeTexts range = lineRangeTexts(concCount);
  L_LNC_B->setText(qText(range.first));
  L_LNC_E->setText(qText(range.last));
  const int level = s.ConcPos ? s.ConcPos->Level : 0;
  // The level indexes a fixed array of kSlots entries, so it is checked at both ends; a level
  // outside it shows 0 found.
  const std::int32_t found = s.ConcPos && level >= 0 && level < tCConcPos::kSlots
                                 ? s.ConcPos->Occurrences[static_cast<std::size_t>(level)]
                                 : 0;
  // Lines on this page against all found: 25 rows of 340 read "25 / 340".
  L_LNC_C->setText(QString::number(LBC_Wx->count()) + QStringLiteral(" / ") +
                   QString::number(found));

  // "ConcSBar" carries the thumb position of a jump through the request. It is emptied once used,
  // so that a later page does not move the thumb again. Text in it implies that params is not
  // null, hence the unguarded call below.
  const std::string bar = params != nullptr ? params->value("ConcSBar") : std::string();
  if (bar.empty()) {
    SB_Wx->hide();
  } else {
    SB_Wx->show();
    if (const auto position = parseInt32(bar)) SB_Wx->setValue(*position);
    params->setValue("ConcSBar", "");
  }
  if (params != nullptr) params->setValue("TabType", tabTypeHead(params->value("TabType")));

  // Asks for the entry of the page's first line, whichever row is selected. Once that request is
  // out, the window is not re-enabled on account of this reply.
  if (requestEntry(m_lines.front().headwordPlusOne)) reply.reenableWindow = false;

  s.StatsStale = false;
  // The focus waits until the page is filled. LBC_WxKeyDown sets the flag, and it serves for one
  // reply.
  if (m_focusAfterReply) {
    SetXFocus();
    m_focusAfterReply = false;
  }
}

// Returns true only if a "DC_S" request was really sent, which CT_N uses to decide on
// reenableWindow.
bool LinesSheet::requestEntry(std::int64_t headwordPlusOne) {
  // The argument is the record's headword reference plus one, or 0 for no row, so 0 and 1 both
  // mean that there is no entry. A reference of 6 arrives as 7 and puts 5 into the dictionary
  // position.
  const bool known = headwordPlusOne >= 2;
  if (m_entryBox != nullptr) m_entryBox->setEnabled(known);
  if (known && m_state.DictPos) {
    *m_state.DictPos = tCDictPos{0, 0, static_cast<std::int32_t>(headwordPlusOne - 2), 'A'};
  }
  // The tree is hidden even when nothing will be asked for; otherwise it would go on showing the
  // entry of another line.
  if (m_entryTree != nullptr) m_entryTree->hide();
  if (!known || !m_state.DictPos) return false;
  tCConcPos noConc;
  const auto argument = buildStateArgument("DC_S", *m_state.DictPos, noConc, m_state.Params.get());
  if (!argument) return false;
  m_sender.SendToServer("DC_S", *argument);
  return true;
}

// The first row holding this line number, or -1. Both m_lines and the list bound the search, so a
// result is a valid row in each.
int LinesSheet::FindLineInList(std::int32_t line) const {
  for (std::size_t i = 0; i < m_lines.size() && static_cast<int>(i) < LBC_Wx->count(); ++i)
    if (m_lines[i].number == line) return static_cast<int>(i);
  return -1;
}

void LinesSheet::selectKeyRow(int row) {
  if (row < 0 || row >= LBC_Wx->count()) return;
  // All three columns, so that a reused page never shows a left context, key word and right
  // context of different lines.
  selectAll(row);
  LC_TextName->setText(qText(textName(row)));
}

void LinesSheet::selectAll(int row) {
  for (ListBox* list : {LBC_L, LBC_Wx, LBC_R})
    if (row >= 0 && row < list->count()) list->setCurrentRow(row);
}

// The early return for an unchanged mark matters because the star is part of the text: marking
// twice would add a second star, and unmarking a plain row would cut off its first letter.
void LinesSheet::setRowMarked(int row, bool marked) {
  if (row < 0 || row >= LBC_L->count() || rowMarked(row) == marked) return;
  QListWidgetItem* left = LBC_L->item(row);
  left->setText(marked ? QLatin1Char('*') + left->text() : left->text().mid(1));
  // All three columns get the role, so the delegate colours the whole line, while the star stands
  // in the left column alone.
  for (ListBox* list : {LBC_L, LBC_Wx, LBC_R}) {
    if (QListWidgetItem* item = list->item(row)) item->setData(kMarkedRole, marked);
  }
}

// QListWidget::item returns null for a row out of range, which counts as unmarked.
bool LinesSheet::rowMarked(int row) const {
  const QListWidgetItem* item = LBC_L->item(row);
  return item != nullptr && item->data(kMarkedRole).toBool();
}

void LinesSheet::LBC_LClick() {
  const int row = LBC_L->currentRow();
  if (m_markClick) {
    m_markClick = false;
    if (row >= 0) Q_EMIT lineMarkToggled(row);
    return;
  }
  if (row < 0) return;
  // The key column must be moved before LBC_WxClick is called, because that method takes its row
  // from there.
  LBC_Wx->setCurrentRow(row);
  LBC_R->setCurrentRow(row);
  LBC_WxClick();
}

void LinesSheet::LBC_RClick() {
  const int row = LBC_R->currentRow();
  if (row < 0) return;
  LBC_Wx->setCurrentRow(row);
  LBC_L->setCurrentRow(row);
  LBC_WxClick();
}

// Clicks in any of the three columns end here. It aligns the selection, records the page's first
// line and the chosen line in ConcPos, and asks for the entry; CT_N later finds the row to select
// by that CurrentLine.
void LinesSheet::LBC_WxClick() {
  const int row = LBC_Wx->currentRow();
  if (row < 0 || row >= rowCount()) return;
  LBC_L->setCurrentRow(row);
  LBC_R->setCurrentRow(row);
  if (m_state.ConcPos) {
    m_state.ConcPos->FirstLine = lineNumber(0);
    m_state.ConcPos->CurrentLine = lineNumber(row);
  }
  requestEntry(headwordPlusOne(LBC_L->currentRow()));
  LC_TextName->setText(qText(textName(row)));
}

// Returns true when the key is dealt with; false hands it back to the list for its ordinary
// movement. It asks for another page only where the list itself could not move on, or for the
// paging keys, Home and End.
bool LinesSheet::LBC_WxKeyDown(QKeyEvent* event) {
  const int row = LBC_Wx->currentRow();
  if (row >= 0) {
    LBC_L->setCurrentRow(row);
    LBC_R->setCurrentRow(row);
  }
  if (aimMenu && valueList != nullptr) aimMenu(valueList);
  // A disabled column swallows its keys, so no second page can be asked for from the keyboard in
  // that state.
  if (!LBC_Wx->isEnabled()) return true;
  SetXFocus();
  m_focusAfterReply = true;
  const int key = event->key();
  switch (key) {
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_End:
    case Qt::Key_Home:
    case Qt::Key_Up:
    case Qt::Key_Down:
      // Set after the SetXFocus call above, which would otherwise use the flag up at once. It is
      // meant for the next call, which then leaves the focus where it is.
      m_state.SkipNextFocus = true;
      break;
    default:
      break;
  }
  const int last = LBC_Wx->count() - 1;
  switch (key) {
    case Qt::Key_PageUp:
      Q_EMIT pageWanted('-');
      return true;
    case Qt::Key_Up:
      // Up leaves the page only from row 0 and Down only from the last row: on a page of 20 lines,
      // Down in row 18 moves within the list and in row 19 asks for '+'.
      if (row != 0) return false;
      Q_EMIT pageWanted('-');
      return true;
    case Qt::Key_Home:
      Q_EMIT pageWanted('B');
      return true;
    case Qt::Key_End:
      Q_EMIT pageWanted('E');
      return true;
    case Qt::Key_Down:
      if (row != last) return false;
      Q_EMIT pageWanted('+');
      return true;
    case Qt::Key_PageDown:
      Q_EMIT pageWanted('+');
      return true;
    case Qt::Key_Left:
      // Left gives the focus away, so the reply must not fetch it back to the lines.
      m_focusAfterReply = false;
      Q_EMIT focusWanted();
      return true;
    default:
      return false;
  }
}

void LinesSheet::LBC_WxMouseMove(int y) {
  // Only the height of the pointer counts, taken at x = 1 of the key column. This lets moves over
  // the other columns use the same lookup, as their rows are equally high.
  const QModelIndex index = LBC_Wx->indexAt(QPoint(1, y));
  const int row = index.isValid() ? index.row() : -1;
  // Moves within one row change nothing. At the very top edge (y of 1 or less) the method goes on,
  // so that the hint is cleared as the pointer leaves upwards.
  if (row == m_hoverLine && y > 1) return;
  m_hoverLine = row;
  if (row >= 0 && y > 1) {
    LC_TextNameHint->setText(qText(textName(row)));
    return;
  }
  const int selected = LBC_Wx->currentRow();
  if (selected >= 0) {
    LC_TextName->setText(qText(textName(selected)));
    LC_TextNameHint->clear();
    m_hoverLine = -1;
  }
}

// Handles both the slider's actions and the release of its thumb. lineBarScroll decides between a
// jump to a position and a step by a page mark, and m_bar carries its state from one call to the
// next.
void LinesSheet::SB_WxScroll(ScrollCode code, int proposed) {
  // One page request at a time: a step while one is out keeps the thumb and asks nothing.
  if (!m_state.PendingNote.empty()) {
    if (code != ScrollCode::EndScroll && code != ScrollCode::Track)
      SB_Wx->setSliderPosition(SB_Wx->value());
    return;
  }
  SetXFocus();
  const LineBarAction action = lineBarScroll(m_bar, code, proposed, SB_Wx->value());
  // Qt takes sliderPosition as the new value after this slot returns, so writing it here replaces
  // the step Qt had proposed.
  if (code != ScrollCode::EndScroll && code != ScrollCode::Track)
    SB_Wx->setSliderPosition(action.position);
  if (action.jumpTo) {
    // The target goes into "ConcSBar" before the page is asked for with mark 0; CT_N reads it back
    // and sets the thumb there.
    SB_Wx->setValue(*action.jumpTo);
    if (m_state.Params) m_state.Params->setValue("ConcSBar", toDecimal(*action.jumpTo));
    Q_EMIT pageWanted(0);
  }
  if (action.pageMark != 0) Q_EMIT pageWanted(action.pageMark);
}

// A set SkipNextFocus cancels exactly one call and is cleared by it, even if the list could not
// have taken the focus anyway.
void LinesSheet::SetXFocus() {
  if (m_state.SkipNextFocus) {
    m_state.SkipNextFocus = false;
    return;
  }
  if (!LBC_Wx->isEnabled() || !LBC_Wx->isVisible()) return;
  LBC_Wx->setFocus();
  Q_EMIT linesFocused();
  for (ListBox* list : {LBC_L, LBC_Wx, LBC_R}) setBackground(list, QPalette::Base, kSilver);
}

// Taller rows mean fewer of them, so the row count is recomputed after the heights are set and a
// page of the new size is requested. A font 14 pixels high gives rows of 20.
void LinesSheet::applyFont(const QFont& font) {
  for (ListBox* list : {LBC_L, LBC_Wx, LBC_R}) {
    list->setFont(font);
    list->setItemHeight(QFontMetrics(font).height() + 6);
  }
  if (m_state.Params) m_state.Params->setValue("LBC_L_Max", toDecimal(lineListRows()));
  // Only noted here; fittedLefts rebuilds the table when it next fits the contexts, with the
  // column at its laid-out width.
  m_widthTableStale = true;
  m_state.LinesStale = true;
  Q_EMIT valueChoiceWanted();
}

// A cancelled dialog changes nothing. Otherwise the new order is stored in Params before
// valueChoiceWanted goes out, so that a request made in answer to the signal finds it there.
void LinesSheet::B_SortSClick() {
  if (m_sortDialog == nullptr || m_sortDialog->exec() != QDialog::Accepted) return;
  const std::string code = m_sortDialog->sortSequence();
  if (m_state.Params) m_state.Params->setValue("SortSeq", code);
  showSortSequence(code);
  m_state.LinesStale = true;
  Q_EMIT valueChoiceWanted();
}

// Returning true keeps an event from the list. Resizes and mouse moves are only observed and go on
// to it, while marking clicks and keys already dealt with stop here.
bool LinesSheet::eventFilter(QObject* watched, QEvent* event) {
  // A left column of another size shows its contexts fitted anew, and a page fills it.
  if (watched == LBC_L && event->type() == QEvent::Resize) {
    refitLefts();
    if (m_state.Params) m_state.Params->setValue("LBC_L_Max", toDecimal(lineListRows()));
  }
  const bool isList = watched == LBC_L || watched == LBC_Wx || watched == LBC_R;
  const bool isViewport =
      watched == LBC_L->viewport() || watched == LBC_Wx->viewport() || watched == LBC_R->viewport();
  if (isViewport && event->type() == QEvent::MouseButtonPress) {
    const auto* press = static_cast<QMouseEvent*>(event);
    if (aimMenu) aimMenu(LBC_L);
    m_markClick =
        press->button() == Qt::LeftButton && (press->modifiers() & Qt::ShiftModifier) != 0;
    if (m_markClick) {
      // A Shift+left press on any of the three columns marks its row, and moves no selection:
      // the current line keeps its highlight in all three.
      auto* list = static_cast<ListBox*>(static_cast<QWidget*>(watched)->parentWidget());
      // The press position is relative to the viewport, which is what indexAt expects, so it needs
      // no conversion.
      const QModelIndex at = list->indexAt(press->position().toPoint());
      m_markClick = false;
      // The list did not see this press, so the release that belongs to it is withheld as well.
      m_markRelease = true;
      if (at.isValid() && at.row() < LBC_L->count()) Q_EMIT lineMarkToggled(at.row());
      return true;
    }
  } else if (isViewport && m_markRelease &&
             (event->type() == QEvent::MouseButtonRelease ||
              event->type() == QEvent::MouseButtonDblClick)) {
    // Only a release ends the withholding; a double click that arrives before it is swallowed and
    // leaves the flag set.
    if (event->type() == QEvent::MouseButtonRelease) m_markRelease = false;
    return true;
  } else if (isViewport && event->type() == QEvent::MouseMove) {
    LBC_WxMouseMove(static_cast<QMouseEvent*>(event)->position().toPoint().y());
  } else if (isList && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (watched != LBC_Wx) {
      // The other columns pass their keys to the key column, at their own row.
      const int row = static_cast<ListBox*>(watched)->currentRow();
      // Moving the key column first lets LBC_WxKeyDown judge the first and last row by the column
      // the user is really in.
      if (row >= 0 && row < LBC_Wx->count()) LBC_Wx->setCurrentRow(row);
    }
    // Printable characters are offered to typedIntoKeys first. Arrow and paging keys carry no text
    // and skip this test, and a character that is declined goes on to the handler below.
    if (!key->text().isEmpty() && key->text().at(0).isPrint()) {
      if (typedIntoKeys && typedIntoKeys(key)) return true;
    }
    // A key not taken keeps its ordinary meaning in its own column.
    if (LBC_WxKeyDown(key)) return true;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace zirna
