// The query line: its controls, the history walk, the check before a run, and the count.
#include "concordance/query/PatternLine.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "concordance/query/pattern.h"
#include "platform/Controls.h"
#include "platform/Widgets.h"
#include "platform/numbers.h"
#include "platform/stringlist.h"
#include "state/CS_Clss.h"
#include "state/QueryState.h"

namespace zirna {

// Takes a typed pattern query from the edit to the concordance requests and reports on it in one
// label. The button and Enter both reach B_QueryClick, which parses the text, records it in the
// history, writes the query and its level into m_state.Params and calls run. Those parameters are
// the sole record of an active query: active, activeQuery and level read them back, and leave
// empties them. The Up and Down keys walk the history through the event filter.
PatternLine::PatternLine(QueryState& state, QWidget* parent, std::string historyPath)
    : QObject(parent), m_state(state), m_history(std::move(historyPath)) {
  P_Query = named<QWidget>("P_Query_Line", parent);
  L_Query = named<QLabel>("L_Query", P_Query);
  L_Query->setText(QStringLiteral("Зап&рос"));
  E_Query = named<QLineEdit>("E_Query", P_Query);
  E_Query->setPlaceholderText(QStringLiteral("[pos=\"ADJF\"] [lemma=\"любовь\"]"));
  E_Query->setClearButtonEnabled(true);
  E_Query->setMaxLength(static_cast<int>(pattern::kMaxQueryLength));
  L_Query->setBuddy(E_Query);
  B_Query = named<QPushButton>("B_Query", P_Query);
  B_Query->setText(QStringLiteral("&Найти"));
  B_Query->setToolTip(QStringLiteral("Построить конкорданс по запросу (Enter)"));
  L_QueryCount = named<QLabel>("L_QueryCount", P_Query);
  L_QueryCount->setWordWrap(true);
  L_QueryCount->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // The line under the query takes room only while it says something.
  L_QueryCount->hide();

  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(L_Query);
  row->addWidget(E_Query, 1);
  row->addWidget(B_Query);
  auto* layout = new QVBoxLayout(P_Query);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(1);
  layout->addLayout(row);
  layout->addWidget(L_QueryCount);

  E_Query->installEventFilter(this);
  connect(B_Query, &QPushButton::clicked, this, &PatternLine::B_QueryClick);
  connect(E_Query, &QLineEdit::returnPressed, this, &PatternLine::B_QueryClick);

  // The message goes to the label because warn is a member that can be assigned only after
  // construction.
  if (const std::string error = m_history.load(); !error.empty())
    showError(QString::fromStdString(error));
}

bool PatternLine::active() const {
  return m_state.Params && !m_state.Params->value(kParam).empty();
}

QString PatternLine::activeQuery() const {
  return active() ? qText(m_state.Params->value(kParam)) : QString();
}

// The level stored with the query wins over the current one. B_QueryClick stores an empty text
// while there is no ConcPos, and then the position's present level stands in, or 0 without a
// position.
int PatternLine::level() const {
  if (!active()) return 0;
  const std::optional<std::int32_t> level = parseInt32(m_state.Params->value(kLevelParam));
  if (level) return *level;
  return m_state.ConcPos ? m_state.ConcPos->Level : 0;
}

// The typed text stays in E_Query, so the same query can be run again.
void PatternLine::leave() {
  if (m_state.Params) {
    m_state.Params->setValue(kParam, "");
    m_state.Params->setValue(kLevelParam, "");
  }
  showNote(QString());
}

void PatternLine::setQuery(const QString& query) {
  E_Query->setText(query);
  E_Query->setFocus();
}

void PatternLine::showCount(const tCConcPos& pos) {
  // Without an active query level() gives 0, so the reply leaves the label alone; the upper bound
  // keeps the index inside Occurrences.
  const int at = level();
  if (at < 1 || at >= tCConcPos::kSlots) return;
  showNote(QStringLiteral("Совпадений: %1").arg(pos.Occurrences[static_cast<std::size_t>(at)]));
}

void PatternLine::showNote(const QString& text) {
  // Drops the red that an earlier showError left on the shared label.
  L_QueryCount->setStyleSheet(QString());
  L_QueryCount->setText(text);
  L_QueryCount->setVisible(!text.isEmpty());
}

void PatternLine::showError(const QString& text) {
  showNote(text);
  // Has to follow showNote, which clears the style sheet.
  L_QueryCount->setStyleSheet(QStringLiteral("color: #b00000"));
}

void PatternLine::B_QueryClick() {
  const QString text = E_Query->text().trimmed();
  if (text.isEmpty()) {
    showError(QStringLiteral("Введите запрос, например [lemma=\"любовь\"]"));
    E_Query->setFocus();
    return;
  }
  const std::string bytes = cpText(text);
  pattern::Pattern p;
  pattern::ReadError error;
  if (!pattern::read(bytes, p, error)) {
    showError(qText(error.message));
    E_Query->setFocus();
    // The place counts characters as the line shows them: one byte a character.
    const int leading = static_cast<int>(E_Query->text().indexOf(text));
    // The error position counts from 1 in the trimmed text: with two leading spaces and an error
    // at position 3 the cursor goes to 2 + 3 - 1 = 4, just before the third character of the
    // query.
    E_Query->setCursorPosition(leading + static_cast<int>(error.position) - 1);
    return;
  }
  // A history failure is only reported; the query still runs.
  if (const std::string failed = m_history.add(text.toStdString()); !failed.empty() && warn)
    warn(QString::fromStdString(failed));
  if (!m_state.Params) return;
  m_state.Params->setValue(kParam, bytes);
  // Pins the level, so that showCount keeps reading this level's matches after ConcPos->Level
  // changes.
  m_state.Params->setValue(kLevelParam,
                           m_state.ConcPos ? toDecimal(m_state.ConcPos->Level) : std::string());
  // Set before run, so that it cannot overwrite anything the run itself shows.
  showNote(QStringLiteral("Поиск…"));
  if (run) run();
}

bool PatternLine::eventFilter(QObject* watched, QEvent* event) {
  if (watched != E_Query || event->type() != QEvent::KeyPress) return false;
  const auto* key = static_cast<QKeyEvent*>(event);
  if (key->key() == Qt::Key_Up) {
    if (const auto older = m_history.older(E_Query->text().toStdString()))
      E_Query->setText(QString::fromStdString(*older));
    // The key is consumed even when the history has no older entry.
    return true;
  }
  if (key->key() == Qt::Key_Down) {
    if (const auto newer = m_history.newer()) E_Query->setText(QString::fromStdString(*newer));
    return true;
  }
  return false;
}

}  // namespace zirna
