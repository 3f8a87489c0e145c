// ModalDriver: the polling timer that answers modal boxes.
#include "modaldriver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QWidget>

namespace nv::test {

// Polls at 20 ms intervals from construction on, also inside a modal box's own event loop, and
// records, inspects and answers each newly found box.
ModalDriver::ModalDriver(QString button) : button_(std::move(button)) {
    timer_.setInterval(20);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { Poll(); });
    timer_.start();
}

ModalDriver::~ModalDriver() { timer_.stop(); }

void ModalDriver::Poll() {
    QWidget* box = QApplication::activeModalWidget();
    // A box is marked once answered (a new box may reuse an old address).
    if (!box || !box->isVisible() || box->property("nvAnswered").toBool()) return;
    // Marked before inspect_ runs, because that may process events and let the timer find the same
    // box again.
    box->setProperty("nvAnswered", true);
    Seen seen;
    seen.caption = box->windowTitle();
    seen.className = QString::fromLatin1(box->metaObject()->className());
    seen.objectName = box->objectName();
    if (auto* message = qobject_cast<QMessageBox*>(box)) seen.text = message->text();
    seen_.push_back(seen);
    if (inspect_) inspect_(box);
    if (button_ == QStringLiteral("-")) return;
    if (button_.isEmpty()) {
        box->close();
        return;
    }
    for (QAbstractButton* b : box->findChildren<QAbstractButton*>()) {
        QString text = b->text();
        // Ampersands are dropped on both sides if the exact texts differ, so "OK" finds a button
        // labelled "&OK".
        if (text == button_ || text.remove(QLatin1Char('&')) == QString(button_).remove(QLatin1Char('&'))) {
            b->click();
            return;
        }
    }
    // No button matched: closing the box lets the blocked test go on.
    box->close();
}

}  // namespace nv::test
