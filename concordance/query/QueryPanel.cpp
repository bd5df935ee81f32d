// The query panel: its controls and layout, its set-up and the choosers' state.
#include "concordance/query/QueryPanel.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "concordance/query/RowListBox.h"
#include "concordance/query/sort_names.h"
#include "platform/Controls.h"
#include "platform/MessageBox.h"
#include "platform/Widgets.h"
#include "state/CS_Clss.h"
#include "state/QueryParams.h"
#include "state/QueryState.h"

namespace zirna {
namespace {

constexpr int kValueListMargin = 16;

}  // namespace

QueryPanel::QueryPanel(QueryState& state, RequestSender& sender, QWidget* parent)
    : QObject(parent), m_state(state), m_sender(sender) {
  createValuePanel(parent);
  createBasePanel(parent);
  createListSettingsSheet();
  TreeDOx = named<QTreeWidget>("TreeDOx", parent);
  TreeDOx->setHeaderHidden(true);
  TreeDOx->setMinimumHeight(60);

  PM_LBC_W = named<QMenu>("PM_LBC_W", parent);
  PM_LCB_W_Font = PM_LBC_W->addAction(QStringLiteral("Шрифт ..."));
  PM_LCB_W_Font->setObjectName(QStringLiteral("PM_LCB_W_Font"));
  M_Wide_Full = PM_LBC_W->addAction(QString());
  M_Wide_Full->setObjectName(QStringLiteral("M_Wide_Full"));
  M_Wide_Full->setVisible(false);
}

void QueryPanel::createValuePanel(QWidget* parent) {
  Panel3 = named<QFrame>("Panel3", parent);
  Panel3->setFrameShape(QFrame::StyledPanel);
  Panel3->setAutoFillBackground(true);

  Label12 = label("Label12", QStringLiteral("Тип информации"), Panel3);
  CBC_List = chooser("CBC_List", Panel3);
  L_Req = label("L_Req", QString(), Panel3);
  L_Req->setAutoFillBackground(true);
  setBackground(L_Req, QPalette::Window, QColor(0, 255, 255));
  setBackground(L_Req, QPalette::WindowText, QColor(255, 0, 0));
  // As wide as the search text: nothing shows while there is none.
  L_Req->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
  B_Prev = smallButton("B_Prev", QStringLiteral("В"), Panel3);
  B_Next = smallButton("B_Next", QStringLiteral("Н"), Panel3);
  L_Quant = label("L_Quant", QString(), Panel3);
  L_Quant->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

  LBC_W = named<RowListBox>("LBC_W", Panel3);
  LBC_W->setMinimumHeight(100);
  LBC_W_Q1 = named<RowListBox>("LBC_W_Q1", Panel3);
  LBC_W_Q1->setFixedWidth(44);
  LBC_W_Q1->hide();
  LBC_W_Q2 = named<RowListBox>("LBC_W_Q2", Panel3);
  LBC_W_Q2->setFixedWidth(56);
  for (RowListBox* list : {LBC_W, LBC_W_Q1, LBC_W_Q2})
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  SB_W = named<QScrollBar>("SB_W", Panel3);
  SB_W->setOrientation(Qt::Vertical);
  SB_W->setRange(0, 100);
  L_WNC = label("L_WNC", QString(), Panel3);
  L_SortD = label("L_SortD", QString(), Panel3);
  CB_SortD = named<QComboBox>("CB_SortD", Panel3);

  auto* search = new QHBoxLayout;
  search->addWidget(L_Req);
  search->addStretch(1);
  search->addWidget(B_Prev);
  search->addWidget(L_Quant);
  auto* values = new QHBoxLayout;
  values->setSpacing(1);
  values->addWidget(LBC_W, 1);
  values->addWidget(LBC_W_Q1);
  values->addWidget(LBC_W_Q2);
  values->addWidget(SB_W);
  auto* status = new QHBoxLayout;
  status->addWidget(L_WNC, 1);
  status->addWidget(B_Next);
  auto* sort = new QHBoxLayout;
  sort->addWidget(L_SortD);
  sort->addWidget(CB_SortD, 1);

  auto* layout = new QVBoxLayout(Panel3);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setSpacing(3);
  layout->addWidget(Label12);
  layout->addWidget(CBC_List);
  layout->addLayout(search);
  layout->addLayout(values, 1);
  layout->addLayout(status);
  layout->addLayout(sort);
}

void QueryPanel::createBasePanel(QWidget* parent) {
  P_CS = named<QGroupBox>("P_CS", parent);
  P_CS->setTitle(QStringLiteral("P_CS"));
  L_CS = label("L_CS", QStringLiteral("Строить конкорданс / текст на основе"), P_CS);
  CBC_CList = chooser("CBC_CList", P_CS);
  auto* layout = new QVBoxLayout(P_CS);
  layout->setContentsMargins(4, 2, 4, 4);
  layout->setSpacing(2);
  layout->addWidget(L_CS);
  layout->addWidget(CBC_CList);
}

void QueryPanel::createListSettingsSheet() {
  TS_CharList = named<QWidget>("TS_CharList", nullptr);
  CB_Groups = chooser("CB_Groups", TS_CharList);
  B_ListSel = button("B_ListSel", QStringLiteral("Выбор списка элем."), TS_CharList);
  CB_ListPos = checkBox("CB_ListPos", QString(), TS_CharList);
  auto* layout = new QVBoxLayout(TS_CharList);
  layout->setContentsMargins(3, 3, 3, 3);
  layout->addWidget(CB_Groups);
  auto* row = new QHBoxLayout;
  row->addWidget(B_ListSel);
  row->addStretch(1);
  layout->addLayout(row);
  layout->addWidget(CB_ListPos);
  layout->addStretch(1);
}

void QueryPanel::SetConc() {
  CBC_List->clear();
  CBC_CList->clear();
  L_Req->clear();
  P_CS->setTitle(QString());
  m_lastBarPos = -1;
  m_barPaged = false;
  CB_ListPos->setText(QStringLiteral("Устанавливать список значений в начало"));
  B_Prev->hide();
  B_Next->hide();
  m_characteristics.clear();
  m_groupItems.clear();
  L_SortD->setText(QStringLiteral("Сортировка :"));
  CB_SortD->clear();
  for (char letter : kSortTypeLetters) CB_SortD->addItem(qText(sortTypeName(letter)));
  CB_SortD->setCurrentIndex(0);
  M_Wide_Full->setText(QString());
  M_Wide_Full->setVisible(false);
  CB_ListPos->hide();
  m_listEndReached = false;
}

void QueryPanel::showSortType(const std::string& sortD) {
  if (!sortD.empty()) CB_SortD->setCurrentIndex(sortTypeItem(sortD));
}

bool QueryPanel::selectCharacteristics(const tCConcPos& pos, const std::string& char0,
                                       const std::string& char1) {
  bool result = selectCharacteristic(CBC_CList, char1, pos.CharCode[0]);
  // A level outside 0 to 5 names no slot; the level chooser then stays as it is.
  const int level = pos.Level;
  if (level >= 0 && level < tCConcPos::kSlots &&
      !selectCharacteristic(CBC_List, char0, pos.CharCode[static_cast<std::size_t>(level)]))
    result = false;
  return result;
}

bool QueryPanel::selectCharacteristic(QComboBox* box, const std::string& codeString, int code) {
  const auto position = positionOfCode(codeString, code);
  if (!position) {
    showMessage(QStringLiteral("Ошибка при получении ответа"), MessageIcon::None, Panel3);
    box->setCurrentIndex(0);
    return false;
  }
  box->setCurrentIndex(*position);
  return true;
}

void QueryPanel::selectValueIndex(int index) {
  if (index < 0 || index >= LBC_W->count()) return;
  LBC_W->setCurrentRow(index);
}

int QueryPanel::valueListRows() const {
  return rowCount(LBC_W->height(), kValueListMargin, LBC_W->itemHeight());
}

char QueryPanel::sortTypeLetter() const { return zirna::sortTypeLetter(CB_SortD->currentIndex()); }

}  // namespace zirna
