// The grid sheet: its controls and layout, its set-up, the "CT_D" reply, the row clicks, the
// text mode, the entry of the marked word and the edge of the entry tree.
#include "concordance/results/GridSheet.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStaticText>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "concordance/query/pattern.h"
#include "concordance/results/stats_replies.h"
#include "link/RequestSender.h"
#include "link/ServerLink.h"
#include "platform/Controls.h"
#include "platform/Widgets.h"
#include "state/CS_Clss.h"
#include "state/QueryParams.h"
#include "state/QueryState.h"

namespace zirna {
namespace {

const QColor kHeadingColour(212, 208, 200);
// The text of a reading the tagger left unsure.
const QColor kUnsureColour(160, 82, 0);
constexpr int kMinEntryWidth = 80;
// The room a cell takes beside its text: the style's margins and the grid line.
constexpr int kCellPadding = 12;
// Cell texts kept laid out for painting.
constexpr qsizetype kPreparedTexts = 4096;

// A delegate that tells when a cell editor opens, and paints the cells.
class EditWatch final : public QStyledItemDelegate {
 public:
  EditWatch(std::function<void(int, int)> opened, QObject* parent)
      : QStyledItemDelegate(parent), m_opened(std::move(opened)) {}

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override {
    // Called before the editor exists, so the listener still reads the cell's old text.
    m_opened(index.row(), index.column());
    return QStyledItemDelegate::createEditor(parent, option, index);
  }

  // A cell is one line of plain text: no wrapping or eliding. Values repeat down a column, so
  // each distinct text is laid out once and drawn from its prepared form.
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    const bool selected = (option.state & QStyle::State_Selected) != 0;
    const QVariant background = index.data(Qt::BackgroundRole);
    if (selected)
      painter->fillRect(option.rect, option.palette.brush(QPalette::Highlight));
    else if (background.canConvert<QBrush>())
      painter->fillRect(option.rect, background.value<QBrush>());
    const QString text = index.data(Qt::DisplayRole).toString();
    if (text.isEmpty()) return;
    if (option.font != m_font) {
      m_font = option.font;
      m_texts.clear();
    }
    auto it = m_texts.find(text);
    if (it == m_texts.end()) {
      // Bounded: the texts of a few pages, not of every grid since the start.
      if (m_texts.size() >= kPreparedTexts) m_texts.clear();
      QStaticText prepared(text);
      prepared.setTextFormat(Qt::PlainText);
      prepared.prepare(QTransform(), m_font);
      it = m_texts.insert(text, prepared);
    }
    const QRect room = option.rect.adjusted(kCellPadding / 2, 0, -kCellPadding / 2, 0);
    const QSizeF size = it->size();
    const QPointF at(room.left(), room.top() + (room.height() - size.height()) / 2);
    const QVariant foreground = index.data(Qt::ForegroundRole);
    painter->setPen(selected ? option.palette.color(QPalette::HighlightedText)
                    : foreground.canConvert<QBrush>() ? foreground.value<QBrush>().color()
                                                      : option.palette.color(QPalette::Text));
    painter->setFont(m_font);
    // A column the user made narrower than its text cuts the text at the cell's edge.
    const bool clip = size.width() > room.width();
    if (clip) {
      painter->save();
      painter->setClipRect(room, Qt::IntersectClip);
    }
    painter->drawStaticText(at, *it);
    if (clip) painter->restore();
  }

 private:
  std::function<void(int, int)> m_opened;
  mutable QFont m_font;
  mutable QHash<QString, QStaticText> m_texts;
};

}  // namespace

