// The filter rows sheet: its controls and layout, its set-up and its handlers, with the drag of
// levels from one row's label to another's.
#include "concordance/query/FilterRows.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>

#include "concordance/query/QueryPanel.h"
#include "concordance/query/filter_rows.h"
#include "concordance/query/query_position.h"
#include "link/RequestSender.h"
#include "platform/Controls.h"
#include "platform/MessageBox.h"
#include "platform/Widgets.h"
#include "platform/numbers.h"
#include "platform/stringlist.h"
#include "state/CS_Clss.h"
#include "state/QueryParams.h"
#include "state/QueryState.h"

namespace zirna {
namespace {

// The payload of a dragged level label: its row number.
const QString kLevelMime = QStringLiteral("application/x-zirna-level");

// Rows and levels count from 1 and the row arrays from 0, so row 2 is at index 1. Nothing is
// checked here: 0 would wrap round to a huge index, so callers must stay within 1 to kRows.
std::size_t at(int n) { return static_cast<std::size_t>(n - 1); }

}  // namespace

// Builds the rows and ties them to two handlers that carry the whole sheet. A changed tick runs
// CB_Q1Click, which lays the rows out, writes their states into ConcPos and switches on the radio
// button of the new current level. That button runs RB_Q1Click, which lines up the chooser and
// sends the request "CN_W". The radio buttons are hidden and disabled, and serve only to hold the
// current level and to fire on a change of it.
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
    // Two characters keep a typed distance between -9 and 99.
    edit->setMaxLength(2);
    edit->setText(QStringLiteral("0"));
    edit->setFixedWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("-00")) + 14);
    edit->hide();
    E_Plus[k] = edit;
    grid->addWidget(edit, static_cast<int>(k) + 1, 2);
  }
  // Row 2 is the one row given an edit here; for the others row.edit is null, so code that loops
  // over the rows must test it.
  rows[1].edit = E_Plus[0];
  L_Dist2 = label("L_Dist2", QString(), P_CF);
  L_Dist2->hide();
  grid->addWidget(L_Dist2, 1, 4);
  grid->setColumnStretch(1, 1);

  CB_Context = checkBox("CB_Context", QStringLiteral("со&вм.встречаемость"), this);
  CB_Perm = checkBox("CB_Perm", QStringLiteral("Фильтра&ция"), this);
  CB_ListPosX = checkBox("CB_ListPosX", QStringLiteral("В на&чало"), this);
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
    // All the boxes share one handler without a row number, because it reads the ticks of every
    // row each time.
    connect(row.box, &QCheckBox::toggled, this, [this] { CB_Q1Click(); });
    connect(row.radio, &QRadioButton::toggled, this, [this](bool on) { RB_Q1Click(on); });
  }
  connect(CB_Perm, &QCheckBox::toggled, this, [this] { CB_PermClick(); });
  connect(CB_Context, &QCheckBox::toggled, this, [this] { CB_ContextClick(); });
  connect(rows[1].edit, &QLineEdit::textChanged, this, [this] { E_Plus2Change(); });
  rows[1].edit->installEventFilter(this);
  for (FilterRow& row : rows) {
    row.drag->setAcceptDrops(true);
    row.drag->installEventFilter(this);
  }
}

// Gives null for a number outside 1 to kRows, so the caller has to check the result.
const FilterRow* FilterRows::CaseQ(int n) const {
  if (n < 1 || n > kRows) return nullptr;
  return &rows[at(n)];
}

