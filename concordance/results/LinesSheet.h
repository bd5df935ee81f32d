// The lines sheet TS_Conc_C of the concordance page: the key-word-in-context lines in three
// columns (left context, key word, right context), their paging, the text name of the line
// under the mouse, the sort button and the buffer buttons.
#pragma once

#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "concordance/results/line_fit.h"
#include "concordance/results/result_rules.h"
#include "platform/stringlist.h"

class QCheckBox;
class QFont;
class QKeyEvent;
class QLabel;
class QPushButton;
class QScrollBar;
class QTreeWidget;

namespace zirna {

struct QueryState;
struct ReplyContext;
class RequestSender;
class TF_SortSeq;
class ListBox;

class LinesSheet final : public QWidget {
  Q_OBJECT

 public:
  // state and sender are the main window's and outlive the sheet.
  LinesSheet(QueryState& state, RequestSender& sender, QWidget* parent = nullptr);
  ~LinesSheet() override;

  // The sheet's part of the concordance set-up: captions, empty columns, the width table.
  void SetConc();
  // The sort button's caption for the line order of the state ("SortSeq").
  void showSortSequence(const std::string& sortSeq);
  // Rows of one page of lines (no margin).
  int lineListRows() const;

  // Codes 32 to 255, each with its width in pixels in the left column's font.
  const CharWidthTable& charWidthTable() const { return m_charWidthTable; }

  // The controls of other parts that the lines drive: the entry check box of the grid sheet
  // and the entry tree beside the filters; the sort dialog of the main window.
  void setEntryControls(QCheckBox* entryBox, QTreeWidget* entryTree);
  void setSortDialog(TF_SortSeq* dialog) { m_sortDialog = dialog; }

  // The "CT_N" reply: the page of lines (when it is not printed to the buffer).
  void CT_N(ReplyContext& reply);
  // A reply arrived: no line is under the mouse any more.
  void replyArrived() { m_hoverLine = -1; }

  // FindLineInList: the row whose line number is `line`; -1 when none.
  int FindLineInList(std::int32_t line) const;
  // Selects a row of the page shown in all three columns, with its text name, as the reuse of
  // a page does.
  void selectKeyRow(int row);
  // SetXFocus: the lines take the keyboard focus and their colours.
  void SetXFocus();
  // The lines' part of the font command: the three columns take the font, the rows its
  // height, and the page size follows; the page is then asked anew.
  void applyFont(const QFont& font);

  // Handlers of the columns, the scroll bar and the sort button.
  void LBC_LClick();
  void LBC_RClick();
  void LBC_WxClick();
  // True when the key was taken.
  bool LBC_WxKeyDown(QKeyEvent* event);
  void LBC_WxMouseMove(int y);
  void SB_WxScroll(ScrollCode code, int proposed);
  void B_SortSClick();

  // Rows of the page shown: line number, headword reference + 1 and text name.
  int rowCount() const { return static_cast<int>(m_lines.size()); }
  std::int32_t lineNumber(int row) const;
  std::int64_t headwordPlusOne(int row) const;
  std::string textName(int row) const;

  // The step back of the filter sets, run when a reply holds no line.
  std::function<void()> stepBack;
  // The value list's handling of a character typed into the key column; true when taken.
  std::function<bool(QKeyEvent*)> typedIntoKeys;
  // The control the shared pop-up menu's font command applies to.
  std::function<void(QWidget*)> aimMenu;
  // The value list, which a key on the lines names as the menu's control.
  QWidget* valueList = nullptr;
  // Whether a row was pressed with Shift: it is then marked for the buffer.
  bool markClick() const { return m_markClick; }
  // Marks a row for the buffer or takes the mark off: its left context starts with "*", and
  // the row is drawn marked in all three columns.
  void setRowMarked(int row, bool marked);
  bool rowMarked(int row) const;
  // The item data that tells a row marked for the buffer.
  static constexpr int kMarkedRole = Qt::UserRole + 41;

 Q_SIGNALS:
  // The lines want another page: the base slot's mark (0: leave it) and the value choice again.
  void pageWanted(char mark);
  // The value choice again, for example in a new sort order.
  void valueChoiceWanted();
  // The focus belongs on the value list (SetCFocus).
  void focusWanted();
  // The lines took the focus: the query panel shows it.
  void linesFocused();
  // A row pressed with Shift, to be marked or unmarked for the buffer.
  void lineMarkToggled(int row);
  // The shared pop-up menu is asked for at a point of the screen.
  void menuWanted(const QPoint& globalPos);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 public:
  ListBox* LBC_L = nullptr;
  ListBox* LBC_Wx = nullptr;
  ListBox* LBC_R = nullptr;
  QScrollBar* SB_Wx = nullptr;
  QPushButton* BC_Prev = nullptr;
  QPushButton* BC_Next = nullptr;
  QLabel* L_LNC_B = nullptr;
  QLabel* L_LNC_E = nullptr;
  QLabel* L_LNC_C = nullptr;
  QLabel* L_LNC = nullptr;
  QLabel* LC_TextName = nullptr;
  QLabel* LC_TextNameHint = nullptr;
  // The measuring label: never shown, only its size is read.
  QLabel* L_Wx = nullptr;
  QPushButton* B_SortS = nullptr;
  QPushButton* B_Buf = nullptr;
  QPushButton* B_BufC = nullptr;
  QPushButton* B_Buf2 = nullptr;
  QPushButton* B_BufShow = nullptr;

 private:
  // One row of the page shown.
  struct Line {
    std::int32_t number = 0;
    std::int64_t headwordPlusOne = 0;
    std::string textName;
    // The left context as the server sent it, fitted anew when the column changes width.
    std::string left;
  };

  void buildCharWidthTable();
  // The width the left contexts are fitted to: the column less the margins of its rows.
  int leftTextWidth() const;
  // The left contexts fitted to the left column's width.
  QStringList fittedLefts();
  // The rows of the left column fitted anew when its width changed.
  void refitLefts();
  // The dictionary entry of a row: the entry box, the dictionary position, and the request.
  bool requestEntry(std::int64_t headwordPlusOne);
  void selectAll(int row);

  QueryState& m_state;
  RequestSender& m_sender;
  CharWidthTable m_charWidthTable{};
  bool m_widthTableStale = true;
  // The left column's width the table was built for.
  int m_tableWidth = -1;
  std::vector<Line> m_lines;
  ScrollSteps m_bar;
  int m_hoverLine = -1;
  bool m_focusAfterReply = false;
  bool m_markClick = false;
  // A Shift+left press marked a row; its release belongs to it.
  bool m_markRelease = false;
  QCheckBox* m_entryBox = nullptr;
  QTreeWidget* m_entryTree = nullptr;
  TF_SortSeq* m_sortDialog = nullptr;
};

}  // namespace zirna
