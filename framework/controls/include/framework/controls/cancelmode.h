// The cancel-mode event: sent to the widget that holds the mouse capture
// before an error box appears, so that a button held down lets go (and a
// repeating navigator button stops).
#pragma once

#include <QEvent>

namespace nv {

inline const QEvent::Type CancelModeEvent = static_cast<QEvent::Type>(QEvent::User + 1);

}  // namespace nv
