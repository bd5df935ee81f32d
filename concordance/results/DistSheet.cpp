// The distribution sheet: its controls, the "CT_P" request and reply, the table and the plot,
// and the clicks that open a unit's lines.
#include "concordance/results/DistSheet.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHorizontalBarSeries>
#include <QLabel>
#include <QLocale>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>

#include "link/RequestSender.h"
#include "link/ServerLink.h"
#include "platform/Controls.h"
#include "platform/Widgets.h"
#include "platform/cp1251.h"
#include "state/CS_Clss.h"
#include "state/QueryState.h"

namespace zirna {
namespace {

// Handed to resultKey with the concordance position to make the key that tells whether the sheet
// is up to date. DistBy is among them, so switching between texts and authors makes the rows shown
// count as stale.
const std::vector<std::string_view> kKeyParams = {"SetFilter", "CoocL", "DistBy"};
constexpr int kNameWidth = 150;

// A long name shortened for the plot's axis; the table keeps it whole.
QString axisLabel(const std::string& cp1251) {
  // A name of 28 characters stays whole. One of 29 keeps its first 27 and gains an ellipsis, so a
  // label never exceeds 28 characters.
  const QString text = qText(cp1251);
  return text.size() > 28 ? text.left(27) + QChar(0x2026) : text;
}

}  // namespace

DistSheet::DistSheet(QueryState& state, RequestSender& sender, QWidget* parent)
    : QWidget(parent), m_state(state), m_sender(sender) {
  setObjectName(QStringLiteral("TS_Conc_P"));
  L_P = label("L_P", QStringLiteral("Распределение словоупотреблений"), this);
  L_P->setWordWrap(true);
  L_P->setMinimumWidth(40);
  CBP_By = named<QComboBox>("CBP_By", this);
  CBP_By->addItems({QStringLiteral("по текстам"), QStringLiteral("по авторам")});
  SG_P = named<QTableWidget>("SG_P", this);
  SG_P->verticalHeader()->hide();
  SG_P->verticalHeader()->setDefaultSectionSize(13 + 4);
  SG_P->setEditTriggers(QAbstractItemView::NoEditTriggers);
  SG_P->setSelectionBehavior(QAbstractItemView::SelectRows);
  SG_P->setSelectionMode(QAbstractItemView::SingleSelection);
  SG_P->setToolTip(QStringLiteral("Двойной щелчок показывает строки этого текста"));
  auto* chart = new QChart;
  chart->legend()->hide();
  chart->setMargins(QMargins(2, 2, 2, 2));
  CH_P = new QChartView(chart, this);
  CH_P->setObjectName(QStringLiteral("CH_P"));
  CH_P->setRenderHint(QPainter::Antialiasing);
  CH_P->setMinimumSize(120, 80);
  // The value axis takes as many round ticks as the plot's width holds.
  connect(chart, &QChart::plotAreaChanged, this, [this] {
    // New tick labels can themselves change the plot area and bring the signal back here;
    // fitValueTicks ends that loop by returning once the ticks stay the same.
    if (!m_bars.empty()) fitValueTicks();
  });
  SG_P->setMinimumWidth(120);
  CH_P->setToolTip(
      QStringLiteral("Словоупотреблений на миллион слов; щелчок по полосе "
                     "показывает строки этого текста"));

  auto* split = new QSplitter(Qt::Horizontal, this);
  split->setObjectName(QStringLiteral("SP_P"));
  split->addWidget(SG_P);
  split->addWidget(CH_P);
  split->setStretchFactor(0, 2);
  split->setStretchFactor(1, 3);
  split->setSizes({360, 540});
  auto* top = new QHBoxLayout;
  top->addWidget(L_P, 1);
  top->addWidget(CBP_By);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(3, 3, 3, 3);
  layout->setSpacing(2);
  layout->addLayout(top);
  layout->addWidget(split, 1);

  // activated comes only from the user's choice, so setting the index in code sends no request.
  connect(CBP_By, &QComboBox::activated, this, [this] { request(); });
  connect(SG_P, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
    // Table rows are filled in the order of m_reply.rows, so the row number indexes the reply
    // directly. Sorting the widget by itself would break this link.
    if (row >= 0 && row < static_cast<int>(m_reply.rows.size()))
      unitClicked(m_reply.rows[static_cast<std::size_t>(row)].code);
  });
}

bool DistSheet::byAuthor() const { return CBP_By->currentIndex() == 1; }

// Though const, this writes the combo box's choice into the shared query parameters, from which
// both the request and the key are built.
void DistSheet::setParams() const {
  if (StringList* p = m_state.Params.get()) p->setValue("DistBy", byAuthor() ? "AUTHOR" : "TEXT");
}

