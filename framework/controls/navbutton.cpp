// TNavButton: press, release and repeat handling, and the painting of a
// navigator button.
#include "framework/controls/navbutton.h"

#include "framework/controls/cancelmode.h"
#include "framework/controls/xpmresource.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

namespace nv {

TNavButton::TNavButton(QWidget* parent, const QString& glyph)
    : QAbstractButton(parent), glyph_(PixmapFromXpmResource(glyph)) {
    setFocusPolicy(Qt::NoFocus);
    timer_.setSingleShot(false);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { Repeat(); });
}

TNavButton::~TNavButton() = default;

void TNavButton::SetFlat(bool flat) {
    flat_ = flat;
    update();
}

void TNavButton::CancelPress() {
    timer_.stop();
    held_ = false;
    setDown(false);
    if (QWidget::mouseGrabber() == this) releaseMouse();
}

bool TNavButton::event(QEvent* e) {
    if (e->type() == CancelModeEvent) {
        CancelPress();
        return true;
    }
    return QAbstractButton::event(e);
}

void TNavButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!flat_ || isDown()) {
        QStyleOptionButton option;
        option.initFrom(this);
        option.features = QStyleOptionButton::None;
        option.state |= isDown() ? QStyle::State_Sunken : QStyle::State_Raised;
        style()->drawControl(QStyle::CE_PushButtonBevel, &option, &painter, this);
    }
    if (glyph_.isNull()) return;
    const int half = glyph_.width() / 2;
    const QRect source(isEnabled() ? 0 : half, 0, half, glyph_.height());
    QPoint at((width() - half) / 2, (height() - glyph_.height()) / 2);
    if (isDown()) at += QPoint(1, 1);
    painter.drawPixmap(at, glyph_, source);
}

void TNavButton::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !isEnabled()) {
        e->ignore();
        return;
    }
    held_ = true;
    setDown(true);
    // An explicit grab, so that the error report finds the button held down
    // and lets it go before its box appears.
    grabMouse();
    if (repeats_) timer_.start(kFirstRepeat);
    e->accept();
}

void TNavButton::mouseMoveEvent(QMouseEvent* e) {
    if (!held_) return;
    setDown(rect().contains(e->position().toPoint()));
    e->accept();
}

void TNavButton::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !held_) {
        e->ignore();
        return;
    }
    const bool over = rect().contains(e->position().toPoint());
    CancelPress();
    e->accept();
    if (over && isEnabled() && OnClick) OnClick();
}

void TNavButton::changeEvent(QEvent* e) {
    QAbstractButton::changeEvent(e);
    if (e->type() == QEvent::EnabledChange && !isEnabled()) CancelPress();
}

void TNavButton::Repeat() {
    timer_.setInterval(kNextRepeat);
    // Only while still held down with the pointer over the button.
    if (held_ && isDown() && isEnabled() && OnClick) OnClick();
}

}  // namespace nv
