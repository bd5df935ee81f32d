// The grid sheet: its controls and layout and its set-up.
#include "concordance/results/GridSheet.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "platform/Widgets.h"
#include "state/QueryState.h"

namespace zirna {

GridSheet::GridSheet(QueryState& state, RequestSender& sender, QWidget* parent)
    : QWidget(parent), m_state(state), m_sender(sender) {
  setObjectName(QStringLiteral("TS_Conc_D"));
  L_SG = label("L_SG", QStringLiteral("Некоторые характеристики словоупотреблений"), this);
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
  BT_Prev = button("BT_Prev", QStringLiteral("BT_Prev"), this);
  BT_Next = button("BT_Next", QStringLiteral("BT_Next"), this);
  Button1 = button("Button1", QStringLiteral("Button1"), this);
  Button1->hide();

  auto* body = new QHBoxLayout;
  body->setSpacing(2);
  body->addWidget(SG, 1);
  body->addWidget(TreeDO);
  auto* controls = new QHBoxLayout;
  controls->addWidget(CB_DO);
  controls->addWidget(CB_Txt);
  controls->addWidget(CB_SG_Edit);
  controls->addStretch(1);
  controls->addWidget(Button1);
  controls->addWidget(BT_Prev);
  controls->addWidget(BT_Next);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(3, 3, 3, 3);
  layout->setSpacing(2);
  layout->addWidget(L_SG);
  layout->addLayout(body, 1);
  layout->addLayout(controls);
}

void GridSheet::SetConc() {
  CB_DO->setText(QStringLiteral("Словарная статья в толковом словаре"));
  CB_DO->setEnabled(false);
  TreeDO->hide();
  CB_Txt->setText(QStringLiteral("контекст"));
}

}  // namespace zirna
