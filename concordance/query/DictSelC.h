// TF_ListSel, the modal dialog in which the user picks and orders the characteristics of one
// characteristic group: the excluded ones on the left, the group's list on the right.
#pragma once

#include <QDialog>

class QLabel;
class QListWidget;
class QPushButton;

namespace zirna {

class TF_ListSel final : public QDialog {
  Q_OBJECT

 public:
  explicit TF_ListSel(QWidget* parent = nullptr);

 private:
  QLabel* L_Cap = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QListWidget* LBC = nullptr;
  QListWidget* LBS = nullptr;
  QPushButton* B_Sel = nullptr;
  QPushButton* B_Del = nullptr;
  QPushButton* B_Up = nullptr;
  QPushButton* B_Dn = nullptr;
  QPushButton* B_All = nullptr;
  QPushButton* B_Clr = nullptr;
  QPushButton* B_Close = nullptr;
  QPushButton* B_Cancel = nullptr;
};

}  // namespace zirna
