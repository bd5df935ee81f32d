// TForm3, the borderless activity indicator. It is created at start-up and never shown.
#pragma once

#include <QWidget>

namespace zirna {

class TForm3 final : public QWidget {
  Q_OBJECT

 public:
  explicit TForm3(QWidget* parent = nullptr);
};

}  // namespace zirna
