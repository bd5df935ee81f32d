// The sort-order dialog: its controls, the six line orders and its closing buttons.
#include "concordance/query/U_SotrS.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "concordance/query/sort_names.h"
#include "platform/cp1251.h"

namespace zirna {

TF_SortSeq::TF_SortSeq(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("F_SortSeq"));
  setWindowTitle(QStringLiteral("Порядок сортировки конкорданса"));
  setModal(true);

  Label1 = new QLabel(QStringLiteral("Порядок сортировки слов в конкордансе"), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  CB_Seq = new QComboBox(this);
  CB_Seq->setObjectName(QStringLiteral("CB_Seq"));
  for (const std::string& item : lineOrderItems())
    CB_Seq->addItem(QString::fromStdU16String(cp1251ToUtf16(item)));
  CB_Seq->setCurrentIndex(-1);

  B_SSeq_OK = new QPushButton(QStringLiteral("Завершить"), this);
  B_SSeq_OK->setObjectName(QStringLiteral("B_SSeq_OK"));
  B_Canc = new QPushButton(QStringLiteral("Отменить"), this);
  B_Canc->setObjectName(QStringLiteral("B_Canc"));
  B_Canc->setAutoDefault(false);
  // The modal results of the two buttons; closing the window also cancels.
  connect(B_SSeq_OK, &QPushButton::clicked, this, &QDialog::accept);
  connect(B_Canc, &QPushButton::clicked, this, &QDialog::reject);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(B_SSeq_OK);
  buttons->addWidget(B_Canc);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Label1);
  layout->addWidget(CB_Seq);
  layout->addStretch(1);
  layout->addLayout(buttons);
  resize(380, 140);
}

}  // namespace zirna
