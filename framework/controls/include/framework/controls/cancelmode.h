// The cancel-mode event: sent before an error box appears to the widget
// that holds the mouse capture and to the control held down by the mouse,
// so that a button held down lets go (and a repeating navigator button
// stops).
#pragma once

#include <QEvent>

class QWidget;

namespace nv {

inline const QEvent::Type CancelModeEvent = static_cast<QEvent::Type>(QEvent::User + 1);

// The control that the left mouse button holds down now (pressed on it and
// not yet released): a navigator button, which takes no grab of the mouse
// of its own, so that a click costs no round trip to the display server.
// Null when none; it is forgotten when the widget goes.
void SetMouseHolder(QWidget* holder);
QWidget* MouseHolder();

}  // namespace nv