// The key is empty while there is no concordance position or no parameters, and showsCurrent takes
// an empty key as not current.
std::string DistSheet::currentKey() const {
  if (!m_state.ConcPos || !m_state.Params) return {};
  return resultKey(*m_state.ConcPos, *m_state.Params, kKeyParams);
}

bool DistSheet::showsCurrent() const {
  // The unit has to reach the parameters before the key is computed, or the comparison would use
  // the previous DistBy.
  setParams();
  return !m_shownKey.empty() && m_shownKey == currentKey();
}

void DistSheet::request() {
  // Nothing is asked without a concordance position or while its Level is 0; the sheet then keeps
  // what it shows.
  if (!m_state.ConcPos || m_state.ConcPos->Level == 0) return;
  setParams();
  const tCDictPos dict = m_state.DictPos ? *m_state.DictPos : tCDictPos{};
  const auto argument = buildStateArgument("CT_P", dict, *m_state.ConcPos, m_state.Params.get());
  if (argument) m_sender.SendToServer("CT_P", *argument);
}

void DistSheet::unitClicked(std::int32_t code) {
  // Negative codes are ignored. The combo box decides whether the code is passed on as an author's
  // or a text's.
  if (code >= 0 && openUnit) openUnit(byAuthor(), code);
}

void DistSheet::CT_P(ReplyContext& reply) {
  // The reply is kept as a member because row double clicks and table() read it long after this
  // call.
  m_reply = readTableReply(reply.body);
  const TableReply& t = m_reply;
  SG_P->setUpdatesEnabled(false);
  SG_P->clearContents();
  SG_P->setColumnCount(static_cast<int>(t.headings.size()));
  SG_P->setRowCount(static_cast<int>(t.rows.size()));
  QStringList headings;
  for (const std::string& h : t.headings) headings << qText(h);
  SG_P->setHorizontalHeaderLabels(headings);
  for (std::size_t r = 0; r < t.rows.size(); ++r) {
    for (std::size_t c = 0; c < t.rows[r].cells.size(); ++c) {
      auto* item = new QTableWidgetItem(qText(t.rows[r].cells[c]));
      // Column 1 holds the names and stays left-aligned; the other columns are aligned right.
      if (c != 1) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      SG_P->setItem(static_cast<int>(r), static_cast<int>(c), item);
    }
  }
  SG_P->resizeColumnsToContents();
  // Long titles are cut in the table too, so that the plot keeps its room.
  if (SG_P->columnCount() > 1 && SG_P->columnWidth(1) > kNameWidth)
    SG_P->setColumnWidth(1, kNameWidth);
  SG_P->setUpdatesEnabled(true);
  // The dispersion figures in the caption come from the query parameters, not from the table just
  // read.
  const StringList* p = m_state.Params.get();
  const QString d = p ? qText(p->value("DistD")) : QString();
  const QString dp = p ? qText(p->value("DistDP")) : QString();
  const QString parts = p ? qText(p->value("DistParts")) : QString();
  QString caption =
      QStringLiteral("Распределение %1 (%2): D Жюйана = %3, DP Гриса = %4")
          .arg(byAuthor() ? QStringLiteral("по авторам") : QStringLiteral("по текстам"), parts, d,
               dp);
  // A usage of a text of two authors is in both authors' rows: the caption says so, since the
  // rows then add up to more than the concordance holds.
  const QString shared = p ? qText(p->value("DistShared")) : QString();
  // The text is non-empty only when p is set, which is why p is used below without another check.
  if (!shared.isEmpty()) {
    caption += QStringLiteral(
                   "; из %1 словоупотреблений %2 — в текстах нескольких авторов, "
                   "они учтены у каждого")
                   .arg(qText(p->value("DistUsages")), shared);
  }
  L_P->setText(caption);
  // The bars must be in place before plot(), which draws from m_bars and whose click handler
  // indexes it.
  m_bars = plotBars(t, kPlotUnits);
  plot();
  // Stored once the sheet is filled; until the first reply it is empty, so showsCurrent answers
  // no.
  m_shownKey = currentKey();
  if (keepTable) keepTable(table());
}

