// The query panel's paging and search: the list's buttons, its keys and scroll bar, and the
// characters typed into the search.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <memory>

#include "concordance/query/DictSelC.h"
#include "concordance/query/QueryPanel.h"
#include "concordance/query/list_selection.h"
#include "concordance/query/query_position.h"
#include "concordance/query/sort_names.h"
#include "link/RequestSender.h"
#include "link/ServerLink.h"
#include "platform/Controls.h"
#include "platform/MessageBox.h"
#include "platform/Widgets.h"
#include "platform/numbers.h"
#include "state/CS_Clss.h"
#include "state/QueryParams.h"
#include "state/QueryState.h"

namespace zirna {
// The search text comes from the label L_Req, not from the position, so a caller that changes the
// search must update the label before asking for a list. Without a toStart hook the list does not
// count as started from the beginning.
std::string QueryPanel::ListStartPos() const {
  return listStartPos(neighbours.toStart && neighbours.toStart(), cpText(L_Req->text()));
}

// Conc_Pos first writes the selection into the position; when it refuses, nothing is sent and the
// focus stays where it was. A ListPos that a caller has fixed is kept, otherwise it is worked out
// again from the search label.
void QueryPanel::B_Click() {
  if (!Conc_Pos()) return;
  if (!m_state.ListPosFixed) {
    if (StringList* p = params()) p->setValue("ListPos", ListStartPos());
  }
  sendValueList();
  run(neighbours.focusValues);
}

// The mark has to be set before B_Click, because Conc_Pos reads it there: with a blank mark a
// selected value is required, while a paging mark needs only the first row.
void QueryPanel::B_PrevClick() {
  if (!m_state.ConcPos) return;
  markPage(*m_state.ConcPos, -1);
  B_Click();
}

void QueryPanel::B_NextClick() {
  if (!m_state.ConcPos) return;
  markPage(*m_state.ConcPos, 1);
  B_Click();
}

// Both the parameter and ListPosFixed are set before B_Click, which would otherwise overwrite
// listPos with ListStartPos().
void QueryPanel::jumpTo(std::string_view listPos) {
  if (StringList* p = params()) p->setValue("ListPos", listPos);
  m_state.ListPosFixed = true;
  B_Click();
}

// valueListKey decides from the row, the row count and m_listEndReached. That flag is the one
// showValueStatus stored last, so it must be refreshed when the selection changes. Returning false
// leaves the key untaken.
bool QueryPanel::LBC_WKeyDown(int key) {
  const ValueKey action = valueListKey(key, LBC_W->itemIndex(), LBC_W->count(), m_listEndReached);
  switch (action.action) {
    case ValueKey::Pass:
      return false;
    case ValueKey::Swallow:
      return true;
    case ValueKey::PageBack:
      B_PrevClick();
      return true;
    case ValueKey::PageForward:
      B_NextClick();
      return true;
    case ValueKey::JumpTo:
      jumpTo(action.listPos);
      return true;
    case ValueKey::FocusLines:
      run(neighbours.focusLines);
      return true;
  }
  return false;
}

void QueryPanel::SB_WScroll(int code, int position) {
  const ValueScroll step = valueListScroll(code, position, SB_W->value(), LBC_W->itemIndex(),
                                           LBC_W->count(), !m_state.PendingNote.empty(), m_bar);
  // With the progress window asked for, the scroll ends here: no focus change, no key, no jump and
  // no page step.
  if (step.showProgress) {
    run(neighbours.showRequestWindow);
    return;
  }
  run(neighbours.focusValues);
  if (step.key != 0) LBC_WKeyDown(step.key);
  if (step.jump) {
    {
      // The blocker keeps setValue from emitting the bar's signals, so placing the thumb is not
      // taken for another scroll.
      const QSignalBlocker blocker(SB_W);
      SB_W->setValue(position);
    }
    // Stored before B_Click so that it is among the parameters when the request is built;
    // CN_WReply reads it to place the bar and then empties it.
    if (StringList* p = params()) p->setValue("ConcSBarW", toDecimal(position));
    B_Click();
  }
  if (step.keepThumb) SB_W->setSliderPosition(step.position);
  if (step.page != 0) step.page < 0 ? B_PrevClick() : B_NextClick();
}

// A disabled list swallows every character and changes nothing. Otherwise valueListKeyPress turns
// the character into a new width, a new search text or neither, and the results are applied here
// in order.
bool QueryPanel::LBC_WKeyPress(char ch) {
  if (!LBC_W->isEnabled()) return true;
  m_state.KeepSearchText = true;
  tCConcPos* pos = m_state.ConcPos.get();
  const ValueKeyPress press = valueListKeyPress(ch, cpText(L_Req->text()), param("ConcWidth"));
  StringList* p = params();
  if (press.width && p != nullptr) p->setValue("ConcWidth", toDecimal(*press.width));
  const auto slot = pos != nullptr ? currentSlot(*pos) : std::nullopt;
  // Only the search text and the value code need a current slot; the width and the label are
  // updated without one.
  if (slot) {
    if (press.clearSearch) pos->ValueCode[*slot] = 0;
    if (press.search) pos->SearchText[*slot] = *press.search;
  }
  // The label is set before requestValues, since ListStartPos takes the start of the list from it.
  if (press.showSearch) setSearchLabel(qText(press.search.value_or(std::string())));
  if (press.widthChange) {
    m_state.LinesStale = true;
    run(neighbours.resultRequest);
  } else if (press.sendList) {
    requestValues();
  }
  return press.swallow;
}

// The character goes to the value list's search, and the result is ignored: returning true in
// every case marks it as taken for the chooser too.
bool QueryPanel::CBC_ListKeyPress(char ch) {
  LBC_WKeyPress(ch);
  return true;
}

bool QueryPanel::CBC_CListKeyPress(char ch) {
  if (LBC_W->isEnabled()) LBC_WKeyPress(ch);
  return true;
}

void QueryPanel::linkConcordance() {
  tCConcPos* pos = m_state.ConcPos.get();
  if (pos == nullptr) return;
  const auto link =
      zirna::linkConcordance(*pos, param("DTCR"), param("DTCC"), param("Char0"), CBC_List->count());
  if (!link) return;
  if (link->chooserItem >= 0) CBC_List->setCurrentIndex(link->chooserItem);
  auto* selected = LBC_W->objectAs<tRefC>(LBC_W->itemIndex());
  if (selected == nullptr) {
    run(neighbours.rollBack);
    return;
  }
  // The selected row's own object is overwritten, because Conc_Pos, called through B_Click, takes
  // the reference from that row. Without a selected row there is nowhere to put it, hence the
  // roll-back above.
  selected->Reference = link->reference;
  B_Click();
}

}  // namespace zirna
