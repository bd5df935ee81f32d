// The clusters sheet: its controls, the "CT_G" request and reply, sorting by frequency or
// range, the pages, and the double click that opens an n-gram's lines.
#include "concordance/results/ClusterSheet.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>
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

// The values that, with the position, make up the key of a shown table. A setting written by
// setParams but absent here could change without showsCurrent noticing. ClFirst is left out, so
// turning a page does not by itself make the table outdated.
const std::vector<std::string_view> kKeyParams = {"SetFilter", "CoocL",    "ClScope", "ClBy",
                                                  "ClN",       "ClPos",    "ClMin",   "ClRange",
                                                  "ClSort",    "LBC_L_Max"};

// The three lists follow the order of the items in CBG_Scope, CBG_By and CBG_Pos: index 1 of
// CBG_Scope, for instance, gives "TEXTS". Reordering the items means reordering these too.
constexpr std::array<const char*, 3> kScopes = {"KEY", "TEXTS", "ALL"};
constexpr std::array<const char*, 3> kUnits = {"FORM", "LEMMA", "POS"};
constexpr std::array<const char*, 3> kPlaces = {"ANY", "START", "END"};

// The clamp keeps the index inside the array; a combo box with nothing chosen reports -1 and gets
// the first name.
const char* pick(const std::array<const char*, 3>& names, int index) {
  return names[static_cast<std::size_t>(std::clamp(index, 0, 2))];
}

// The words of an n-gram cell, split at its spaces.
std::vector<std::string> wordsOf(const std::string& cell) {
  std::vector<std::string> out;
  std::size_t from = 0;
  // The start may equal the size, as after a closing space; the search then finds nothing and the
  // loop ends.
  while (from <= cell.size()) {
    const std::size_t space = cell.find(' ', from);
    const std::size_t end = space == std::string::npos ? cell.size() : space;
    // Empty stretches are skipped, so "a  b" with two spaces gives "a" and "b", and an empty cell
    // gives no words.
    if (end > from) out.push_back(cell.substr(from, end - from));
    if (space == std::string::npos) break;
    from = space + 1;
  }
  return out;
}

}  // namespace

ClusterSheet::ClusterSheet(QueryState& state, RequestSender& sender, QWidget* parent)
    : QWidget(parent), m_state(state), m_sender(sender) {
  setObjectName(QStringLiteral("TS_Conc_G"));
  L_G = label("L_G", QStringLiteral("Кластеры: повторяющиеся сочетания слов"), this);
  SG_G = tableGrid("SG_G",
                   QStringLiteral("Щелчок по заголовку «Частота» или «Текстов» упорядочивает по "
                                  "нему; двойной щелчок показывает строки сочетания"),
                   this);
  CBG_Scope = named<QComboBox>("CBG_Scope", this);
  CBG_Scope->addItems({QStringLiteral("вокруг ключа"), QStringLiteral("в цитатах конкорданса"),
                       QStringLiteral("во всём корпусе")});
  CBG_By = named<QComboBox>("CBG_By", this);
  CBG_By->addItems(
      {QStringLiteral("словоформы"), QStringLiteral("леммы"), QStringLiteral("части речи")});
  CBG_Pos = named<QComboBox>("CBG_Pos", this);
  CBG_Pos->addItems({QStringLiteral("ключ в любом месте"), QStringLiteral("ключ в начале"),
                     QStringLiteral("ключ в конце")});
  SE_GN = settingBox("SE_GN", 2, 5, 3, QStringLiteral("Слов в сочетании"), this);
  SE_GMin = settingBox("SE_GMin", 1, 99999, 2, QStringLiteral("Наименьшая частота"), this);
  SE_GRange =
      settingBox("SE_GRange", 1, 99999, 1,
                 QStringLiteral("Наименьшее число текстов, где сочетание встречается"), this);
  L_GPage = label("L_GPage", QString(), this);
  BG_Prev = button("BG_Prev", QStringLiteral("<"), this);
  BG_Next = button("BG_Next", QStringLiteral(">"), this);
  BG_Prev->setToolTip(QStringLiteral("Предыдущая страница"));
  BG_Next->setToolTip(QStringLiteral("Следующая страница"));

  for (QPushButton* b : {BG_Prev, BG_Next}) b->setFixedWidth(28);
  for (QComboBox* box : {CBG_Scope, CBG_By, CBG_Pos}) shrinkable(box);
  L_G->setMinimumWidth(40);
  L_G->setWordWrap(true);
  auto* top = new QHBoxLayout;
  top->addWidget(L_G, 1);
  top->addWidget(L_GPage);
  top->addWidget(BG_Prev);
  top->addWidget(BG_Next);
  auto* controls = new QHBoxLayout;
  controls->addWidget(CBG_Scope);
  controls->addWidget(CBG_By);
  controls->addWidget(CBG_Pos);
  controls->addStretch(1);
  auto* more = new QHBoxLayout;
  more->addWidget(label("L_GN", QStringLiteral("длина"), this));
  more->addWidget(SE_GN);
  more->addWidget(label("L_GMin", QStringLiteral("не реже"), this));
  more->addWidget(SE_GMin);
  more->addWidget(label("L_GRange", QStringLiteral("текстов ≥"), this));
  more->addWidget(SE_GRange);
  more->addStretch(1);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(3, 3, 3, 3);
  layout->setSpacing(2);
  layout->addLayout(top);
  // The stretch of 1 gives the table the spare height; the rows of controls keep their own.
  layout->addWidget(SG_G, 1);
  layout->addLayout(controls);
  layout->addLayout(more);

  connect(SG_G->horizontalHeader(), &QHeaderView::sectionClicked, this,
          &ClusterSheet::headerClicked);
  connect(SG_G, &QTableWidget::cellDoubleClicked, this,
          [this](int row, int) { rowDoubleClicked(row); });
  // Connected after the boxes have been created with their values, so building the sheet sends no
  // request. Afterwards a value set from code asks for a table just as the user's change does.
  for (QSpinBox* box : {SE_GN, SE_GMin, SE_GRange})
    connect(box, &QSpinBox::valueChanged, this, [this] { request('B'); });
  // The activated signal comes only from the user's choice, so setting an index from code sends
  // nothing.
  for (QComboBox* box : {CBG_Scope, CBG_By, CBG_Pos})
    connect(box, &QComboBox::activated, this, [this] { request('B'); });
  // The page buttons pass '-' and '+', while changed settings and a new sort pass 'B'; askForTable
  // receives the mark together with m_first.
  connect(BG_Prev, &QPushButton::clicked, this, [this] { request('-'); });
  connect(BG_Next, &QPushButton::clicked, this, [this] { request('+'); });
  // The key's place means something only around the key.
  connect(CBG_Scope, &QComboBox::currentIndexChanged, this,
          [this](int scope) { CBG_Pos->setEnabled(scope == 0); });
}

