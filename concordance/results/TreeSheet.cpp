// The tree sheet: its controls and layout, the "CT_R" reply, node clicks and the expansion
// level.
#include "concordance/results/TreeSheet.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

#include "concordance/results/stats_replies.h"
#include "link/ServerLink.h"
#include "platform/Controls.h"
#include "platform/Widgets.h"
#include "platform/numbers.h"
#include "state/QueryState.h"

namespace zirna {
namespace {

// Expands every node of a level up to `level`, and collapses the deeper ones. `deepestParent`
// is the deepest level of a node with children, when known: a tree that has none deeper than
// `level` is expanded whole in one pass.
void expandToLevel(QTreeWidget* tree, int level, int deepestParent = -1) {
  if (deepestParent >= 0 && deepestParent <= level) {
    tree->expandAll();
    return;
  }
  tree->collapseAll();
  if (level >= 0) tree->expandToDepth(level);
}

}  // namespace

TreeSheet::TreeSheet(QueryState& state, RequestSender& sender, QWidget* parent)
    : QWidget(parent), m_state(state), m_sender(sender) {
  setObjectName(QStringLiteral("TS_Conc_Tr"));
  Label7 = label("Label7", QStringLiteral("\"Раскрывать\" до уровня"), this);
  E_Level = named<QLineEdit>("E_Level", this);
  E_Level->setText(QStringLiteral("1"));
  E_Level->setFixedWidth(E_Level->fontMetrics().horizontalAdvance(QStringLiteral("000")) + 14);
  auto* row = new QHBoxLayout;
  row->addWidget(Label7);
  row->addWidget(E_Level);
  // The eight check boxes change nothing: they exist, hidden, so that no one ticks them in vain.
  static constexpr const char* kBoxes[] = {"CB0", "CB1", "CB2", "CB3", "CB4", "CB5", "CB6", "CB7"};
  for (std::size_t k = 0; k < CB.size(); ++k) {
    CB[k] = checkBox(kBoxes[k], QString(), this);
    CB[k]->hide();
  }
  row->addStretch(1);
  Tree2 = named<QTreeWidget>("Tree2", this);
  Tree2->setHeaderHidden(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(3, 3, 3, 3);
  layout->addLayout(row);
  layout->addWidget(Tree2, 1);
  connect(E_Level, &QLineEdit::textChanged, this, &TreeSheet::E_LevelChange);
  connect(Tree2, &QTreeWidget::itemClicked, this, &TreeSheet::Tree2Click);
}

void TreeSheet::E_LevelChange() {
  const QString text = E_Level->text();
  if (text.isEmpty()) return;
  const auto level = parseInt32(cpText(text));
  if (!level) return;
  m_expandLevel = *level;
  expandToLevel(Tree2, m_expandLevel);
}

void TreeSheet::CT_R(ReplyContext& reply) {
  const std::vector<StatsNode> nodes = readTreeReply(reply.body);
  Tree2->setUpdatesEnabled(false);
  Tree2->clear();
  // The last node of each level: a node's parent is the last one a level up.
  std::vector<QTreeWidgetItem*> last;
  QList<QTreeWidgetItem*> top;
  int deepestParent = -1;
  for (const StatsNode& node : nodes) {
    const auto depth = static_cast<std::size_t>(node.depth);
    if (node.depth > 0) deepestParent = std::max(deepestParent, node.depth - 1);
    QTreeWidgetItem* parent = depth > 0 && depth <= last.size() ? last[depth - 1] : nullptr;
    auto* item = parent != nullptr ? new QTreeWidgetItem(parent) : new QTreeWidgetItem;
    item->setText(0, qText(node.text));
    item->setData(0, Qt::UserRole, QVariant::fromValue<qlonglong>(node.data));
    if (parent == nullptr) top.append(item);
    last.resize(depth + 1);
    last[depth] = item;
  }
  Tree2->addTopLevelItems(top);
  expandToLevel(Tree2, m_expandLevel, deepestParent);
  Tree2->setUpdatesEnabled(true);
}

void TreeSheet::Tree2Click() {
  const QTreeWidgetItem* item = Tree2->currentItem();
  if (item == nullptr || !m_state.ConcPos) return;
  const qlonglong data = item->data(0, Qt::UserRole).toLongLong();
  if (data > 0) m_state.ConcPos->CurrentLine = static_cast<std::int32_t>(data - 1);
}

}  // namespace zirna
