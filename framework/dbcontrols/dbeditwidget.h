// The edit box's widget and its accessible side, shared by the box and the
// interface that assistive technology reads and edits it through.
#pragma once

#include <QLineEdit>

class QShortcut;

namespace nv {

class TDBEdit;

// A QLineEdit that lets its component see keys and focus changes first.
class DBEditWidget : public QLineEdit {
public:
    explicit DBEditWidget(TDBEdit* box);
    TDBEdit* Box() const { return box_; }
    // The caret's rectangle in the widget (QLineEdit keeps it protected).
    QRect CaretRect() const { return cursorRect(); }

protected:
    bool event(QEvent* e) override;
    // The window's shortcut that the box takes as a key press of its own
    // (assistive technology active), or null.
    QShortcut* HeldShortcut(const QKeyEvent* e) const;
    void keyPressEvent(QKeyEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    TDBEdit* box_;
};

// Registers, once, the accessible interface of the edit boxes: it reads
// them as editable whenever typing edits them, routes text put in by
// assistive technology through the box as typing, and finds words itself.
void InstallDBEditAccessible();

}  // namespace nv
