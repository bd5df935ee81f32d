// The filter rows sheet: its controls and layout, its set-up and its handlers.
#include "concordance/query/FilterRows.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>

#include "platform/Controls.h"
#include "platform/Widgets.h"
#include "platform/numbers.h"
#include "platform/stringlist.h"
#include "state/CS_Clss.h"
#include "state/QueryState.h"

namespace zirna {

FilterRows::FilterRows(QueryState& state, RequestSender& sender, QWidget* parent)
    : QWidget(parent), m_state(state), m_sender(sender) {
  setObjectName(QStringLiteral("TS_Fltr"));
  P_CF = named<QGroupBox>("P_CF", this);
  P_CF->setTitle(QStringLiteral("P_CF"));
  auto* grid = new QGridLayout(P_CF);
  grid->setContentsMargins(4, 2, 4, 2);
  grid->setHorizontalSpacing(4);
  grid->setVerticalSpacing(1);
  static constexpr const char* kBoxes[] = {"CB_Q1", "CB_Q2", "CB_Q3", "CB_Q4", "CB_Q5"};
  static constexpr const char* kRadios[] = {"RB_Q1", "RB_Q2", "RB_Q3", "RB_Q4", "RB_Q5"};
  static constexpr const char* kDrags[] = {"LD1", "LD2", "LD3", "LD4", "LD5"};
  static constexpr const char* kEdits[] = {"E_Plus2", "E_Plus3", "E_Plus4", "E_Plus5"};
  for (int i = 0; i < kRows; ++i) {
    FilterRow& row = rows[static_cast<std::size_t>(i)];
    row.drag = label(kDrags[i], QStringLiteral("L"), P_CF);
    row.drag->setFixedWidth(row.drag->fontMetrics().horizontalAdvance(QStringLiteral("LL")) + 4);
    row.drag->setAlignment(Qt::AlignCenter);
    row.drag->hide();
    row.box = checkBox(kBoxes[i], QString(), P_CF);
    allowClipping(row.box);
    row.radio = named<QRadioButton>(kRadios[i], P_CF);
    // The five buttons carry the current level; exclusion is kept by the code that sets them.
    row.radio->setAutoExclusive(false);
    row.radio->setEnabled(false);
    row.radio->hide();
    grid->addWidget(row.drag, i, 0);
    grid->addWidget(row.box, i, 1);
    grid->addWidget(row.radio, i, 3);
  }
  for (std::size_t k = 0; k < E_Plus.size(); ++k) {
    QLineEdit* edit = named<QLineEdit>(kEdits[k], P_CF);
    edit->setMaxLength(2);
    edit->setText(QStringLiteral("0"));
    edit->setFixedWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("-00")) + 14);
    edit->hide();
    E_Plus[k] = edit;
    grid->addWidget(edit, static_cast<int>(k) + 1, 2);
  }
  rows[1].edit = E_Plus[0];
  grid->setColumnStretch(1, 1);

  CB_Context = checkBox("CB_Context", QStringLiteral("совм.встречаемость"), this);
  CB_Perm = checkBox("CB_Perm", QStringLiteral("Фильтрация"), this);
  CB_ListPosX = checkBox("CB_ListPosX", QStringLiteral("В начало"), this);
  CB_or_1 = checkBox("CB_or_1", QString(), this);
  CB_or_1->hide();
  BB_FBack = named<QPushButton>("BB_FBack", this);
  BB_FBack->setIcon(style()->standardIcon(QStyle::SP_ArrowBack));
  BB_FBack->setToolTip(QStringLiteral("Назад"));
  BB_F = named<QPushButton>("BB_F", this);
  BB_F->setIcon(style()->standardIcon(QStyle::SP_ArrowForward));
  BB_F->setToolTip(QStringLiteral("Вперёд"));
  B_FBackX = smallButton("B_FBackX", QStringLiteral("Н"), this);
  B_FNextX = smallButton("B_FNextX", QStringLiteral("В"), this);
  B_AddLevel = button("B_AddLevel", QString(), this);
  B_AddLevel->hide();

  auto* switches = new QHBoxLayout;
  switches->addWidget(CB_Context);
  switches->addStretch(1);
  switches->addWidget(CB_Perm);
  switches->addWidget(CB_or_1);
  auto* steps = new QHBoxLayout;
  steps->addWidget(CB_ListPosX);
  steps->addStretch(1);
  steps->addWidget(B_AddLevel);
  steps->addWidget(BB_FBack);
  steps->addWidget(B_FBackX);
  steps->addWidget(BB_F);
  steps->addWidget(B_FNextX);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(3, 3, 3, 3);
  layout->setSpacing(2);
  layout->addWidget(P_CF);
  layout->addLayout(switches);
  layout->addLayout(steps);
  layout->addStretch(1);

  // A check box runs its handler whenever its tick changes; the flags of the query state mute
  // the changes the program makes itself.
  for (FilterRow& row : rows) {
    connect(row.box, &QCheckBox::toggled, this, [this] { CB_Q1Click(); });
    connect(row.radio, &QRadioButton::toggled, this, [this](bool on) { RB_Q1Click(on); });
  }
  connect(CB_Perm, &QCheckBox::toggled, this, [this] { CB_PermClick(); });
  connect(CB_Context, &QCheckBox::toggled, this, [this] { CB_ContextClick(); });
}

