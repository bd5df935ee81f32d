// The concordance page: its controls and layout, the set-up SetConc, the first showing, and
// the steps that bring the query controls in line with the state a reply carried.
#include "concordance/query/ConcPage.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <array>
#include <memory>

#include "concordance/query/ListFontUse.h"
#include "concordance/query/RowListBox.h"
#include "concordance/query/sort_names.h"
#include "link/RequestSender.h"
#include "platform/MessageBox.h"
#include "platform/cp1251.h"
#include "platform/numbers.h"
#include "platform/stringlist.h"
#include "shell/QueryState.h"
#include "state/CS_Clss.h"
#include "state/QueryParams.h"

namespace zirna {
namespace {

constexpr int kFilterRows = 5;
// Designed sizes: the left-context column and the rows of the lines and of the value list.
constexpr int kLeftColumnWidth = 313;
constexpr int kLineItemHeight = 14;
constexpr int kValueListMargin = 16;
const QColor kSilver(192, 192, 192);

QString fromCp1251(std::string_view bytes) {
  return QString::fromStdU16String(cp1251ToUtf16(bytes));
}

std::string toCp1251(const QString& text) { return utf16ToCp1251(text.toStdU16String()); }

template <class T>
T* named(const char* name, QWidget* parent) {
  auto* widget = new T(parent);
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

QPushButton* button(const char* name, const QString& caption, QWidget* parent) {
  auto* b = named<QPushButton>(name, parent);
  b->setText(caption);
  return b;
}

// A button with a one-letter caption, sized to it.
QPushButton* smallButton(const char* name, const QString& caption, QWidget* parent) {
  auto* b = button(name, caption, parent);
  b->setFixedWidth(b->fontMetrics().horizontalAdvance(QStringLiteral("WW")) + 8);
  return b;
}

QCheckBox* checkBox(const char* name, const QString& caption, QWidget* parent) {
  auto* box = named<QCheckBox>(name, parent);
  box->setText(caption);
  return box;
}

QLabel* label(const char* name, const QString& caption, QWidget* parent) {
  auto* l = named<QLabel>(name, parent);
  l->setText(caption);
  return l;
}

// A text that may be long (a characteristic name, a text name) is cut by the control's width
// instead of widening the page.
void allowClipping(QWidget* w) {
  QSizePolicy policy = w->sizePolicy();
  policy.setHorizontalPolicy(QSizePolicy::Ignored);
  w->setSizePolicy(policy);
}

void setBackground(QWidget* w, QPalette::ColorRole role, const QColor& colour) {
  QPalette palette = w->palette();
  palette.setColor(role, colour);
  w->setPalette(palette);
}

QComboBox* chooser(const char* name, QWidget* parent) {
  auto* box = named<QComboBox>(name, parent);
  box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  box->setMinimumContentsLength(12);
  return box;
}

// Width of a character in the width table: the column width divided by one less than the
// number of copies of the character that it takes to pass the column width less 4 pixels.
std::int64_t charWidthEntry(int width, int advance) {
  if (advance <= 0) return 0;
  const int room = width - 4;
  const int copies = room < 0 ? 1 : room / advance + 1;
  if (copies <= 1) return advance;  // one copy is already wider than the column
  return width / (copies - 1);
}

// Expands or collapses every node by its own level, not its children.
void expandToLevel(QTreeWidgetItem* node, int depth, int maxLevel) {
  node->setExpanded(depth <= maxLevel);
  for (int i = 0; i < node->childCount(); ++i) expandToLevel(node->child(i), depth + 1, maxLevel);
}

// One filter row: check box, level radio button, drag label and, for row 2, the distance edit.
struct FilterRow {
  QCheckBox* box = nullptr;
  QRadioButton* radio = nullptr;
  QLabel* drag = nullptr;
  QLineEdit* edit = nullptr;
};

// Bookkeeping of a paging scroll bar: the last position a step took, and a page step pending.
struct ScrollSteps {
  int lastPos = -1;
  bool paged = false;
};

// Every control of the page, by its name, and the page's own fields.
struct PageControls {
  // Query side.
  QFrame* Panel3 = nullptr;
  QLabel* Label12 = nullptr;
  QComboBox* CBC_List = nullptr;
  QLabel* L_Req = nullptr;
  QPushButton* B_Prev = nullptr;
  QPushButton* B_Next = nullptr;
  QLabel* L_Quant = nullptr;
  RowListBox* LBC_W = nullptr;
  RowListBox* LBC_W_Q1 = nullptr;
  RowListBox* LBC_W_Q2 = nullptr;
  QScrollBar* SB_W = nullptr;
  QLabel* L_WNC = nullptr;
  QLabel* L_SortD = nullptr;
  QComboBox* CB_SortD = nullptr;
  QGroupBox* P_CS = nullptr;
  QLabel* L_CS = nullptr;
  QComboBox* CBC_CList = nullptr;

  QTabWidget* PC_Fltrs = nullptr;
  QWidget* TS_Fltr = nullptr;
  QGroupBox* P_CF = nullptr;
  std::array<FilterRow, kFilterRows> rows{};  // CaseQ: row n is rows[n - 1]
  std::array<QLineEdit*, 4> E_Plus{};          // E_Plus2 to E_Plus5
  QCheckBox* CB_Context = nullptr;
  QCheckBox* CB_Perm = nullptr;
  QCheckBox* CB_ListPosX = nullptr;
  QCheckBox* CB_or_1 = nullptr;
  QPushButton* BB_FBack = nullptr;
  QPushButton* BB_F = nullptr;
  QPushButton* B_FBackX = nullptr;
  QPushButton* B_FNextX = nullptr;
  QPushButton* B_AddLevel = nullptr;
  QWidget* TS_FGrp = nullptr;
  QComboBox* ComboBox1 = nullptr;
  QLabel* Label9 = nullptr;
  QPushButton* B_FBack = nullptr;
  QPushButton* B_FMark = nullptr;
  QPushButton* B_FNext = nullptr;
  QWidget* TS_CharList = nullptr;
  QComboBox* CB_Groups = nullptr;
  QPushButton* B_ListSel = nullptr;
  QCheckBox* CB_ListPos = nullptr;
  QTreeWidget* TreeDOx = nullptr;

  // Result side.
  QTabWidget* PageCC = nullptr;
  QWidget* TS_Conc_C = nullptr;
  RowListBox* LBC_L = nullptr;
  RowListBox* LBC_Wx = nullptr;
  RowListBox* LBC_R = nullptr;
  QScrollBar* SB_Wx = nullptr;
  QPushButton* BC_Prev = nullptr;
  QPushButton* BC_Next = nullptr;
  QLabel* L_LNC_B = nullptr;
  QLabel* L_LNC_E = nullptr;
  QLabel* L_LNC_C = nullptr;
  QLabel* L_LNC = nullptr;
  QLabel* LC_TextName = nullptr;
  QLabel* LC_TextNameHint = nullptr;
  QLabel* L_Wx = nullptr;
  QPushButton* B_SortS = nullptr;
  QPushButton* B_Buf = nullptr;
  QPushButton* B_BufC = nullptr;
  QPushButton* B_Buf2 = nullptr;
  QPushButton* B_BufShow = nullptr;

  QWidget* TS_Conc_T = nullptr;
  QScrollArea* P_Text = nullptr;
  QWidget* textWords = nullptr;  // the scrolled surface that holds the word labels
  QLabel* L_TextName = nullptr;
  QPushButton* B_BufC_Text = nullptr;
  QPushButton* B_Buf2_Text = nullptr;
  QPushButton* B_BufShow_Text = nullptr;
  QCheckBox* CB_FullText = nullptr;

  QWidget* TS_Conc_D = nullptr;
  QLabel* L_SG = nullptr;
  QTableWidget* SG = nullptr;
  QTreeWidget* TreeDO = nullptr;
  QCheckBox* CB_DO = nullptr;
  QCheckBox* CB_Txt = nullptr;
  QCheckBox* CB_SG_Edit = nullptr;
  QPushButton* BT_Prev = nullptr;
  QPushButton* BT_Next = nullptr;
  QPushButton* Button1 = nullptr;

  QWidget* TS_Conc_Tr = nullptr;
  QTreeWidget* Tree2 = nullptr;
  QLineEdit* E_Level = nullptr;
  QLabel* Label7 = nullptr;
  std::array<QCheckBox*, 8> CB{};  // CB0 to CB7

  QMenu* PM_LBC_W = nullptr;
  QAction* PM_LCB_W_Font = nullptr;
  QAction* M_Wide_Full = nullptr;

  // Page fields.
  StringList CharacteristicList;  // names, with the number of values as item number
  StringList GroupItems;
  StringList CharWidthTable;  // codes 32 to 255, with their widths in pixels
  bool WidthTableStale = true;
  std::unique_ptr<StringList> LineTextNames;
  std::unique_ptr<StringList> textPieces;  // the pieces of the full text while it is shown
  ScrollSteps valueBar;
  ScrollSteps lineBar;
  int HoverLine = -1;
  bool ListEndReached = false;
  bool SkipNextFocus = false;
  int TreeExpandLevel = 1;
  int shownSheet = 0;  // the PageCC sheet shown last, to know which one is left
};

}  // namespace

struct ConcPage::Controls final : PageControls {};

namespace {

using Controls = PageControls;

QWidget* createValuePanel(Controls& c, QWidget* parent) {
  c.Panel3 = named<QFrame>("Panel3", parent);
  c.Panel3->setFrameShape(QFrame::StyledPanel);
  c.Panel3->setAutoFillBackground(true);

  c.Label12 = label("Label12", QStringLiteral("Тип информации"), c.Panel3);
  c.CBC_List = chooser("CBC_List", c.Panel3);
  c.L_Req = label("L_Req", QString(), c.Panel3);
  c.L_Req->setAutoFillBackground(true);
  setBackground(c.L_Req, QPalette::Window, QColor(0, 255, 255));
  setBackground(c.L_Req, QPalette::WindowText, QColor(255, 0, 0));
  // As wide as the search text: nothing shows while there is none.
  c.L_Req->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
  c.B_Prev = smallButton("B_Prev", QStringLiteral("В"), c.Panel3);
  c.B_Next = smallButton("B_Next", QStringLiteral("Н"), c.Panel3);
  c.L_Quant = label("L_Quant", QString(), c.Panel3);
  c.L_Quant->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

  c.LBC_W = named<RowListBox>("LBC_W", c.Panel3);
  c.LBC_W->setMinimumHeight(100);
  c.LBC_W_Q1 = named<RowListBox>("LBC_W_Q1", c.Panel3);
  c.LBC_W_Q1->setFixedWidth(44);
  c.LBC_W_Q1->hide();
  c.LBC_W_Q2 = named<RowListBox>("LBC_W_Q2", c.Panel3);
  c.LBC_W_Q2->setFixedWidth(56);
  for (RowListBox* list : {c.LBC_W, c.LBC_W_Q1, c.LBC_W_Q2})
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  c.SB_W = named<QScrollBar>("SB_W", c.Panel3);
  c.SB_W->setOrientation(Qt::Vertical);
  c.SB_W->setRange(0, 100);
  c.L_WNC = label("L_WNC", QString(), c.Panel3);
  c.L_SortD = label("L_SortD", QString(), c.Panel3);
  c.CB_SortD = named<QComboBox>("CB_SortD", c.Panel3);

  auto* search = new QHBoxLayout;
  search->addWidget(c.L_Req);
  search->addStretch(1);
  search->addWidget(c.B_Prev);
  search->addWidget(c.L_Quant);
  auto* values = new QHBoxLayout;
  values->setSpacing(1);
  values->addWidget(c.LBC_W, 1);
  values->addWidget(c.LBC_W_Q1);
  values->addWidget(c.LBC_W_Q2);
  values->addWidget(c.SB_W);
  auto* status = new QHBoxLayout;
  status->addWidget(c.L_WNC, 1);
  status->addWidget(c.B_Next);
  auto* sort = new QHBoxLayout;
  sort->addWidget(c.L_SortD);
  sort->addWidget(c.CB_SortD, 1);

  auto* layout = new QVBoxLayout(c.Panel3);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setSpacing(3);
  layout->addWidget(c.Label12);
  layout->addWidget(c.CBC_List);
  layout->addLayout(search);
  layout->addLayout(values, 1);
  layout->addLayout(status);
  layout->addLayout(sort);
  return c.Panel3;
}

QWidget* createBasePanel(Controls& c, QWidget* parent) {
  c.P_CS = named<QGroupBox>("P_CS", parent);
  c.P_CS->setTitle(QStringLiteral("P_CS"));
  c.L_CS = label("L_CS", QStringLiteral("Строить конкорданс / текст на основе"), c.P_CS);
  c.CBC_CList = chooser("CBC_CList", c.P_CS);
  auto* layout = new QVBoxLayout(c.P_CS);
  layout->setContentsMargins(4, 2, 4, 4);
  layout->setSpacing(2);
  layout->addWidget(c.L_CS);
  layout->addWidget(c.CBC_CList);
  return c.P_CS;
}

QWidget* createFilterSheet(Controls& c) {
  c.TS_Fltr = named<QWidget>("TS_Fltr", nullptr);
  c.P_CF = named<QGroupBox>("P_CF", c.TS_Fltr);
  c.P_CF->setTitle(QStringLiteral("P_CF"));
  auto* grid = new QGridLayout(c.P_CF);
  grid->setContentsMargins(4, 2, 4, 2);
  grid->setHorizontalSpacing(4);
  grid->setVerticalSpacing(1);
  static constexpr const char* kBoxes[] = {"CB_Q1", "CB_Q2", "CB_Q3", "CB_Q4", "CB_Q5"};
  static constexpr const char* kRadios[] = {"RB_Q1", "RB_Q2", "RB_Q3", "RB_Q4", "RB_Q5"};
  static constexpr const char* kDrags[] = {"LD1", "LD2", "LD3", "LD4", "LD5"};
  static constexpr const char* kEdits[] = {"E_Plus2", "E_Plus3", "E_Plus4", "E_Plus5"};
  for (int i = 0; i < kFilterRows; ++i) {
    FilterRow& row = c.rows[static_cast<std::size_t>(i)];
    row.drag = label(kDrags[i], QStringLiteral("L"), c.P_CF);
    row.drag->setFixedWidth(row.drag->fontMetrics().horizontalAdvance(QStringLiteral("LL")) + 4);
    row.drag->setAlignment(Qt::AlignCenter);
    row.drag->hide();
    row.box = checkBox(kBoxes[i], QString(), c.P_CF);
    allowClipping(row.box);
    row.radio = named<QRadioButton>(kRadios[i], c.P_CF);
    // The five buttons carry the current level; exclusion is kept by the code that sets them.
    row.radio->setAutoExclusive(false);
    row.radio->setEnabled(false);
    row.radio->hide();
    grid->addWidget(row.drag, i, 0);
    grid->addWidget(row.box, i, 1);
    grid->addWidget(row.radio, i, 3);
  }
  for (std::size_t k = 0; k < c.E_Plus.size(); ++k) {
    QLineEdit* edit = named<QLineEdit>(kEdits[k], c.P_CF);
    edit->setMaxLength(2);
    edit->setText(QStringLiteral("0"));
    edit->setFixedWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("-00")) + 14);
    edit->hide();
    c.E_Plus[k] = edit;
    grid->addWidget(edit, static_cast<int>(k) + 1, 2);
  }
  c.rows[1].edit = c.E_Plus[0];
  grid->setColumnStretch(1, 1);

