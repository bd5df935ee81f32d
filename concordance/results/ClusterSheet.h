// The clusters sheet TS_Conc_G «Кластеры» of the concordance page: the recurring sequences of
// two to five words around the current concordance's key (the key at the start, at the end or
// anywhere), or the n-grams of its quotations or of the whole corpus, by word form, lemma or
// part of speech, with frequency and range (the texts they occur in).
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

class ClusterSheet final : public QWidget {
  Q_OBJECT

 public:
  using Table = std::vector<std::vector<std::string>>;

  // state and sender are the main window's and outlive the sheet.
  ClusterSheet(QueryState& state, RequestSender& sender, QWidget* parent = nullptr);

  // The "CT_G" reply: the table, its page and the sort column.
  void CT_G(ReplyContext& reply);
  bool showsCurrent() const;
  void request(char mark);
  Table table() const { return m_table; }

  void headerClicked(int column);
  void rowDoubleClicked(int row);
  const std::string& sortKey() const { return m_sort; }

  // What the n-grams are sequences of, as the server names it: "FORM", "LEMMA" or "POS".
  std::string unitName() const;

  // A double click on a row: the words of the n-gram (Windows-1251) and what they are.
  std::function<void(const std::vector<std::string>& words, const std::string& by)> openGram;
  std::function<void(const Table&)> keepTable;

 public:
  QLabel* L_G = nullptr;
  QTableWidget* SG_G = nullptr;
  QComboBox* CBG_Scope = nullptr;
  QComboBox* CBG_By = nullptr;
  QComboBox* CBG_Pos = nullptr;
  QSpinBox* SE_GN = nullptr;
  QSpinBox* SE_GMin = nullptr;
  QSpinBox* SE_GRange = nullptr;
  QLabel* L_GPage = nullptr;
  QPushButton* BG_Prev = nullptr;
  QPushButton* BG_Next = nullptr;

 private:
  void setParams() const;
  std::string currentKey() const;

  QueryState& m_state;
  RequestSender& m_sender;
  std::vector<std::string> m_sortKeys;
  std::vector<std::vector<std::string>> m_words;  // per row, the n-gram's words
  std::string m_shownBy;
  Table m_table;
  std::string m_shownKey;
  std::string m_sort = "FREQ";
  std::int64_t m_first = 0;
  std::int64_t m_total = 0;
};

}  // namespace zirna
