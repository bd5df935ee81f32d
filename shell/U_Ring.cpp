// The activity indicator window.
#include "shell/U_Ring.h"

namespace zirna {

TForm3::TForm3(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setObjectName("TForm3");
  resize(64, 64);
}

}  // namespace zirna