  c.CB_Context = checkBox("CB_Context", QStringLiteral("совм.встречаемость"), c.TS_Fltr);
  c.CB_Perm = checkBox("CB_Perm", QStringLiteral("Фильтрация"), c.TS_Fltr);
  c.CB_ListPosX = checkBox("CB_ListPosX", QStringLiteral("В начало"), c.TS_Fltr);
  c.CB_or_1 = checkBox("CB_or_1", QString(), c.TS_Fltr);
  c.CB_or_1->hide();
  c.BB_FBack = named<QPushButton>("BB_FBack", c.TS_Fltr);
  c.BB_FBack->setIcon(c.TS_Fltr->style()->standardIcon(QStyle::SP_ArrowBack));
  c.BB_FBack->setToolTip(QStringLiteral("Назад"));
  c.BB_F = named<QPushButton>("BB_F", c.TS_Fltr);
  c.BB_F->setIcon(c.TS_Fltr->style()->standardIcon(QStyle::SP_ArrowForward));
  c.BB_F->setToolTip(QStringLiteral("Вперёд"));
  c.B_FBackX = smallButton("B_FBackX", QStringLiteral("Н"), c.TS_Fltr);
  c.B_FNextX = smallButton("B_FNextX", QStringLiteral("В"), c.TS_Fltr);
  c.B_AddLevel = button("B_AddLevel", QString(), c.TS_Fltr);
  c.B_AddLevel->hide();

