// The lines sheet TS_Conc_C of the concordance page: the key-word-in-context lines in three
// columns (left context, key word, right context), their paging, the text name of the line
// under the mouse, the sort button and the buffer buttons.
#pragma once

#include <QWidget>

#include <memory>
#include <string>

#include "platform/stringlist.h"

class QLabel;
class QPushButton;
class QScrollBar;

namespace zirna {

struct QueryState;
class RequestSender;
class RowListBox;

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
  const StringList& charWidthTable() const { return m_charWidthTable; }

  RowListBox* LBC_L = nullptr;
  RowListBox* LBC_Wx = nullptr;
  RowListBox* LBC_R = nullptr;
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
  void buildCharWidthTable();

  QueryState& m_state;
  RequestSender& m_sender;
  StringList m_charWidthTable;
  bool m_widthTableStale = true;
  // The text names of the lines shown, one per line.
  std::unique_ptr<StringList> m_lineTextNames;
  // The last position a step of the scroll bar took, and whether a page step is pending.
  int m_lastBarPos = -1;
  bool m_barPaged = false;
  int m_hoverLine = -1;
};

}  // namespace zirna
