// The tree sheet: its controls and layout and the expansion level.
#include "concordance/results/TreeSheet.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "platform/Controls.h"
#include "platform/Widgets.h"
#include "platform/numbers.h"
#include "state/QueryState.h"

namespace zirna {
namespace {

// Expands or collapses every node by its own level, not its children.
void expandToLevel(QTreeWidgetItem* node, int depth, int maxLevel) {
  node->setExpanded(depth <= maxLevel);
  for (int i = 0; i < node->childCount(); ++i) expandToLevel(node->child(i), depth + 1, maxLevel);
}

}  // namespace

TreeSheet::TreeSheet(QueryState& state, RequestSender& sender, QWidget* parent)
    : QWidget(parent), m_state(state), m_sender(sender) {
  setObjectName(QStringLiteral("TS_Conc_Tr"));
  Label7 = label("Label7", QStringLiteral("\"Раскрывать\" до уровеня"), this);
  E_Level = named<QLineEdit>("E_Level", this);
  E_Level->setText(QStringLiteral("1"));
  E_Level->setFixedWidth(E_Level->fontMetrics().horizontalAdvance(QStringLiteral("000")) + 14);
  auto* row = new QHBoxLayout;
  row->addWidget(Label7);
  row->addWidget(E_Level);
  static constexpr const char* kBoxes[] = {"CB0", "CB1", "CB2", "CB3", "CB4", "CB5", "CB6", "CB7"};
  for (std::size_t k = 0; k < CB.size(); ++k) {
    CB[k] = checkBox(kBoxes[k], QString::fromLatin1(kBoxes[k]), this);
    row->addWidget(CB[k]);
  }
  row->addStretch(1);
  Tree2 = named<QTreeWidget>("Tree2", this);
  Tree2->setHeaderHidden(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(3, 3, 3, 3);
  layout->addLayout(row);
  layout->addWidget(Tree2, 1);
  connect(E_Level, &QLineEdit::textChanged, this, &TreeSheet::E_LevelChange);
}

void TreeSheet::E_LevelChange() {
  const QString text = E_Level->text();
  if (text.isEmpty()) return;
  const auto level = parseInt32(cpText(text));
  if (!level) return;
  m_expandLevel = *level;
  for (int i = 0; i < Tree2->topLevelItemCount(); ++i)
    expandToLevel(Tree2->topLevelItem(i), 0, m_expandLevel);
}

}  // namespace zirna