// Returning true swallows an event. For the distance edit that happens only with Enter; every
// other key must pass, or nothing could be typed.
bool FilterRows::eventFilter(QObject* watched, QEvent* event) {
  if (watched == rows[1].edit) {
    if (event->type() == QEvent::KeyPress)
      return E_Plus2KeyDown(static_cast<QKeyEvent*>(event)->key());
    if (event->type() == QEvent::FocusOut) {
      // The exit step comes first, so that an edit left empty shows "0" before the windows are
      // compared.
      E_Plus2Exit();
      rerunOnChangedWindow();
    }
    return false;
  }
  int target = 0;
  for (int n = 1; n <= kRows; ++n) {
    if (watched == rows[at(n)].drag) target = n;
  }
  if (target == 0) return false;
  switch (event->type()) {
    case QEvent::MouseButtonPress:
      m_dragStart = static_cast<QMouseEvent*>(event)->position().toPoint();
      return false;
    case QEvent::MouseMove: {
      const auto* move = static_cast<QMouseEvent*>(event);
      // The label starts a drag only once the mouse has moved the platform's drag distance with
      // the left button down, so a slightly shaky click does not pick up a level.
      if (!(move->buttons() & Qt::LeftButton) ||
          (move->position().toPoint() - m_dragStart).manhattanLength() <
              QApplication::startDragDistance())
        return false;
      auto* drag = new QDrag(rows[at(target)].drag);
      auto* data = new QMimeData;
      data->setData(kLevelMime, QByteArray::number(target));
      drag->setMimeData(data);
      // exec returns only when the drag has ended, so the drop on the other label has by then been
      // handled through this same filter.
      drag->exec(Qt::MoveAction);
      return true;
    }
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      auto* over = static_cast<QDragMoveEvent*>(event);
      // A drag from elsewhere has no data of this type, which reads as 0; LD1DragOver refuses 0,
      // so only level labels are accepted.
      const int source = over->mimeData()->data(kLevelMime).toInt();
      if (LD1DragOver(source, target)) {
        over->acceptProposedAction();
      } else {
        over->ignore();
      }
      return true;
    }
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      const int source = drop->mimeData()->data(kLevelMime).toInt();
      if (!LD1DragOver(source, target)) return true;
      drop->acceptProposedAction();
      LD2EndDrag(source, target);
      return true;
    }
    default:
      return false;
  }
}

void FilterRows::SetConc() {
  QueryState& s = m_state;
  CB_Context->setText(QStringLiteral("со&вм.встречаемость"));
  P_CF->setTitle(QString());
  // Taking off a tick below would otherwise run the full CB_Q1Click, which changes the position
  // and may send a request in the middle of the set-up.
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
  CB_ListPosX->setText(QStringLiteral("В на&чало"));
  B_FNextX->hide();
  s.DistanceEditMuted = false;
  s.ListPosFixed = false;
  CB_Perm->hide();
  // No row filters after the set-up, so the filtering switch of an earlier session is gone
  // too (kept, it would hide an entry's concordance link after a reconnection).
  if (StringList* p = s.Params.get()) p->setValue("SetFilter", "");
}