  auto* switches = new QHBoxLayout;
  switches->addWidget(c.CB_Context);
  switches->addStretch(1);
  switches->addWidget(c.CB_Perm);
  switches->addWidget(c.CB_or_1);
  auto* steps = new QHBoxLayout;
  steps->addWidget(c.CB_ListPosX);
  steps->addStretch(1);
  steps->addWidget(c.B_AddLevel);
  steps->addWidget(c.BB_FBack);
  steps->addWidget(c.B_FBackX);
  steps->addWidget(c.BB_F);
  steps->addWidget(c.B_FNextX);

  auto* layout = new QVBoxLayout(c.TS_Fltr);
  layout->setContentsMargins(3, 3, 3, 3);
  layout->setSpacing(2);
  layout->addWidget(c.P_CF);
  layout->addLayout(switches);
  layout->addLayout(steps);
  layout->addStretch(1);
  return c.TS_Fltr;
}

QWidget* createFilterSetSheet(Controls& c) {
  c.TS_FGrp = named<QWidget>("TS_FGrp", nullptr);
  c.ComboBox1 = chooser("ComboBox1", c.TS_FGrp);
  c.Label9 = label("Label9", QString(), c.TS_FGrp);
  c.B_FBack = button("B_FBack", QStringLiteral("B_FBack"), c.TS_FGrp);
  c.B_FMark = button("B_FMark", QStringLiteral("B_FMark"), c.TS_FGrp);
  c.B_FNext = button("B_FNext", QStringLiteral("B_FNext"), c.TS_FGrp);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(c.Label9, 1);
  buttons->addWidget(c.B_FBack);
  buttons->addWidget(c.B_FMark);
  buttons->addWidget(c.B_FNext);
  auto* layout = new QVBoxLayout(c.TS_FGrp);
  layout->setContentsMargins(3, 3, 3, 3);
  layout->addWidget(c.ComboBox1);
  layout->addLayout(buttons);
  layout->addStretch(1);
  return c.TS_FGrp;
}

QWidget* createListSettingsSheet(Controls& c) {
  c.TS_CharList = named<QWidget>("TS_CharList", nullptr);
  c.CB_Groups = chooser("CB_Groups", c.TS_CharList);
  c.B_ListSel = button("B_ListSel", QStringLiteral("Выбор списка элем."), c.TS_CharList);
  c.CB_ListPos = checkBox("CB_ListPos", QString(), c.TS_CharList);
  auto* layout = new QVBoxLayout(c.TS_CharList);
  layout->setContentsMargins(3, 3, 3, 3);
  layout->addWidget(c.CB_Groups);
  auto* row = new QHBoxLayout;
  row->addWidget(c.B_ListSel);
  row->addStretch(1);
  layout->addLayout(row);
  layout->addWidget(c.CB_ListPos);
  layout->addStretch(1);
  return c.TS_CharList;
}

QWidget* createQuerySide(Controls& c, QWidget* parent) {
  auto* side = new QWidget(parent);
  side->setObjectName(QStringLiteral("P_Query"));
  side->setMinimumWidth(320);
  createValuePanel(c, side);
  createBasePanel(c, side);

  c.PC_Fltrs = named<QTabWidget>("PC_Fltrs", side);
  c.PC_Fltrs->addTab(createFilterSheet(c), QStringLiteral("Фильтры"));
  c.PC_Fltrs->addTab(createFilterSetSheet(c), QStringLiteral("Набор фильтров"));
  c.PC_Fltrs->addTab(createListSettingsSheet(c), QStringLiteral("Настройка списков"));
  c.PC_Fltrs->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);

