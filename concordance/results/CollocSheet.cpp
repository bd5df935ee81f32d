// The collocations sheet: its controls, the "CT_K" request and reply, sorting by a header
// click, the pages, and the double click that opens a collocate's lines.
#include "concordance/results/CollocSheet.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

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
const std::vector<std::string_view> kKeyParams = {"SetFilter", "CoocL",    "CollL",  "CollR",
                                                  "CollMin",   "CollSort", "CollBy", "LBC_L_Max"};

}  // namespace

// Builds the controls first and connects them last, so that no request goes out during
// construction. The table takes the spare height, and both label and figures sit above it.
CollocSheet::CollocSheet(QueryState& state, RequestSender& sender, QWidget* parent)
    : QWidget(parent), m_state(state), m_sender(sender) {
  setObjectName(QStringLiteral("TS_Conc_K"));
  L_K = label("L_K", QStringLiteral("Сочетаемость: слова в окне вокруг ключевого слова"), this);
  SG_K = tableGrid("SG_K",
                   QStringLiteral("Щелчок по заголовку меры упорядочивает по ней; двойной щелчок "
                                  "по слову показывает строки, где оно встречается с ключом"),
                   this);
  CBK_By = named<QComboBox>("CBK_By", this);
  CBK_By->addItems({QStringLiteral("леммы"), QStringLiteral("словоформы")});
  SE_KL = settingBox("SE_KL", 0, 10, 5, QStringLiteral("Слов слева от ключа"), this);
  SE_KR = settingBox("SE_KR", 0, 10, 5, QStringLiteral("Слов справа от ключа"), this);
  SE_KMin = settingBox("SE_KMin", 1, 9999, 3, QStringLiteral("Наименьшая совместная частота f(xy)"),
                       this);
  L_KPage = label("L_KPage", QString(), this);
  BK_Prev = button("BK_Prev", QStringLiteral("<"), this);
  BK_Next = button("BK_Next", QStringLiteral(">"), this);
  BK_Prev->setToolTip(QStringLiteral("Предыдущая страница"));
  BK_Next->setToolTip(QStringLiteral("Следующая страница"));

  for (QPushButton* b : {BK_Prev, BK_Next}) b->setFixedWidth(28);
  L_K->setMinimumWidth(40);
  // The window and f(x) go on a second line rather than under the page figures.
  L_K->setWordWrap(true);
  auto* top = new QHBoxLayout;
  top->addWidget(L_K, 1);
  top->addWidget(L_KPage);
  top->addWidget(BK_Prev);
  top->addWidget(BK_Next);
  auto* controls = new QHBoxLayout;
  controls->addWidget(CBK_By);
  controls->addWidget(label("L_KL", QStringLiteral("слева"), this));
  controls->addWidget(SE_KL);
  controls->addWidget(label("L_KR", QStringLiteral("справа"), this));
  controls->addWidget(SE_KR);
  controls->addWidget(label("L_KMin", QStringLiteral("не реже"), this));
  controls->addWidget(SE_KMin);
  controls->addStretch(1);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(3, 3, 3, 3);
  layout->setSpacing(2);
  layout->addLayout(top);
  layout->addWidget(SG_K, 1);
  layout->addLayout(controls);

  connect(SG_K->horizontalHeader(), &QHeaderView::sectionClicked, this,
          &CollocSheet::headerClicked);
  connect(SG_K, &QTableWidget::cellDoubleClicked, this,
          [this](int row, int) { rowDoubleClicked(row); });
  // This signal also follows a value set from code, so such a change asks for a new table too.
  for (QSpinBox* box : {SE_KL, SE_KR, SE_KMin})
    connect(box, &QSpinBox::valueChanged, this, [this] { request('B'); });
  // Sent only for the user's own choice in the list, not for an index set from code.
  connect(CBK_By, &QComboBox::activated, this, [this] { request('B'); });
  // The page buttons differ from the settings only in the mark they pass on; request starts from
  // m_first, the place of the page last received.
  connect(BK_Prev, &QPushButton::clicked, this, [this] { request('-'); });
  connect(BK_Next, &QPushButton::clicked, this, [this] { request('+'); });
}

// The codes run against the order of the list: item 0, lemmas, gives 1 and item 1, word forms,
// gives 0. With nothing chosen the index is -1 and the result is 1, which agrees with the "LEMMA"
// that setParams writes in that case.
std::int32_t CollocSheet::collocateCode() const { return CBK_By->currentIndex() == 1 ? 0 : 1; }

