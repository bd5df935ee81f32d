// The request-in-progress window.
#include "shell/U_Inform.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "platform/Controls.h"

namespace zirna {

// Shows a modal notice with a progress bar while a request is out. It ends either through Button1,
// which records mrCancel, or through closeWindow(), which leaves the mrNone set by showModal(), so
// modalResult() tells the two apart.
TForm2::TForm2(QWidget* parent) : QDialog(parent) {
  setObjectName("TForm2");
  setWindowTitle(QStringLiteral("Зирна"));
  setModal(true);

  Label1 = new QLabel(QStringLiteral("Выполняется обработка запроса"), this);
  Label1->setObjectName("Label1");
  Label1->setAlignment(Qt::AlignCenter);
  QFont font = Label1->font();
  font.setPixelSize(16);
  Label1->setFont(font);

  SB_Q = new QScrollBar(Qt::Horizontal, this);
  SB_Q->setObjectName("SB_Q");
  SB_Q->setRange(0, 100);
  SB_Q->setValue(0);

  Button1 = new QPushButton(QStringLiteral("Закрыть"), this);
  Button1->setObjectName("Button1");
  Button1->setAutoDefault(false);
  connect(Button1, &QPushButton::clicked, this, [this] {
    // Recorded before done(), so that it is in place when exec() returns.
    m_modalResult = mrCancel;
    done(mrCancel);
  });

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Label1);
  layout->addWidget(SB_Q);
  layout->addWidget(Button1, 0, Qt::AlignCenter);
  resize(447, 102);
  setMinimumWidth(360);
}

int TForm2::showModal() {
  m_modalResult = mrNone;
  return exec();
}

void TForm2::closeWindow() {
  // On a hidden window done() would still report a finished dialog, so nothing is done.
  if (!isVisible()) return;
  done(mrNone);
}

}  // namespace zirna
