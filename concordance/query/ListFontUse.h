// The configured list font as the controls take it: "Arial" in place of a family that is not
// installed, the family only when one is configured, the size always.
#pragma once

#include "concordance/query/ConcPage.h"

class QWidget;

namespace zirna {

// The configured font with its family replaced by "Arial" when that family is not among the
// installed fonts (compared without regard to letter case); an empty family stays empty.
ListFont effectiveListFont(const ListFont& configured);

// Gives the control the family of an effective list font when it has one, and its size when
// the size is a usable point size.
void applyListFont(QWidget* control, const ListFont& effective);

}  // namespace zirna
