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
// Centres the window (a top-level window not shown yet) in the screen's
// available area (of the primary screen when screen is null), counting the
// frame the window manager gives it. Until the window is framed, the frame
// of another window of the program stands in; it is placed again whenever
// its size or its frame changes, until the user moves it.
void CentreOnScreen(QWidget& window, QScreen* screen);

}  // namespace nv
