// TT_F2, the buffer window: a memo that collects lines, texts and lists until the user saves
// them to a text file.
#pragma once

#include <QWidget>

class QPlainTextEdit;
class QPushButton;

namespace zirna {

class TT_F2 final : public QWidget {
  Q_OBJECT

 public:
  explicit TT_F2(QWidget* parent = nullptr);

  // The collected text, one memo line per buffer line; its font follows the list font.
  QPlainTextEdit* memo() const { return LB; }
  // Empties the memo (the concordance set-up does this).
  void clearMemo();

 private:
  QPlainTextEdit* LB = nullptr;
  QPushButton* B_Save = nullptr;
  QPushButton* B_Clear = nullptr;
  QPushButton* B_Hide = nullptr;
};

}  // namespace zirna
