// TNavButton: one button of the navigator bar. Owned by the navigator's
// widget. It draws its glyph (the normal half, or the greyed half while
// disabled), never takes the focus, acts when the left button is released
// over it after a press on it, and can repeat its action while held down.
#pragma once

#include <QAbstractButton>
#include <QPixmap>
#include <QTimer>

#include <functional>

namespace nv {

class TNavButton : public QAbstractButton {
public:
    // glyph: a resource holding the normal and the greyed picture side by side.
    TNavButton(QWidget* parent, const QString& glyph);
    ~TNavButton() override;

    // Repeat while held: first after 400 ms, then every 100 ms.
    void SetRepeats(bool repeats) { repeats_ = repeats; }
    void SetFlat(bool flat);
    // Held down by the left mouse button now (pressed on it, not released).
    bool Held() const { return held_; }
    bool Repeating() const { return timer_.isActive(); }
    // Lets go without acting: stops the repeat and releases the mouse.
    void CancelPress();

    // The action; runs on a click and on each repeat.
    std::function<void()> OnClick;

    static constexpr int kFirstRepeat = 400;  // ms
    static constexpr int kNextRepeat = 100;   // ms

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void Repeat();

    QPixmap glyph_;
    QTimer timer_;
    bool repeats_ = false;
    bool held_ = false;
    bool flat_ = false;
};

}  // namespace nv
