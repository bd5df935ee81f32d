// The distribution sheet TS_Conc_P «Распределение» of the concordance page: the usages of the
// current concordance per text or per author as a table and a plot of usages per million
// words, with the dispersion of the whole in the caption.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "concordance/results/table_replies.h"

class QChartView;
class QComboBox;
class QLabel;
class QTableWidget;

namespace zirna {

struct QueryState;
struct ReplyContext;
class RequestSender;

class DistSheet final : public QWidget {
  Q_OBJECT

 public:
  using Table = std::vector<std::vector<std::string>>;

  // Units the plot shows one by one; the rest make one bar.
  static constexpr std::size_t kPlotUnits = 20;

  DistSheet(QueryState& state, RequestSender& sender, QWidget* parent = nullptr);

  // The "CT_P" reply: the table, the plot and the dispersion.
  void CT_P(ReplyContext& reply);
  // Whether the rows shown answer the current value and filters.
  bool showsCurrent() const;
  // Asks for the distribution by the unit chosen.
  void request();

  // The shown table in UTF-8, heading row first, for the buffer window.
  Table table() const;
  // The bars of the plot, first at the top.
  const std::vector<PlotBar>& bars() const { return m_bars; }
  // Whether the units are authors (else texts).
  bool byAuthor() const;

  // A click on a bar or a double click on a row: the unit's value code (a text or an author).
  void unitClicked(std::int32_t code);

  // The lines of a unit: its characteristic is the text or the author, its value code.
  std::function<void(bool author, std::int32_t code)> openUnit;
  // A filled table, for "Сохранить таблицу…" of the buffer window.
  std::function<void(const Table&)> keepTable;

 public:
  QLabel* L_P = nullptr;
  QComboBox* CBP_By = nullptr;
  QTableWidget* SG_P = nullptr;
  QChartView* CH_P = nullptr;

 private:
  void setParams() const;
  std::string currentKey() const;
  void plot();
  // Round ticks on the value axis, as many as the plot's width holds.
  void fitValueTicks();

  QueryState& m_state;
  RequestSender& m_sender;
  TableReply m_reply;
  std::vector<PlotBar> m_bars;
  double m_largest = 0;
  AxisTicks m_ticks;
  std::string m_shownKey;
};

}  // namespace zirna
