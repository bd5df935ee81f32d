// The filter sets sheet: its controls and layout, the request history list, and the steps
// between filter sets.
#include "concordance/query/FilterSets.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "concordance/query/filter_sets.h"
#include "link/RequestSender.h"
#include "platform/Controls.h"
#include "platform/Widgets.h"
#include "platform/numbers.h"
#include "state/QueryState.h"

namespace zirna {

// Steps back and forward through the request history by restoring a stored state and sending its
// request again. The two step handlers take a plan from the history texts and the current index,
// and step carries it out: it queues the requests to replay, restores the filter rows and sends.
// All of it works on the shared query state, so the history, the replay list and the chooser's
// rows must keep the same numbering.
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

  connect(B_FBack, &QPushButton::clicked, this, &FilterSets::B_FBackClick);
  connect(B_FNext, &QPushButton::clicked, this, &FilterSets::B_FNextClick);
  connect(B_FMark, &QPushButton::clicked, this, &FilterSets::B_FMarkClick);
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

void FilterSets::B_FBackClick() {
  QueryState& s = m_state;
  // The plan reads RollbackAfterEmptyList before it is cleared below, so the flag influences this
  // one step and not the next.
  const StepPlan plan =
      stepBackPlan(s.RequestHistory.texts(), s.HistoryIndex, s.RollbackAfterEmptyList);
  s.RollbackAfterEmptyList = false;
  if (!plan.act) return;
  if (showFilterSheet) showFilterSheet();
  s.HistoryIndex = plan.historyIndex;
  step(plan.entry, plan.replay);
}

void FilterSets::B_FNextClick() {
  QueryState& s = m_state;
  const StepPlan plan = stepForwardPlan(s.RequestHistory.texts(), s.HistoryIndex);
  if (!plan.act) return;
  if (showFilterSheet) showFilterSheet();
  step(plan.entry, plan.replay);
  // The index moves only after the step here, whereas B_FBackClick moves it before; during a
  // forward step HistoryIndex still names the entry left.
  s.HistoryIndex = plan.historyIndex;
}

void FilterSets::step(int entry, const std::vector<int>& replay) {
  QueryState& s = m_state;
  s.ReplayList.clear();
  // Replay entries carry no text, only the history index as their number. Three entries give a
  // ReplayIndex of 2, the last one; an empty plan gives -1.
  for (int index : replay) s.ReplayList.add(std::string(), index);
  s.ReplayIndex = static_cast<int>(s.ReplayList.size()) - 1;
  Label9->setText(QString::number(entry));
  if (entry < ComboBox1->count()) ComboBox1->setCurrentIndex(entry);
  s.ReplayFlag = true;
  // The entry is copied because the views passed to SendToServer point into it. It splits at the
  // first equals sign: "CN_W=a=b" gives the code CN_W and the argument a=b.
  const std::string stored = s.RequestHistory[static_cast<std::size_t>(entry)];
  const std::size_t equals = stored.find('=');
  RestoreFilterRows(stored.substr(equals + 1));
  m_sender.SendToServer(std::string_view(stored).substr(0, equals),
                        std::string_view(stored).substr(equals + 1));
}

void FilterSets::RestoreFilterRows(std::string argument) {
  QueryState& s = m_state;
  s.RowClicksMuted = true;
  // Decoding writes through references, so both positions must exist first. The level shown
  // afterwards is the decoded one.
  if (!s.ConcPos) s.ConcPos = std::make_unique<tCConcPos>();
  if (!s.DictPos) s.DictPos = std::make_unique<tCDictPos>();
  decodeReplayState(argument, *s.ConcPos, *s.DictPos, s.Params);
  if (showRestoredRows) showRestoredRows(s.ConcPos->Level);
  s.RowClicksMuted = false;
}

void FilterSets::B_FMarkClick() {
  QueryState& s = m_state;
  s.RequestCount = 0;
  // The last entry becomes current; with an empty history this is -1, and the label shows that
  // number.
  s.HistoryIndex = static_cast<int>(s.RequestHistory.size()) - 1;
  Label9->setText(QString::number(s.HistoryIndex));
  std::vector<std::string> lines;
  lines.reserve(s.RequestHistory.size() + 1);
  for (std::size_t i = 0; i < s.RequestHistory.size(); ++i)
    lines.push_back(toDecimal(static_cast<std::int64_t>(i)) + ' ' + s.RequestHistory[i]);
  lines.emplace_back("***********");
  if (appendToBuffer) appendToBuffer(lines);
}

}  // namespace zirna
