// The sort-order dialog: its controls, the six line orders and its closing buttons.
#include "concordance/query/U_SotrS.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "concordance/query/sort_names.h"
#include "platform/Controls.h"
#include "platform/HelpWindow.h"
#include "platform/cp1251.h"

namespace zirna {

// Builds every control once and leaves the combo box without a selection; showEvent completes the
// state each time the dialog is shown.
TF_SortSeq::TF_SortSeq(QWidget* parent) : QDialog(parent) {
  setHelpPage(this, QStringLiteral("sort-order.html"));
  setObjectName(QStringLiteral("F_SortSeq"));
  setWindowTitle(QStringLiteral("Порядок сортировки конкорданса"));
  setModal(true);

  Label1 = new QLabel(QStringLiteral("&Порядок сортировки слов в конкордансе"), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  CB_Seq = new QComboBox(this);
  CB_Seq->setObjectName(QStringLiteral("CB_Seq"));
  Label1->setBuddy(CB_Seq);
  for (const std::string& item : lineOrderItems())
    CB_Seq->addItem(QString::fromStdU16String(cp1251ToUtf16(item)));
  // Qt selects the first item added to an empty combo box. Taking that selection off lets
  // showEvent see, by an index below 0, that nothing was chosen yet.
  CB_Seq->setCurrentIndex(-1);

  B_SSeq_OK = new QPushButton(QStringLiteral("&Завершить"), this);
  B_SSeq_OK->setObjectName(QStringLiteral("B_SSeq_OK"));
  B_Canc = new QPushButton(QStringLiteral("&Отменить"), this);
  B_Canc->setObjectName(QStringLiteral("B_Canc"));
  // An auto-default button takes Enter while it has the focus; without this, Enter on the focused
  // cancel button would reject the dialog instead of accepting it.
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
  // activated is sent for the user's choices only, so the setCurrentIndex calls in showEvent do
  // not rewrite the code.
  connect(CB_Seq, &QComboBox::activated, this, &TF_SortSeq::CB_SeqChange);
}

void TF_SortSeq::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  B_SSeq_OK->setText(QStringLiteral("&Завершить"));
  B_Canc->setText(QStringLiteral("&Отменить"));
  if (CB_Seq->currentIndex() < 0) CB_Seq->setCurrentIndex(0);
  // Measured before CB_SeqChange may run, because that method cuts the code at this length; with
  // the initial 0 it would yield an empty code.
  m_itemLength = static_cast<int>(cpText(CB_Seq->currentText()).size());
  if (m_sortSequence.empty()) CB_SeqChange();
  const QString code = qText(m_sortSequence);
  // There is no break, so the last item containing the code wins; when none contains it, the
  // selection stays.
  for (int i = 0; i < CB_Seq->count(); ++i)
    if (CB_Seq->itemText(i).contains(code)) CB_Seq->setCurrentIndex(i);
}

void TF_SortSeq::CB_SeqChange() {
  const std::string item = cpText(CB_Seq->currentText());
  const auto end =
      static_cast<std::size_t>(std::min<int>(m_itemLength, static_cast<int>(item.size())));
  // With a remembered length of 30 and an item at least as long, end is 30 and the code is
  // characters 27 to 29, counted from 0. An end below 3 gives the text from its start up to end.
  m_sortSequence = item.substr(end >= 3 ? end - 3 : 0, std::min<std::size_t>(end, 3));
}

}  // namespace zirna
