// The filter sets sheet TS_FGrp of the concordance page: the request history as a list of
// filter sets, with the steps back and forward, which restore a stored state and replay the
// requests that built it, and the mark.
#pragma once

#include <QWidget>
#include <functional>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;

namespace zirna {

struct QueryState;
class RequestSender;

class FilterSets final : public QWidget {
  Q_OBJECT

 public:
  // state and sender are the main window's and outlive the sheet.
  FilterSets(QueryState& state, RequestSender& sender, QWidget* parent = nullptr);

  // The sheet's part of the concordance set-up: an empty request history and replay.
  void SetConc();
  // One line of the request history, with its number attached.
  void addHistoryLine(const std::string& line, int number);
  // Step back (also the roll-back's), step forward, mark.
  void B_FBackClick();
  void B_FNextClick();
  void B_FMarkClick();
  // Decodes a stored request argument into the state and shows the filter rows it implies.
  void RestoreFilterRows(std::string argument);

  // What the steps need of the page: the filter sheet made current, the rows of a restored
  // level shown, and lines appended to the buffer window.
  std::function<void()> showFilterSheet;
  std::function<void(int level)> showRestoredRows;
  std::function<void(const std::vector<std::string>&)> appendToBuffer;

  QComboBox* ComboBox1 = nullptr;
  QLabel* Label9 = nullptr;
  QPushButton* B_FBack = nullptr;
  QPushButton* B_FMark = nullptr;
  QPushButton* B_FNext = nullptr;

 private:
  void step(int entry, const std::vector<int>& replay);

  QueryState& m_state;
  RequestSender& m_sender;
};

}  // namespace zirna
