// The query panel's choosers and value list: a characteristic or a sort order chosen, a value
// clicked, the list's menu, and what a chosen value asks for.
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
namespace {

// A characteristic with this many values or more is not offered as a whole list.
constexpr std::int32_t kFullListLimit = 1000;

}  // namespace

// The chooser's row is only an index into the code string "Char0", which gives the
// characteristic's code. An empty chooser, no selection, no position or no code at that index
// leaves everything unchanged.
void QueryPanel::CBC_ListChange() {
  const int item = CBC_List->currentIndex();
  tCConcPos* pos = m_state.ConcPos.get();
  if (CBC_List->count() == 0 || item < 0 || pos == nullptr) return;
  const int characteristic = codeAtPosition(param("Char0"), item);
  if (characteristic < 0) return;
  takeCharacteristic(*pos, characteristic,
                     static_cast<std::int32_t>(CBC_List->itemData(item).toLongLong()));
  // Cleared before requestValues, because ListStartPos reads the label and the old search would
  // otherwise decide where the new characteristic's list starts.
  setSearchLabel(QString());
  m_state.KeepSearchText = false;
  requestValues();
}

// The base does not change the values on offer, so no new list is requested; only the result is
// asked for again, and only once a level exists.
void QueryPanel::CBC_CListChange() {
  if (m_state.ConcPos && m_state.ConcPos->Level > 0) run(neighbours.valueChosen);
}

// No sort type is stored as an empty "SortD", not as a zero character. The list is then reloaded
// through CBC_ListChange, which also drops the search text.
void QueryPanel::CB_SortDChange() {
  const char letter = zirna::sortTypeLetter(CB_SortD->currentIndex());
  if (StringList* p = params())
    p->setValue("SortD", letter == '\0' ? std::string() : std::string(1, letter));
  CBC_ListChange();
}

void QueryPanel::CBC_ListClick() { LBC_W->setFocus(); }

// The row is stored counting from zero, so a click on the third value writes "2"; it is stored
// before valueChosen runs so that the step can use it.
void QueryPanel::LBC_WWClick() {
  if (m_state.ConcPos) m_state.ConcPos->Mark[0] = 'C';
  if (StringList* p = params()) p->setValue("LBCWIndex", toDecimal(LBC_W->itemIndex()));
  run(neighbours.valueChosen);
}

// fillValueList gives every value a row in all three columns, so the row index of a count is also
// that of its value.
void QueryPanel::LBC_W_Q1Click() {
  LBC_W->setItemIndex(LBC_W_Q1->itemIndex());
  LBC_WWClick();
}

void QueryPanel::LBC_W_Q2Click() {
  LBC_W->setItemIndex(LBC_W_Q2->itemIndex());
  LBC_WWClick();
}

// Remembers which list the menu was opened for, as M_Wide_FullClick checks it. The item is hidden
// first and shown only below the limit: 999 values offer it, 1000 do not, and neither does a
// missing position.
void QueryPanel::LBC_WMouseDown() {
  PM_LBC_W->setProperty("PopupTarget", QVariant::fromValue<QObject*>(LBC_W));
  M_Wide_Full->setVisible(false);
  if (m_state.ConcPos && m_state.ConcPos->ValueCode[0] < kFullListLimit) {
    M_Wide_Full->setText(QStringLiteral("Копировать список"));
    M_Wide_Full->setVisible(true);
  }
}

void QueryPanel::M_Wide_FullClick() {
  if (PM_LBC_W->property("PopupTarget").value<QObject*>() == LBC_W) {
    if (StringList* p = params()) p->setValue("ListPos", "FULL");
    m_state.ListPosFixed = true;
    B_Click();
  }
  // Forgetting the target means the action does nothing until another mouse press on the list sets
  // it again.
  PM_LBC_W->setProperty("PopupTarget", QVariant::fromValue<QObject*>(nullptr));
  M_Wide_Full->setVisible(false);
}

