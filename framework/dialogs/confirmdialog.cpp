// TConfirmDialog: layout, default button and centring of the question, the
// keys that answer it, and how assistive technology reads it.
#include "framework/dialogs/confirmdialog.h"

#include "dialogframe.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace nv {

namespace {

// To assistive technology the question is an alert, as the message boxes
// are, so that it is read out whole when it appears.
QAccessibleInterface* ConfirmAccessible(const QString& className, QObject* object) {
    if (className != QLatin1String("nv::TConfirmDialog")) return nullptr;
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::AlertMessage);
}

}  // namespace

TConfirmDialog::TConfirmDialog(const QString& text, QWidget* parent) : QDialog(parent) {
    static const bool accessible = [] {
        QAccessible::installFactory(ConfirmAccessible);
        return true;
    }();
    (void)accessible;
    setWindowTitle(QStringLiteral("Confirm"));
    setAccessibleDescription(text);
    setModal(true);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("icon"));
    const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(style()
                        ->standardIcon(QStyle::SP_MessageBoxQuestion, nullptr, this)
                        .pixmap(iconSize, iconSize));
    auto* message = new QLabel(text, this);
    message->setObjectName(QStringLiteral("message"));
    message->setTextFormat(Qt::PlainText);

    ok_ = new QPushButton(QStringLiteral("OK"), this);
    ok_->setObjectName(QStringLiteral("ok"));
    ok_->setDefault(true);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setObjectName(QStringLiteral("cancel"));
    // Return on the focused button takes that button, Cancel included.
    cancel_->setAutoDefault(true);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

    auto* top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addSpacing(8);
    top->addWidget(message, 1, Qt::AlignVCenter);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    buttons->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addSpacing(8);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    installEventFilter(this);
    ok_->installEventFilter(this);
    cancel_->installEventFilter(this);
    ok_->setFocus(Qt::OtherFocusReason);
}

bool TConfirmDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return QDialog::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // A button takes Return whatever the modifiers; the window's Post
        // key (Ctrl+Return), pressed out of habit right after Delete, must
        // not answer the question. Only the plain key answers.
        return modifiers != Qt::NoModifier;
    case Qt::Key_Escape:
        // The window's Cancel key (Shift+Esc) answers Cancel, as Esc does.
        if (modifiers == Qt::ShiftModifier) {
            reject();
            return true;
        }
        return false;
    default: return false;
    }
}

TConfirmDialog::~TConfirmDialog() = default;

bool TConfirmDialog::Ask(const QString& text) {
    // Esc, Cancel, the close box and Alt+F4 all end in reject: only OK
    // confirms.
    QWidget* active = QApplication::activeWindow();
    TConfirmDialog dialog(text, active);
    dialog.adjustSize();
    CentreOnScreen(dialog, active ? active->screen() : nullptr);
    return dialog.exec() == QDialog::Accepted;
}

}  // namespace nv
