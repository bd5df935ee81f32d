// The concordance page TS_Conc: the query side (characteristic choosers, value list, filter
// rows, filter sets, list settings, sort) and the result sheets (lines, text, statistics), with
// the page's set-up and first showing. Its controls carry the object names of the system;
// their behaviours grow with later work.
#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <string>
#include <string_view>

class QComboBox;

namespace zirna {

struct QueryState;
class RequestSender;
class StringList;

// The list font of the configuration, applied at every set-up.
struct ListFont {
  QString name;  // empty: keep the designed fonts
  int size = 8;
};

class ConcPage final : public QWidget {
  Q_OBJECT

 public:
  // state and sender are the main window's and outlive the page; the state is reached through
  // the reference each time, never cached in parts.
  ConcPage(QueryState& state, RequestSender& sender, QWidget* parent = nullptr);
  ~ConcPage() override;

  // SetConc: every set-up step that concerns the page's controls and the state it creates
  // (new concordance position, history and replay lists, page sizes), in order.
  void SetConc(const ListFont& font, bool filterSetTabFlag);

  // TS_ConcShow: nothing without the concordance right; else focus to the value list and, on
  // the first showing after a set-up, "SortSeq", "SortD" and the request "CN_C".
  void TS_ConcShow();

  // ApplyConcState: brings the filter rows and choosers in line with the received state;
  // false when a characteristic code is missing from its code string (the message has then
  // been shown). replyCode decides whether the field-list check sends "CN_Cx".
  bool ApplyConcState(std::string_view replyCode);

  // ShowCurrentFilter: false when there is no current level or a chooser has no selection.
  bool ShowCurrentFilter(int level);

  // The "LBCWIndex" step: selects that item of the value list (out of range: no change).
  void selectValueIndex(int index);

  // Rows of one page of the value list (margin 16) and of the lines (no margin).
  int valueListRows() const;
  int lineListRows() const;

  // The controls that take the hourglass while a request is out: LBC_W, TreeDOx, LBC_L, LBC_R,
  // P_Text.
  QList<QWidget*> busyWidgets() const;

  // The full-text sub-page is visible (the main window passes keys to it then).
  bool textSheetVisible() const;

  // TS_Conc_THide, run when the connection is broken.
  void TS_Conc_THide();

  // The main window's RollBack, which ShowCurrentFilter runs when HistoryIndex is above 3.
  std::function<void()> rollBack;

 private:
  struct Controls;

  // Handlers of the page's own controls, run by the control semantics of the platform.
  void CB_Q1Click();
  void RB_Q1Click(bool on);
  void CB_PermClick();
  void CB_ContextClick();
  void E_LevelChange();
  void PageCCCurrentChanged(int index);

  // Shared steps of the page.
  void SetCFocus();
  void BlockSingleFilterTools(bool block);
  void buildCharWidthTable();
  bool selectCharacteristic(QComboBox* chooser, const std::string& codeString, int code);
  void runRollBack();
  StringList* params() const;

  QueryState& m_state;
  RequestSender& m_sender;
  Controls* m_c = nullptr;
};

}  // namespace zirna
