// A list box of one-line rows of a set height, whose choice signal follows the user only: a
// click on a row and every selection move by keyboard, never a selection set by the program.
#pragma once

#include <QListWidget>

namespace zirna {

class RowListBox final : public QListWidget {
  Q_OBJECT

 public:
  explicit RowListBox(QWidget* parent = nullptr);

  // A fixed row height in pixels; 0 lets the rows follow the height of the list's font.
  void setItemHeight(int pixels);
  // The row height in use.
  int itemHeight() const;

 Q_SIGNALS:
  // The user clicked row `row` or moved the selection there with a key.
  void rowChosen(int row);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  int m_itemHeight = 0;
};

}  // namespace zirna