// Brings the shared Params in line with the controls and the sort key; both request and
// showsCurrent depend on it being called first. Without Params it does nothing.
void CollocSheet::setParams() const {
  StringList* p = m_state.Params.get();
  if (p == nullptr) return;
  p->setValue("CollL", std::to_string(SE_KL->value()));
  p->setValue("CollR", std::to_string(SE_KR->value()));
  p->setValue("CollMin", std::to_string(SE_KMin->value()));
  p->setValue("CollSort", m_sort);
  p->setValue("CollBy", CBK_By->currentIndex() == 1 ? "FORM" : "LEMMA");
}

std::string CollocSheet::currentKey() const {
  // An empty key stands for "no table can be current" and is refused by showsCurrent.
  if (!m_state.ConcPos || !m_state.Params) return {};
  return resultKey(*m_state.ConcPos, *m_state.Params, kKeyParams);
}

bool CollocSheet::showsCurrent() const {
  // Needed before the comparison, as the key is made from Params and the controls may have moved
  // since the last request.
  setParams();
  return !m_shownKey.empty() && m_shownKey == currentKey();
}

void CollocSheet::request(char mark) {
  // Nothing is asked for at level 0 or without a position.
  if (!m_state.ConcPos || m_state.ConcPos->Level == 0) return;
  setParams();
  askForTable(m_state, m_sender, "CT_K", "CollFirst", m_first, mark);
}

void CollocSheet::headerClicked(int column) {
  const std::optional<std::string> key = sortKeyAt(m_sortKeys, column);
  // A column that has no sort key is ignored, and so no request is made for it.
  if (!key) return;
  m_sort = *key;
  request('B');
}

void CollocSheet::rowDoubleClicked(int row) {
  if (row < 0 || row >= static_cast<int>(m_codes.size())) return;
  const std::int32_t value = m_codes[static_cast<std::size_t>(row)];
  // A negative code marks a row that has no collocate to open.
  if (value < 0 || !openCollocate) return;
  // The window sizes are those the shown table was counted with; the spin boxes may hold newer
  // ones.
  openCollocate(collocateCode(), value, m_shownLeft, m_shownRight);
}

// Takes the page, sort and window from Params and the rows from the reply body, then refreshes the
// grid, the labels and the buttons. The key is stored near the end, when the table it describes is
// in place.
void CollocSheet::CT_K(ReplyContext& reply) {
  const TableReply t = readTableReply(reply.body);
  const StringList* p = m_state.Params.get();
  m_first = p ? parseInt32(p->value("CollFirst")).value_or(0) : 0;
  m_total = p ? parseInt32(p->value("CollTotal")).value_or(0) : 0;
  // An empty value leaves the present sort key in force.
  if (p && !p->value("CollSort").empty()) m_sort = p->value("CollSort");
  // A missing or unreadable window size falls back to 5 on either side.
  m_shownLeft = p ? parseInt32(p->value("CollL")).value_or(5) : 5;
  m_shownRight = p ? parseInt32(p->value("CollR")).value_or(5) : 5;
  m_sortKeys = t.keys;
  // The codes returned for the rows are kept for rowDoubleClicked, which looks them up by row
  // number.
  m_codes = fillTableGrid(SG_K, t, m_sort);
  // The end of the page counted from 1: m_first 0 with 30 rows of 30 gives "1–30 из 30" and turns
  // both buttons off, while a total of 75 would leave BK_Next on.
  const std::int64_t last = m_first + static_cast<std::int64_t>(t.rows.size());
  L_KPage->setText(m_total == 0
                       ? QStringLiteral("нет сочетаний")
                       : QStringLiteral("%1–%2 из %3").arg(m_first + 1).arg(last).arg(m_total));
  // The figures the measures are taken over: the window and f(x), the usages of the key.
  const tCConcPos* pos = m_state.ConcPos.get();
  const int level = pos ? pos->Level : 0;
  // The level is checked before it is used as an index; a missing position or a level out of range
  // shows f(x) as 0.
  const std::int32_t keys = pos && level >= 0 && level < tCConcPos::kSlots
                                ? pos->Occurrences[static_cast<std::size_t>(level)]
                                : 0;
  L_K->setText(QStringLiteral("Окно: %1 слева, %2 справа; словоупотреблений ключа f(x) = %3")
                   .arg(m_shownLeft)
                   .arg(m_shownRight)
                   .arg(keys));
  BK_Prev->setEnabled(m_first > 0);
  BK_Next->setEnabled(last < m_total);
  // Made from Params as they stand with this reply, so controls changed in the meantime show up as
  // a difference at the next showsCurrent.
  m_shownKey = currentKey();
  if (keepTable) keepTable(table());
}

// Reads the grid anew at each call, so the result is what the grid holds at that moment and no
// second copy is kept.
CollocSheet::Table CollocSheet::table() const { return gridTable(SG_K); }

}  // namespace zirna
