// The filter rows sheet TS_Fltr of the concordance page: five filter rows (check box, level
// radio button, drag label, distance edit), the co-occurrence and filtering switches and the
// step buttons; the rows' handlers keep the levels of the concordance position in step.
#pragma once

#include <QPoint>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "concordance/query/value_lines.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace zirna {

struct QueryState;
class QueryPanel;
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
  // The caption of a row, 1 to kRows, as it reads.
  void setRowCaption(int level, const QString& caption);
  QString rowCaption(int level) const;

  // The query panel whose chooser a level takes, and the page's roll-back and caption step
  // (ShowCurrentFilter); the page sets them once.
  void setQueryPanel(QueryPanel* panel) { m_query = panel; }
  std::function<void()> rollBack;
  std::function<bool(int level)> showCurrentFilter;
  // "SortSeq" was set by a change of the distance.
  std::function<void()> sortSequenceChanged;

  // The controls of row n (1 to 5); null outside.
  const FilterRow* CaseQ(int n) const;

  // Handlers of the sheet's controls.
  void CB_Q1Click();
  void RB_Q1Click(bool on);
  void RB_QFClick();
  void CB_PermClick();
  void CB_ContextClick();
  void E_Plus2Change();
  // True when the key was taken.
  bool E_Plus2KeyDown(int key);
  void E_Plus2Exit();
  // The co-occurrence window of level 2 beside its distance edit: «+5» after the key word,
  // «−5» before it, «±5» on both sides; hidden with the edit.
  void showDistanceWindow();
  // The window as that caption; empty for none.
  QString distanceWindow() const;
  // A drop of drag label `source` is taken on label `target` (rows 1 to 5).
  bool LD1DragOver(int source, int target) const;
  void LD2EndDrag(int source, int target);
  void B_AddLevelClick() {}
  void CB_or_1Click() {}

  // Steps the result requests run.
  void MarkFiltering();
  void SetFilter(int level);
  void ApplyValueTexts();
  // The rows of a stored state: rows 1 to level shown, the last two of them enabled.
  void showRestoredRows(int level);
  // The rows as the full-list summary writes them.
  std::vector<SummaryRow> summaryRows() const;

  std::array<FilterRow, kRows> rows{};  // row n is rows[n - 1]
  QGroupBox* P_CF = nullptr;
  std::array<QLineEdit*, 4> E_Plus{};  // E_Plus2 to E_Plus5
  QLabel* L_Dist2 = nullptr;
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

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void switchLevelOn(int level);
  void sendState(const char* code);
  void runRollBack();
  // Level 2's distance and the words before it that a shown result was asked with.
  std::pair<std::int32_t, std::int32_t> distanceWindowOf(const tCConcPos& pos) const;
  // Asks for the current level's values and lines again when the window differs from the one
  // the result on screen was asked with.
  void rerunOnChangedWindow();

  QueryState& m_state;
  RequestSender& m_sender;
  QueryPanel* m_query = nullptr;
  // Where a press on a drag label started, to tell a drag from a click.
  QPoint m_dragStart;
  std::pair<std::int32_t, std::int32_t> m_windowAsked{0, 0};
};

}  // namespace zirna