GridSheet::GridSheet(QueryState& state, RequestSender& sender, QWidget* parent)
    : QWidget(parent), m_state(state), m_sender(sender) {
  setObjectName(QStringLiteral("TS_Conc_D"));
  L_SG = label("L_SG", QStringLiteral("Некоторые характеристики словоупотреблений"), this);
  allowClipping(L_SG);
  SG = named<QTableWidget>("SG", this);
  SG->setColumnCount(1);
  SG->setRowCount(1);
  // The first row of the grid holds the column headings, as the replies fill it.
  SG->horizontalHeader()->hide();
  SG->verticalHeader()->hide();
  SG->verticalHeader()->setMinimumSectionSize(1);
  SG->verticalHeader()->setDefaultSectionSize(13 + 4);
  SG->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  SG->setSelectionMode(QAbstractItemView::ContiguousSelection);
  SG->setShowGrid(true);
  TreeDO = named<QTreeWidget>("TreeDO", this);
  TreeDO->setHeaderHidden(true);
  TreeDO->setFixedWidth(260);
  TreeDO->hide();
  CB_DO = checkBox("CB_DO", QString(), this);
  CB_Txt = checkBox("CB_Txt", QString(), this);
  CB_SG_Edit = checkBox("CB_SG_Edit", QString(), this);
  CB_SG_Edit->hide();
  // The paging buttons show arrows; what they do is said in their tool tips.
  BT_Prev = button("BT_Prev", QStringLiteral("←"), this);
  BT_Prev->setToolTip(QStringLiteral("Предыдущая страница значений"));
  BT_Next = button("BT_Next", QStringLiteral("→"), this);
  BT_Next->setToolTip(QStringLiteral("Следующая страница значений"));
  Button1 = button("Button1", QStringLiteral("Button1"), this);
  Button1->hide();
  B_Tree = button("B_Tree", QStringLiteral("&Дерево…"), this);
  B_Tree->setToolTip(QStringLiteral("Показать дерево характеристик тех же словоупотреблений"));

  auto* body = new QHBoxLayout;
  body->setSpacing(2);
  body->addWidget(SG, 1);
  body->addWidget(TreeDO);
  // The paging buttons share the heading's row and the check boxes have the bottom row to
  // themselves, so that the long caption of CB_DO fits an 800-pixel window.
  auto* heading = new QHBoxLayout;
  heading->addWidget(L_SG, 1);
  heading->addWidget(Button1);
  heading->addWidget(BT_Prev);
  heading->addWidget(BT_Next);
  auto* controls = new QHBoxLayout;
  controls->addWidget(CB_DO);
  controls->addWidget(CB_Txt);
  controls->addWidget(CB_SG_Edit);
  controls->addStretch(1);
  controls->addWidget(B_Tree);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(3, 3, 3, 3);
  layout->setSpacing(2);
  layout->addLayout(heading);
  layout->addLayout(body, 1);
  layout->addLayout(controls);

  SG->setEditTriggers(QAbstractItemView::NoEditTriggers);
  SG->setItemDelegate(
      new EditWatch([this](int row, int column) { cellEditorOpened(row, column); }, SG));
  SG->viewport()->installEventFilter(this);
  TreeDO->viewport()->installEventFilter(this);
  TreeDO->viewport()->setMouseTracking(true);
  onTickChange(CB_Txt, this, [this] { CB_TxtClick(); });
  onTickChange(CB_DO, this, [this] { CB_DOClick(); });
  onTickChange(CB_SG_Edit, this, [this] {
    SG->setEditTriggers(CB_SG_Edit->isChecked()
                            ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                            : QAbstractItemView::NoEditTriggers);
  });
  connect(Button1, &QPushButton::clicked, this, &GridSheet::Button1Click);
  connect(B_Tree, &QPushButton::clicked, this, &GridSheet::treeWanted);
}

void GridSheet::SetConc() {
  CB_DO->setText(QStringLiteral("Словарная ст&атья в толковом словаре"));
  CB_DO->setEnabled(false);
  TreeDO->hide();
  CB_Txt->setText(QStringLiteral("&контекст"));
}

// -1 stands for a row outside the grid as well as for a row the reply gave no line.
std::int32_t GridSheet::rowLine(int row) const {
  if (row < 0 || row >= static_cast<int>(m_rowLines.size())) return -1;
  return m_rowLines[static_cast<std::size_t>(row)];
}

