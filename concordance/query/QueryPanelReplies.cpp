// The query panel's replies: the characteristics ("CN_C"), their groups ("CN_Cx"), a page of
// values ("CN_W") and the whole list.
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
// Keeps the characteristics for later and goes straight on to ask for their groups, so the
// choosers are filled only when the "CN_Cx" reply arrives.
void QueryPanel::CN_CReply(ReplyContext& reply) {
  m_characteristics.clear();
  for (Characteristic& c : readCharacteristics(reply.body))
    m_characteristics.add(std::move(c.name), c.values);
  tCDictPos dict = m_state.DictPos ? *m_state.DictPos : tCDictPos{};
  tCConcPos fresh;
  // Without a position in the state an empty local one serves to build the request; it is dropped
  // when the method returns.
  tCConcPos& pos = m_state.ConcPos ? *m_state.ConcPos : fresh;
  const auto argument = buildStateArgument("CN_Cx", dict, pos, params());
  if (argument) m_sender.SendToServer("CN_Cx", *argument);
  // The window is not enabled between the two replies, as the groups are still to come.
  reply.reenableWindow = false;
}

// Turns the groups into the "Char" parameters, fills both choosers from them and starts the first
// value list. The order matters, since each step reads what the one before it wrote.
void QueryPanel::CN_CxReply(ReplyContext& reply) {
  m_groupItems.setCommaText(reply.body);
  const std::vector<GroupEntry> groups = readGroups(reply.body);
  CB_Groups->clear();
  StringList* p = params();
  for (std::size_t i = 0; i < groups.size(); ++i) {
    CB_Groups->addItem(qText(groups[i].name), static_cast<int>(i));
    // The entry's index names the parameter: entry 0 writes "Char0", entry 1 "Char1", entry 2
    // "Char2". A group without codes leaves its parameter as it was.
    if (groups[i].hasCodes && p != nullptr)
      p->setValue("Char" + toDecimal(static_cast<std::int64_t>(i)), groups[i].codes);
  }
  CB_Groups->setCurrentIndex(0);
  CB_Fill();
  fillChooser(CBC_List, param("Char0"));
  fillChooser(CBC_CList, param("Char1"));
  // Both choosers need an item, because Conc_Pos refuses a position when either is empty; the
  // reply then ends in a roll-back.
  if (CBC_List->count() == 0 || CBC_CList->count() == 0) {
    run(neighbours.rollBack);
    reply.ended = true;
    return;
  }
  CBC_List->setCurrentIndex(0);
  CBC_CList->setCurrentIndex(0);
  // Reads the item just selected in CBC_List and sends "CN_W", so the selection has to come first.
  CBC_ListChange();
  if (!m_state.PendingNote.empty()) reply.reenableWindow = false;
}

// Replaces the page of values, places the scroll bar, selects the first row and reports it as
// chosen. A whole-list reply branches off before the columns are cleared, so the page in view
// stays.
void QueryPanel::CN_WReply(ReplyContext& reply) {
  if (param("ListPos") == "FILL") {
    fullListReply(reply.body);
    return;
  }
  LBC_W->clearItems();
  LBC_W_Q1->clearItems();
  LBC_W_Q1->hide();
  LBC_W_Q2->clearItems();
  const std::string tabType = param("TabType");
  // The fifth character is tested, so the length is checked first: "CONC" has only four and is
  // passed over, and "CONC2" has '2' there.
  if (tabType.size() > 4 && tabType[4] == '4') run(neighbours.applyValueTexts);

  const ValuePage page = readValueLines(reply.body, m_allowEmpty);
  // ValueCode[0] serves as the number of values in the status line and in the menu's limit, so
  // left-out empty values are deducted: 120 with one skipped becomes 119.
  if (m_state.ConcPos) m_state.ConcPos->ValueCode[0] -= page.skippedEmpty;
  fillValueList(page);

  StringList* p = params();
  const std::string bar = param("ConcSBarW");
  if (!bar.empty()) {
    SB_W->show();
    // A position that does not parse as a number still shows the bar but leaves its value alone.
    if (const auto position = parseInt32(bar)) {
      const QSignalBlocker blocker(SB_W);
      SB_W->setValue(*position);
    }
  } else {
    SB_W->hide();
  }
  // Emptied once used, so that an old position does not show the bar again for a later reply.
  if (p != nullptr) p->setValue("ConcSBarW", "");

  if (LBC_W->count() == 0) {
    showMessage(QStringLiteral("Соответствующие значения у ") + CBC_List->currentText() +
                QStringLiteral(" отсутствуют"));
    // The flag is up only while stepBack runs, telling that step that an empty list caused it; it
    // must be lowered before returning.
    m_state.RollbackAfterEmptyList = true;
    run(neighbours.stepBack);
    m_state.RollbackAfterEmptyList = false;
    reply.ended = true;
    return;
  }
  LBC_W->setItemIndex(0);
  if (p != nullptr) p->setValue("LBCWIndex", "0");
  const bool text = neighbours.textMode && neighbours.textMode();
  // The text mode wins over a clicked word: TEXT if it is on, else CONC after a click in the text,
  // else CONC2.
  if (p != nullptr)
    p->setValue("TabType", text ? "TEXT" : m_state.WordClickedInText ? "CONC" : "CONC2");
  run(neighbours.valueChosen);
  // Cleared only after TabType has used it, so one click counts for one reply.
  m_state.WordClickedInText = false;
  if (!m_state.PendingNote.empty()) reply.reenableWindow = false;
}

// Appends only, so the caller clears the columns first. Each value row owns a tRefC, from which
// Conc_Pos and showValueStatus later read the reference and the ordinal.
void QueryPanel::fillValueList(const ValuePage& page) {
  // Every line has its row in all three columns, so that a count stands beside its value.
  LBC_W->setUpdatesEnabled(false);
  for (const ValueLine& line : page.lines) {
    LBC_W->addItem(qText(line.text),
                   std::make_unique<tRefC>(line.reference, line.volume, line.ordinal));
    LBC_W_Q1->addItem(qText(line.countText));
    LBC_W_Q2->addItem(QString::number(line.volume));
  }
  LBC_W->setUpdatesEnabled(true);
  LBC_W_Q1->setVisible(page.showCounts);
}

// ListPos is emptied first, so the next reply is read as an ordinary page. One parsed page then
// feeds both the buffer's text and the table kept for saving; a hook that is not set is passed
// over.
void QueryPanel::fullListReply(std::string_view body) {
  if (StringList* p = params()) p->setValue("ListPos", "");
  const std::vector<SummaryRow> rows =
      neighbours.summaryRows ? neighbours.summaryRows() : std::vector<SummaryRow>{};
  // The empty values are left out as on the page; the count of the page shown stays.
  const ValuePage page = readValueLines(body, m_allowEmpty);
  if (neighbours.appendToBuffer) neighbours.appendToBuffer(fullListSummary(rows, page));
  if (neighbours.keepValueTable) neighbours.keepValueTable(fullListTable(page));
}

}  // namespace zirna