  c.TreeDOx = named<QTreeWidget>("TreeDOx", side);
  c.TreeDOx->setHeaderHidden(true);
  c.TreeDOx->setMinimumHeight(60);

  auto* layout = new QVBoxLayout(side);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(3);
  layout->addWidget(c.Panel3, 4);
  layout->addWidget(c.P_CS);
  layout->addWidget(c.PC_Fltrs);
  layout->addWidget(c.TreeDOx, 2);
  return side;
}

QWidget* createLinesSheet(Controls& c) {
  c.TS_Conc_C = named<QWidget>("TS_Conc_C", nullptr);
  QWidget* sheet = c.TS_Conc_C;
  c.LBC_L = named<RowListBox>("LBC_L", sheet);
  c.LBC_L->setFixedWidth(kLeftColumnWidth);
  setBackground(c.LBC_L, QPalette::Base, kSilver);
  c.LBC_Wx = named<RowListBox>("LBC_Wx", sheet);
  c.LBC_Wx->setFixedWidth(0);
  c.LBC_R = named<RowListBox>("LBC_R", sheet);
  for (RowListBox* list : {c.LBC_L, c.LBC_Wx, c.LBC_R}) {
    list->setItemHeight(kLineItemHeight);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setFrameShape(QFrame::NoFrame);
  }
  c.LBC_L->setLayoutDirection(Qt::LeftToRight);
  c.SB_Wx = named<QScrollBar>("SB_Wx", sheet);
  c.SB_Wx->setOrientation(Qt::Vertical);
  c.SB_Wx->setRange(0, 100);
  c.BC_Prev = smallButton("BC_Prev", QStringLiteral("В"), sheet);
  c.BC_Next = smallButton("BC_Next", QStringLiteral("Н"), sheet);
  c.L_LNC_B = label("L_LNC_B", QString(), sheet);
  c.L_LNC_E = label("L_LNC_E", QString(), sheet);
  c.L_LNC_C = label("L_LNC_C", QString(), sheet);
  c.L_LNC = label("L_LNC", QString(), sheet);
  c.LC_TextName = label("LC_TextName", QString(), sheet);
  allowClipping(c.LC_TextName);
  c.LC_TextNameHint = label("LC_TextNameHint", QString(), sheet);
  allowClipping(c.LC_TextNameHint);
  c.LC_TextNameHint->setStyleSheet(QStringLiteral("color: #000080;"));
  // The measuring label: it is never shown, only its size is read.
  c.L_Wx = label("L_Wx", QString(), sheet);
  c.L_Wx->hide();
  c.B_SortS = button("B_SortS", QString(), sheet);
  c.B_Buf = button("B_Buf", QString(), sheet);
  c.B_Buf->hide();
  c.B_BufC = button("B_BufC", QString(), sheet);
  c.B_Buf2 = button("B_Buf2", QString(), sheet);
  c.B_BufShow = button("B_BufShow", QString(), sheet);

  // The sort button heads the columns it orders; the buffer buttons keep the bottom row, so
  // that neither row is wider than the sheet in an 800-pixel window.
  auto* top = new QHBoxLayout;
  top->addWidget(c.B_SortS);
  top->addWidget(c.LC_TextName, 1);
  top->addWidget(c.L_LNC_B);
  auto* columns = new QHBoxLayout;
  columns->setSpacing(2);
  columns->addWidget(c.LBC_L);
  columns->addWidget(c.LBC_Wx);
  columns->addWidget(c.LBC_R, 1);
  columns->addWidget(c.SB_Wx);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(c.LC_TextNameHint, 1);
  bottom->addWidget(c.L_LNC);
  bottom->addWidget(c.L_LNC_C);
  bottom->addSpacing(8);
  bottom->addWidget(c.L_LNC_E);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(c.BC_Prev);
  buttons->addWidget(c.BC_Next);
  buttons->addStretch(1);
  buttons->addWidget(c.B_Buf);
  buttons->addWidget(c.B_BufC);
  buttons->addWidget(c.B_Buf2);
  buttons->addWidget(c.B_BufShow);

  auto* layout = new QVBoxLayout(sheet);
  layout->setContentsMargins(3, 3, 3, 3);
  layout->setSpacing(2);
  layout->addLayout(top);
  layout->addLayout(columns, 1);
  layout->addLayout(bottom);
  layout->addLayout(buttons);
  return sheet;
}

