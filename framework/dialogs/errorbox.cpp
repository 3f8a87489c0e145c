// The error box and the fatal error box, and their texts.
#include "framework/dialogs/errorbox.h"

#include "core/exception.h"
#include "dialogframe.h"
#include "framework/controls/cancelmode.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include <dlfcn.h>

#include <cstdio>

namespace nv {

// Turns exceptions into message text and shows such text in modal boxes. For a fatal error,
// FatalErrorTextFor gathers the class name, the message and, through CodeLocation, the module and
// offset, and FatalErrorText assembles them. The Show functions display their text exactly as
// given, so a caller that wants the closing full stop or the length limit runs the text builders
// first. CancelMouseCapture stands apart and works on the program's current mouse grab and held
// control.
std::string ErrorBoxText(const std::string& message) {
    if (message.empty()) return message;
    // The cast matters where char is signed: bytes of non-ASCII characters would be negative and
    // fail the test. "Disk full" ends in 108 and gains a stop, while "Stop!" ends in 33 and stays
    // as it is.
    if (static_cast<unsigned char>(message.back()) > 46) return message + ".";
    return message;
}

std::string FatalErrorText(const std::string& className, const std::string& moduleFile,
                           std::uintptr_t offset, const std::string& message) {
    char address[32];
    std::snprintf(address, sizeof address, "%08llX", static_cast<unsigned long long>(offset));
    std::string text =
        "Exception " + className + " in module " + moduleFile + " at " + address + ".\n" + message;
    if (!message.empty() && message.back() != '.') text += ".";
    constexpr std::size_t kLimit = 1023;
    if (text.size() > kLimit) {
        std::size_t cut = kLimit;
        // Do not split a UTF-8 sequence: back up over continuation bytes.
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        text.resize(cut);
    }
    return text;
}

static std::string ExecutableName() {
    if (QCoreApplication::instance())
        return QFileInfo(QCoreApplication::applicationFilePath()).fileName().toStdString();
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "unknown";
    path[n] = '\0';
    std::string p(path);
    const std::size_t slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

void CodeLocation(const void* address, std::string& moduleFile, std::uintptr_t& offset) {
    Dl_info info{};
    if (address && dladdr(address, &info) != 0 && info.dli_fname && *info.dli_fname) {
        std::string file(info.dli_fname);
        const std::size_t slash = file.rfind('/');
        moduleFile = slash == std::string::npos ? file : file.substr(slash + 1);
        offset = reinterpret_cast<std::uintptr_t>(address) -
                 reinterpret_cast<std::uintptr_t>(info.dli_fbase);
        return;
    }
    moduleFile = ExecutableName();
    offset = 0;
}

std::string FatalErrorTextFor(const Exception& e) {
    std::string file;
    std::uintptr_t offset = 0;
    CodeLocation(e.RaiseAddress(), file, offset);
    return FatalErrorText(e.ClassName(), file, offset, e.Message());
}

// A null what counts as an empty message, since a std::string can't be built from null.
std::string FatalErrorTextFor(const char* what) {
    return FatalErrorText("Exception", ExecutableName(), 0, what ? what : "");
}

// Both widgets are noted before any event goes out, because a handler may release the grab or
// delete a widget; QPointer then reads as null.
void CancelMouseCapture() {
    // The widget with the grab, and the control held down without one.
    const QPointer<QWidget> grabber(QWidget::mouseGrabber());
    const QPointer<QWidget> held(MouseHolder());
    auto cancel = [](QWidget* holder) {
        QEvent event(CancelModeEvent);
        QCoreApplication::sendEvent(holder, &event);
    };
    if (grabber) cancel(grabber);
    // A widget that is both grabber and holder gets one event, not two.
    if (held && held != grabber) cancel(held);
    // Let go only if the handler has not already done so or passed the grab to another widget.
    if (grabber && QWidget::mouseGrabber() == grabber) grabber->releaseMouse();
    if (held && MouseHolder() == held) SetMouseHolder(nullptr);
}

void ShowErrorBox(QWidget* owner, const std::string& caption, const std::string& text) {
    QPointer<QWidget> active = QApplication::activeWindow();
    QMessageBox box(QMessageBox::Critical, QString::fromStdString(caption),
                    QString::fromStdString(text), QMessageBox::Ok, owner);
    box.setTextFormat(Qt::PlainText);
    box.setAccessibleDescription(box.text());
    box.setWindowModality(Qt::ApplicationModal);
    box.setDefaultButton(QMessageBox::Ok);
    // On the monitor of the window that was active.
    box.adjustSize();
    CentreOnScreen(box, active ? active->screen() : nullptr);
    box.exec();
    if (active && active->isVisible()) {
        active->raise();
        active->activateWindow();
    }
}

void ShowFatalErrorBox(const std::string& text) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Application Error"),
                    QString::fromStdString(text), QMessageBox::Ok, nullptr);
    box.setTextFormat(Qt::PlainText);
    box.setAccessibleDescription(box.text());
    box.setWindowModality(Qt::ApplicationModal);
    box.setDefaultButton(QMessageBox::Ok);
    box.adjustSize();
    CentreOnScreen(box, nullptr);
    box.exec();
}

}  // namespace nv
