// The grid sheet TS_Conc_D of the concordance page: the statistics grid SG of the values of a
// concordance, with the dictionary entry beside it and its paging buttons.
#pragma once

#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;
class QTableWidget;
class QTreeWidget;

namespace zirna {

struct QueryState;
class RequestSender;

class GridSheet final : public QWidget {
  Q_OBJECT

 public:
  // state and sender are the main window's and outlive the sheet.
  GridSheet(QueryState& state, RequestSender& sender, QWidget* parent = nullptr);

  // The sheet's part of the concordance set-up: captions, the entry hidden.
  void SetConc();

  QLabel* L_SG = nullptr;
  QTableWidget* SG = nullptr;
  QTreeWidget* TreeDO = nullptr;
  QCheckBox* CB_DO = nullptr;
  QCheckBox* CB_Txt = nullptr;
  QCheckBox* CB_SG_Edit = nullptr;
  QPushButton* BT_Prev = nullptr;
  QPushButton* BT_Next = nullptr;
  QPushButton* Button1 = nullptr;

 private:
  QueryState& m_state;
  RequestSender& m_sender;
};

}  // namespace zirna