QWidget* createTextSheet(Controls& c) {
  c.TS_Conc_T = named<QWidget>("TS_Conc_T", nullptr);
  QWidget* sheet = c.TS_Conc_T;
  c.P_Text = named<QScrollArea>("P_Text", sheet);
  c.P_Text->setWidgetResizable(true);
  c.P_Text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  c.textWords = new QWidget;
  c.textWords->setAutoFillBackground(true);
  setBackground(c.textWords, QPalette::Window, Qt::white);
  c.P_Text->setWidget(c.textWords);
  c.L_TextName = label("L_TextName", QString(), sheet);
  allowClipping(c.L_TextName);
  c.B_BufC_Text = button("B_BufC_Text", QString(), sheet);
  c.B_Buf2_Text = button("B_Buf2_Text", QString(), sheet);
  c.B_BufShow_Text = button("B_BufShow_Text", QString(), sheet);
  c.CB_FullText = checkBox("CB_FullText", QString(), sheet);
  c.CB_FullText->hide();

  auto* buttons = new QVBoxLayout;
  buttons->addWidget(c.B_BufC_Text);
  buttons->addWidget(c.B_Buf2_Text);
  buttons->addWidget(c.B_BufShow_Text);
  buttons->addWidget(c.CB_FullText);
  buttons->addStretch(1);
  auto* body = new QHBoxLayout;
  body->addWidget(c.P_Text, 1);
  body->addLayout(buttons);
  auto* layout = new QVBoxLayout(sheet);
  layout->setContentsMargins(3, 3, 3, 3);
  layout->addLayout(body, 1);
  layout->addWidget(c.L_TextName);
  return sheet;
}

QWidget* createStatisticsSheet(Controls& c) {
  c.TS_Conc_D = named<QWidget>("TS_Conc_D", nullptr);
  QWidget* sheet = c.TS_Conc_D;
  c.L_SG = label("L_SG", QStringLiteral("Некоторые характеристики словоупотреблений"), sheet);
  c.SG = named<QTableWidget>("SG", sheet);
  c.SG->setColumnCount(1);
  c.SG->setRowCount(1);
  // The first row of the grid holds the column headings, as the replies fill it.
  c.SG->horizontalHeader()->hide();
  c.SG->verticalHeader()->hide();
  c.SG->verticalHeader()->setMinimumSectionSize(1);
  c.SG->verticalHeader()->setDefaultSectionSize(13 + 4);
  c.SG->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  c.SG->setSelectionMode(QAbstractItemView::ContiguousSelection);
  c.SG->setShowGrid(true);
  c.TreeDO = named<QTreeWidget>("TreeDO", sheet);
  c.TreeDO->setHeaderHidden(true);
  c.TreeDO->setFixedWidth(260);
  c.TreeDO->hide();
  c.CB_DO = checkBox("CB_DO", QString(), sheet);
  c.CB_Txt = checkBox("CB_Txt", QString(), sheet);
  c.CB_SG_Edit = checkBox("CB_SG_Edit", QString(), sheet);
  c.CB_SG_Edit->hide();
  c.BT_Prev = button("BT_Prev", QStringLiteral("BT_Prev"), sheet);
  c.BT_Next = button("BT_Next", QStringLiteral("BT_Next"), sheet);
  c.Button1 = button("Button1", QStringLiteral("Button1"), sheet);
  c.Button1->hide();

  auto* body = new QHBoxLayout;
  body->setSpacing(2);
  body->addWidget(c.SG, 1);
  body->addWidget(c.TreeDO);
  auto* controls = new QHBoxLayout;
  controls->addWidget(c.CB_DO);
  controls->addWidget(c.CB_Txt);
  controls->addWidget(c.CB_SG_Edit);
  controls->addStretch(1);
  controls->addWidget(c.Button1);
  controls->addWidget(c.BT_Prev);
  controls->addWidget(c.BT_Next);
  auto* layout = new QVBoxLayout(sheet);
  layout->setContentsMargins(3, 3, 3, 3);
  layout->setSpacing(2);
  layout->addWidget(c.L_SG);
  layout->addLayout(body, 1);
  layout->addLayout(controls);
  return sheet;
}

QWidget* createTreeSheet(Controls& c) {
  c.TS_Conc_Tr = named<QWidget>("TS_Conc_Tr", nullptr);
  QWidget* sheet = c.TS_Conc_Tr;
  c.Label7 = label("Label7", QStringLiteral("\"Раскрывать\" до уровеня"), sheet);
  c.E_Level = named<QLineEdit>("E_Level", sheet);
  c.E_Level->setText(QStringLiteral("1"));
  c.E_Level->setFixedWidth(c.E_Level->fontMetrics().horizontalAdvance(QStringLiteral("000")) + 14);
  auto* row = new QHBoxLayout;
  row->addWidget(c.Label7);
  row->addWidget(c.E_Level);
  static constexpr const char* kBoxes[] = {"CB0", "CB1", "CB2", "CB3", "CB4", "CB5", "CB6", "CB7"};
  for (std::size_t k = 0; k < c.CB.size(); ++k) {
    c.CB[k] = checkBox(kBoxes[k], QString::fromLatin1(kBoxes[k]), sheet);
    row->addWidget(c.CB[k]);
  }
  row->addStretch(1);
  c.Tree2 = named<QTreeWidget>("Tree2", sheet);
  c.Tree2->setHeaderHidden(true);
  auto* layout = new QVBoxLayout(sheet);
  layout->setContentsMargins(3, 3, 3, 3);
  layout->addLayout(row);
  layout->addWidget(c.Tree2, 1);
  return sheet;
}

