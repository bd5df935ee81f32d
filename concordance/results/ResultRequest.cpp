// The result request step: value choice, sheet request and reuse, and the paging buttons.
#include "concordance/results/ResultRequest.h"

#include <QCheckBox>
#include <QTabWidget>
#include <QTreeWidget>

#include "concordance/results/ClusterSheet.h"
#include "concordance/results/CollocSheet.h"
#include "concordance/results/DistSheet.h"
#include "concordance/results/GridSheet.h"
#include "concordance/results/KeywordSheet.h"
#include "concordance/results/LinesSheet.h"
#include "concordance/results/TextSheet.h"
#include "concordance/results/TreeSheet.h"
#include "link/RequestSender.h"
#include "state/CS_Clss.h"
#include "state/QueryState.h"

namespace zirna {
namespace {

// Turns a value choice, a paging step or a switch of sheets into at most one request. The paging
// handlers set the position's mark and run the value choice, which flags lines and statistics
// stale and ends in the sheet step. That step brings the position up to date, then lets the active
// sheet reuse what it shows or sends its request. The stale flags, the mark and the "TabType"
// parameter in the shared query state carry the decision from one step to the next, so they must
// be set before the sheet step runs.
template <class R, class... Args>
R call(const std::function<R(Args...)>& hook, Args... args) {
  if (hook) return hook(args...);
  if constexpr (!std::is_void_v<R>) return R{};
}

}  // namespace

ResultRequest::ResultRequest(QueryState& state, RequestSender& sender, QTabWidget& pageCC,
                             LinesSheet& lines, TextSheet& text, GridSheet& grid, TreeSheet& tree)
    : m_state(state)
    , m_sender(sender)
    , m_pageCC(pageCC)
    , m_lines(lines)
    , m_text(text)
    , m_grid(grid)
    , m_tree(tree) {}

std::string ResultRequest::tabType() const {
  return m_state.Params ? m_state.Params->value("TabType") : std::string();
}

void ResultRequest::setTabType(const std::string& value) {
  if (m_state.Params) m_state.Params->setValue("TabType", value);
}

// The optional sheets are tested for null first because currentWidget() is null when the page
// control has no page, and a null sheet pointer would then match it.
std::optional<ResultSheet> ResultRequest::activeSheet() const {
  QWidget* current = m_pageCC.currentWidget();
  if (current == &m_lines) return ResultSheet::Lines;
  if (current == &m_text) return ResultSheet::Text;
  if (current == &m_grid) return ResultSheet::Grid;
  if (current == &m_tree) return ResultSheet::Tree;
  if (m_collocations != nullptr && current == m_collocations) return ResultSheet::Collocations;
  if (m_distribution != nullptr && current == m_distribution) return ResultSheet::Distribution;
  if (m_keywords != nullptr && current == m_keywords) return ResultSheet::Keywords;
  if (m_clusters != nullptr && current == m_clusters) return ResultSheet::Clusters;
  return std::nullopt;
}

void ResultRequest::LBC_WClick() {
  tCConcPos* pos = m_state.ConcPos.get();
  if (pos == nullptr || pos->Level == 0 || call(query.valueBeyondList)) return;
  call(query.takeSearchText);
  // Both flags are raised before PageCCChange, which reads them to decide between reuse and a new
  // request.
  m_state.LinesStale = true;
  m_state.StatsStale = true;
  setTabType(valueChoiceTabType(m_grid.CB_Txt->isChecked(), m_state.WordClickedInText));
  call(query.showValueStatus);
  StringList* params = m_state.Params.get();
  if (params != nullptr && params->value("PrintConc") != "True") params->setValue("ConcWord", "");
  if (params != nullptr && call(query.listToTop)) params->setValue("ListPos", "TOP");
  PageCCChange();
}

void ResultRequest::PageCCChange() {
  if (!call(query.progressShown)) call(query.focusValues);
  call(query.applyFilters);
  setTabType(sheetTabType(tabType(), m_grid.CB_Txt->isChecked()));
  m_grid.TreeDO->hide();
  const std::optional<ResultSheet> sheet = activeSheet();
  // Nothing is sent without a completed position. The focus, filter and tab type steps above have
  // already taken effect by then.
  if (!sheet || !m_state.ConcPos || !call(query.completePosition)) return;
  call(query.selectGroup, 0);
  tCConcPos& pos = *m_state.ConcPos;
  switch (*sheet) {
    case ResultSheet::Lines: {
      // Reuse is tried first: the current line is looked up in the page shown. A miss raises
      // LinesStale, which is why the same test is made again below instead of in an else branch.
      if (!linesMustAsk(m_state.LinesStale, tabType())) {
        const int row = m_lines.FindLineInList(pos.CurrentLine);
        if (row >= 0)
          m_lines.selectKeyRow(row);
        else
          m_state.LinesStale = true;
      }
      if (linesMustAsk(m_state.LinesStale, tabType())) {
        setTabType("CONC2");
        send("CT_N");
      } else if (m_state.EntryInView) {
        call(query.showEntryTree);
      }
      return;
    }
    case ResultSheet::Text:
      m_text.TS_Conc_THide();
      // Starting from the top also moves the base slot to 'B', so the page of lines no longer fits
      // and is flagged for the next visit to that sheet.
      if (call(query.listToTop)) {
        pos.Mark[0] = 'B';
        m_state.LinesStale = true;
      }
      send("CT_W");
      return;
    case ResultSheet::Grid: {
      // Stale statistics skip the look-up by using -1. Row 0 counts as no match too, so only rows
      // from 1 up are reused.
      const int row = m_state.StatsStale ? -1 : m_grid.FindLineInGrid(pos.CurrentLine);
      if (row >= 1) {
        m_grid.selectGridRow(row);
        return;
      }
      call(query.selectGroup, 2);
      send("CT_D");
      return;
    }
    case ResultSheet::Tree:
      m_tree.Tree2->clear();
      send("CT_R");
      return;
    // The tables are asked anew only when the value, the filters or their settings changed.
    case ResultSheet::Collocations:
      // Only the mark 'C' is passed on; any other becomes 'B'. After a step to the next page the
      // mark is '+', and this sheet is asked with 'B'.
      if (!m_collocations->showsCurrent()) m_collocations->request(pos.Mark[0] == 'C' ? 'C' : 'B');
      return;
    case ResultSheet::Distribution:
      if (!m_distribution->showsCurrent()) m_distribution->request();
      return;
    case ResultSheet::Keywords:
      if (!m_keywords->showsCurrent()) m_keywords->request(pos.Mark[0] == 'C' ? 'C' : 'B');
      return;
    case ResultSheet::Clusters:
      if (!m_clusters->showsCurrent()) m_clusters->request(pos.Mark[0] == 'C' ? 'C' : 'B');
      return;
  }
}

void ResultRequest::setMark(char mark) {
  if (mark != 0 && m_state.ConcPos) m_state.ConcPos->Mark[0] = mark;
}

// The mark must be set before the value choice, which sends the request built from the position.
// The focus comes last because PageCCChange may have moved it to the value list.
void ResultRequest::BC_Click(char mark) {
  setMark(mark);
  LBC_WClick();
  m_lines.SetXFocus();
}

void ResultRequest::BT_Click(char mark) {
  setMark(mark);
  LBC_WClick();
  call(query.focusValues);
}

void ResultRequest::send(std::string_view code) {
  if (!m_state.ConcPos) return;
  const tCDictPos dict = m_state.DictPos ? *m_state.DictPos : tCDictPos{};
  // A missing dictionary position is replaced by a default one, but without a concordance
  // position, or when no argument can be built, nothing is sent.
  const auto argument = buildStateArgument(code, dict, *m_state.ConcPos, m_state.Params.get());
  if (argument) m_sender.SendToServer(code, *argument);
}

}  // namespace zirna
