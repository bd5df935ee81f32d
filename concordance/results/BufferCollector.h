// What the result sheets put into the buffer window: the filter heading, a whole concordance
// printed from its reply, the lines marked on the lines sheet, a whole full text, the words
// marked in it, and clearing. Marks keep their own texts, so a mark whose page or text is no
// longer shown is still copied as it was marked and never alters the rows shown now.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "concordance/results/buffer_text.h"

namespace zirna {

class FilterRows;
class LinesSheet;
class RequestSender;
class TT_F2;
class TextSheet;
struct GridReply;
struct QueryState;
struct ReplyContext;

class BufferCollector final : public QObject {
  Q_OBJECT

 public:
  // The question before printing a concordance of more lines than kLongConcordance.
  static constexpr std::int32_t kLongConcordance = 1000;

  // state and sender are the main window's; the sheets and rows are the page's. All outlive
  // the collector.
  BufferCollector(QueryState& state, RequestSender& sender, LinesSheet& lines, TextSheet& text,
                  FilterRows& rows, QObject* parent = nullptr);

  // The buffer window; nothing is collected until it is set.
  void setWindow(TT_F2* window);
  TT_F2* window() const { return m_window; }

  // The value choice step that asks for the concordance of the current value.
  std::function<void()> requestConcordance;
  // The value list takes the focus (SetCFocus).
  std::function<void()> focusValueList;
  // The name (Windows-1251) of characteristic `index` of the characteristic list.
  std::function<std::string(int index)> characteristicName;
  // The window whose title shows the progress of a long print.
  std::function<QWidget*()> progressWindow;

  // B_BufShowClick: shows the buffer window.
  void B_BufShowClick();
  // B_BufCClick: empties the buffer after the question, when it holds lines.
  void B_BufCClick();
  // B_Buf2Click on the lines sheet: the marked lines, or the whole concordance.
  void B_Buf2Click();
  // B_Buf2Click on the text sheet: the marked words, or the whole text.
  void B_Buf2TextClick();
  // B_BufClick: the filter heading and, outside a print, the lines of the page shown.
  void B_BufClick();

  // The "CT_N" reply when "PrintConc" is "True": printed into the buffer; false otherwise.
  bool printConcordance(ReplyContext& reply);
  // The "CT_W" reply when "PrintText" is "1F": printed into the buffer; false otherwise.
  bool printText(ReplyContext& reply);

  // The statistics grid of a reply, kept for the table save.
  void keepStatistics(const GridReply& grid);

  // A Shift+click on row `row` of the lines: marks or unmarks it.
  void toggleLine(int row);
  // A Shift+click on word `index` of the text, now marked or not.
  void toggleWord(int index, bool marked);
  // A new text is shown: the word marks of the old one are dropped.
  void textShown();
  // The set-up of the page: the memo is emptied, the marks dropped.
  void SetConc();

  // The marks, in marking order (for tests and the copy).
  int markedLineCount() const { return static_cast<int>(m_markedLines.size()); }
  int markedWordCount() const { return static_cast<int>(m_markedWords.size()); }

 private:
  struct MarkedLine {
    std::int32_t lineNumber = 0;
    QString text;
  };
  struct MarkedTextWord {
    int index = 0;
    MarkedWord word;  // Windows-1251 text and screen top
  };

  QStringList filterHeading() const;
  // The value of the first filter row in use ("любовь" of "Словоформа=любовь"), empty when none.
  QString queryValue() const;
  void setPrintedCaption(bool printed);
  void dropLineMarks();

  QueryState& m_state;
  RequestSender& m_sender;
  LinesSheet& m_lines;
  TextSheet& m_text;
  FilterRows& m_rows;
  TT_F2* m_window = nullptr;
  std::vector<MarkedLine> m_markedLines;
  std::vector<MarkedTextWord> m_markedWords;
};

}  // namespace zirna