QWidget* createResultSide(Controls& c, QWidget* parent) {
  c.PageCC = named<QTabWidget>("PageCC", parent);
  c.PageCC->addTab(createLinesSheet(c), QStringLiteral("Контекст"));
  c.PageCC->addTab(createTextSheet(c), QStringLiteral("Текст"));
  c.PageCC->addTab(createStatisticsSheet(c), QStringLiteral("Словарь"));
  c.PageCC->addTab(createTreeSheet(c), QStringLiteral("Д."));
  c.PageCC->setTabVisible(c.PageCC->indexOf(c.TS_Conc_Tr), false);
  return c.PageCC;
}

void createPopupMenu(Controls& c, QWidget* parent) {
  c.PM_LBC_W = named<QMenu>("PM_LBC_W", parent);
  c.PM_LCB_W_Font = c.PM_LBC_W->addAction(QStringLiteral("Шрифт ..."));
  c.PM_LCB_W_Font->setObjectName(QStringLiteral("PM_LCB_W_Font"));
  c.M_Wide_Full = c.PM_LBC_W->addAction(QString());
  c.M_Wide_Full->setObjectName(QStringLiteral("M_Wide_Full"));
  c.M_Wide_Full->setVisible(false);
}

}  // namespace

ConcPage::ConcPage(QueryState& state, RequestSender& sender, QWidget* parent)
    : QWidget(parent), m_state(state), m_sender(sender), m_c(new Controls) {
  setObjectName(QStringLiteral("TS_Conc"));
  Controls& c = *m_c;

  auto* splitter = new QSplitter(Qt::Horizontal, this);
  splitter->setObjectName(QStringLiteral("SplitterConc"));
  splitter->setChildrenCollapsible(false);
  splitter->addWidget(createQuerySide(c, splitter));
  splitter->addWidget(createResultSide(c, splitter));
  splitter->setStretchFactor(0, 0);
  splitter->setStretchFactor(1, 1);
  splitter->setSizes({370, 650});
  createPopupMenu(c, this);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->addWidget(splitter);

  // A check box runs its handler whenever its tick changes; the flags of the query state mute
  // the changes the program makes itself.
  for (FilterRow& row : c.rows) {
    connect(row.box, &QCheckBox::toggled, this, [this] { CB_Q1Click(); });
    connect(row.radio, &QRadioButton::toggled, this, [this](bool on) { RB_Q1Click(on); });
  }
  connect(c.CB_Perm, &QCheckBox::toggled, this, [this] { CB_PermClick(); });
  connect(c.CB_Context, &QCheckBox::toggled, this, [this] { CB_ContextClick(); });
  connect(c.E_Level, &QLineEdit::textChanged, this, [this] { E_LevelChange(); });
  connect(c.PageCC, &QTabWidget::currentChanged, this,
          [this](int index) { PageCCCurrentChanged(index); });
}

ConcPage::~ConcPage() { delete m_c; }

StringList* ConcPage::params() const { return m_state.Params.get(); }

void ConcPage::SetConc(const ListFont& font, bool filterSetTabFlag) {
  Controls& c = *m_c;
  QueryState& s = m_state;

  s.ConcPos = std::make_unique<tCConcPos>();

  c.B_BufC->setText(QStringLiteral("Очистить Буфер"));
  c.B_Buf2->setText(QStringLiteral("Конк.-> Буфер"));
  c.B_BufShow->setText(QStringLiteral("Просмотр"));
  c.B_BufC_Text->setText(QStringLiteral("Очистить"));
  c.B_BufC_Text->setToolTip(QStringLiteral("Очистить временный файл"));
  c.B_Buf2_Text->setText(QStringLiteral("Сохранить текст"));
  c.B_Buf2_Text->setToolTip(QStringLiteral("Копирование текста во временный файл"));
  c.B_BufShow_Text->setText(QStringLiteral("Просмотр"));
  c.B_BufShow_Text->setToolTip(QStringLiteral("Показать временный файл"));
  c.B_BufShow->setText(QStringLiteral("Буфер"));
  c.CB_Context->setText(QStringLiteral("совм.встречаемость"));

  s.ConcPageOpened = false;

  c.LBC_L->clear();
  c.LBC_Wx->clear();
  c.LBC_R->clear();
  if (!c.LineTextNames) c.LineTextNames = std::make_unique<StringList>();
  c.CBC_List->clear();
  c.CBC_CList->clear();

  buildCharWidthTable();
  c.WidthTableStale = false;

  c.L_Req->clear();
  c.P_CS->setTitle(QString());
  c.P_CF->setTitle(QString());

  s.RowClicksMuted = true;
  for (std::size_t i = 0; i < c.rows.size(); ++i) {
    FilterRow& row = c.rows[i];
    // Row 1 is the one empty row the page starts with. Every row is enabled again: a row left
    // disabled by a deeper query before a reconnection could never be ticked afterwards.
    row.box->setVisible(i == 0);
    row.box->setEnabled(true);
    row.box->setText(QString());
    row.box->setChecked(false);
    row.radio->hide();
    row.drag->hide();
  }
  c.rows[1].edit->hide();
  s.LevelClicksMuted = false;
  s.RowClicksMuted = false;
  s.FilterSwitchMuted = false;

  s.LinesStale = false;
  s.StatsStale = false;
  c.PageCC->setCurrentWidget(c.TS_Conc_C);
  c.PC_Fltrs->setTabVisible(c.PC_Fltrs->indexOf(c.TS_FGrp), filterSetTabFlag);
  s.LinesStale = true;
  s.StatsStale = true;
  s.WordClickedInText = false;

  c.valueBar = ScrollSteps{};
  c.lineBar = ScrollSteps{};

  c.CB_DO->setText(QStringLiteral("Словарная статья в толковом словаре"));
  c.CB_DO->setEnabled(false);
  c.TreeDO->hide();

  c.CB_Txt->setText(QStringLiteral("контекст"));
  c.CB_ListPos->setText(QStringLiteral("Устанавливать список значений в начало"));
  c.CB_ListPosX->setText(QStringLiteral("В начало"));

  for (QWidget* w : {static_cast<QWidget*>(c.B_FNextX), static_cast<QWidget*>(c.B_Prev),
                     static_cast<QWidget*>(c.B_Next), static_cast<QWidget*>(c.BC_Prev),
                     static_cast<QWidget*>(c.BC_Next)})
    w->hide();

  s.RequestHistory.clear();
  s.ReplayList.clear();
  s.ReplayIndex = -1;
  // The new history is empty, so no entry of the old one stays current.
  s.HistoryIndex = -1;
  s.RollbackAfterEmptyList = false;
  s.RequestCount = 0;
  c.ComboBox1->clear();

  c.CB_FullText->setText(QStringLiteral("Полный текст"));
  s.DistanceEditMuted = false;
  s.ListPosFixed = false;

  c.CharacteristicList.clear();
  c.GroupItems.clear();

  c.B_SortS->setText(fromCp1251(sortButtonCaption("CLR")));
  c.L_SortD->setText(QStringLiteral("Сортировка :"));

  c.CB_SortD->clear();
  for (char letter : kSortTypeLetters) c.CB_SortD->addItem(fromCp1251(sortTypeName(letter)));
  c.CB_SortD->setCurrentIndex(0);

  c.CB_Perm->hide();

  c.HoverLine = -1;
  c.LC_TextNameHint->clear();
  c.L_LNC_B->clear();
  c.L_LNC_E->clear();
  c.L_LNC_C->clear();
  c.M_Wide_Full->setText(QString());
  c.M_Wide_Full->setVisible(false);
  c.L_LNC->hide();
  c.CB_ListPos->hide();
  c.ListEndReached = false;

  c.CB_FullText->setChecked(false);
  c.CB_FullText->hide();

  const ListFont listFont = effectiveListFont(font);
  for (QWidget* w : busyWidgets()) applyListFont(w, listFont);
  for (QWidget* w : {static_cast<QWidget*>(c.L_Req), static_cast<QWidget*>(c.LBC_W_Q1),
                     static_cast<QWidget*>(c.LBC_W_Q2), static_cast<QWidget*>(c.LBC_Wx)})
    applyListFont(w, listFont);

  if (StringList* p = params()) {
    p->setValue("LBC_W_Max", toDecimal(valueListRows()));
    p->setValue("LBC_L_Max", toDecimal(lineListRows()));
  }

  CB_ContextClick();
  E_LevelChange();
}

