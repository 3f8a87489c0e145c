// TFormWindow: the window, its scroll area and canvas, and the events the
// form needs.
#include "framework/app/formwindow.h"

#include "framework/app/form.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCloseEvent>
#include <QScrollArea>
#include <QVBoxLayout>

namespace nv {

namespace {

QAccessibleInterface* FormWindowAccessible(const QString& className, QObject* object) {
    if (className != QLatin1String("nv::TFormWindow")) return nullptr;
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
}

}  // namespace

TFormWindow::TFormWindow(TForm* form) : QWidget(nullptr, Qt::Window), form_(form) {
    static const bool accessible = [] {
        QAccessible::installFactory(FormWindowAccessible);
        return true;
    }();
    (void)accessible;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->setWidgetResizable(true);
    scroll_->setBackgroundRole(QPalette::Window);
    scroll_->viewport()->setBackgroundRole(QPalette::Window);
    canvas_ = new QWidget;
    canvas_->setObjectName(QStringLiteral("client"));
    scroll_->setWidget(canvas_);
    layout->addWidget(scroll_);
}

TFormWindow::~TFormWindow() = default;

void TFormWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && form_)
        form_->WindowActivated();
}

void TFormWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    if (form_) form_->WindowCloseRequested();
}

bool TFormWindow::event(QEvent* event) {
    const bool result = QWidget::event(event);
    // The frame is known once the window manager has framed the window. A
    // window first shown maximized gets its normal size only when restored,
    // in a Resize that comes after the Move: both are checked.
    const QEvent::Type type = event->type();
    if ((type == QEvent::Show || type == QEvent::Move || type == QEvent::Resize) && form_)
        form_->WindowFrameKnown();
    return result;
}

bool TFormWindow::focusNextPrevChild(bool next) {
    if (form_ && form_->SelectNext(next)) return true;
    return QWidget::focusNextPrevChild(next);
}

}  // namespace nv
