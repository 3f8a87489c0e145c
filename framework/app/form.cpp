// TForm: window settings, geometry with the frame and the place on the
// screen, scrolling, scaling, focus and Tab order of a form, and the labels
// that name its controls.
#include "framework/app/form.h"

#include "core/text.h"
#include "framework/app/application.h"
#include "framework/app/formwindow.h"
#include "framework/controls/colors.h"
#include "framework/controls/label.h"

#include <QApplication>
#include <QFontMetrics>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QWindow>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cmath>
#include <map>

namespace nv {

namespace {

// v * num / den, to the nearest whole number (halves away from zero).
int Scale(int v, int num, int den) {
    // The product is taken in double, so it cannot overflow int. For example Scale(-11, 120, 96)
    // is -13.75 and gives -14.
    return static_cast<int>(std::lround(static_cast<double>(v) * num / den));
}

// A character set or a pitch: an identifier (DEFAULT_CHARSET) or a number.
void CharsetOrPitch(const StoredValue& v) {
    if (v.Value().kind != PropertyValue::Kind::Integer) (void)v.Identifier();
}

bool Has(const std::vector<std::string>& set, const char* item) {
    return std::any_of(set.begin(), set.end(),
                       [&](const std::string& s) { return SameText(s, item); });
}

}  // namespace

// The window is created first because ApplyFont and ApplyWindowFlags use window_ without a check.
TForm::TForm(TComponent* owner) : TControl(owner), TModule(this) {
    window_ = new TFormWindow(this);
    SetWidget(window_);
    ApplyFont();
    ApplyWindowFlags();
}

// The window is detached before the controls are deleted, and TFormWindow tests its form before
// each call into it. The loop ends only because a deleted component takes itself off Components().
TForm::~TForm() {
    LeaveApplication();
    window_->Detach();
    // The controls go while the window still stands, last created first.
    while (!Components().empty()) delete Components().back();
}

// The canvas is the widget that the scroll area moves, so whatever is placed on it scrolls with
// the form.
QWidget* TForm::ClientWidget() const { return window_ ? window_->Canvas() : nullptr; }

void TForm::SetCaption(std::string caption) {
    caption_ = std::move(caption);
    window_->setWindowTitle(QString::fromStdString(caption_));
}

// The sign of the stored height is dropped: -11 and 11 both give 11 pixels. The lower limit of 1
// is there because Qt does not accept a pixel size of 0.
QFont TForm::Font() const {
    QFont font(QString::fromStdString(fontName_));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(std::max(1, std::abs(fontHeight_)));
    font.setBold(Has(fontStyle_, "fsBold"));
    font.setItalic(Has(fontStyle_, "fsItalic"));
    font.setUnderline(Has(fontStyle_, "fsUnderline"));
    font.setStrikeOut(Has(fontStyle_, "fsStrikeOut"));
    return font;
}

// An invalid colour means that the palette's own colour applies, so its role is left untouched.
void TForm::ApplyFont() {
    window_->setFont(Font());
    QPalette palette = window_->palette();
    if (color_.isValid()) palette.setColor(QPalette::Window, color_);
    if (fontColor_.isValid()) {
        palette.setColor(QPalette::WindowText, fontColor_);
        palette.setColor(QPalette::Text, fontColor_);
    }
    window_->setPalette(palette);
}

// Gives the sum of both sides of the frame. Measured margins count only for a visible window and
// only when they are not null, as they can be before the window manager has framed it. Until then
// a borderless form has no frame and any other gets the assumed one.
void TForm::FrameSize(int& width, int& height) const {
    if (QWindow* handle = window_->windowHandle(); handle && window_->isVisible()) {
        const QMargins m = handle->frameMargins();
        if (!m.isNull()) {
            width = m.left() + m.right();
            height = m.top() + m.bottom();
            return;
        }
    }
    if (borderStyle_ == TBorderStyle::bsNone) {
        width = height = 0;
        return;
    }
    width = 2 * kAssumedBorder;
    height = kAssumedTitle + kAssumedBorder;
}

void TForm::ApplyBounds() {
    if (!window_) return;
    int fw = 0, fh = 0;
    FrameSize(fw, fh);
    frameWidth_ = fw;
    frameHeight_ = fh;
    const QSize client(std::max(0, Width() - fw), std::max(0, Height() - fh));
    if (position_ == TPosition::poDesigned || position_ == TPosition::poDefaultSizeOnly)
        window_->move(PlaceOnScreen());
    const bool fixed = borderStyle_ == TBorderStyle::bsSingle ||
                       borderStyle_ == TBorderStyle::bsDialog ||
                       borderStyle_ == TBorderStyle::bsToolWindow;
    if (fixed) {
        window_->setFixedSize(client);
    } else {
        window_->setMinimumSize(0, 0);
        window_->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        window_->resize(client);
    }
}

int TForm::RoundingSlack() const {
    // At a scale other than 1 the toolkit rounds sizes, frames and screen
    // areas to whole logical pixels, which can hide up to one.
    QScreen* screen = window_->screen() ? window_->screen() : QGuiApplication::primaryScreen();
    return screen && screen->devicePixelRatio() != 1.0 ? 1 : 0;
}

QPoint TForm::PlaceOnScreen() const {
    // The stored place, moved just enough to show the whole window on the
    // available area of the screen it is on (at a large scale the stored
    // place may put part of it beyond the screen's edge).
    const QRect outer(Left(), Top(), Width(), Height());
    // screenAt gives null for a point on no screen, so the centre is tried first, then the top
    // left corner, then the primary screen. With no screen at all the stored place is returned
    // unchanged.
    QScreen* screen = QGuiApplication::screenAt(outer.center());
    if (!screen) screen = QGuiApplication::screenAt(outer.topLeft());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return outer.topLeft();
    const QRect area = screen->availableGeometry();
    // A window moved to an edge keeps the pixel that rounding can hide from it.
    const int slack = RoundingSlack();
    // On an area from 0 with length 1000, a window of 300 has its last whole place at 700: 800
    // becomes 700, or 699 with a slack of 1, and -20 becomes 0. A window of 1200 has its last
    // place at -200, which the final max turns into 0.
    auto inside = [slack](int at, int size, int start, int length) {
        const int last = start + length - size;  // the last place where it is whole
        if (at > last - slack) at = last - slack;
        // Too large for the area: its top left corner shows.
        return std::max(start, at);
    };
    return {inside(outer.x(), outer.width(), area.x(), area.width()),
            inside(outer.y(), outer.height(), area.y(), area.height())};
}

void TForm::WindowFrameKnown() {
    if (!window_->isVisible() ||
        (window_->windowState() &
         (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)))
        return;
    int fw = 0, fh = 0;
    FrameSize(fw, fh);
    if (fw == frameWidth_ && fh == frameHeight_) return;
    // Only while the window still has the size computed from the old frame
    // (but for a pixel of rounding at a scale other than 1): a size the user
    // chose stays.
    const QSize computed(std::max(0, Width() - frameWidth_), std::max(0, Height() - frameHeight_));
    const int slack = RoundingSlack();
    if (std::abs(window_->width() - computed.width()) > slack ||
        std::abs(window_->height() - computed.height()) > slack)
        return;
    ApplyBounds();
}

void TForm::ApplyWindowFlags() {
    const bool system = Has(borderIcons_, "biSystemMenu");
    Qt::WindowFlags flags;
    switch (borderStyle_) {
    case TBorderStyle::bsNone: flags = Qt::Window | Qt::FramelessWindowHint; break;
    case TBorderStyle::bsDialog:
        flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        if (system) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        if (Has(borderIcons_, "biHelp")) flags |= Qt::WindowContextHelpButtonHint;
        break;
    case TBorderStyle::bsToolWindow:
    case TBorderStyle::bsSizeToolWin:
        flags = Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        if (system) flags |= Qt::WindowCloseButtonHint;
        break;
    case TBorderStyle::bsSingle:
    case TBorderStyle::bsSizeable:
        flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        if (system) {
            flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
            if (Has(borderIcons_, "biMinimize")) flags |= Qt::WindowMinimizeButtonHint;
            if (Has(borderIcons_, "biMaximize")) flags |= Qt::WindowMaximizeButtonHint;
        }
        break;
    }
    const bool visible = window_->isVisible();
    window_->setWindowFlags(flags);
    if (visible) window_->show();
}

std::vector<TControl*> TForm::TabStops() const {
    std::vector<TControl*> stops;
    for (TComponent* c : Components()) {
        auto* control = dynamic_cast<TControl*>(c);
        if (!control || control->Parent() != this || !control->TabStop() || !control->Widget())
            continue;
        if (!(control->Widget()->focusPolicy() & Qt::TabFocus)) continue;
        stops.push_back(control);
    }
    // Unnumbered controls keep their creation order after the numbered ones.
    std::stable_sort(stops.begin(), stops.end(), [](const TControl* a, const TControl* b) {
        const int ka = a->TabOrder() < 0 ? INT32_MAX : a->TabOrder();
        const int kb = b->TabOrder() < 0 ? INT32_MAX : b->TabOrder();
        return ka < kb;
    });
    return stops;
}

// TFormWindow calls this for Tab and Shift+Tab. False means that the form has no usable stop, and
// Qt's own traversal takes over.
bool TForm::SelectNext(bool forward) {
    std::vector<TControl*> stops;
    for (TControl* c : TabStops())
        if (c->Widget()->isEnabled() && !c->Widget()->isHidden()) stops.push_back(c);
    if (stops.empty()) return false;
    const int n = static_cast<int>(stops.size());
    QWidget* focus = QApplication::focusWidget();
    int current = -1;
    for (int i = 0; i < n; ++i) {
        QWidget* w = stops[static_cast<std::size_t>(i)]->Widget();
        // The focus may sit on an inner widget of a compound control, so the control that contains
        // it counts as the current one.
        if (focus && (w == focus || w->isAncestorOf(focus))) current = i;
    }
    // Wraps at both ends. With three stops, forward from 2 gives (2 + 1 + 3) % 3 = 0 and back from
    // 0 gives (0 - 1 + 3) % 3 = 2. Adding n matters because % keeps a negative sign in C++. If no
    // stop has the focus, the first or the last one is taken.
    int next = current < 0 ? (forward ? 0 : n - 1) : (current + (forward ? 1 : -1) + n) % n;
    QWidget* target = stops[static_cast<std::size_t>(next)]->Widget();
    target->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    window_->ScrollArea()->ensureWidgetVisible(target);
    return true;
}

void TForm::LabelControls() {
    // A label names the nearest control to its right in its row (the
    // label's middle within the control's height), unless another label
    // stands nearer to that control.
    std::map<TControl*, std::pair<TLabel*, int>> named;  // control: label, gap
    std::vector<TLabel*> labels;
    for (TComponent* c : Components()) {
        auto* label = dynamic_cast<TLabel*>(c);
        if (!label || !label->Widget()) continue;
        labels.push_back(label);
        const int middle = label->Top() + label->Height() / 2;
        TControl* nearest = nullptr;
        int nearestGap = INT_MAX;
        for (TComponent* d : Components()) {
            auto* control = dynamic_cast<TControl*>(d);
            if (!control || dynamic_cast<TLabel*>(control) || !control->Widget() ||
                control->Parent() != label->Parent())
                continue;
            if (middle < control->Top() || middle >= control->Top() + control->Height()) continue;
            const int gap = control->Left() - (label->Left() + label->Width());
            if (gap < 0 || gap >= nearestGap) continue;
            nearest = control;
            nearestGap = gap;
        }
        if (!nearest) continue;
        auto [at, added] = named.try_emplace(nearest, label, nearestGap);
        if (!added && nearestGap < at->second.second) at->second = {label, nearestGap};
    }
    for (TLabel* label : labels) {
        QWidget* control = nullptr;
        for (const auto& [target, by] : named)
            if (by.first == label) control = target->Widget();
        label->SetLabelled(control);
    }
}

void TForm::UpdateTabOrder() {
    const std::vector<TControl*> stops = TabStops();
    for (std::size_t i = 1; i < stops.size(); ++i)
        QWidget::setTabOrder(stops[i - 1]->Widget(), stops[i]->Widget());
}

void TForm::UpdateScrollRange() {
    QScrollArea* scroll = window_->ScrollArea();
    if (!autoScroll_) {
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        window_->Canvas()->setMinimumSize(0, 0);
        return;
    }
    int right = 0, bottom = 0;
    for (TComponent* c : Components()) {
        auto* control = dynamic_cast<TControl*>(c);
        if (!control || control->Parent() != this || !control->Widget() ||
            control->Widget()->isHidden())
            continue;
        const QRect g = control->Widget()->geometry();
        right = std::max({right, control->Left() + control->Width(), g.x() + g.width()});
        bottom = std::max({bottom, control->Top() + control->Height(), g.y() + g.height()});
    }
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    window_->Canvas()->setMinimumSize(right, bottom);
}

// The font follows the ratio of the resolutions, but the controls follow the ratio of the measured
// text heights, because text does not grow in exact proportion. The new resolution and text height
// are stored, so a second call for the same screen does nothing. Without a stored text height only
// the font is scaled.
void TForm::ScaleForScreen(int screenDpi) {
    if (!scaled_ || screenDpi <= 0 || pixelsPerInch_ <= 0 || screenDpi == pixelsPerInch_) return;
    fontHeight_ = Scale(fontHeight_, screenDpi, pixelsPerInch_);
    pixelsPerInch_ = screenDpi;
    ApplyFont();
    const int newTextHeight = QFontMetrics(Font()).height();
    if (textHeight_ > 0 && newTextHeight != textHeight_) {
        for (TComponent* c : Components()) {
            auto* control = dynamic_cast<TControl*>(c);
            if (!control) continue;
            // The edges are scaled and the size is taken from them, so controls that touch still
            // touch. From text height 12 to 18, a control at 5 with width 5 gets the edges 8 and
            // 15, and a neighbour at 10 starts at 15. Scaling the width by itself would give 8 and
            // an overlap of one pixel.
            const int l = Scale(control->Left(), newTextHeight, textHeight_);
            const int t = Scale(control->Top(), newTextHeight, textHeight_);
            const int r = Scale(control->Left() + control->Width(), newTextHeight, textHeight_);
            const int b = Scale(control->Top() + control->Height(), newTextHeight, textHeight_);
            control->SetBounds(l, t, r - l, b - t);
        }
    }
    textHeight_ = newTextHeight;
    UpdateScrollRange();
}

// These steps need all the stored properties, so they run after loading. Scaling is first because
// it moves the controls that the scroll range and the labels are worked out from, and the flags
// are set before the size.
void TForm::ModuleLoaded() {
    QScreen* screen = window_->screen() ? window_->screen() : QGuiApplication::primaryScreen();
    if (screen) ScaleForScreen(static_cast<int>(std::lround(screen->logicalDotsPerInchY())));
    ApplyWindowFlags();
    ApplyBounds();
    UpdateScrollRange();
    UpdateTabOrder();
    LabelControls();
}

// The start command goes before the stored state: Maximized wins over a stored wsMinimized, and
// Minimized over a stored wsMaximized. Only the normal case goes through Show, with its centring
// and activation.
void TForm::ShowFirst(TShowCommand command) {
    if (command == TShowCommand::Minimized) {
        window_->showMinimized();
    } else if (command == TShowCommand::Maximized || windowState_ == TWindowState::wsMaximized) {
        window_->showMaximized();
    } else if (windowState_ == TWindowState::wsMinimized) {
        window_->showMinimized();
    } else {
        Show();
    }
}

void TForm::Show() {
    if (!window_->isVisible() && position_ != TPosition::poDesigned &&
        position_ != TPosition::poDefault && position_ != TPosition::poDefaultPosOnly &&
        position_ != TPosition::poDefaultSizeOnly) {
        QScreen* screen = QGuiApplication::primaryScreen();
        if (screen) {
            const QRect area = screen->availableGeometry();
            window_->move(area.x() + (area.width() - Width()) / 2,
                          area.y() + (area.height() - Height()) / 2);
        }
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
}

bool TForm::Visible() const { return window_->isVisible(); }
void TForm::Close() { window_->close(); }

void TForm::WindowActivated() {
    // Qt gives the focus back to the control that had it only after this
    // notice; until then only the window knows that control.
    if (QWidget* remembered = window_->focusWidget();
        remembered && remembered->isVisible() && remembered->isEnabled())
        return;
    QWidget* focus = QApplication::focusWidget();
    if (focus && window_->isAncestorOf(focus)) return;
    QWidget* target = nullptr;
    if (activeControl_ && activeControl_->Widget() && activeControl_->Widget()->isEnabled() &&
        activeControl_->Widget()->focusPolicy() != Qt::NoFocus)
        target = activeControl_->Widget();
    if (!target) {
        for (TControl* c : TabStops()) {
            if (c->Widget()->isEnabled() && !c->Widget()->isHidden()) {
                target = c->Widget();
                break;
            }
        }
    }
    if (target) target->setFocus(Qt::ActiveWindowFocusReason);
}

void TForm::WindowCloseRequested() {
    // The main window's close ends the program; other windows only hide.
    if (Application && Application->MainForm() == this) Application->Terminate();
}

const PropertySetter<TForm> TForm::kProperties[] = {
    {"Caption", [](TForm& f, const StoredValue& v) { f.SetCaption(v.String()); }},
    {"Position",
     [](TForm& f, const StoredValue& v) {
         f.position_ = static_cast<TPosition>(v.Choice(
             {"poDesigned", "poDefault", "poDefaultPosOnly", "poDefaultSizeOnly", "poScreenCenter",
              "poDesktopCenter", "poMainFormCenter", "poOwnerFormCenter"}));
     }},
    {"BorderStyle",
     [](TForm& f, const StoredValue& v) {
         f.borderStyle_ = static_cast<TBorderStyle>(v.Choice(
             {"bsNone", "bsSingle", "bsSizeable", "bsDialog", "bsToolWindow", "bsSizeToolWin"}));
         f.ApplyWindowFlags();
     }},
    {"BorderIcons",
     [](TForm& f, const StoredValue& v) {
         f.borderIcons_ = v.Set({"biSystemMenu", "biMinimize", "biMaximize", "biHelp"});
         f.ApplyWindowFlags();
     }},
    {"WindowState",
     [](TForm& f, const StoredValue& v) {
         f.windowState_ =
             static_cast<TWindowState>(v.Choice({"wsNormal", "wsMinimized", "wsMaximized"}));
     }},
    {"Color",
     [](TForm& f, const StoredValue& v) {
         const QColor color = ColorOf(v);
         // The window face is the palette's own colour: leave it to follow it.
         f.color_ = SystemColorRole(v.Value()) == QPalette::Window ? QColor() : color;
         f.ApplyFont();
     }},
    {"Font.Name",
     [](TForm& f, const StoredValue& v) {
         f.fontName_ = v.String();
         f.ApplyFont();
     }},
    {"Font.Height",
     [](TForm& f, const StoredValue& v) {
         f.fontHeight_ = v.Integer();
         f.ApplyFont();
     }},
    {"Font.Size",
     [](TForm& f, const StoredValue& v) {
         f.fontHeight_ = -Scale(v.Integer(), f.pixelsPerInch_ > 0 ? f.pixelsPerInch_ : 96, 72);
         f.ApplyFont();
     }},
    {"Font.Style",
     [](TForm& f, const StoredValue& v) {
         f.fontStyle_ = v.Set({"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"});
         f.ApplyFont();
     }},
    {"Font.Color",
     [](TForm& f, const StoredValue& v) {
         const QColor color = ColorOf(v);
         // The system text colour is the palette's own: leave it to follow it.
         f.fontColor_ = SystemColorRole(v.Value()) == QPalette::WindowText ? QColor() : color;
         f.ApplyFont();
     }},
    // Text is Unicode throughout; the stored character set and pitch change nothing.
    {"Font.Charset", [](TForm&, const StoredValue& v) { CharsetOrPitch(v); }},
    {"Font.Pitch", [](TForm&, const StoredValue& v) { CharsetOrPitch(v); }},
    {"PixelsPerInch", [](TForm& f, const StoredValue& v) { f.pixelsPerInch_ = v.Integer(); }},
    {"TextHeight", [](TForm& f, const StoredValue& v) { f.textHeight_ = v.Integer(); }},
    {"Scaled", [](TForm& f, const StoredValue& v) { f.scaled_ = v.Boolean(); }},
    {"AutoScroll", [](TForm& f, const StoredValue& v) { f.autoScroll_ = v.Boolean(); }},
    {"ShowHint", [](TForm&, const StoredValue& v) { (void)v.Boolean(); }},  // no hints are shown
    {"Visible", [](TForm& f, const StoredValue& v) { f.storedVisible_ = v.Boolean(); }},
    {"ClientWidth",
     [](TForm& f, const StoredValue& v) {
         int fw = 0, fh = 0;
         f.FrameSize(fw, fh);
         f.SetBounds(f.Left(), f.Top(), v.Integer() + fw, f.Height());
     }},
    {"ClientHeight",
     [](TForm& f, const StoredValue& v) {
         int fw = 0, fh = 0;
         f.FrameSize(fw, fh);
         f.SetBounds(f.Left(), f.Top(), f.Width(), v.Integer() + fh);
     }},
};

// The first handler that knows the name ends the search, so an entry in the table goes before
// TControl's handling of the same name.
bool TForm::SetProperty(std::string_view name, const PropertyValue& value) {
    return SetModuleProperty(name, value) || SetFromTable(kProperties, *this, name, value) ||
           TControl::SetProperty(name, value);
}

bool TForm::IsReferenceProperty(std::string_view name) const { return name == "ActiveControl"; }

void TForm::SetReference(std::string_view name, TComponent* target) {
    if (name != "ActiveControl") return;
    auto* control = ReferenceAs<TControl>(*this, name, target, "a control");
    activeControl_ = control;
    // Asks to be told when the control is destroyed, so that Notification can clear the pointer.
    if (control) FreeNotification(control);
}

bool TForm::IsEventProperty(std::string_view name) const { return IsModuleEvent(name); }

void TForm::SetEvent(std::string_view name, TNotifyEvent handler) {
    SetModuleEvent(name, std::move(handler));
}

void TForm::Notification(TComponent* component, TOperation operation) {
    TControl::Notification(component, operation);
    // Without this, WindowActivated would use a pointer to a deleted control.
    if (operation == TOperation::opRemove && component == activeControl_) activeControl_ = nullptr;
}

}  // namespace nv
