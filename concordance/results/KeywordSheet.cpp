// The keywords sheet: its controls, the "CT_Y" request and reply, sorting by a header click,
// the pages, and the double click that opens a keyword's lines in the target.
#include "concordance/results/KeywordSheet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <array>

#include "concordance/results/TableGrid.h"
#include "concordance/results/table_replies.h"
#include "link/RequestSender.h"
#include "link/ServerLink.h"
#include "platform/Controls.h"
#include "platform/Widgets.h"
#include "platform/numbers.h"
#include "state/CS_Clss.h"
#include "state/QueryState.h"

namespace zirna {
namespace {

// The parameters a shown table depends on besides the levels.
const std::vector<std::string_view> kKeyParams = {"SetFilter", "CoocL",  "KwBy",     "KwUnit",
                                                  "KwRef",     "KwP",    "KwMin",    "KwN",
                                                  "KwNeg",     "KwSort", "LBC_L_Max"};

// The significance levels offered, as the server names them.
constexpr std::array<const char*, 5> kLevels = {"0.05", "0.01", "0.001", "0.0001", "ALL"};

}  // namespace

// Signals are connected only at the end, after the defaults are set: valueChanged and toggled also
// fire on changes made in code, so connecting earlier could send requests while the sheet is still
// being built.
KeywordSheet::KeywordSheet(QueryState& state, RequestSender& sender, QWidget* parent)
    : QWidget(parent), m_state(state), m_sender(sender) {
  setObjectName(QStringLiteral("TS_Conc_Y"));
  L_Y =
      label("L_Y", QStringLiteral("Ключевые слова: чем цитаты конкорданса отличаются от остальных"),
            this);
  SG_Y = tableGrid("SG_Y",
                   QStringLiteral("Щелчок по заголовку меры упорядочивает по ней; двойной щелчок "
                                  "по слову показывает его строки в цели"),
                   this);
  CBY_By = named<QComboBox>("CBY_By", this);
  CBY_By->addItems({QStringLiteral("леммы"), QStringLiteral("словоформы")});
  CBY_Unit = named<QComboBox>("CBY_Unit", this);
  CBY_Unit->addItems(
      {QStringLiteral("цитаты"), QStringLiteral("тексты"), QStringLiteral("весь корпус")});
  CBY_Unit->setToolTip(
      QStringLiteral("Цель: цитаты или целые тексты, где есть словоупотребления "
                     "конкорданса, или весь корпус (с эталонным индексом)"));
  CBY_Ref = named<QComboBox>("CBY_Ref", this);
  CBY_Ref->addItems({QStringLiteral("с остальным корпусом"), QStringLiteral("со всем корпусом"),
                     QStringLiteral("с эталонным индексом")});
  CBY_Ref->setToolTip(
      QStringLiteral("Эталон: остальной корпус, весь корпус или другой корпус, "
                     "который сервер загрузил эталонным индексом"));
  CBY_P = named<QComboBox>("CBY_P", this);
  CBY_P->addItems({QStringLiteral("p < 0,05"), QStringLiteral("p < 0,01"),
                   QStringLiteral("p < 0,001"), QStringLiteral("p < 0,0001"),
                   QStringLiteral("все")});
  // The items of this box stand in the order of kLevels, because setParams uses the current index
  // to pick the level. Index 1 is "0.01" there, and a reordered caption list would ask for another
  // threshold than the one shown.
  CBY_P->setCurrentIndex(1);
  CBY_P->setToolTip(QStringLiteral("Порог значимости по G2 (p < 0,01: G2 ≥ 6,63)"));
  SE_YMin =
      settingBox("SE_YMin", 0, 9999, 3,
                 QStringLiteral("Наименьшая частота в цели (у редких в цели — в эталоне)"), this);
  SE_YN = settingBox("SE_YN", 1, 1000000, 1,
                     QStringLiteral("Постоянная N меры SM: (на млн в цели + N) / "
                                    "(на млн в эталоне + N)"),
                     this);
  CBY_Neg = named<QCheckBox>("CBY_Neg", this);
  CBY_Neg->setText(QStringLiteral("ре&дкие в цели"));
  CBY_Neg->setToolTip(QStringLiteral("Слова, которые в цели встречаются реже, чем в эталоне"));
  L_YPage = label("L_YPage", QString(), this);
  BY_Prev = button("BY_Prev", QStringLiteral("<"), this);
  BY_Next = button("BY_Next", QStringLiteral(">"), this);
  BY_Prev->setToolTip(QStringLiteral("Предыдущая страница"));
  BY_Next->setToolTip(QStringLiteral("Следующая страница"));

  for (QPushButton* b : {BY_Prev, BY_Next}) b->setFixedWidth(28);
  for (QComboBox* box : {CBY_By, CBY_Unit, CBY_Ref, CBY_P}) shrinkable(box);
  L_Y->setMinimumWidth(40);
  L_Y->setWordWrap(true);
  auto* top = new QHBoxLayout;
  top->addWidget(L_Y, 1);
  top->addWidget(L_YPage);
  top->addWidget(BY_Prev);
  top->addWidget(BY_Next);
  auto* controls = new QHBoxLayout;
  controls->addWidget(CBY_By);
  controls->addWidget(CBY_Unit);
  controls->addWidget(CBY_Ref);
  controls->addStretch(1);
  auto* level = new QHBoxLayout;
  level->addWidget(CBY_P);
  level->addWidget(CBY_Neg);
  level->addStretch(1);
  auto* more = new QHBoxLayout;
  more->addWidget(label("L_YMin", QStringLiteral("не реже"), this));
  more->addWidget(SE_YMin);
  more->addWidget(label("L_YN", QStringLiteral("N для SM"), this));
  more->addWidget(SE_YN);
  more->addStretch(1);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(3, 3, 3, 3);
  layout->setSpacing(2);
  layout->addLayout(top);
  layout->addWidget(SG_Y, 1);
  layout->addLayout(controls);
  layout->addLayout(level);
  layout->addLayout(more);

  connect(SG_Y->horizontalHeader(), &QHeaderView::sectionClicked, this,
          &KeywordSheet::headerClicked);
  connect(SG_Y, &QTableWidget::cellDoubleClicked, this,
          [this](int row, int) { rowDoubleClicked(row); });
  for (QSpinBox* box : {SE_YMin, SE_YN})
    connect(box, &QSpinBox::valueChanged, this, [this] { request('B'); });
  // QComboBox::activated fires on the user's choice only, so setting an index in code asks for
  // nothing. It also fires when the item already current is chosen again.
  for (QComboBox* box : {CBY_By, CBY_Unit, CBY_Ref, CBY_P})
    connect(box, &QComboBox::activated, this, [this] { request('B'); });
  connect(CBY_Neg, &QCheckBox::toggled, this, [this] { request('B'); });
  connect(BY_Prev, &QPushButton::clicked, this, [this] { request('-'); });
  connect(BY_Next, &QPushButton::clicked, this, [this] { request('+'); });
}

// Word forms give 0 and lemmas 1. A box without a selection (index -1) counts as lemmas, as it
// does for "KwBy" in setParams.
std::int32_t KeywordSheet::wordCode() const { return CBY_By->currentIndex() == 1 ? 0 : 1; }

// Copies the controls into the shared Params, where both the request and the key of the shown
// table look for them. It must run before either is built, or they would describe the settings of
// an earlier moment. The method can be const because only the pointed-to list changes.
void KeywordSheet::setParams() const {
  StringList* p = m_state.Params.get();
  if (p == nullptr) return;
  p->setValue("KwBy", CBY_By->currentIndex() == 1 ? "FORM" : "LEMMA");
  const int unit = CBY_Unit->currentIndex();
  p->setValue("KwUnit", unit == 2 ? "ALL" : unit == 1 ? "TEXT" : "QUOTE");
  const int reference = CBY_Ref->currentIndex();
  p->setValue("KwRef", reference == 2 ? "INDEX" : reference == 1 ? "ALL" : "REST");
  // The clamp turns an index of -1 (nothing selected) into 0, so that the lookup never leaves the
  // array.
  const int level = std::clamp(CBY_P->currentIndex(), 0, static_cast<int>(kLevels.size()) - 1);
  p->setValue("KwP", kLevels[static_cast<std::size_t>(level)]);
  p->setValue("KwMin", std::to_string(SE_YMin->value()));
  p->setValue("KwN", std::to_string(SE_YN->value()));
  p->setValue("KwNeg", CBY_Neg->isChecked() ? "True" : "False");
  p->setValue("KwSort", m_sort);
}

// The key joins the concordance position with the parameters named in kKeyParams. "KwFirst" is not
// among those names, and the key is empty while either source is missing.
std::string KeywordSheet::currentKey() const {
  if (!m_state.ConcPos || !m_state.Params) return {};
  return resultKey(*m_state.ConcPos, *m_state.Params, kKeyParams);
}

// The controls are written to Params first, so a setting changed since the last reply makes the
// two keys differ. An empty shown key never matches, which covers both a sheet not yet filled and
// a key that could not be built.
bool KeywordSheet::showsCurrent() const {
  setParams();
  return !m_shownKey.empty() && m_shownKey == currentKey();
}

// Nothing is asked for without a concordance, that is, at level 0. Changed settings and header
// clicks arrive with 'B', the paging buttons with '-' and '+', and m_first tells askForTable where
// the shown page begins.
void KeywordSheet::request(char mark) {
  if (!m_state.ConcPos || m_state.ConcPos->Level == 0) return;
  setParams();
  askForTable(m_state, m_sender, "CT_Y", "KwFirst", m_first, mark);
}

// The column is translated through the sort keys of the last reply, so a column without a key
// ignores the click. m_sort has to change before the request, because setParams copies it into
// "KwSort".
void KeywordSheet::headerClicked(int column) {
  const std::optional<std::string> key = sortKeyAt(m_sortKeys, column);
  if (!key) return;
  m_sort = *key;
  request('B');
}

// m_codes runs parallel to the grid rows, as fillTableGrid returned it. A row with a negative code
// has no value to open, and the click does nothing while no openWord handler is set.
void KeywordSheet::rowDoubleClicked(int row) {
  if (row < 0 || row >= static_cast<int>(m_codes.size())) return;
  const std::int32_t value = m_codes[static_cast<std::size_t>(row)];
  if (value < 0 || !openWord) return;
  openWord(wordCode(), value, m_near);
}

// The body supplies only the rows and their sort keys. The offset, totals, sizes and sort order
// are read from Params, so these have to be in place before this runs.
void KeywordSheet::CT_Y(ReplyContext& reply) {
  const TableReply t = readTableReply(reply.body);
  const StringList* p = m_state.Params.get();
  // A missing list and text that is not a number both count as 0.
  auto number = [p](const char* name) {
    return p ? static_cast<std::int64_t>(parseInt32(p->value(name)).value_or(0)) : std::int64_t{0};
  };
  m_first = number("KwFirst");
  m_total = number("KwTotal");
  m_near = static_cast<int>(number("KwNear"));
  // The sort named in Params replaces the sheet's own, so the marked column matches the rows. An
  // empty one leaves m_sort alone.
  if (p && !p->value("KwSort").empty()) m_sort = p->value("KwSort");
  const bool negative = p && p->value("KwNeg") == "True";
  m_sortKeys = t.keys;
  // The rarest in the target come first among the negative keywords.
  const bool ascending = negative && m_sort != "FT" && m_sort != "FR";
  // Ascending order applies to negative keywords sorted by a key other than "FT" and "FR": with
  // "KwNeg" True, "G2" is shown ascending and "FT" is not. The returned codes are what
  // rowDoubleClicked looks up.
  m_codes = fillTableGrid(SG_Y, t, m_sort, 1, ascending);
  // m_first counts from 0 and last is the end of the page. With m_first 50 and 50 rows, last is
  // 100 and the label reads 51–100; the next button stays enabled only if the total is above 100.
  const std::int64_t last = m_first + static_cast<std::int64_t>(t.rows.size());
  L_YPage->setText(m_total == 0
                       ? QStringLiteral("нет ключевых слов")
                       : QStringLiteral("%1–%2 из %3").arg(m_first + 1).arg(last).arg(m_total));
  const std::string reference = p ? p->value("KwRef") : std::string();
  const std::string unit = p ? p->value("KwUnit") : std::string();
  // Counts after their nouns, so that no noun has to agree with a figure.
  L_Y->setText(QStringLiteral("Цель: слов — %1, %2 — %3; эталон (%4): слов — %5")
                   .arg(number("KwWords"))
                   .arg(unit == "QUOTE" || unit.empty() ? QStringLiteral("цитат")
                                                        : QStringLiteral("текстов"))
                   .arg(number("KwUnits"))
                   .arg(reference == "INDEX" ? QStringLiteral("эталонный индекс")
                        : reference == "ALL" ? QStringLiteral("весь корпус")
                                             : QStringLiteral("остальной корпус"))
                   .arg(number("KwRefWords")));
  BY_Prev->setEnabled(m_first > 0);
  BY_Next->setEnabled(last < m_total);
  m_table = gridTable(SG_Y);
  // currentKey reads Params as they stand, without copying the controls in first, so the key
  // belongs to the parameters present with this reply. showsCurrent later compares it with a key
  // built from the controls.
  m_shownKey = currentKey();
  if (keepTable) keepTable(m_table);
}

}  // namespace zirna
