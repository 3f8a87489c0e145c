// ModalDriver: answers the modal boxes that a test brings up. A timer looks
// for QApplication::activeModalWidget(), notes its caption and text, and
// then clicks the button given (by its text) or closes the box. Owned by
// the test function; it stops when it goes.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <vector>

class QWidget;

namespace nv::test {

class ModalDriver : public QObject {
public:
    struct Seen {
        QString caption;
        QString text;          // a message box's text
        QString className;     // of the modal widget
        QString objectName;
    };

    // button: the text of the button to click ("OK", "&OK", "Cancel"),
    // empty to close the box with its close box, or "-" to leave the answer
    // to the inspect function.
    explicit ModalDriver(QString button = QStringLiteral("OK"));
    ~ModalDriver() override;

    // Called with each box before it is answered (inspect or type there).
    void SetInspect(std::function<void(QWidget*)> inspect) { inspect_ = std::move(inspect); }
    void SetButton(QString button) { button_ = std::move(button); }
    void Stop() { timer_.stop(); }

    const std::vector<Seen>& All() const { return seen_; }
    int Count() const { return static_cast<int>(seen_.size()); }
    const Seen& Last() const { return seen_.back(); }

private:
    void Poll();

    QString button_;
    std::function<void(QWidget*)> inspect_;
    std::vector<Seen> seen_;
    QTimer timer_;
};

}  // namespace nv::test
