// The font command of the shared pop-up menu, for each control it can be opened on.
#include "concordance/results/FontCommand.h"

#include <QFontDialog>
#include <QTreeWidget>

#include "concordance/results/LinesSheet.h"
#include "concordance/results/TextSheet.h"
#include "concordance/results/WordTextView.h"
#include "platform/Controls.h"

namespace zirna {

FontCommand::FontCommand(Targets targets) : m_targets(std::move(targets)) {
  chooseFont = [](const QFont& initial, QWidget* parent) -> std::optional<QFont> {
    bool ok = false;
    const QFont font = QFontDialog::getFont(&ok, initial, parent);
    if (!ok) return std::nullopt;
    return font;
  };
}

bool FontCommand::PM_LCB_W_FontClick(QObject* target, QWidget* dialogParent) {
  if (!chooseFont) return false;
  LinesSheet* lines = m_targets.lines;
  if (lines != nullptr &&
      (target == lines->LBC_L || target == lines->LBC_Wx || target == lines->LBC_R)) {
    const auto font = chooseFont(static_cast<QWidget*>(target)->font(), dialogParent);
    if (!font) return false;
    // The three columns keep one font, so that their rows stay in line.
    lines->applyFont(*font);
    return true;
  }
  if (target != nullptr && target == m_targets.valueList) {
    const auto font = chooseFont(m_targets.valueList->font(), dialogParent);
    if (!font) return false;
    m_targets.valueList->setFont(*font);
    if (m_targets.valueListFont) m_targets.valueListFont(*font);
    return true;
  }
  if (auto* tree = qobject_cast<QTreeWidget*>(target)) {
    const auto font = chooseFont(tree->font(), dialogParent);
    if (!font) return false;
    tree->setFont(*font);
    return true;
  }
  if (target != nullptr || m_targets.text == nullptr) return false;
  // The full text: only while it shows words.
  WordTextView* words = m_targets.text->P_Text;
  if (words->wordCount() == 0) return false;
  const auto font = chooseFont(words->font(), dialogParent);
  if (!font) return false;
  m_targets.text->applyFont(*font);
  return true;
}

}  // namespace zirna
