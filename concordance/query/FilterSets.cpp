// The filter sets sheet: its controls and layout and the request history list.
#include "concordance/query/FilterSets.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/Controls.h"
#include "platform/Widgets.h"
#include "state/QueryState.h"

namespace zirna {

FilterSets::FilterSets(QueryState& state, RequestSender& sender, QWidget* parent)
    : QWidget(parent), m_state(state), m_sender(sender) {
  setObjectName(QStringLiteral("TS_FGrp"));
  ComboBox1 = chooser("ComboBox1", this);
  Label9 = label("Label9", QString(), this);
  B_FBack = button("B_FBack", QStringLiteral("B_FBack"), this);
  B_FMark = button("B_FMark", QStringLiteral("B_FMark"), this);
  B_FNext = button("B_FNext", QStringLiteral("B_FNext"), this);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(Label9, 1);
  buttons->addWidget(B_FBack);
  buttons->addWidget(B_FMark);
  buttons->addWidget(B_FNext);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(3, 3, 3, 3);
  layout->addWidget(ComboBox1);
  layout->addLayout(buttons);
  layout->addStretch(1);
}

void FilterSets::SetConc() {
  QueryState& s = m_state;
  s.RequestHistory.clear();
  s.ReplayList.clear();
  s.ReplayIndex = -1;
  // The new history is empty, so no entry of the old one stays current.
  s.HistoryIndex = -1;
  s.RollbackAfterEmptyList = false;
  s.RequestCount = 0;
  ComboBox1->clear();
}

void FilterSets::addHistoryLine(const std::string& line, int number) {
  ComboBox1->addItem(qText(line), number);
}

void FilterSets::stepBack() {}

}  // namespace zirna