void DistSheet::plot() {
  QChart* chart = CH_P->chart();
  chart->removeAllSeries();
  for (QAbstractAxis* axis : chart->axes()) {
    // removeAxis hands ownership back to the caller, so each old axis must be deleted here or
    // every redraw would leak two.
    chart->removeAxis(axis);
    delete axis;
  }
  auto* set = new QBarSet(QStringLiteral("на миллион"));
  QStringList names;
  double top = 0;
  // Horizontal bars run from the bottom up: the first unit goes last, so that it stands on top.
  for (auto it = m_bars.rbegin(); it != m_bars.rend(); ++it) {
    *set << it->perMillion;
    names << axisLabel(it->label);
    top = std::max(top, it->perMillion);
  }
  auto* series = new QHorizontalBarSeries;
  series->append(set);
  series->setBarWidth(0.8);
  chart->addSeries(series);
  auto* units = new QBarCategoryAxis;
  units->append(names);
  auto* values = new QValueAxis;
  values->setTitleText(QStringLiteral("на миллион слов"));
  // Set before the axes are added, since a change of the plot area may call fitValueTicks, which
  // reads it. It is kept so that a later resize can choose ticks without redrawing the bars.
  m_largest = top;
  chart->addAxis(units, Qt::AlignLeft);
  chart->addAxis(values, Qt::AlignBottom);
  // An axis can be attached only after both the series and the axis have been added to the chart.
  series->attachAxis(units);
  series->attachAxis(values);
  QFont small = units->labelsFont();
  small.setPointSize(m_bars.size() > 12 ? 7 : 8);
  units->setLabelsFont(small);
  values->setLabelsFont(small);
  // Forgets the ticks of the former axis, so that the new one is set up even when the same ticks
  // come out again.
  m_ticks = {};
  fitValueTicks();
  connect(set, &QBarSet::clicked, this, [this](int index) {
    // The bars were added last unit first.
    const auto at = static_cast<std::size_t>(static_cast<int>(m_bars.size()) - 1 - index);
    // The bar that gathers the remaining units stands for no single one, so a click on it opens
    // nothing.
    if (at < m_bars.size() && !m_bars[at].others) unitClicked(m_bars[at].code);
  });
}

void DistSheet::fitValueTicks() {
  QChart* chart = CH_P->chart();
  const QList<QAbstractAxis*> axes = chart->axes(Qt::Horizontal);
  // The units' axis is on the left and thus vertical, so the value axis is the only horizontal
  // one. Before the first plot() there is none of this type and the method returns.
  auto* values = axes.isEmpty() ? nullptr : qobject_cast<QValueAxis*>(axes.front());
  if (values == nullptr) return;
  // Labels in the user's notation (group separator, decimal comma), as many as fit side by
  // side under the bars with a gap between them.
  const QLocale locale;
  chart->setLocale(locale);
  chart->setLocalizeNumbers(true);
  const QFontMetrics metrics(values->labelsFont());
  const double plotWidth = chart->plotArea().width();
  // Before the chart is laid out its plot area has no width, so half the view's width serves as an
  // estimate.
  const int room = plotWidth > 0 ? static_cast<int>(plotWidth) : CH_P->width() / 2;
  // The fallback when no trial from 10 down to 2 fits.
  AxisTicks ticks = roundTicks(m_largest, 1);
  for (int most = 10; most > 1; --most) {
    const AxisTicks tried = roundTicks(m_largest, most);
    const int label = metrics.horizontalAdvance(locale.toString(tried.top(), 'f', tried.decimals));
    // With a top label 40 pixels wide, each step needs 56: in 300 pixels 5 steps fit (280) and 6
    // do not (336). The top value is measured as the longest label.
    if (tried.steps * (label + 16) <= room) {
      ticks = tried;
      break;
    }
  }
  // The plot area follows the labels' height only; the same ticks end the round.
  if (ticks == m_ticks && values->tickType() == QValueAxis::TicksDynamic) return;
  m_ticks = ticks;
  values->setTickType(QValueAxis::TicksDynamic);
  // Dynamic ticks stand at the anchor plus multiples of the interval: a step of 50 gives 0, 50,
  // 100 and so on to the end of the range.
  values->setTickAnchor(0);
  values->setTickInterval(ticks.step);
  values->setRange(0, ticks.top());
  // Only %1 is replaced, so 2 decimals give the printf-style format "%.2f".
  values->setLabelFormat(QStringLiteral("%.%1f").arg(ticks.decimals));
}

// Built from the stored reply rather than the widget, converting each cell from cp1251 to UTF-8.
// The heading row is always present, even if empty.
DistSheet::Table DistSheet::table() const {
  Table out;
  std::vector<std::string> heading;
  for (const std::string& h : m_reply.headings) heading.push_back(cp1251ToUtf8(h));
  out.push_back(heading);
  for (const TableRow& row : m_reply.rows) {
    std::vector<std::string> cells;
    for (const std::string& c : row.cells) cells.push_back(cp1251ToUtf8(c));
    out.push_back(std::move(cells));
  }
  return out;
}

}  // namespace zirna
