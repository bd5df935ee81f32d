// The keywords sheet TS_Conc_Y «Ключевые слова» of the concordance page: the words unusually
// frequent (or unusually rare) in the quotations or texts of the current concordance against
// the rest of the corpus, with the measures users compare, a significance threshold, minimum
// frequencies, and pages of rows.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace zirna {

struct QueryState;
struct ReplyContext;
class RequestSender;

class KeywordSheet final : public QWidget {
  Q_OBJECT

 public:
  using Table = std::vector<std::vector<std::string>>;

  // state and sender are the main window's and outlive the sheet.
  KeywordSheet(QueryState& state, RequestSender& sender, QWidget* parent = nullptr);

  // The "CT_Y" reply: the table, its page, the sizes compared and the sort column.
  void CT_Y(ReplyContext& reply);
  // Whether the rows shown answer the current value, filters and settings.
  bool showsCurrent() const;
  // Asks for the keywords with the settings of the sheet; `mark` is the base slot's paging mark.
  void request(char mark);

  // The shown table in UTF-8, heading row first, for the buffer window.
  Table table() const { return m_table; }

  void headerClicked(int column);
  void rowDoubleClicked(int row);

  // The characteristic code the keywords are values of (the lemma or the word form).
  std::int32_t wordCode() const;
  const std::string& sortKey() const { return m_sort; }

  // A double click on a keyword: its characteristic and value, and the words on either side of
  // the key it is looked for in (0: on the key's own usages).
  std::function<void(std::int32_t code, std::int32_t value, int near)> openWord;
  // A filled table, for "Сохранить таблицу…" of the buffer window.
  std::function<void(const Table&)> keepTable;

 public:
  QLabel* L_Y = nullptr;
  QTableWidget* SG_Y = nullptr;
  QComboBox* CBY_By = nullptr;
  QComboBox* CBY_Unit = nullptr;
  QComboBox* CBY_Ref = nullptr;
  QComboBox* CBY_P = nullptr;
  QSpinBox* SE_YMin = nullptr;
  QSpinBox* SE_YN = nullptr;
  QCheckBox* CBY_Neg = nullptr;
  QLabel* L_YPage = nullptr;
  QPushButton* BY_Prev = nullptr;
  QPushButton* BY_Next = nullptr;

 private:
  void setParams() const;
  std::string currentKey() const;

  QueryState& m_state;
  RequestSender& m_sender;
  std::vector<std::string> m_sortKeys;
  std::vector<std::int32_t> m_codes;
  Table m_table;
  std::string m_shownKey;
  std::string m_sort = "G2";
  std::int64_t m_first = 0;
  std::int64_t m_total = 0;
  int m_near = 0;
};

}  // namespace zirna