void GridSheet::CT_D(ReplyContext& reply) {
  const GridReply grid = readGridReply(reply.body);
  if (gridRead) gridRead(grid);
  SG->setUpdatesEnabled(false);
  SG->clear();
  const int columns = std::max(grid.columns, 1);
  const int rows = std::max(static_cast<int>(grid.rows.size()), 1);
  SG->setColumnCount(columns);
  SG->setRowCount(rows);
  m_rowLines.assign(static_cast<std::size_t>(rows), -1);
  // The columns of the lemma, the part of speech and the grammemes, whose cells end in '?'
  // where the tagger left the usage's reading unsure.
  std::vector<bool> reading(static_cast<std::size_t>(columns), false);
  if (grid.rows.size() > 1) {
    const std::vector<std::string>& headings = grid.rows.front().cells;
    for (std::size_t c = 0; c < headings.size() && c < reading.size(); ++c)
      reading[c] = pattern::isReadingCharacteristic(headings[c]);
  }
  for (std::size_t r = 0; r < grid.rows.size(); ++r) {
    const GridRow& row = grid.rows[r];
    m_rowLines[r] = row.lineNumber;
    for (std::size_t c = 0; c < row.cells.size(); ++c) {
      auto* item = new QTableWidgetItem(qText(row.cells[c]));
      if (r == 0 && grid.rows.size() > 1) {
        // The heading row stays out of the selection, as a fixed row would.
        item->setFlags(Qt::ItemIsEnabled);
        item->setBackground(kHeadingColour);
      } else if (c < reading.size() && reading[c] && row.cells[c].ends_with('?')) {
        item->setForeground(kUnsureColour);
        item->setToolTip(QStringLiteral("неуверенный разбор"));
      }
      SG->setItem(static_cast<int>(r), static_cast<int>(c), item);
    }
  }
  // Columns as wide as their widest text, measured by the grid's font.
  const QFontMetrics metrics(SG->font());
  std::vector<int> widths(static_cast<std::size_t>(columns), 0);
  // Values repeat down a column: each distinct text is measured once.
  std::unordered_map<std::string_view, int> measured;
  for (const GridRow& row : grid.rows) {
    for (std::size_t c = 0; c < row.cells.size() && c < widths.size(); ++c) {
      const auto [it, added] = measured.try_emplace(row.cells[c], 0);
      if (added) it->second = metrics.horizontalAdvance(qText(row.cells[c]));
      widths[c] = std::max(widths[c], it->second);
    }
  }
  for (int c = 0; c < columns; ++c)
    SG->setColumnWidth(c, widths[static_cast<std::size_t>(c)] + kCellPadding);
  SG->setUpdatesEnabled(true);

  if (grid.markedHeadword) {
    const std::int32_t n = *grid.markedHeadword;
    CB_DO->setEnabled(n >= 0);
    if (n >= 0 && m_state.DictPos) *m_state.DictPos = tCDictPos{0, 0, n, 'A'};
    TreeDO->setVisible(CB_DO->isEnabled() && CB_DO->isChecked());
  }
  if (grid.markedRow >= 0)
    SG->setCurrentCell(grid.markedRow, grid.markedColumn);
  else
    SG->setCurrentCell(0, 0);

  TreeDO->clear();
  if (m_entryTree != nullptr) {
    m_entryTree->clear();
    m_entryTree->hide();
  }
  if (CB_DO->isEnabled() && m_state.DictPos && m_state.DictPos->Word >= 0) {
    sendWithState("DC_S", true);
    reply.reenableWindow = false;
  }
  m_state.StatsStale = false;
}

// Starts at 1 to pass over the heading. With line numbers -1, 40, 41, 42 the search for 41 gives
// row 2. If a line stands in several rows the first is returned.
int GridSheet::FindLineInGrid(std::int32_t line) const {
  for (std::size_t r = 1; r < m_rowLines.size() && static_cast<int>(r) < SG->rowCount(); ++r)
    if (m_rowLines[r] == line) return static_cast<int>(r);
  return -1;
}

// Sets the cell without going through SGMouseDown, so a selection coming from the lines sheet is
// not sent back to it.
void GridSheet::selectGridRow(int row) {
  if (row >= 0 && row < SG->rowCount()) SG->setCurrentCell(row, 0);
}

// Does nothing on the heading or in text mode. The heading takes row 0 of the grid, so grid row 3
// is row 2 on the lines sheet. Row 1 gives the first line of the page for the shared position.
void GridSheet::SGMouseDown(int row) {
  if (CB_Txt->isChecked() || row <= 0) return;
  if (m_state.ConcPos) {
    m_state.ConcPos->FirstLine = rowLine(1);
    m_state.ConcPos->CurrentLine = rowLine(row);
  }
  if (selectLinesRow) selectLinesRow(row - 1);
}

