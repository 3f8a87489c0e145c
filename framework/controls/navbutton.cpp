// TNavButton: press, release and repeat handling, the painting of a
// navigator button, and what assistive technology sees of it and its bar.
#include "framework/controls/navbutton.h"

#include "framework/controls/cancelmode.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

#include <algorithm>

namespace nv {

namespace {

// A navigator button as assistive technology sees it: a push button that is
// never focusable, whose one action is Press, with the button's key.
class NavButtonAccessible : public QAccessibleWidget {
public:
    explicit NavButtonAccessible(TNavButton* button)
        : QAccessibleWidget(button, QAccessible::Button) {}

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.pressed = Button()->isDown();
        return state;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    // The press runs from the main loop, so that the caller gets its answer
    // at once, also when the action puts up a modal box.
    void doAction(const QString& name) override {
        if (name == pressAction()) Button()->PressLater();
    }
    QStringList keyBindingsForAction(const QString& name) const override {
        if (name != pressAction() || Button()->Key().isEmpty()) return {};
        return {Button()->Key().toString(QKeySequence::NativeText)};
    }

private:
    TNavButton* Button() const { return static_cast<TNavButton*>(widget()); }
};

QAccessibleInterface* NavigatorAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String("nv::TNavButton"))
        return new NavButtonAccessible(static_cast<TNavButton*>(object));
    if (className == QLatin1String("nv::TNavBar"))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::ToolBar);
    return nullptr;
}

void InstallAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(NavigatorAccessible);
        return true;
    }();
    (void)installed;
}

}  // namespace

TNavBar::TNavBar() {
    InstallAccessibility();
    setFocusPolicy(Qt::NoFocus);
}

TNavButton::TNavButton(QWidget* parent, const QString& glyph)
    : QAbstractButton(parent), glyph_(TGlyph::FromResource(glyph)) {
    InstallAccessibility();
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
    if (MouseHolder() == this) SetMouseHolder(nullptr);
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
    const bool bevel = !flat_ || isDown();
    if (bevel) {
        QStyleOptionButton option;
        option.initFrom(this);
        option.features = QStyleOptionButton::None;
        option.state |= isDown() ? QStyle::State_Sunken : QStyle::State_Raised;
        style()->drawControl(QStyle::CE_PushButtonBevel, &option, &painter, this);
    }
    if (glyph_.IsNull()) return;
    // The palette's button text on the face it stands on; the greyed picture
    // in a fainter ink. The colours of the active group: a disabled button
    // reads as disabled by its picture alone.
    const QPalette& colours = palette();
    const QColor face =
        colours.color(QPalette::Active, bevel ? QPalette::Button : QPalette::Window);
    const QColor ink = GlyphInk(colours.color(QPalette::Active, QPalette::ButtonText), face);
    const double scale = std::min(double(width()) / kDesignWidth, double(height()) / kDesignHeight);
    const QSizeF size = glyph_.PictureSize() * scale;
    QPointF at((width() - size.width()) / 2, (height() - size.height()) / 2);
    if (isDown()) at += QPointF(1, 1);
    glyph_.Paint(painter, at, scale, !isEnabled(), isEnabled() ? ink : GreyedInk(ink, face));
}

void TNavButton::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !isEnabled()) {
        e->ignore();
        return;
    }
    held_ = true;
    setDown(true);
    // No grab of the mouse: the press already brings the moves and the
    // release here. The error report finds the button held down this way
    // and lets it go before its box appears.
    SetMouseHolder(this);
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

bool TNavButton::Press() {
    if (!isEnabled() || isHidden() || !OnClick) return false;
    // A modal box over the window would take the click.
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != window())
        return false;
    OnClick();
    return true;
}

void TNavButton::PressLater() {
    QMetaObject::invokeMethod(
        this, [this] { Press(); }, Qt::QueuedConnection);
}

void TNavButton::Repeat() {
    timer_.setInterval(kNextRepeat);
    // Only while still held down with the pointer over the button.
    if (held_ && isDown() && isEnabled() && OnClick) OnClick();
}

}  // namespace nv