std::string ClusterSheet::unitName() const { return pick(kUnits, CBG_By->currentIndex()); }

// Copies the controls and the sort key into the shared Params. It is const because the sheet
// itself does not change, but the query state does. Without Params it does nothing.
void ClusterSheet::setParams() const {
  StringList* p = m_state.Params.get();
  if (p == nullptr) return;
  p->setValue("ClScope", pick(kScopes, CBG_Scope->currentIndex()));
  p->setValue("ClBy", unitName());
  p->setValue("ClPos", pick(kPlaces, CBG_Pos->currentIndex()));
  p->setValue("ClN", std::to_string(SE_GN->value()));
  p->setValue("ClMin", std::to_string(SE_GMin->value()));
  p->setValue("ClRange", std::to_string(SE_GRange->value()));
  p->setValue("ClSort", m_sort);
}

// Empty when there is no position or no Params, which showsCurrent never accepts as a match.
std::string ClusterSheet::currentKey() const {
  if (!m_state.ConcPos || !m_state.Params) return {};
  return resultKey(*m_state.ConcPos, *m_state.Params, kKeyParams);
}

bool ClusterSheet::showsCurrent() const {
  // The controls are written out first, so that the key describes what is chosen now and not what
  // was last requested. The check therefore changes Params.
  setParams();
  return !m_shownKey.empty() && m_shownKey == currentKey();
}

void ClusterSheet::request(char mark) {
  // Level 0 or no position means nothing is requested, and Params is not touched either.
  if (!m_state.ConcPos || m_state.ConcPos->Level == 0) return;
  setParams();
  askForTable(m_state, m_sender, "CT_G", "ClFirst", m_first, mark);
}

void ClusterSheet::headerClicked(int column) {
  // The keys are those of the last reply. A column without a key leaves the sort and the table as
  // they are.
  const std::optional<std::string> key = sortKeyAt(m_sortKeys, column);
  if (!key) return;
  m_sort = *key;
  request('B');
}

void ClusterSheet::rowDoubleClicked(int row) {
  if (row < 0 || row >= static_cast<int>(m_words.size()) || !openGram) return;
  // Passes the unit the shown table was built with, not the one in CBG_By, which may have been
  // changed since the table arrived.
  openGram(m_words[static_cast<std::size_t>(row)], m_shownBy);
}

void ClusterSheet::CT_G(ReplyContext& reply) {
  const TableReply t = readTableReply(reply.body);
  const StringList* p = m_state.Params.get();
  // Missing Params and a value that cannot be read as a number both count as 0.
  auto number = [p](const char* name) {
    return p ? static_cast<std::int64_t>(parseInt32(p->value(name)).value_or(0)) : std::int64_t{0};
  };
  m_first = number("ClFirst");
  m_total = number("ClTotal");
  // An empty ClSort keeps the sheet's own sort key, so the next request still carries one.
  if (p && !p->value("ClSort").empty()) m_sort = p->value("ClSort");
  m_shownBy = p ? p->value("ClBy") : std::string();
  m_sortKeys = t.keys;
  fillTableGrid(SG_G, t, m_sort);
  m_words.clear();
  // The n-gram is in the second cell. A row with fewer cells still adds an empty list, because
  // rowDoubleClicked relies on m_words having one entry per table row.
  for (const TableRow& row : t.rows)
    m_words.push_back(row.cells.size() > 1 ? wordsOf(row.cells[1]) : std::vector<std::string>{});
  // m_first counts from 0 and the label from 1. With m_first 50, 50 rows and a total of 120, last
  // is 100, the label reads "51–100 из 120" and both buttons are on. At m_first 100 with 20 rows,
  // last is 120 and BG_Next goes off.
  const std::int64_t last = m_first + static_cast<std::int64_t>(t.rows.size());
  L_GPage->setText(m_total == 0
                       ? QStringLiteral("нет сочетаний")
                       : QStringLiteral("%1–%2 из %3").arg(m_first + 1).arg(last).arg(m_total));
  BG_Prev->setEnabled(m_first > 0);
  BG_Next->setEnabled(last < m_total);
  // Read back from the grid, so it must follow fillTableGrid.
  m_table = gridTable(SG_G);
  // Taken from Params without calling setParams first. If a control was changed while the reply
  // was on its way, the next showsCurrent gets a different key and reports the table as outdated.
  m_shownKey = currentKey();
  if (keepTable) keepTable(m_table);
}

}  // namespace zirna
