// TNavButton: one button of the navigator bar. Owned by the navigator's
// widget. It draws its glyph (the normal picture, or the greyed one while
// disabled) in the palette's button-text colour, never takes the focus, acts
// when the left button is released over it after a press on it, and can
// repeat its action while held down. Assistive technology sees a push button
// whose Press action, like its key, runs what a click runs.
//
// TNavBar: the bar that holds a navigator's buttons; assistive technology
// sees a tool bar.
#pragma once

#include "framework/controls/glyph.h"

#include <QAbstractButton>
#include <QKeySequence>
#include <QTimer>

#include <functional>

namespace nv {

class TNavButton : public QAbstractButton {
    Q_OBJECT

public:
    // glyph: a glyph resource holding the normal and the greyed picture.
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

    // Runs what a click runs, unless a click could not reach the button now:
    // while it is disabled or hidden, or a modal box stands over its window.
    // True when the action ran.
    bool Press();
    // Press, from the main loop: for callers that must not wait for the
    // action and what it shows (assistive technology does not).
    void PressLater();
    // The key that presses the button, as assistive technology reports it.
    void SetKey(const QKeySequence& key) { key_ = key; }
    const QKeySequence& Key() const { return key_; }

    // The action; runs on a click and on each repeat.
    std::function<void()> OnClick;

    static constexpr int kFirstRepeat = 400;  // ms
    static constexpr int kNextRepeat = 100;   // ms
    // The button size the glyph's grid is drawn at one pixel per unit; a
    // larger button draws it larger.
    static constexpr int kDesignWidth = 20;
    static constexpr int kDesignHeight = 33;

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void Repeat();

    TGlyph glyph_;
    QTimer timer_;
    QKeySequence key_;
    bool repeats_ = false;
    bool held_ = false;
    bool flat_ = false;
};

class TNavBar : public QWidget {
    Q_OBJECT

public:
    TNavBar();
};

}  // namespace nv
