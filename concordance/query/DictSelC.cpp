// The characteristic list selection dialog: its controls and their layout.
#include "concordance/query/DictSelC.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/Widgets.h"

namespace zirna {
TF_ListSel::TF_ListSel(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("F_ListSel"));
  setWindowTitle(QStringLiteral("Выбор списка характеристик"));
  setModal(true);
  resize(620, 420);

  L_Cap = named<QLabel>("L_Cap", this);
  QFont capFont = L_Cap->font();
  capFont.setBold(true);
  L_Cap->setFont(capFont);

  Label1 = named<QLabel>("Label1", this);
  Label1->setText(QStringLiteral("Список исключённых характеристик"));
  Label2 = named<QLabel>("Label2", this);
  Label2->setText(QStringLiteral("Список выбранных характеристик"));
  LBC = named<QListWidget>("LBC", this);
  LBS = named<QListWidget>("LBS", this);

  B_Sel = button("B_Sel", QStringLiteral("Перенести -->"), this);
  B_Del = button("B_Del", QStringLiteral("<-- удалить"), this);
  B_Up = button("B_Up", QStringLiteral("Выше"), this);
  B_Dn = button("B_Dn", QStringLiteral("Ниже"), this);
  B_All = button("B_All", QStringLiteral("Выбрать все"), this);
  B_Clr = button("B_Clr", QStringLiteral("Очистить"), this);
  B_Close = button("B_Close", QStringLiteral("Завершить"), this);
  B_Cancel = button("B_Cancel", QStringLiteral("Отменить"), this);
  // The modal results of the two closing buttons.
  connect(B_Close, &QPushButton::clicked, this, &QDialog::accept);
  connect(B_Cancel, &QPushButton::clicked, this, &QDialog::reject);

  auto* left = new QVBoxLayout;
  left->addWidget(Label1);
  left->addWidget(LBC, 1);
  auto* right = new QVBoxLayout;
  right->addWidget(Label2);
  right->addWidget(LBS, 1);
  auto* middle = new QVBoxLayout;
  middle->addStretch(1);
  for (QPushButton* b : {B_Sel, B_Del, B_Up, B_Dn, B_All, B_Clr}) middle->addWidget(b);
  middle->addStretch(1);

  auto* lists = new QHBoxLayout;
  lists->addLayout(left, 1);
  lists->addLayout(middle);
  lists->addLayout(right, 1);

  auto* closing = new QHBoxLayout;
  closing->addStretch(1);
  closing->addWidget(B_Close);
  closing->addWidget(B_Cancel);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(L_Cap);
  layout->addLayout(lists, 1);
  layout->addLayout(closing);
}

}  // namespace zirna
