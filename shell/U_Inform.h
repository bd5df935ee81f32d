// TForm2, the request-in-progress window: tells the user that a request is still out and shows
// the progress of a long reply. Others open, move and close it.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class QScrollBar;

namespace zirna {

class TForm2 final : public QDialog {
  Q_OBJECT

 public:
  explicit TForm2(QWidget* parent = nullptr);

  // Shows the window modally; returns its modal result.
  int showModal();
  // Ends a modal showing, or hides the window.
  void closeWindow();
  // Whether the window is shown.
  bool showing() const { return isVisible(); }
  // The modal result set by Button1 (mrCancel) or mrNone.
  int modalResult() const { return m_modalResult; }

  // The progress bar, 0 to 100.
  QScrollBar* SB_Q = nullptr;
  QLabel* Label1 = nullptr;
  QPushButton* Button1 = nullptr;

 private:
  int m_modalResult = 0;
};

}  // namespace zirna
