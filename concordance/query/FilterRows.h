// The filter rows sheet TS_Fltr of the concordance page: five filter rows (check box, level
// radio button, drag label, distance edit), the co-occurrence and filtering switches and the
// step buttons.
#pragma once

#include <QWidget>

#include <array>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace zirna {

struct QueryState;
class RequestSender;
struct tCConcPos;

// One filter row: check box, level radio button, drag label and, from row 2, the distance edit.
struct FilterRow {
  QCheckBox* box = nullptr;
  QRadioButton* radio = nullptr;
  QLabel* drag = nullptr;
  QLineEdit* edit = nullptr;
};

class FilterRows final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kRows = 5;

  // state and sender are the main window's and outlive the sheet.
  FilterRows(QueryState& state, RequestSender& sender, QWidget* parent = nullptr);

  // The sheet's part of the concordance set-up: row 1 alone, empty and enabled.
  void SetConc();
  // Ticks, current level and distances of the rows from a received position, with the row
  // handlers muted; the filtering switch follows the ticks.
  void applyState(const tCConcPos* pos);
  // The caption of a row, 1 to kRows.
  void setRowCaption(int level, const QString& caption);

  // Handlers of the sheet's controls.
  void CB_Q1Click();
  void RB_Q1Click(bool on);
  void CB_PermClick();
  void CB_ContextClick();

  std::array<FilterRow, kRows> rows{};  // row n is rows[n - 1]
  QGroupBox* P_CF = nullptr;
  std::array<QLineEdit*, 4> E_Plus{};  // E_Plus2 to E_Plus5
  QCheckBox* CB_Context = nullptr;
  QCheckBox* CB_Perm = nullptr;
  QCheckBox* CB_ListPosX = nullptr;
  QCheckBox* CB_or_1 = nullptr;
  QPushButton* BB_FBack = nullptr;
  QPushButton* BB_F = nullptr;
  QPushButton* B_FBackX = nullptr;
  QPushButton* B_FNextX = nullptr;
  QPushButton* B_AddLevel = nullptr;

 Q_SIGNALS:
  // The focus belongs on the value list again (SetCFocus).
  void focusWanted();
  // The tools of a single filter (value chooser and lists) are blocked or free again.
  void singleFilterToolsBlocked(bool block);

 private:
  QueryState& m_state;
  RequestSender& m_sender;
};

}  // namespace zirna