void FilterRows::SetConc() {
  QueryState& s = m_state;
  CB_Context->setText(QStringLiteral("совм.встречаемость"));
  P_CF->setTitle(QString());
  s.RowClicksMuted = true;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    FilterRow& row = rows[i];
    // Row 1 is the one empty row the page starts with. Every row is enabled again: a row left
    // disabled by a deeper query before a reconnection could never be ticked afterwards.
    row.box->setVisible(i == 0);
    row.box->setEnabled(true);
    row.box->setText(QString());
    row.box->setChecked(false);
    row.radio->hide();
    row.drag->hide();
  }
  rows[1].edit->hide();
  s.LevelClicksMuted = false;
  s.RowClicksMuted = false;
  s.FilterSwitchMuted = false;
  CB_ListPosX->setText(QStringLiteral("В начало"));
  B_FNextX->hide();
  s.DistanceEditMuted = false;
  s.ListPosFixed = false;
  CB_Perm->hide();
}

void FilterRows::applyState(const tCConcPos* pos) {
  QueryState& s = m_state;
  s.RowClicksMuted = true;
  s.LevelClicksMuted = true;
  s.FilterSwitchMuted = true;
  if (pos != nullptr) {
    for (int level = 1; level <= kRows; ++level) {
      FilterRow& row = rows[static_cast<std::size_t>(level - 1)];
      row.box->setChecked(pos->State[static_cast<std::size_t>(level)] == 'Y');
      row.radio->setChecked(level == pos->Level);
      row.radio->hide();
      row.radio->setEnabled(false);
      if (row.edit != nullptr) {
        // Visibility first: the edit's change handler, run by the new text, then sees the
        // edit as the state leaves it and keeps the distance instead of clearing it.
        row.edit->setVisible(!row.box->isHidden() && CB_Context->isChecked());
        row.edit->setText(QString::number(pos->Distance[static_cast<std::size_t>(level)]));
      }
    }
  }

  s.FilterSwitchMuted = false;
  int ticked = 0;
  for (const FilterRow& row : rows) ticked += row.box->isChecked() ? 1 : 0;
  if (ticked > 0) {
    CB_Perm->setChecked(true);
    CB_Perm->show();
    CB_Perm->setEnabled(false);
  } else {
    CB_Perm->setChecked(false);
  }
  s.RowClicksMuted = false;
  s.LevelClicksMuted = false;
}

void FilterRows::setRowCaption(int level, const QString& caption) {
  if (level < 1 || level > kRows) return;
  rows[static_cast<std::size_t>(level - 1)].box->setText(caption);
}

void FilterRows::CB_Q1Click() {
  Q_EMIT focusWanted();
  if (m_state.RowClicksMuted) return;
}

void FilterRows::RB_Q1Click(bool on) {
  // A radio button clicks when it is switched on, not when it goes off.
  if (!on) return;
  Q_EMIT singleFilterToolsBlocked(false);
  Q_EMIT focusWanted();
  if (m_state.LevelClicksMuted) return;
}

void FilterRows::CB_PermClick() {
  if (m_state.FilterSwitchMuted) return;
  StringList* p = m_state.Params.get();
  if (CB_Perm->isChecked()) {
    if (p != nullptr) p->setValue("SetFilter", "True");
    return;
  }
  if (p != nullptr) p->setValue("SetFilter", "False");
  if (m_state.ConcPos && m_state.ConcPos->State[0] == 'F') m_state.ConcPos->State[0] = 'N';
}

void FilterRows::CB_ContextClick() {
  tCConcPos* pos = m_state.ConcPos.get();
  if (pos == nullptr) return;
  QLineEdit* edit = rows[1].edit;
  if (pos->Level >= 2) edit->setVisible(!rows[1].box->isHidden() && CB_Context->isChecked());
  if (!CB_Context->isChecked()) {
    pos->Distance[2] = 0;
    return;
  }
  if (const auto distance = parseInt32(cpText(edit->text()))) pos->Distance[2] = *distance;
}

}  // namespace zirna
