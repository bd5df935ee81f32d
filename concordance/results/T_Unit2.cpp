// The buffer window: its memo and buttons.
#include "concordance/results/T_Unit2.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zirna {

TT_F2::TT_F2(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("T_F2"));
  setWindowTitle(QString());
  resize(640, 460);

  LB = new QPlainTextEdit(this);
  LB->setObjectName(QStringLiteral("LB"));
  LB->setLineWrapMode(QPlainTextEdit::NoWrap);
  LB->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  LB->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

  B_Save = new QPushButton(QStringLiteral("Сохранить в файл"), this);
  B_Save->setObjectName(QStringLiteral("B_Save"));
  B_Clear = new QPushButton(QStringLiteral("Очистить"), this);
  B_Clear->setObjectName(QStringLiteral("B_Clear"));
  B_Hide = new QPushButton(QStringLiteral("Закрыть"), this);
  B_Hide->setObjectName(QStringLiteral("B_Hide"));
  connect(B_Hide, &QPushButton::clicked, this, &QWidget::close);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(B_Save);
  buttons->addWidget(B_Clear);
  buttons->addStretch(1);
  buttons->addWidget(B_Hide);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(LB, 1);
  layout->addLayout(buttons);
}

void TT_F2::clearMemo() { LB->clear(); }

}  // namespace zirna
