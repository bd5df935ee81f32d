// The grid sheet TS_Conc_D of the concordance page: the statistics grid SG of the values of a
// concordance, with the dictionary entry beside it and its paging buttons.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QPushButton;
class QTableWidget;
class QTreeWidget;

namespace zirna {

struct GridReply;
struct QueryState;
struct ReplyContext;
class RequestSender;

// The correction table of a grid cell being edited: what the cell held and where. An edited
// value is kept here only; it is sent nowhere.
struct tCorrTab {
  char State = ' ';
  int Column = -1;
  int Row = -1;
  int CharCode = -1;
  std::int32_t LineNumber = -1;
  std::string OldText;
  std::string NewText;
  char Extra1 = ' ';
  char Extra2 = ' ';
  int ExtraNumber = -1;
};

class GridSheet final : public QWidget {
  Q_OBJECT

 public:
  // state and sender are the main window's and outlive the sheet.
  GridSheet(QueryState& state, RequestSender& sender, QWidget* parent = nullptr);

  // The sheet's part of the concordance set-up: captions, the entry hidden.
  void SetConc();

  // The entry tree beside the filters, which the entry reply fills.
  void setEntryTree(QTreeWidget* tree) { m_entryTree = tree; }

  // The "CT_D" reply: the grid, its marked cell and the entry of the marked word.
  void CT_D(ReplyContext& reply);
  // FindLineInGrid: the first row from 1 on whose line number is `line`; -1 when none.
  int FindLineInGrid(std::int32_t line) const;
  // The grid's selection becomes column 0 of a row.
  void selectGridRow(int row);
  // The line number of a grid row; -1 for none.
  std::int32_t rowLine(int row) const;

  // Handlers of the sheet's controls.
  void SGMouseDown(int row);
  void CB_TxtClick();
  void CB_DOClick();
  void Button1Click();

  // The cell being edited.
  const tCorrTab& correctionTable() const { return m_correction; }

  // The lines view selects the left-context row of a grid row (row - 1).
  std::function<void(int row)> selectLinesRow;
  // The grid of every "CT_D" reply, as read.
  std::function<void(const GridReply& grid)> gridRead;
  // The value list is lowered to make room above it.
  std::function<void()> lowerValueList;
  // The control the shared pop-up menu's font command applies to.
  std::function<void(QWidget*)> aimMenu;

 Q_SIGNALS:
  // The focus belongs on the value list (SetCFocus).
  void focusWanted();
  // The user asks for the statistics tree of the same concordance.
  void treeWanted();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 public:
  QLabel* L_SG = nullptr;
  QTableWidget* SG = nullptr;
  QTreeWidget* TreeDO = nullptr;
  QCheckBox* CB_DO = nullptr;
  QCheckBox* CB_Txt = nullptr;
  QCheckBox* CB_SG_Edit = nullptr;
  QPushButton* BT_Prev = nullptr;
  QPushButton* BT_Next = nullptr;
  QPushButton* Button1 = nullptr;
  // Opens the statistics tree, whose sheet the set-up keeps hidden.
  QPushButton* B_Tree = nullptr;

 private:
  void sendWithState(const char* code, bool dictionary);
  void cellEditorOpened(int row, int column);

  QueryState& m_state;
  RequestSender& m_sender;
  QTreeWidget* m_entryTree = nullptr;
  std::vector<std::int32_t> m_rowLines;
  tCorrTab m_correction;
  // Dragging the left edge of TreeDO.
  bool m_edgeDrag = false;
  bool m_lowered = false;
};

}  // namespace zirna
