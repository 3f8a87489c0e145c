// TConfirmDialog: the modal yes-or-no question that the navigator asks
// before it deletes a record. Made and destroyed by whoever asks.
#pragma once

#include <QDialog>

class QPushButton;

namespace nv {

class TConfirmDialog : public QDialog {
    Q_OBJECT

public:
    // A dialog titled "Confirm" with the question icon, text, and the buttons
    // "OK" (default, focused) and "Cancel" (Esc, Shift+Esc, close box).
    // Return and Enter take the focused button, and only without Ctrl,
    // Shift or Alt.
    TConfirmDialog(const QString& text, QWidget* parent);
    ~TConfirmDialog() override;

    QPushButton* OkButton() const { return ok_; }
    QPushButton* CancelButton() const { return cancel_; }

    // Shows the question centred on the screen and waits; true for OK.
    static bool Ask(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

}  // namespace nv
