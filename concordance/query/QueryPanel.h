// The query panel of the concordance page: the characteristic choosers (the values' one and the
// base of the concordance), the value list with its search and paging, the list settings
// sheet, the entry tree TreeDOx and the value list's pop-up menu; the characteristics, groups
// and value-list replies.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "concordance/query/value_keys.h"
#include "concordance/query/value_lines.h"
#include "platform/stringlist.h"

class QAction;
class QComboBox;
class QEvent;
class QKeyEvent;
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
struct ReplyContext;
class RequestSender;
class ServerLink;
class ListBox;
class TF_ListSel;
struct tCConcPos;

class QueryPanel final : public QObject {
  Q_OBJECT

 public:
  // What the panel asks of the rest of the page; the page wires every one.
  struct Neighbours {
    // The result request for the chosen value (LBC_WClick) and for the sheet shown
    // (PageCCChange).
    std::function<void()> valueChosen;
    std::function<void()> resultRequest;
    // The roll-back and the step back of the filter sets.
    std::function<void()> rollBack;
    std::function<void()> stepBack;
    // Focus to the value list (SetCFocus) and to the concordance lines (SetXFocus).
    std::function<void()> focusValues;
    std::function<void()> focusLines;
    // "В начало" and the text mode of the statistics sheet are ticked.
    std::function<bool()> toStart;
    std::function<bool()> textMode;
    // The filter rows as the full-list summary writes them, and the server's value texts put
    // into their captions.
    std::function<std::vector<SummaryRow>()> summaryRows;
    std::function<void()> applyValueTexts;
    // Lines appended to the buffer window's memo.
    std::function<void(const std::vector<std::string>&)> appendToBuffer;
    // The full list as a table (UTF-8), kept for the buffer's table save.
    std::function<void(std::vector<std::vector<std::string>>)> keepValueTable;
    // The request-in-progress window, shown modally while a request is out.
    std::function<void()> showRequestWindow;
  };

  // The controls are created as children of `parent`, which the page lays out. state and
  // sender are the main window's and outlive the panel.
  QueryPanel(QueryState& state, RequestSender& sender, QWidget* parent);

  Neighbours neighbours;

  // Installs the handlers of "CN_C", "CN_Cx" and "CN_W".
  void registerReplies(ServerLink& link);
  // Shows an empty value as a row of its own ("AllowEmptySign").
  void setAllowEmptyValues(bool allow) { m_allowEmpty = allow; }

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
  // The characteristics of the last characteristics reply, with their numbers of values, and
  // the raw group entries of the last groups reply.
  const StringList& characteristics() const { return m_characteristics; }
  const StringList& groupItems() const { return m_groupItems; }
  // Refills a chooser from a code string; an empty code string leaves it as it is.
  void fillChooser(QComboBox* box, const std::string& codeString);

  // Replies.
  void CN_CReply(ReplyContext& reply);
  void CN_CxReply(ReplyContext& reply);
  void CN_WReply(ReplyContext& reply);

  // Handlers of the choosers and the value list.
  void CBC_ListChange();
  void CBC_CListChange();
  void CB_SortDChange();
  void CBC_ListClick();
  void LBC_WWClick();
  void LBC_W_Q1Click();
  void LBC_W_Q2Click();
  void LBC_WMouseDown();
  void M_Wide_FullClick();
  void CB_Fill() {}

  // The choosers' and the value list's selection into the concordance position; false, and
  // nothing changed, when the position cannot be completed.
  bool Conc_Pos();
  void ShowQuantityCaption();
  // The value-list request: "ListPos" from ListStartPos, the count caption, "CN_W".
  void requestValues();
  // The status line L_WNC and ListEndReached, from the selected value.
  void showValueStatus();
  // The search text of the current level in L_Req.
  void showSearchText();

  // Paging and search.
  std::string ListStartPos() const;
  void B_Click();
  void B_PrevClick();
  void B_NextClick();
  // True when the key was taken (swallowed or acted on).
  bool LBC_WKeyDown(int virtualKey);
  void SB_WScroll(int code, int position);
  // True when the character was taken.
  bool LBC_WKeyPress(char ch);
  bool CBC_ListKeyPress(char ch);
  bool CBC_CListKeyPress(char ch);
  // A key typed into another list (the concordance lines) that the value list's search takes;
  // true when it typed a character.
  bool typedIntoValues(const QKeyEvent* key);

  // The list selection dialog B_ListSel opens; nothing opens without one.
  void setListDialog(TF_ListSel* dialog) { m_listDialog = dialog; }
  TF_ListSel* listDialog() const { return m_listDialog; }
  // B_ListSelClick: the dialog for the group chosen in CB_Groups; on "Завершить" its list
  // becomes "Char" + group, refills the chooser of groups 0 and 1, and for group 2 asks anew
  // for the result in view.
  void B_ListSelClick();

  // The concordance link of a dictionary entry: its value ("DTCR") of its characteristic
  // ("DTCC") into the current level, and the value list there.
  void linkConcordance();

  bool listEndReached() const { return m_listEndReached; }

  // The value panel Panel3 and the base panel P_CS.
  QFrame* Panel3 = nullptr;
  QLabel* Label12 = nullptr;
  QComboBox* CBC_List = nullptr;
  QLabel* L_Req = nullptr;
  QPushButton* B_Prev = nullptr;
  QPushButton* B_Next = nullptr;
  QLabel* L_Quant = nullptr;
  ListBox* LBC_W = nullptr;
  ListBox* LBC_W_Q1 = nullptr;
  ListBox* LBC_W_Q2 = nullptr;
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

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void createValuePanel(QWidget* parent);
  void createBasePanel(QWidget* parent);
  void createListSettingsSheet();
  void connectControls();
  // The search label's text; its colours show only while it has one.
  void setSearchLabel(const QString& text);
  bool selectCharacteristic(QComboBox* chooser, const std::string& codeString, int code);
  void sendValueList();
  void fillValueList(const ValuePage& page);
  void fullListReply(std::string_view body);
  void jumpTo(std::string_view listPos);
  void run(const std::function<void()>& step) const;
  StringList* params() const;
  std::string param(std::string_view name) const;

  QueryState& m_state;
  RequestSender& m_sender;
  // Names of the characteristics, with the number of values as item number.
  StringList m_characteristics;
  StringList m_groupItems;
  // The value list's scroll bar: the last step's position and a page step pending.
  ValueBarSteps m_bar;
  bool m_listEndReached = false;
  bool m_allowEmpty = false;
  TF_ListSel* m_listDialog = nullptr;
};

}  // namespace zirna
