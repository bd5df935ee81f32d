// The collocations sheet TS_Conc_K «Сочетаемость» of the concordance page: the words that keep
// company with the current concordance's key, ranked by an association measure, with the
// window and the minimum co-occurrence as spin boxes and pages of rows.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace zirna {

struct QueryState;
struct ReplyContext;
class RequestSender;

class CollocSheet final : public QWidget {
  Q_OBJECT

 public:
  using Table = std::vector<std::vector<std::string>>;

  // state and sender are the main window's and outlive the sheet.
  CollocSheet(QueryState& state, RequestSender& sender, QWidget* parent = nullptr);

  // The "CT_K" reply: the table, its page and the sort column.
  void CT_K(ReplyContext& reply);
  // Whether the rows shown answer the current value, filters and settings, so that showing
  // the sheet again needs no request.
  bool showsCurrent() const;
  // Asks for the collocations with the settings of the sheet; `mark` is the base slot's paging
  // mark ('C' or 'B' from the first page, '+', '-', 'E').
  void request(char mark);

  // The shown table in UTF-8, heading row first, for the buffer window.
  Table table() const;

  // Handlers of the sheet's controls.
  void headerClicked(int column);
  void rowDoubleClicked(int row);

  // The characteristic code the collocates are values of (the lemma or the word form).
  std::int32_t collocateCode() const;
  // The measure the rows are sorted by, as the server names it.
  const std::string& sortKey() const { return m_sort; }

  // A double click on a collocate: its characteristic, value and the window it met the key in.
  std::function<void(std::int32_t code, std::int32_t value, int left, int right)> openCollocate;
  // A filled table, for "Сохранить таблицу…" of the buffer window.
  std::function<void(const Table&)> keepTable;

 public:
  QLabel* L_K = nullptr;
  QTableWidget* SG_K = nullptr;
  QComboBox* CBK_By = nullptr;
  QSpinBox* SE_KL = nullptr;
  QSpinBox* SE_KR = nullptr;
  QSpinBox* SE_KMin = nullptr;
  QLabel* L_KPage = nullptr;
  QPushButton* BK_Prev = nullptr;
  QPushButton* BK_Next = nullptr;

 private:
  void setParams() const;
  std::string currentKey() const;

  QueryState& m_state;
  RequestSender& m_sender;
  std::vector<std::string> m_sortKeys;  // per column, the measure it sorts by
  std::vector<std::int32_t> m_codes;    // per row, the collocate's value code
  std::string m_shownKey;
  std::string m_sort = "DICE";
  std::int64_t m_first = 0;
  std::int64_t m_total = 0;
  int m_shownLeft = 5;
  int m_shownRight = 5;
};

}  // namespace zirna