// TabType has to be set before the request, whose argument is built from Params.
void GridSheet::CB_TxtClick() {
  if (m_state.Params) m_state.Params->setValue("TabType", CB_Txt->isChecked() ? "TEXT" : "CONC");
  sendWithState("CT_D", false);
}

// Unticking puts away both entry trees and sends nothing. Ticking hides the separate tree, shows
// the one beside the grid and asks for the entry again.
void GridSheet::CB_DOClick() {
  Q_EMIT focusWanted();
  if (!CB_DO->isChecked()) {
    TreeDO->hide();
    TreeDO->clear();
    if (m_entryTree != nullptr) m_entryTree->hide();
    return;
  }
  if (m_entryTree != nullptr) m_entryTree->hide();
  TreeDO->show();
  sendWithState("DC_S", true);
}

void GridSheet::Button1Click() {
  if (lowerValueList) lowerValueList();
}

void GridSheet::sendWithState(const char* code, bool dictionary) {
  const tCDictPos dict = m_state.DictPos ? *m_state.DictPos : tCDictPos{};
  // Stands in when there is no concordance position. It is declared outside the choice because
  // conc refers to it until the request is built.
  tCConcPos fresh;
  tCConcPos& conc = m_state.ConcPos ? *m_state.ConcPos : fresh;
  // A dictionary request can go without a concordance; the others have nothing to ask about and
  // are dropped.
  if (!dictionary && !m_state.ConcPos) return;
  const auto argument = buildStateArgument(code, dict, conc, m_state.Params.get());
  if (argument) m_sender.SendToServer(code, *argument);
}

// Notes the state of the cell before the edit: its place, the line it belongs to, the
// characteristic found in Char2 by the column number, and the old text.
void GridSheet::cellEditorOpened(int row, int column) {
  const std::string char2 = m_state.Params ? m_state.Params->value("Char2") : std::string();
  m_correction = tCorrTab{};
  m_correction.State = 'N';
  m_correction.Column = column;
  m_correction.Row = row;
  m_correction.CharCode = codeAtPosition(char2, column);
  m_correction.LineNumber = rowLine(row);
  const QTableWidgetItem* item = SG->item(row, column);
  m_correction.OldText = item != nullptr ? cpText(item->text()) : std::string();
}

bool GridSheet::eventFilter(QObject* watched, QEvent* event) {
  if (watched == SG->viewport() && event->type() == QEvent::MouseButtonPress) {
    const auto* press = static_cast<QMouseEvent*>(event);
    const int row = SG->rowAt(press->position().toPoint().y());
    // The press is not consumed, so the grid goes on to select the cell in its usual way.
    if (row >= 0) SGMouseDown(row);
  } else if (watched == TreeDO->viewport()) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    switch (event->type()) {
      case QEvent::MouseButtonPress: {
        if (aimMenu) aimMenu(m_entryTree);
        const QPoint at = TreeDO->mapFrom(TreeDO->viewport(), mouse->position().toPoint());
        // The drag starts only on a small spot at the lower left: x from 2 to 4 in the last 30
        // pixels of the height. In a tree 400 high that is y above 370.
        m_edgeDrag = at.y() > TreeDO->height() - 30 && at.x() >= 2 && at.x() <= 4;
        break;
      }
      case QEvent::MouseMove:
        if (m_edgeDrag) {
          // The left edge follows the mouse.
          const int x = TreeDO->mapFrom(TreeDO->viewport(), mouse->position().toPoint()).x();
          // Leaves 120 pixels of the sheet to the grid. The lower bound matters on a narrow sheet:
          // std::clamp needs an upper limit not below the lower one.
          const int widest = std::max(width() - 120, kMinEntryWidth);
          // x is measured from the tree's left edge, so moving left makes it negative and the tree
          // wider: at width 260, x = -20 gives 280.
          TreeDO->setFixedWidth(std::clamp(TreeDO->width() - x, kMinEntryWidth, widest));
          return true;
        }
        break;
      case QEvent::MouseButtonRelease:
        // Ends the drag and consumes the release; a release without a drag goes on to the tree.
        if (m_edgeDrag) {
          m_edgeDrag = false;
          Q_EMIT focusWanted();
          return true;
        }
        break;
      default:
        break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace zirna
