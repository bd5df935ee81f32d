// The query line «Запрос» of the concordance page: a pattern query typed or walked from the
// history, checked as it is run, carried by the concordance requests in place of a value, and
// the number of its matches.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <string>

#include "concordance/query/pattern_history.h"

class QEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace zirna {

struct QueryState;
struct tCConcPos;

class PatternLine final : public QObject {
  Q_OBJECT

 public:
  // The parameter of the concordance requests that carries the query.
  static constexpr const char* kParam = "Pattern";
  // The parameter that names the level the query stands on.
  static constexpr const char* kLevelParam = "PatternLevel";

  // The controls are created as children of `parent`; `historyPath` is the history file
  // (empty: the session only). state is the main window's and outlives the line.
  PatternLine(QueryState& state, QWidget* parent, std::string historyPath);

  // Asks the active result sheet for the pattern's matches (the page wires it).
  std::function<void()> run;
  // Tells the user of a failure that is not the query's (the history file): the page wires a
  // message box.
  std::function<void(const QString&)> warn;

  // Whether the requests carry a pattern now.
  bool active() const;
  // The query the requests carry, as the line shows it.
  QString activeQuery() const;
  // The level the query was run on; 0 while none is active.
  int level() const;
  // The requests carry a value again: the pattern is dropped from the parameters.
  void leave();
  // Puts a query into the line (the value list's command) and the focus on it.
  void setQuery(const QString& query);
  // After a reply: the number of matches the query's level admits, while a pattern is active.
  void showCount(const tCConcPos& pos);

  // B_QueryClick and Enter: reads the query; a query that cannot be read shows its message
  // and puts the cursor at the place; one that reads becomes the newest entry of the history,
  // goes into the parameters and is run.
  void B_QueryClick();

  QWidget* P_Query = nullptr;
  QLabel* L_Query = nullptr;
  QLineEdit* E_Query = nullptr;
  QPushButton* B_Query = nullptr;
  QLabel* L_QueryCount = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The line under the query: a count or a note, hidden while empty; an error in red.
  void showNote(const QString& text);
  void showError(const QString& text);

  QueryState& m_state;
  PatternHistory m_history;
};

}  // namespace zirna
