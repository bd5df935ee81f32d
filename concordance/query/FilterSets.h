// The filter sets sheet TS_FGrp of the concordance page: the request history as a list of
// filter sets, with the steps back, forward and the mark.
#pragma once

#include <QWidget>

#include <string>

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
  // The step back that a roll-back takes.
  void stepBack();

  QComboBox* ComboBox1 = nullptr;
  QLabel* Label9 = nullptr;
  QPushButton* B_FBack = nullptr;
  QPushButton* B_FMark = nullptr;
  QPushButton* B_FNext = nullptr;

 private:
  QueryState& m_state;
  RequestSender& m_sender;
};

}  // namespace zirna