void ConcPage::TS_ConcShow() {
  if (!m_state.ConcRight) return;
  SetCFocus();
  if (!m_state.ConcPageOpened) {
    Controls& c = *m_c;
    c.PageCC->setCurrentIndex(0);
    c.PageCC->setCurrentWidget(c.TS_Conc_C);
    c.PC_Fltrs->setCurrentWidget(c.TS_Fltr);
    m_state.ConcPageOpened = true;
    StringList* p = params();
    if (p != nullptr) {
      p->setValue("SortSeq", "CLR");
      const char letter = sortTypeLetter(c.CB_SortD->currentIndex());
      p->setValue("SortD", letter == '\0' ? std::string() : std::string(1, letter));
    }
    // "CN_C" carries the parameter record alone; the positions are not read.
    tCDictPos noDict;
    tCConcPos noConc;
    const auto argument = buildStateArgument("CN_C", noDict, noConc, p);
    if (argument) m_sender.SendToServer("CN_C", *argument);
  }
}

bool ConcPage::ApplyConcState(std::string_view replyCode) {
  Controls& c = *m_c;
  QueryState& s = m_state;
  s.RowClicksMuted = true;
  s.LevelClicksMuted = true;
  s.FilterSwitchMuted = true;

  tCConcPos* pos = s.ConcPos.get();
  if (pos != nullptr) {
    for (int level = 1; level <= kFilterRows; ++level) {
      FilterRow& row = c.rows[static_cast<std::size_t>(level - 1)];
      row.box->setChecked(pos->State[static_cast<std::size_t>(level)] == 'Y');
      row.radio->setChecked(level == pos->Level);
      row.radio->hide();
      row.radio->setEnabled(false);
      if (row.edit != nullptr) {
        // Visibility first: the edit's change handler, run by the new text, then sees the
        // edit as the state leaves it and keeps the distance instead of clearing it.
        row.edit->setVisible(!row.box->isHidden() && c.CB_Context->isChecked());
        row.edit->setText(QString::number(pos->Distance[static_cast<std::size_t>(level)]));
      }
    }
  }

  s.FilterSwitchMuted = false;
  int ticked = 0;
  for (const FilterRow& row : c.rows) ticked += row.box->isChecked() ? 1 : 0;
  if (ticked > 0) {
    c.CB_Perm->setChecked(true);
    c.CB_Perm->show();
    c.CB_Perm->setEnabled(false);
  } else {
    c.CB_Perm->setChecked(false);
  }
  s.RowClicksMuted = false;
  s.LevelClicksMuted = false;

  StringList* p = params();
  const std::string sortSeq = p != nullptr ? p->value("SortSeq") : std::string();
  c.B_SortS->setText(fromCp1251(sortButtonCaption(sortSeq)));

  const std::string sortD = p != nullptr ? p->value("SortD") : std::string();
  if (!sortD.empty()) c.CB_SortD->setCurrentIndex(sortTypeItem(sortD));

  bool result = true;
  const std::string char0 = p != nullptr ? p->value("Char0") : std::string();
  const std::string char1 = p != nullptr ? p->value("Char1") : std::string();
  if (!char0.empty() && !char1.empty()) {
    if (pos == nullptr) return result;
    if (!selectCharacteristic(c.CBC_CList, char1, pos->CharCode[0])) result = false;
    // A level outside 0 to 5 names no slot; the level chooser then stays as it is.
    const int level = pos->Level;
    if (level >= 0 && level < tCConcPos::kSlots &&
        !selectCharacteristic(c.CBC_List, char0, pos->CharCode[static_cast<std::size_t>(level)]))
      result = false;
    return result;
  }
  if (replyCode.empty() || replyCode[0] != 'C' || replyCode == "CN_C" || replyCode == "CN_Cx")
    return result;
  showMessage(QStringLiteral("Ошибка в списке полей"), MessageIcon::None, this);
  tCDictPos dict = s.DictPos ? *s.DictPos : tCDictPos{};
  tCConcPos fresh;
  const auto argument = buildStateArgument("CN_Cx", dict, pos != nullptr ? *pos : fresh, p);
  if (argument) m_sender.SendToServer("CN_Cx", *argument);
  return result;
}

