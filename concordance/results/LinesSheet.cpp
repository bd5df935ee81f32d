// The lines sheet: its controls and layout, its set-up and the width table of the left column.
#include "concordance/results/LinesSheet.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "concordance/query/RowListBox.h"
#include "concordance/query/sort_names.h"
#include "platform/Controls.h"
#include "platform/Widgets.h"
#include "state/QueryParams.h"
#include "state/QueryState.h"

namespace zirna {
namespace {

// Designed sizes: the left-context column and the rows of the lines.
constexpr int kLeftColumnWidth = 313;
constexpr int kLineItemHeight = 14;
const QColor kSilver(192, 192, 192);

// Width of a character in the width table: the column width divided by one less than the
// number of copies of the character that it takes to pass the column width less 4 pixels.
std::int64_t charWidthEntry(int width, int advance) {
  if (advance <= 0) return 0;
  const int room = width - 4;
  const int copies = room < 0 ? 1 : room / advance + 1;
  if (copies <= 1) return advance;  // one copy is already wider than the column
  return width / (copies - 1);
}

}  // namespace

LinesSheet::LinesSheet(QueryState& state, RequestSender& sender, QWidget* parent)
    : QWidget(parent), m_state(state), m_sender(sender) {
  setObjectName(QStringLiteral("TS_Conc_C"));
  LBC_L = named<RowListBox>("LBC_L", this);
  LBC_L->setFixedWidth(kLeftColumnWidth);
  setBackground(LBC_L, QPalette::Base, kSilver);
  LBC_Wx = named<RowListBox>("LBC_Wx", this);
  LBC_Wx->setFixedWidth(0);
  LBC_R = named<RowListBox>("LBC_R", this);
  for (RowListBox* list : {LBC_L, LBC_Wx, LBC_R}) {
    list->setItemHeight(kLineItemHeight);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setFrameShape(QFrame::NoFrame);
  }
  LBC_L->setLayoutDirection(Qt::LeftToRight);
  SB_Wx = named<QScrollBar>("SB_Wx", this);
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
  columns->setSpacing(2);
  columns->addWidget(LBC_L);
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
}

LinesSheet::~LinesSheet() = default;

void LinesSheet::SetConc() {
  B_BufC->setText(QStringLiteral("Очистить Буфер"));
  B_Buf2->setText(QStringLiteral("Конк.-> Буфер"));
  B_BufShow->setText(QStringLiteral("Буфер"));
  LBC_L->clear();
  LBC_Wx->clear();
  LBC_R->clear();
  if (!m_lineTextNames) m_lineTextNames = std::make_unique<StringList>();
  buildCharWidthTable();
  m_widthTableStale = false;
  m_lastBarPos = -1;
  m_barPaged = false;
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
  B_SortS->setText(qText(sortButtonCaption(sortSeq)));
}

int LinesSheet::lineListRows() const { return rowCount(LBC_L->height(), 0, LBC_L->itemHeight()); }

void LinesSheet::buildCharWidthTable() {
  QFont font = QApplication::font();
  const int size = LBC_L->font().pointSize();
  if (size > 0) font.setPointSize(size);
  const QFontMetrics metrics(font);
  const int width = LBC_L->width();
  m_charWidthTable.clear();
  for (int code = 32; code <= 255; ++code) {
    std::string character(1, static_cast<char>(code));
    const int advance = metrics.horizontalAdvance(qText(character));
    m_charWidthTable.add(std::move(character), charWidthEntry(width, advance));
  }
}

}  // namespace zirna
