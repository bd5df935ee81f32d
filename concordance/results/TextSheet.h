// The text sheet TS_Conc_T of the concordance page: the full text around a line, as word
// labels on a scrolled surface, with its name and the buttons of the temporary file.
#pragma once

#include <QWidget>

#include <memory>

class QCheckBox;
class QLabel;
class QPushButton;
class QScrollArea;

namespace zirna {

struct QueryState;
class RequestSender;
class StringList;

class TextSheet final : public QWidget {
  Q_OBJECT

 public:
  // state and sender are the main window's and outlive the sheet.
  TextSheet(QueryState& state, RequestSender& sender, QWidget* parent = nullptr);
  ~TextSheet() override;

  // The sheet's part of the concordance set-up: captions and the full-text switch.
  void SetConc();
  // TS_Conc_THide: the word labels and the pieces of the text shown are dropped.
  void TS_Conc_THide();

  QScrollArea* P_Text = nullptr;
  QLabel* L_TextName = nullptr;
  QPushButton* B_BufC_Text = nullptr;
  QPushButton* B_Buf2_Text = nullptr;
  QPushButton* B_BufShow_Text = nullptr;
  QCheckBox* CB_FullText = nullptr;

 private:
  QueryState& m_state;
  RequestSender& m_sender;
  // The scrolled surface that holds the word labels.
  QWidget* m_words = nullptr;
  // The pieces of the full text while it is shown.
  std::unique_ptr<StringList> m_textPieces;
};

}  // namespace zirna
