// The "Шрифт ..." command of the concordance page's shared pop-up menu: a font for the control
// the menu was opened on, and what follows from it (row heights, page sizes, a page asked anew).
#pragma once

#include <QFont>
#include <functional>
#include <optional>

class QObject;
class QWidget;

namespace zirna {

class LinesSheet;
class TextSheet;

class FontCommand final {
 public:
  // The parts the command works on; all outlive it.
  struct Targets {
    LinesSheet* lines = nullptr;
    TextSheet* text = nullptr;
    // The value list LBC_W.
    QWidget* valueList = nullptr;
    // The value list's part once its font is chosen: its count columns and the buffer memo
    // take the font, the page size follows and the value list is asked anew.
    std::function<void(const QFont&)> valueListFont;
  };

  explicit FontCommand(Targets targets);

  // Asks the user for a font, starting from `initial`; nothing when cancelled. Tests put an
  // answer of their own here; the default is the font dialog.
  std::function<std::optional<QFont>(const QFont& initial, QWidget* parent)> chooseFont;

  // PM_LCB_W_FontClick for the control named by the menu (null: the full text). Returns
  // whether a font was taken.
  bool PM_LCB_W_FontClick(QObject* target, QWidget* dialogParent);

 private:
  Targets m_targets;
};

}  // namespace zirna
