// What the files of the main window share: the server timer's interval and the connect
// button's first caption.
#pragma once

#include <QString>

namespace zirna::window_parts {

inline constexpr int kTimerIntervalMs = 100;

inline QString connectFirst() { return QStringLiteral("Под&ключиться к серверу"); }

}  // namespace zirna::window_parts
