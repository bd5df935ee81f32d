// The table of the sheets that show a table reply (collocations, keywords, clusters): its look,
// filling it from a reply with the sorted column marked, and reading it back for the buffer.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "concordance/results/table_replies.h"

class QComboBox;
class QSpinBox;
class QTableWidget;
class QWidget;

namespace zirna {

struct QueryState;
class RequestSender;

// A read-only table of whole rows, one selected at a time, with clickable headers.
QTableWidget* tableGrid(const char* name, const QString& toolTip, QWidget* parent);

// A spin box that reports only finished values (not each typed digit).
QSpinBox* settingBox(const char* name, int low, int high, int value, const QString& toolTip,
                     QWidget* parent);

// A combo box whose width does not grow with its longest item, so that the sheet fits a small
// window; the open list still shows every item whole.
void shrinkable(QComboBox* box);

// Fills the table with the reply: its headings, the column whose key is `sortKey` marked as
// sorted (descending unless `ascending`), and its rows, figures aligned on the right and the
// text column `textColumn` on the left. Returns each row's value code.
std::vector<std::int32_t> fillTableGrid(QTableWidget* grid, const TableReply& reply,
                                        const std::string& sortKey, int textColumn = 1,
                                        bool ascending = false);

// The sort key of a clicked column; nothing for a column that sorts nothing.
std::optional<std::string> sortKeyAt(const std::vector<std::string>& keys, int column);

// Asks for a table of the current concordance with `code`: its page from `first` (the
// parameter `firstName`), moved by the base slot's paging mark `mark`. Nothing while no level
// is chosen.
void askForTable(QueryState& state, RequestSender& sender, std::string_view code,
                 std::string_view firstName, std::int64_t first, char mark);

// The shown table in UTF-8, heading row first.
std::vector<std::vector<std::string>> gridTable(const QTableWidget* grid);

}  // namespace zirna
