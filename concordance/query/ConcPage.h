// The concordance page TS_Conc: assembles the query panel, the filter rows, the filter sets and
// the four result sheets (lines, text, grid, tree), and holds the page-wide steps: the set-up,
// the first showing, and the steps every reply runs (its state applied to the query controls,
// the value index, the current filter's caption, the roll-back).
#pragma once

#include <QList>
#include <QString>
#include <QWidget>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dictionary/ConcordanceView.h"

class QTabWidget;

namespace zirna {

class FilterRows;
class FontCommand;
class FilterSets;
class CollocSheet;
class DistSheet;
class KeywordSheet;
class ClusterSheet;
class GridSheet;
class LinesSheet;
class PatternLine;
class QueryPanel;
struct QueryState;
struct ReplyContext;
class RequestSender;
class ServerLink;
class StringList;
class TextSheet;
class BufferCollector;
class TreeSheet;
class ResultRequest;
class TT_F2;

// The list font of the configuration, applied at every set-up.
struct ListFont {
  QString name;  // empty: keep the designed fonts
  int size = 8;
};

class ConcPage final : public QWidget, public ConcordanceView {
  Q_OBJECT

 public:
  // state and sender are the main window's and outlive the page; the state is reached through
  // the reference each time, never cached in parts.
  ConcPage(QueryState& state, RequestSender& sender, QWidget* parent = nullptr);
  ~ConcPage() override;

  // The help page of the result sheet in front.
  QString currentSheetHelpPage() const;
  // The result sheets.
  QTabWidget* sheets() const { return PageCC; }

  // Registers the page's reply steps with the link: the state of every reply applied to the
  // query controls before the handlers, the value index and the current filter after them.
  void registerReplySteps(ServerLink& link);

  // SetConc: every set-up step that concerns the page's controls and the state it creates
  // (new concordance position, history and replay lists, page sizes).
  void SetConc(const ListFont& font, bool filterSetTabFlag);

  // TS_ConcShow: nothing without the concordance right; else focus to the value list and, on
  // the first showing after a set-up, "SortSeq", "SortD" and the request "CN_C".
  void TS_ConcShow();

  // ApplyConcState: brings the filter rows and choosers in line with the received state;
  // false when a characteristic code is missing from its code string (the message has then
  // been shown). replyCode decides whether the field-list check sends "CN_Cx".
  bool ApplyConcState(std::string_view replyCode);

  // ShowCurrentFilter: false when there is no current level or a chooser has no selection;
  // rolls back when the level is beyond the rows, or without a selection once HistoryIndex is
  // above 3.
  bool ShowCurrentFilter(int level);

  // RollBack: tells the user and steps back in the filter sets.
  void RollBack();

  // Lines (Windows-1251) appended to the buffer window's memo: the full list and the history
  // mark.
  void appendToBuffer(const std::vector<std::string>& lines);

  // The concordance link of a dictionary entry.
  void concordanceLink() override;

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

  // The sheets whose tabs follow the configuration: statistics (TS_Conc_D) shown or not, the
  // tree sheet and the filter-set sheet hidden.
  void showConfiguredSheets(bool statistics);

  // The parts of the page.
  QueryPanel& queryPanel() { return *m_query; }
  PatternLine& patternLine() { return *m_pattern; }
  FilterRows& filterRows() { return *m_rows; }
  FilterSets& filterSets() { return *m_sets; }
  LinesSheet& linesSheet() { return *m_lines; }
  TextSheet& textSheet() { return *m_text; }
  GridSheet& gridSheet() { return *m_grid; }
  TreeSheet& treeSheet() { return *m_tree; }
  CollocSheet& collocSheet() { return *m_colloc; }
  DistSheet& distSheet() { return *m_dist; }
  KeywordSheet& keywordSheet() { return *m_keywords; }
  ClusterSheet& clusterSheet() { return *m_clusters; }
  // The buffer window the result sheets collect into, and what collects into it.
  void setBufferWindow(TT_F2* window);
  BufferCollector& buffer() { return *m_buffer; }
  // The result request step that the value list, the paging and the sheet switch run.
  ResultRequest& resultRequest() { return *m_requests; }
  // The font command of the shared pop-up menu.
  FontCommand& fontCommand() { return *m_font; }
  // PM_LCB_W_FontClick: the font command for the control the menu was opened on.
  void PM_LCB_W_FontClick();

  // ConcordanceView, for the dictionary page.
  QWidget* concordancePage() override { return this; }
  QTreeWidget* entryTree() override;
  bool linesSheetCurrent() const override;
  int valueCount() const override;
  bool valueListEnabled() const override;
  void aimListMenu(QWidget* target) override;
  void popUpListMenu(const QPoint& globalPos) override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* createQuerySide(QWidget* parent);
  QWidget* createResultSide(QWidget* parent);
  // The page's controls in the order Tab visits them: the query line, the value panel, the base,
  // the filter sheets and the entry, then the sheets' tabs and the controls of each sheet.
  QList<QWidget*> tabChain();
  void PageCCCurrentChanged(int index);
  bool afterReply(ReplyContext& reply);
  void SetCFocus();
  void BlockSingleFilterTools(bool block);
  StringList* params() const;

  QueryState& m_state;
  RequestSender& m_sender;
  void wireResultSheets();
  void wireQueryParts();
  // The value list asked anew for the position (a word of the text was clicked).
  void requestValueList();
  // Level 1 stays as a filter and level 2 takes a value of a characteristic, with a
  // co-occurrence window (distance as the distance edit holds it, words before for a window on
  // both sides) or none; the value list of level 2 is asked for, which brings the lines.
  void openOnLevelTwo(std::int32_t code, std::int32_t value, int distance, int before);
  // The query line's run: the active sheet asked for the pattern's matches from their start.
  void runPattern();
  // The value chosen in the value list as its query, put into the query line.
  void valueAsQuery();
  // The lines of a word sequence (an n-gram of the clusters sheet): its words as values of the
  // word form ("FORM"), the lemma ("LEMMA") or the part of speech ("POS"), run as a pattern.
  void openSequence(const std::vector<std::string>& words, const std::string& by);
  // The code of a characteristic by its name in the characteristics reply; -1 when none.
  std::int32_t characteristicCode(std::string_view name) const;

  QueryPanel* m_query = nullptr;
  PatternLine* m_pattern = nullptr;
  FilterRows* m_rows = nullptr;
  FilterSets* m_sets = nullptr;
  LinesSheet* m_lines = nullptr;
  TextSheet* m_text = nullptr;
  GridSheet* m_grid = nullptr;
  TreeSheet* m_tree = nullptr;
  CollocSheet* m_colloc = nullptr;
  DistSheet* m_dist = nullptr;
  KeywordSheet* m_keywords = nullptr;
  ClusterSheet* m_clusters = nullptr;
  QTabWidget* PC_Fltrs = nullptr;
  QTabWidget* PageCC = nullptr;
  // The PageCC sheet shown last, to know which one is left.
  int m_shownSheet = 0;
  // The user is working the sheet tabs: a switch now asks for the new sheet.
  bool m_userSheetSwitch = false;
  std::unique_ptr<ResultRequest> m_requests;
  BufferCollector* m_buffer = nullptr;
  std::unique_ptr<FontCommand> m_font;
  // A roll-back's request is out and its reply not yet shown.
  bool m_rollBackOut = false;
};

}  // namespace zirna
