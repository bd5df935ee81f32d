// The step between the query side and the result sheets: a value choice, a paging command or
// a switch of sheets prepares the query parameters and sends the one request the active sheet
// needs, or lets the sheet reuse what it shows.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "concordance/results/result_rules.h"

class QTabWidget;

namespace zirna {

class CollocSheet;
class DistSheet;
class KeywordSheet;
class ClusterSheet;
class GridSheet;
class LinesSheet;
struct QueryState;
class RequestSender;
class TextSheet;
class TreeSheet;

class ResultRequest final {
 public:
  // What a result request needs of the query side; the concordance page supplies it. A hook
  // left empty does nothing (or answers no).
  struct QuerySide {
    // The value list's item index lies beyond its last item.
    std::function<bool()> valueBeyondList;
    // The current level's search text is kept when it was typed, else cleared; the value label
    // shows it.
    std::function<void()> takeSearchText;
    // The value status line and the list-end flag from the chosen value.
    std::function<void()> showValueStatus;
    // "В начало" is ticked.
    std::function<bool()> listToTop;
    // The filtering marks and the "SetFilter" parameter for the current level.
    std::function<void()> applyFilters;
    // The position brought up to date from the choosers and the value list; false when it
    // cannot be (no current level, no characteristic, no value).
    std::function<bool()> completePosition;
    // The group chooser set to an item.
    std::function<void(int item)> selectGroup;
    // The focus to the value list (SetCFocus).
    std::function<void()> focusValues;
    // The request-progress window is showing.
    std::function<bool()> progressShown;
    // The entry tree beside the filters shown again (its entry is still the current line's).
    std::function<void()> showEntryTree;
  };

  // state and sender are the main window's; the page control and the sheets are the page's,
  // and all outlive the step.
  ResultRequest(QueryState& state, RequestSender& sender, QTabWidget& pageCC, LinesSheet& lines,
                TextSheet& text, GridSheet& grid, TreeSheet& tree);

  QuerySide query;

  // LBC_WClick: the value list's choice; prepares the query for the chosen value and asks the
  // active sheet for it.
  void LBC_WClick();
  // PageCCChange (ResultRequest): the request of the active sheet, or its reuse.
  void PageCCChange();

  // Paging of the lines: the base slot's mark, then BC_Click (the value choice again and the
  // focus to the lines).
  void BC_BegClick() { BC_Click('B'); }
  void BC_PrevClick() { BC_Click('-'); }
  void BC_NextClick() { BC_Click('+'); }
  void BC_EndClick() { BC_Click('E'); }
  // With mark 0 the base slot's mark is left as it is.
  void BC_Click(char mark = 0);
  // Paging of the grid: the mark, the value choice again and the focus to the value list.
  void BT_PrevClick() { BT_Click('-'); }
  void BT_NextClick() { BT_Click('+'); }
  void BT_Click(char mark = 0);

  // The collocations and distribution sheets, when the page has them.
  void setTableSheets(CollocSheet* collocations, DistSheet* distribution, KeywordSheet* keywords,
                      ClusterSheet* clusters) {
    m_collocations = collocations;
    m_distribution = distribution;
    m_keywords = keywords;
    m_clusters = clusters;
  }

  // The sheet the page control shows, when it is one of the result sheets.
  std::optional<ResultSheet> activeSheet() const;

 private:
  void setMark(char mark);
  void send(std::string_view code);
  void setTabType(const std::string& value);
  std::string tabType() const;

  QueryState& m_state;
  RequestSender& m_sender;
  QTabWidget& m_pageCC;
  LinesSheet& m_lines;
  TextSheet& m_text;
  GridSheet& m_grid;
  TreeSheet& m_tree;
  CollocSheet* m_collocations = nullptr;
  DistSheet* m_distribution = nullptr;
  KeywordSheet* m_keywords = nullptr;
  ClusterSheet* m_clusters = nullptr;
};

}  // namespace zirna
