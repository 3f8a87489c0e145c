// The dialogs' shared frame and centring.
#include "dialogframe.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QScreen>
#include <QWindow>

namespace nv {

Qt::WindowFlags FixedDialogFlags() {
    return Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
}

void FixSize(QDialog& dialog) {
    dialog.adjustSize();
    dialog.setFixedSize(dialog.size());
}

namespace {

// The frame of a window as the window manager drew it; null while unknown.
QMargins FrameOf(const QWidget& window) {
    const QWindow* handle = window.windowHandle();
    return handle && window.isVisible() ? handle->frameMargins() : QMargins();
}

// The frame to count before the window has its own: that of the active or
// any shown window of the program, else a usual one (a 4-pixel border and a
// 23-pixel title bar with its border).
QMargins LikelyFrame(const QWidget& window) {
    if (const QWidget* active = QApplication::activeWindow(); active && active != &window)
        if (const QMargins m = FrameOf(*active); !m.isNull()) return m;
    for (const QWidget* other : QApplication::topLevelWidgets())
        if (other != &window)
            if (const QMargins m = FrameOf(*other); !m.isNull()) return m;
    return QMargins(4, 23, 4, 4);
}

// Lives with its window. A message box settles its size while it is being
// shown, and the window manager frames the window only after it is mapped:
// each of these places it again.
class Centring : public QObject {
public:
    Centring(QWidget& window, QScreen& screen)
        : QObject(&window), window_(window), screen_(screen) {
        window.installEventFilter(this);
        Place();
    }

    bool eventFilter(QObject*, QEvent* event) override {
        if (moved_ || placing_) return false;
        switch (event->type()) {
        case QEvent::Resize: Place(); break;
        case QEvent::Move:
        case QEvent::Paint:
            // Framed by now (by the first paint at the latest): placed again
            // once this event is done, with the real frame.
            if (FrameOf(window_) != frame_)
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        if (!moved_) Place();
                    },
                    Qt::QueuedConnection);
            else if (event->type() == QEvent::Move && window_.pos() != placed_)
                moved_ = true;
            break;
        default: break;
        }
        return false;
    }

private:
    void Place() {
        frame_ = FrameOf(window_);
        const QMargins frame = frame_.isNull() ? LikelyFrame(window_) : frame_;
        const QRect area = screen_.availableGeometry();
        const int width = window_.width() + frame.left() + frame.right();
        const int height = window_.height() + frame.top() + frame.bottom();
        // A top-level window's position is that of its frame.
        placed_ =
            QPoint(area.x() + (area.width() - width) / 2, area.y() + (area.height() - height) / 2);
        placing_ = true;
        window_.move(placed_);
        placing_ = false;
    }

    QWidget& window_;
    QScreen& screen_;
    QMargins frame_;  // the real frame the last placing counted; null before
    QPoint placed_;
    bool placing_ = false;
    bool moved_ = false;  // by the user: the window stays where it is put
};

}  // namespace

void CentreOnScreen(QWidget& window, QScreen* screen) {
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    new Centring(window, *screen);
}

}  // namespace nv
