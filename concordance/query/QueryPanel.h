// The query panel of the concordance page: the characteristic choosers (the values' one and the
// base of the concordance), the value list with its search and paging, the list settings
// sheet, the entry tree TreeDOx and the value list's pop-up menu.
#pragma once

#include <QObject>
#include <QString>

#include <string>

#include "platform/stringlist.h"

class QAction;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;
class QCheckBox;
class QScrollBar;
class QTreeWidget;
class QWidget;

namespace zirna {

struct QueryState;
class RequestSender;
class RowListBox;
struct tCConcPos;

class QueryPanel final : public QObject {
  Q_OBJECT

 public:
  // The controls are created as children of `parent`, which the page lays out. state and
  // sender are the main window's and outlive the panel.
  QueryPanel(QueryState& state, RequestSender& sender, QWidget* parent);

  // The panel's part of the concordance set-up: empty choosers and lists, the sort types.
  void SetConc();
  // The sort type of the state ("SortD"), when it names one.
  void showSortType(const std::string& sortD);
  // Selects the characteristics of the position in the two choosers from the two code strings
  // ("Char0" for the current level, "Char1" for the base); false, with a message shown, when a
  // code is missing from its code string.
  bool selectCharacteristics(const tCConcPos& pos, const std::string& char0,
                             const std::string& char1);
  // The "LBCWIndex" step: selects that item of the value list (out of range: no change).
  void selectValueIndex(int index);
  // Rows of one page of the value list (margin 16).
  int valueListRows() const;
  // The sort type letter chosen in CB_SortD; '\0' for none.
  char sortTypeLetter() const;

  // The value panel Panel3 and the base panel P_CS.
  QFrame* Panel3 = nullptr;
  QLabel* Label12 = nullptr;
  QComboBox* CBC_List = nullptr;
  QLabel* L_Req = nullptr;
  QPushButton* B_Prev = nullptr;
  QPushButton* B_Next = nullptr;
  QLabel* L_Quant = nullptr;
  RowListBox* LBC_W = nullptr;
  RowListBox* LBC_W_Q1 = nullptr;
  RowListBox* LBC_W_Q2 = nullptr;
  QScrollBar* SB_W = nullptr;
  QLabel* L_WNC = nullptr;
  QLabel* L_SortD = nullptr;
  QComboBox* CB_SortD = nullptr;
  QGroupBox* P_CS = nullptr;
  QLabel* L_CS = nullptr;
  QComboBox* CBC_CList = nullptr;

  // The list settings sheet TS_CharList.
  QWidget* TS_CharList = nullptr;
  QComboBox* CB_Groups = nullptr;
  QPushButton* B_ListSel = nullptr;
  QCheckBox* CB_ListPos = nullptr;

  // The dictionary entry shown on the concordance page.
  QTreeWidget* TreeDOx = nullptr;

  QMenu* PM_LBC_W = nullptr;
  QAction* PM_LCB_W_Font = nullptr;
  QAction* M_Wide_Full = nullptr;

 private:
  void createValuePanel(QWidget* parent);
  void createBasePanel(QWidget* parent);
  void createListSettingsSheet();
  bool selectCharacteristic(QComboBox* chooser, const std::string& codeString, int code);

  QueryState& m_state;
  RequestSender& m_sender;
  // Names of the characteristics, with the number of values as item number.
  StringList m_characteristics;
  StringList m_groupItems;
  // The last position a step of the value list's scroll bar took, and a page step pending.
  int m_lastBarPos = -1;
  bool m_barPaged = false;
  bool m_listEndReached = false;
};

}  // namespace zirna