// Brings the sheet in line with a received position without asking the server again. With State
// 'Y' at 1 and 2 and Level 3, boxes 1 and 2 are ticked and radio button 3 is on. A null position
// leaves the rows as they are, and only the filtering switch is worked out from their ticks.
void FilterRows::applyState(const tCConcPos* pos) {
  QueryState& s = m_state;
  s.RowClicksMuted = true;
  s.LevelClicksMuted = true;
  s.FilterSwitchMuted = true;
  if (pos != nullptr) {
    for (int level = 1; level <= kRows; ++level) {
      // The arrays of the position are indexed by the level itself, with entry 0 kept for the
      // query as a whole, so only the row array needs the shift by one.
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
    // Taken after the edit's handler has run, so the window remembered is the one now in force and
    // leaving the edit unchanged asks for nothing.
    m_windowAsked = distanceWindowOf(*pos);
  }
  showDistanceWindow();

  // The filtering switch is released before the ticks are counted, unlike the other two: a change
  // of CB_Perm below is meant to run CB_PermClick, which records "SetFilter" in the parameters.
  s.FilterSwitchMuted = false;
  int ticked = 0;
  for (const FilterRow& row : rows) ticked += row.box->isChecked() ? 1 : 0;
  if (ticked > 0) {
    CB_Perm->setChecked(true);
    CB_Perm->show();
    // While a row filters, the switch stays on and the user cannot take it off.
    CB_Perm->setEnabled(false);
  } else {
    CB_Perm->setChecked(false);
  }
  s.RowClicksMuted = false;
  s.LevelClicksMuted = false;
}

// A level outside the rows is ignored. A caption such as "R&D" is stored as "R&&D", which the
// check box draws as "R&D".
void FilterRows::setRowCaption(int level, const QString& caption) {
  if (level < 1 || level > kRows) return;
  // A value's own '&' is shown as it is, not taken for the mark of an Alt letter.
  QString shown = caption;
  rows[static_cast<std::size_t>(level - 1)].box->setText(
      shown.replace(QLatin1Char('&'), QStringLiteral("&&")));
}

QString FilterRows::rowCaption(int level) const {
  if (level < 1 || level > kRows) return {};
  // The mark has to come off again here: ApplyValueTexts reads captions with this method and
  // writes them back with setRowCaption, so ampersands would otherwise double at each pass.
  return withoutMnemonic(rows[at(level)].box->text());
}

// Works out the whole sheet from the ticks. layoutRows decides which rows are hidden or enabled
// and which level comes next; this method carries that out on the controls and in ConcPos. The
// position must be complete before the last call, because switching the level on can send it to
// the server.
void FilterRows::CB_Q1Click() {
  Q_EMIT focusWanted();
  if (m_state.RowClicksMuted) return;
  tCConcPos* pos = m_state.ConcPos.get();
  if (pos == nullptr) return;
  RowTicks ticks;
  for (int n = 1; n <= kRows; ++n) ticks.ticked[at(n)] = rows[at(n)].box->isChecked();
  ticks.context = CB_Context->isChecked();
  ticks.distance = cpText(rows[1].edit->text());
  ticks.filterSwitch = CB_Perm->isChecked();
  const RowLayout layout = layoutRows(ticks);
  if (layout.untickRow != 0) {
    // The new tick is taken off again, which runs this handler anew for the rows as they are;
    // what this run would do after it rests on the ticks it started from.
    rows[at(layout.untickRow)].box->setChecked(false);
    return;
  }
  for (int n = 1; n <= kRows; ++n) {
    FilterRow& row = rows[at(n)];
    if (layout.hidden[at(n)]) {
      row.box->hide();
      row.radio->hide();
      row.drag->hide();
      if (row.edit != nullptr) row.edit->hide();
    }
    row.box->setEnabled(layout.enabled[at(n)]);
    pos->State[static_cast<std::size_t>(n)] = layout.state[at(n)];
  }
  pos->State[0] = layout.baseState;

  const int candidate = layout.level;
  FilterRow& row = rows[at(candidate)];
  row.radio->hide();
  // The row of the new level is shown and enabled after the loop, so it can be ticked next
  // whatever the loop did to it.
  row.box->setEnabled(true);
  row.box->show();
  if (row.edit != nullptr) row.edit->setVisible(layout.showDistance);
  row.drag->setText(QStringLiteral("L"));
  row.drag->show();
  // Unless the switch is muted or already on, this runs CB_PermClick and sets "SetFilter" to
  // "True".
  if (layout.tickFilterSwitch) CB_Perm->setChecked(true);
  pos->Level = candidate;
  // The new level starts as no filter and with no search text, so nothing left from an earlier use
  // of the row goes out with the request.
  pos->State[static_cast<std::size_t>(candidate)] = 'N';
  pos->SearchText[static_cast<std::size_t>(candidate)].clear();
  showDistanceWindow();
  switchLevelOn(candidate);
}

// Going from level 2 to 3, button 2 goes off first and RB_Q1Click returns at once; then button 3
// goes on and the handler finds 3 as the only level. If 3 is already on, no signal comes and
// nothing is asked, so callers that need a request in any case call RB_Q1Click(true) themselves.
void FilterRows::switchLevelOn(int level) {
  // One level is current: the other buttons go off first (which runs nothing), then this one
  // goes on, which takes the level when it was off.
  for (int n = 1; n <= kRows; ++n) {
    if (n != level) rows[at(n)].radio->setChecked(false);
  }
  rows[at(level)].radio->setChecked(true);
}

void FilterRows::runRollBack() {
  if (rollBack) rollBack();
}

// Sends the position as it stands, so all changes to ConcPos and to the parameters must be made
// before the call. Without a dictionary position a default one is used; when no argument can be
// built, nothing is sent.
void FilterRows::sendState(const char* code) {
  tCConcPos* pos = m_state.ConcPos.get();
  if (pos == nullptr) return;
  const tCDictPos dict = m_state.DictPos ? *m_state.DictPos : tCDictPos{};
  const auto argument = buildStateArgument(code, dict, *pos, m_state.Params.get());
  if (argument) m_sender.SendToServer(code, *argument);
}

// Makes the switched-on level current and asks for its values. The characteristic code stored for
// the level is looked up in "Char0", and its place there is the item to select in the chooser. The
// two lists must therefore run in the same order; when the place cannot be found or lies beyond
// the chooser, the query is rolled back instead of sent.
void FilterRows::RB_Q1Click(bool on) {
  // A radio button clicks when it is switched on, not when it goes off.
  if (!on) return;
  Q_EMIT singleFilterToolsBlocked(false);
  Q_EMIT focusWanted();
  // Muting stops only the request: the two signals above go out even when the program sets the
  // button.
  if (m_state.LevelClicksMuted) return;
  RB_QFClick();
  tCConcPos* pos = m_state.ConcPos.get();
  if (pos == nullptr || m_query == nullptr) return;
  int level = 0;
  for (int n = 1; n <= kRows; ++n) {
    if (rows[at(n)].radio->isChecked()) level = n;
  }
  if (level == 0) return;
  pos->Level = level;
  QComboBox* chooser = m_query->CBC_List;
  if (chooser->count() == 0) {
    runRollBack();
    return;
  }
  StringList* p = m_state.Params.get();
  const std::string char0 = p != nullptr ? p->value("Char0") : std::string();
  // Without the code string no level can be matched to the chooser, so "CN_Cx" is sent instead of
  // the value request.
  if (char0.empty()) {
    showMessage(QStringLiteral("Ошибка в списке полей"));
    sendState("CN_Cx");
    return;
  }
  const auto item = positionOfCode(char0, pos->CharCode[static_cast<std::size_t>(level)]);
  if (!item) {
    showMessage(QStringLiteral("Ошибка при получении ответа"));
    runRollBack();
    return;
  }
  // A characteristic of the code string that the chooser does not hold: a roll-back alone.
  if (*item >= chooser->count()) {
    runRollBack();
    return;
  }
  chooser->setCurrentIndex(*item);
  pos->ValueCode[0] = static_cast<std::int32_t>(chooser->itemData(*item).toLongLong());
  // "ListPos" is written before sendState, because the argument is built from these parameters as
  // well as from the position.
  if (p != nullptr) p->setValue("ListPos", m_query->ListStartPos());
  m_query->ShowQuantityCaption();
  copyUnfilledLevels(*pos, level);
  sendState("CN_W");
}

void FilterRows::RB_QFClick() {
  Q_EMIT focusWanted();
  if (CB_Perm->isChecked()) return;
  if (m_state.ConcPos) m_state.ConcPos->State[0] = 'N';
  Q_EMIT singleFilterToolsBlocked(false);
}

// Keeps "SetFilter" in step with the switch. Taking it off also turns State[0] from 'F' to 'N',
// while any other state is left alone.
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

// Ticking takes the distance from the edit, unticking sets it to 0 but leaves the text standing.
// So with "3" in the edit, unticking and ticking again gives 3 back; a window of ±3 returns as +3,
// because "CoocL" was cleared in between.
void FilterRows::CB_ContextClick() {
  tCConcPos* pos = m_state.ConcPos.get();
  if (pos == nullptr) return;
  QLineEdit* edit = rows[1].edit;
  if (pos->Level >= 2) edit->setVisible(!rows[1].box->isHidden() && CB_Context->isChecked());
  if (!CB_Context->isChecked()) {
    pos->Distance[2] = 0;
    // A window on both sides ends with the co-occurrence.
    if (StringList* p = m_state.Params.get()) p->setValue("CoocL", "");
    showDistanceWindow();
    return;
  }
  // Text that is not a number leaves the earlier distance in place.
  if (const auto distance = parseInt32(cpText(edit->text()))) pos->Distance[2] = *distance;
  showDistanceWindow();
}

// The pair is the distance and the words before. "CoocL" counts only beside a positive distance: 5
// with "CoocL" 3 gives {5, 3}, while -2 gives {-2, 0} whatever "CoocL" holds. Unreadable text
// counts as 0.
std::pair<std::int32_t, std::int32_t> FilterRows::distanceWindowOf(const tCConcPos& pos) const {
  const std::int32_t distance = pos.Distance[2];
  const StringList* p = m_state.Params.get();
  const std::int32_t before =
      distance > 0 && p != nullptr ? parseInt32(p->value("CoocL")).value_or(0) : 0;
  return {distance, before};
}

// Turns the pair into a caption: {-2, 0} gives "−2", {5, 0} gives "+5", {5, 5} gives "±5" and {5,
// 3} gives "−3 +5". A distance of 0 means no window and gives an empty string.
QString FilterRows::distanceWindow() const {
  const tCConcPos* pos = m_state.ConcPos.get();
  if (pos == nullptr) return {};
  const auto [distance, before] = distanceWindowOf(*pos);
  if (distance == 0) return {};
  // The server's reading: a negative distance is before the key word, a positive one after it,
  // and words before come with a positive one only.
  if (distance < 0) return QStringLiteral("−%1").arg(-distance);
  if (before <= 0) return QStringLiteral("+%1").arg(distance);
  if (before == distance) return QStringLiteral("±%1").arg(distance);
  return QStringLiteral("−%1 +%2").arg(before).arg(distance);
}

void FilterRows::showDistanceWindow() {
  const QString window = distanceWindow();
  L_Dist2->setText(window);
  L_Dist2->setToolTip(window.isEmpty() ? QString()
                                       : QStringLiteral("Совместная встречаемость на расстоянии "
                                                        "до %1 слов: «+» после ключевого слова, "
                                                        "«−» до него, «±» с обеих сторон")
                                             .arg(window));
  // isHidden tells whether the edit itself was hidden, so the label is right even while another
  // tab is in front; isVisible would be false then.
  L_Dist2->setVisible(!window.isEmpty() && !rows[1].edit->isHidden());
}

// Run when the distance edit loses the focus. After {3, 0} was asked, typing 5 gives {5, 0} and a
// new request, while typing 3 again gives the same pair and none. After {3, 3}, a retyped 3 does
// ask, since typing clears the words before.
void FilterRows::rerunOnChangedWindow() {
  const tCConcPos* pos = m_state.ConcPos.get();
  if (pos == nullptr || pos->Level < 2 || rows[1].edit->isHidden()) return;
  if (distanceWindowOf(*pos) == m_windowAsked) return;
  // The counts of the value list and the lines on screen were found with the old window.
  m_windowAsked = distanceWindowOf(*pos);
  CB_Q1Click();
  // Called directly because CB_Q1Click may find the level's button already on, in which case no
  // signal would bring the request.
  RB_Q1Click(true);
}

// Runs at each change of the text, so it must put up with half-typed input: an empty text or a
// lone sign returns early and the stored distance stays. A hidden edit means there is no
// co-occurrence, and the distance becomes 0.
void FilterRows::E_Plus2Change() {
  if (m_state.DistanceEditMuted) return;
  tCConcPos* pos = m_state.ConcPos.get();
  QLineEdit* edit = rows[1].edit;
  if (pos == nullptr) return;
  if (!edit->isHidden()) {
    const std::string text = cpText(edit->text());
    if (text.empty() || text == "-" || text == "+") return;
    const std::string digits = distanceDigits(text);
    if (digits != text) {
      // Writing the corrected text back would run this handler again from inside itself, so it is
      // muted for that one call.
      m_state.DistanceEditMuted = true;
      edit->setText(qText(digits));
      m_state.DistanceEditMuted = false;
    }
    if (const auto distance = parseInt32(digits)) pos->Distance[2] = *distance;
  } else {
    pos->Distance[2] = 0;
  }
  if (StringList* p = m_state.Params.get()) {
    // The sort order follows the side of the window: a distance of 3 sets "CRL", while -3 and 0
    // set "CLR".
    p->setValue("SortSeq", pos->Distance[2] > 0 ? "CRL" : "CLR");
    // A distance typed anew is one side only.
    p->setValue("CoocL", "");
    if (sortSequenceChanged) sortSequenceChanged();
  }
  showDistanceWindow();
}

// Enter asks every time, even for an unchanged window. The window is remembered first, so that
// leaving the edit afterwards does not send the same question again.
bool FilterRows::E_Plus2KeyDown(int key) {
  if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
  if (const tCConcPos* pos = m_state.ConcPos.get()) m_windowAsked = distanceWindowOf(*pos);
  CB_Q1Click();
  RB_Q1Click(true);
  return true;
}

void FilterRows::E_Plus2Exit() {
  QLineEdit* edit = rows[1].edit;
  if (!edit->text().isEmpty()) return;
  m_state.DistanceEditMuted = true;
  edit->setText(QStringLiteral("0"));
  m_state.DistanceEditMuted = false;
}

// Levels cannot be dragged while co-occurrence is ticked. The drag-over and the drop both ask
// this, so a refused target cannot be dropped on either.
bool FilterRows::LD1DragOver(int source, int target) const {
  return source >= 1 && source <= kRows && target >= 1 && target <= kRows &&
         !CB_Context->isChecked();
}

void FilterRows::LD2EndDrag(int source, int target) {
  tCConcPos* pos = m_state.ConcPos.get();
  if (pos == nullptr || source < 1 || source > kRows || target < 1 || target > kRows) return;
  swapLevels(*pos, source, target);
  QCheckBox* a = rows[at(source)].box;
  QCheckBox* b = rows[at(target)].box;
  // The raw texts are exchanged, ampersands already doubled; passing them through setRowCaption
  // would double them once more.
  const QString caption = a->text();
  a->setText(b->text());
  b->setText(caption);
  // The ticks stay with their rows while the levels beneath them change places, so the layout and
  // the request are run again for the new order.
  CB_Q1Click();
  RB_Q1Click(true);
}

void FilterRows::MarkFiltering() {
  if (!m_state.ConcPos) return;
  const StringList* p = m_state.Params.get();
  // Filtering counts as on only when the parameter is exactly "True"; an empty value, "False" or
  // no parameters at all count as off.
  markFiltering(*m_state.ConcPos, p != nullptr && p->value("SetFilter") == "True");
}

// Shows a level as current after its filter has been put on the page. It stops when the hook is
// not set or reports false, and when State[0] is 'Y'.
void FilterRows::SetFilter(int level) {
  if (!showCurrentFilter || !showCurrentFilter(level)) return;
  if (level < 1 || level > kRows || !m_state.ConcPos || m_state.ConcPos->State[0] == 'Y') return;
  FilterRow& row = rows[at(level)];
  row.box->show();
  row.drag->setText(QStringLiteral("L"));
  row.drag->show();
  row.radio->hide();
  // The level is only being displayed here, so its button must go on without RB_Q1Click sending
  // another "CN_W".
  m_state.LevelClicksMuted = true;
  switchLevelOn(level);
  m_state.LevelClicksMuted = false;
}

void FilterRows::ApplyValueTexts() {
  tCConcPos* pos = m_state.ConcPos.get();
  if (pos == nullptr) return;
  // The captions go out as code page text and come back through setRowCaption, so whatever
  // applyValueTexts puts in them is shown at once.
  std::array<std::string, kFilterRowCount> captions;
  for (int n = 1; n <= kRows; ++n) captions[at(n)] = cpText(rowCaption(n));
  applyValueTexts(captions, *pos);
  for (int n = 1; n <= kRows; ++n) setRowCaption(n, qText(captions[at(n)]));
}

// Shows the rows that restoredRows names for the level and strips the rest. The ticks of visible
// rows are left as they are.
void FilterRows::showRestoredRows(int level) {
  const RestoredRows restored = restoredRows(level);
  for (int n = 1; n <= kRows; ++n) {
    QCheckBox* box = rows[at(n)].box;
    if (restored.visible[at(n)]) {
      box->show();
      box->setEnabled(restored.enabled[at(n)]);
    } else {
      box->hide();
      // Taking off a tick runs CB_Q1Click, which lays the rows out anew unless RowClicksMuted is
      // set.
      box->setChecked(false);
      // A row that is not shown offers no level to drag and no distance.
      rows[at(n)].drag->hide();
      if (rows[at(n)].edit != nullptr) rows[at(n)].edit->hide();
    }
  }
}

// Gives one entry for each row, hidden ones included, so entry n - 1 is always row n; the reader
// has to look at visible and ticked itself.
std::vector<SummaryRow> FilterRows::summaryRows() const {
  std::vector<SummaryRow> out;
  for (int n = 1; n <= kRows; ++n) {
    const FilterRow& row = rows[at(n)];
    SummaryRow summary;
    summary.visible = !row.box->isHidden();
    summary.ticked = row.box->isChecked();
    summary.caption = cpText(rowCaption(n));
    // A distance counts only while co-occurrence shows it.
    if (row.edit != nullptr && !row.edit->isHidden()) summary.distance = cpText(row.edit->text());
    out.push_back(std::move(summary));
  }
  return out;
}

}  // namespace zirna
