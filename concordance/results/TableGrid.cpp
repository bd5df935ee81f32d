// The table of the table sheets: set-up, filling and reading back.
#include "concordance/results/TableGrid.h"

#include <QComboBox>
#include <QHeaderView>
#include <QSpinBox>
#include <QStringList>
#include <QTableWidget>

#include "link/RequestSender.h"
#include "platform/Controls.h"
#include "platform/Widgets.h"
#include "state/CS_Clss.h"
#include "state/QueryState.h"

namespace zirna {

// Builds and fills the tables of the table sheets, and sends the requests whose replies fill them.
// A header click does not reorder the rows here: sortKeyAt turns the column into a key, and
// fillTableGrid marks the sorted column and shows the rows in the order the reply has them.
// askForTable writes the wanted page into the shared query state before building the request from
// that state. gridTable reads the shown cells back as text.
QTableWidget* tableGrid(const char* name, const QString& toolTip, QWidget* parent) {
  auto* grid = named<QTableWidget>(name, parent);
  grid->verticalHeader()->hide();
  grid->verticalHeader()->setDefaultSectionSize(13 + 4);
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid->setSelectionMode(QAbstractItemView::SingleSelection);
  grid->horizontalHeader()->setSectionsClickable(true);
  grid->horizontalHeader()->setSortIndicatorShown(true);
  grid->setToolTip(toolTip);
  return grid;
}

QSpinBox* settingBox(const char* name, int low, int high, int value, const QString& toolTip,
                     QWidget* parent) {
  auto* box = named<QSpinBox>(name, parent);
  // The range goes first because setValue clamps to the range in force: with the default upper
  // limit of 99, a start value of 200 would become 99.
  box->setRange(low, high);
  box->setValue(value);
  box->setKeyboardTracking(false);
  box->setToolTip(toolTip);
  return box;
}

void shrinkable(QComboBox* box) {
  // A minimum of its own stands in for the one the longest item would set; the size it asks
  // for when there is room stays that of its items.
  box->setMinimumWidth(60);
}

std::vector<std::int32_t> fillTableGrid(QTableWidget* grid, const TableReply& reply,
                                        const std::string& sortKey, int textColumn,
                                        bool ascending) {
  // One code per row in row order, so the code at index r belongs to grid row r.
  std::vector<std::int32_t> codes;
  grid->setUpdatesEnabled(false);
  // The old items go first, so a cell the new reply leaves out shows empty instead of its former
  // text.
  grid->clearContents();
  grid->setColumnCount(static_cast<int>(reply.headings.size()));
  grid->setRowCount(static_cast<int>(reply.rows.size()));
  QStringList headings;
  // Stays -1, a column that does not exist, when there is no sort key or no column has it.
  int sorted = -1;
  for (std::size_t c = 0; c < reply.headings.size(); ++c) {
    headings << qText(reply.headings[c]);
    // The keys run parallel to the headings, so a sort key needs a key entry for each heading. If
    // two columns share the key, the last one is marked.
    if (!sortKey.empty() && reply.keys[c] == sortKey) sorted = static_cast<int>(c);
  }
  grid->setHorizontalHeaderLabels(headings);
  grid->horizontalHeader()->setSortIndicator(sorted,
                                             ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
  for (std::size_t r = 0; r < reply.rows.size(); ++r) {
    codes.push_back(reply.rows[r].code);
    for (std::size_t c = 0; c < reply.rows[r].cells.size(); ++c) {
      auto* item = new QTableWidgetItem(qText(reply.rows[r].cells[c]));
      // Figures read best aligned on the right.
      if (static_cast<int>(c) != textColumn)
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      // The grid takes ownership of the item and deletes it when the cell is cleared or replaced.
      grid->setItem(static_cast<int>(r), static_cast<int>(c), item);
    }
  }
  grid->resizeColumnsToContents();
  grid->setUpdatesEnabled(true);
  return codes;
}

// With the keys {"", "F"}, column 1 gives "F"; columns 0, -1 and 2 give nothing.
std::optional<std::string> sortKeyAt(const std::vector<std::string>& keys, int column) {
  if (column < 0 || column >= static_cast<int>(keys.size())) return std::nullopt;
  const std::string& key = keys[static_cast<std::size_t>(column)];
  if (key.empty()) return std::nullopt;
  return key;
}

void askForTable(QueryState& state, RequestSender& sender, std::string_view code,
                 std::string_view firstName, std::int64_t first, char mark) {
  if (!state.ConcPos || state.ConcPos->Level == 0) return;
  // The parameter and the mark must be set before buildStateArgument, which gets both objects as
  // its input.
  if (StringList* p = state.Params.get()) p->setValue(firstName, std::to_string(first));
  state.ConcPos->Mark[0] = mark;
  // Without a dictionary position a default one takes its place, so the request can still be
  // built.
  const tCDictPos dict = state.DictPos ? *state.DictPos : tCDictPos{};
  const auto argument = buildStateArgument(code, dict, *state.ConcPos, state.Params.get());
  if (argument) sender.SendToServer(code, *argument);
}

// Each row gets columnCount() cells, a missing item becoming an empty string, so columns stay
// aligned. A grid of 3 columns and 2 rows gives 3 rows of 3 strings, and one without rows still
// gives the heading row.
std::vector<std::vector<std::string>> gridTable(const QTableWidget* grid) {
  std::vector<std::vector<std::string>> out;
  std::vector<std::string> heading;
  for (int c = 0; c < grid->columnCount(); ++c) {
    const QTableWidgetItem* h = grid->horizontalHeaderItem(c);
    heading.push_back(h ? h->text().toStdString() : std::string());
  }
  out.push_back(heading);
  for (int r = 0; r < grid->rowCount(); ++r) {
    std::vector<std::string> row;
    for (int c = 0; c < grid->columnCount(); ++c) {
      const QTableWidgetItem* item = grid->item(r, c);
      row.push_back(item ? item->text().toStdString() : std::string());
    }
    out.push_back(std::move(row));
  }
  return out;
}

}  // namespace zirna
