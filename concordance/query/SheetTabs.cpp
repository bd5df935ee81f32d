#include "concordance/query/SheetTabs.h"

namespace zirna {

SheetTabBar::SheetTabBar(QWidget* parent) : QTabBar(parent) {
  // Captions too long for the room left are cut at their end, with an ellipsis.
  setElideMode(Qt::ElideRight);
}

QSize SheetTabBar::minimumTabSizeHint(int index) const {
  // The first sheets keep their whole captions; the later ones may shrink to a few letters.
  if (index < m_firstShortened) return tabSizeHint(index);
  return QTabBar::minimumTabSizeHint(index);
}

void SheetTabBar::setFirstShortened(int index) {
  m_firstShortened = index;
  for (int i = index; i < count(); ++i) setTabToolTip(i, tabText(i));
}

SheetTabs::SheetTabs(QWidget* parent) : QTabWidget(parent), m_bar(new SheetTabBar(this)) {
  setTabBar(m_bar);
}

}  // namespace zirna