// Gathers the base, the level's characteristic and the value references, and completes the
// position from them. Every check comes before the first write; level 0, an empty chooser or an
// empty value list is refused.
bool QueryPanel::Conc_Pos() {
  tCConcPos* pos = m_state.ConcPos.get();
  if (pos == nullptr || pos->Level == 0) return false;
  if (CBC_List->count() == 0 || CBC_List->currentIndex() < 0) return false;
  if (CBC_CList->count() == 0 || CBC_CList->currentIndex() < 0) return false;
  if (LBC_W->count() == 0) return false;
  const int base = codeAtPosition(param("Char1"), CBC_CList->currentIndex());
  const int level = codeAtPosition(param("Char0"), CBC_List->currentIndex());
  const auto* first = LBC_W->objectAs<tRefC>(0);
  const auto* selected = LBC_W->objectAs<tRefC>(LBC_W->itemIndex());
  const auto slot = currentSlot(*pos);
  // A blank mark takes the selected value, which there must be; a paging mark the first.
  if (!slot || first == nullptr || (pos->Mark[*slot] == ' ' && selected == nullptr)) return false;
  // A missing selection is passed as 0, which can happen only with a paging mark, since the check
  // above refuses it for a blank one.
  if (!completePosition(*pos, base, level, selected != nullptr ? selected->Reference : 0,
                        first->Reference))
    return false;
  // A pattern query stands in its level's place: no value of the list is its own, and a
  // server that does not read the pattern finds nothing rather than the value's lines.
  const std::string patternLevel = param("PatternLevel");
  // An empty PatternLevel means the current level. At level 2, "2" or an empty text sets
  // ValueCode[2] to -1, while "1" leaves it. This runs after completePosition so that the -1
  // stands last.
  if (!param("Pattern").empty() && (patternLevel.empty() || patternLevel == toDecimal(pos->Level)))
    pos->ValueCode[static_cast<std::size_t>(pos->Level)] = -1;
  return true;
}

void QueryPanel::ShowQuantityCaption() {
  const tCConcPos* pos = m_state.ConcPos.get();
  std::int32_t code = 0;
  // Level indexes CharCode, so it is checked against the slots first; outside them the caption is
  // made for code 0.
  if (pos != nullptr && pos->Level >= 0 && pos->Level < tCConcPos::kSlots)
    code = pos->CharCode[static_cast<std::size_t>(pos->Level)];
  L_Quant->setText(qText(quantityCaption(code)));
}

// Unlike B_Click it does not go through Conc_Pos, so it works while the value list is still empty,
// and it sets ListPos anew even when ListPosFixed is on.
void QueryPanel::requestValues() {
  if (StringList* p = params()) p->setValue("ListPos", ListStartPos());
  sendValueList();
}

// The caption is refreshed even without a position, but nothing is sent then. A missing dictionary
// position is replaced by a default one, and no request goes out when the argument cannot be
// built.
void QueryPanel::sendValueList() {
  ShowQuantityCaption();
  tCConcPos* pos = m_state.ConcPos.get();
  if (pos == nullptr) return;
  const tCDictPos dict = m_state.DictPos ? *m_state.DictPos : tCDictPos{};
  const auto argument = buildStateArgument("CN_W", dict, *pos, params());
  if (argument) m_sender.SendToServer("CN_W", *argument);
}

// Without a selected row the reference and ordinal are passed as 0. The stored end flag steers the
// keys in LBC_WKeyDown, so call this after each change of row or page.
void QueryPanel::showValueStatus() {
  const tCConcPos* pos = m_state.ConcPos.get();
  const int row = LBC_W->itemIndex();
  const auto* ref = LBC_W->objectAs<tRefC>(row);
  const ValueStatus status =
      valueStatus(LBC_W->count(), pos != nullptr ? pos->ValueCode[0] : 0, row,
                  ref != nullptr ? ref->Reference : 0, ref != nullptr ? ref->Ordinal : 0);
  L_WNC->setText(qText(status.text));
  m_listEndReached = status.endReached;
}

// Brings the label back in line with the position's current slot, or empties it when there is
// none. ListStartPos depends on this label, so it affects the next request as well as the display.
void QueryPanel::showSearchText() {
  const tCConcPos* pos = m_state.ConcPos.get();
  const auto slot = pos != nullptr ? currentSlot(*pos) : std::nullopt;
  setSearchLabel(slot ? qText(pos->SearchText[*slot]) : QString());
}

}  // namespace zirna
