// The frame the framework's own dialogs share: a fixed border with a title
// bar and a close box, a size fixed at what the layout asks, and a place in
// the middle of a screen.
#pragma once

#include <Qt>

class QDialog;
class QScreen;
class QWidget;

namespace nv {

// A dialog window with a fixed border, a title and a close box.
Qt::WindowFlags FixedDialogFlags();
// Sizes the dialog as its layout asks and fixes it at that size.
void FixSize(QDialog& dialog);
// Moves the window, at its present size, to the middle of the screen's
// available area (of the primary screen when screen is null).
void CentreOnScreen(QWidget& window, QScreen* screen);

}  // namespace nv
