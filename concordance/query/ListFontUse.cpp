// Applying the configured list font to text lists.
#include "concordance/query/ListFontUse.h"

#include <QFontDatabase>
#include <QWidget>

namespace zirna {

ListFont effectiveListFont(const ListFont& configured) {
  ListFont out = configured;
  if (out.name.isEmpty()) return out;
  if (!QFontDatabase::families().contains(out.name, Qt::CaseInsensitive))
    out.name = QStringLiteral("Arial");
  return out;
}

void applyListFont(QWidget* control, const ListFont& effective) {
  if (control == nullptr) return;
  QFont font = control->font();
  if (!effective.name.isEmpty()) font.setFamily(effective.name);
  // A size of 0 or less would make no readable font; such a setting keeps the current size.
  if (effective.size > 0) font.setPointSize(effective.size);
  control->setFont(font);
}

}  // namespace zirna
