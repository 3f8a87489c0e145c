// The dialogs' shared frame and centring.
#include "dialogframe.h"

#include <QDialog>
#include <QGuiApplication>
#include <QScreen>

namespace nv {

Qt::WindowFlags FixedDialogFlags() {
    return Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
           Qt::WindowCloseButtonHint;
}

void FixSize(QDialog& dialog) {
    dialog.adjustSize();
    dialog.setFixedSize(dialog.size());
}

void CentreOnScreen(QWidget& window, QScreen* screen) {
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    window.move(area.center() - QPoint(window.width() / 2, window.height() / 2));
}

}  // namespace nv