bool ConcPage::selectCharacteristic(QComboBox* chooser, const std::string& codeString, int code) {
  const auto position = positionOfCode(codeString, code);
  if (!position) {
    showMessage(QStringLiteral("Ошибка при получении ответа"), MessageIcon::None, this);
    chooser->setCurrentIndex(0);
    return false;
  }
  chooser->setCurrentIndex(*position);
  return true;
}

bool ConcPage::ShowCurrentFilter(int level) {
  Controls& c = *m_c;
  if (level > 0 && c.CBC_List->currentIndex() >= 0 && c.LBC_W->currentItem() != nullptr) {
    if (level > kFilterRows) {
      runRollBack();
      return false;
    }
    c.rows[static_cast<std::size_t>(level - 1)].box->setText(
        c.CBC_List->currentText() + QStringLiteral(" = ") + c.LBC_W->currentItem()->text());
    return true;
  }
  if (m_state.HistoryIndex > 3) runRollBack();
  return false;
}

void ConcPage::selectValueIndex(int index) {
  RowListBox* list = m_c->LBC_W;
  if (index < 0 || index >= list->count()) return;
  list->setCurrentRow(index);
}

int ConcPage::valueListRows() const {
  return rowCount(m_c->LBC_W->height(), kValueListMargin, m_c->LBC_W->itemHeight());
}

int ConcPage::lineListRows() const {
  return rowCount(m_c->LBC_L->height(), 0, m_c->LBC_L->itemHeight());
}

QList<QWidget*> ConcPage::busyWidgets() const {
  const Controls& c = *m_c;
  return {c.LBC_W, c.TreeDOx, c.LBC_L, c.LBC_R, c.P_Text};
}

bool ConcPage::textSheetVisible() const { return m_c->TS_Conc_T->isVisible(); }

void ConcPage::TS_Conc_THide() {
  Controls& c = *m_c;
  if (!c.textPieces) return;
  for (QLabel* word : c.textWords->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
    delete word;
  c.textPieces.reset();
  c.P_Text->verticalScrollBar()->setValue(0);
}

void ConcPage::runRollBack() {
  if (rollBack) rollBack();
}

void ConcPage::SetCFocus() {
  Controls& c = *m_c;
  if (c.SkipNextFocus) {
    c.SkipNextFocus = false;
    return;
  }
  if (c.LBC_W->isEnabled() && c.LBC_W->isVisible()) c.LBC_W->setFocus();
  setBackground(c.Panel3, QPalette::Window, kSilver);
  const QColor window = QApplication::palette().color(QPalette::Base);
  for (RowListBox* list : {c.LBC_L, c.LBC_R, c.LBC_Wx}) setBackground(list, QPalette::Base, window);
}

void ConcPage::BlockSingleFilterTools(bool block) {
  Controls& c = *m_c;
  for (QWidget* w : {static_cast<QWidget*>(c.CBC_List), static_cast<QWidget*>(c.LBC_W),
                     static_cast<QWidget*>(c.LBC_L), static_cast<QWidget*>(c.LBC_R)})
    w->setEnabled(!block);
  SetCFocus();
}

void ConcPage::CB_Q1Click() {
  SetCFocus();
  if (m_state.RowClicksMuted) return;
  // The rows' own logic (levels from the ticks) is not part of the page yet.
}

void ConcPage::RB_Q1Click(bool on) {
  // A radio button clicks when it is switched on, not when it goes off.
  if (!on) return;
  BlockSingleFilterTools(false);
  SetCFocus();
  if (m_state.LevelClicksMuted) return;
  // Taking the level and asking for its values is not part of the page yet.
}

void ConcPage::CB_PermClick() {
  if (m_state.FilterSwitchMuted) return;
  StringList* p = params();
  if (m_c->CB_Perm->isChecked()) {
    if (p != nullptr) p->setValue("SetFilter", "True");
    return;
  }
  if (p != nullptr) p->setValue("SetFilter", "False");
  if (m_state.ConcPos && m_state.ConcPos->State[0] == 'F') m_state.ConcPos->State[0] = 'N';
}

void ConcPage::CB_ContextClick() {
  Controls& c = *m_c;
  tCConcPos* pos = m_state.ConcPos.get();
  if (pos == nullptr) return;
  QLineEdit* edit = c.rows[1].edit;
  if (pos->Level >= 2) edit->setVisible(!c.rows[1].box->isHidden() && c.CB_Context->isChecked());
  if (!c.CB_Context->isChecked()) {
    pos->Distance[2] = 0;
    return;
  }
  if (const auto distance = parseInt32(toCp1251(edit->text()))) pos->Distance[2] = *distance;
}

void ConcPage::E_LevelChange() {
  Controls& c = *m_c;
  const QString text = c.E_Level->text();
  if (text.isEmpty()) return;
  const auto level = parseInt32(toCp1251(text));
  if (!level) return;
  c.TreeExpandLevel = *level;
  for (int i = 0; i < c.Tree2->topLevelItemCount(); ++i)
    expandToLevel(c.Tree2->topLevelItem(i), 0, c.TreeExpandLevel);
}

void ConcPage::PageCCCurrentChanged(int index) {
  Controls& c = *m_c;
  // Leaving the text sheet hides it, which removes the word labels of the text.
  if (c.PageCC->widget(c.shownSheet) == c.TS_Conc_T && index != c.shownSheet) TS_Conc_THide();
  c.shownSheet = index;
}

void ConcPage::buildCharWidthTable() {
  Controls& c = *m_c;
  QFont font = QApplication::font();
  const int size = c.LBC_L->font().pointSize();
  if (size > 0) font.setPointSize(size);
  const QFontMetrics metrics(font);
  const int width = c.LBC_L->width();
  c.CharWidthTable.clear();
  for (int code = 32; code <= 255; ++code) {
    std::string character(1, static_cast<char>(code));
    const int advance = metrics.horizontalAdvance(fromCp1251(character));
    c.CharWidthTable.add(std::move(character), charWidthEntry(width, advance));
  }
}

}  // namespace zirna
