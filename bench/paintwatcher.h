// PaintWatcher: an application-wide event filter of the window benchmark.
// It paints the watched line edits (kBoxCount) itself, so that it knows the moment
// each paint has ended: the first paint of the first box showing the
// expected text, and which boxes have painted since it was armed. Owned by
// the child process's window run.
#pragma once

#include "contact.h"

#include <QObject>
#include <QString>

class QLineEdit;
class QPushButton;
class QWidget;

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace nv::bench {

class PaintWatcher : public QObject {
public:
    // find gives the boxes once they exist (null before).
    PaintWatcher(std::function<std::array<QLineEdit*, kBoxCount>()> find, QString expected);

    // Runs once, from the event loop, after the first box has first shown
    // the expected text; firstPaintNs() is then set.
    void SetOnFirstPaint(std::function<void()> handler) { onFirstPaint_ = std::move(handler); }
    std::int64_t FirstPaintNs() const { return firstPaintNs_; }

    // Forgets earlier paints; Painted(mask) tells whether every box of mask
    // (bit i: box i) has painted since.
    void Arm() { painted_ = 0; }
    bool Painted(unsigned mask) const { return (painted_ & mask) == mask; }

    std::array<QLineEdit*, kBoxCount> Boxes() const { return find_(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<std::array<QLineEdit*, kBoxCount>()> find_;
    QString expected_;
    std::function<void()> onFirstPaint_;
    std::int64_t firstPaintNs_ = 0;
    unsigned painted_ = 0;
};

// Runs step (after setup, untimed, when given) warmup + reps times and
// returns the median time from the call to the end of the paints of every
// box whose text changed.
double MedianWindowStep(PaintWatcher& watcher, const std::function<void()>& step, int warmup,
                        int reps, const std::function<void()>& setup = {});

// The controls of a window that the in-window operations press.
struct WindowControls {
    QWidget* first = nullptr;
    QWidget* last = nullptr;
    QWidget* next = nullptr;
    QWidget* insert = nullptr;
    QWidget* remove = nullptr;
    QWidget* post = nullptr;
    // Untimed before each Last: a view that has read nothing ahead yet.
    std::function<void()> freshView;
};

// Runs the named operations ("next", "first", "last", "edit", "insert",
// "delete"; comma-separated) in the window, each reps times after a
// warm-up ("next" 200 times), and prints "op<TAB>median ns" for each.
void RunWindowOperations(PaintWatcher& watcher, const WindowControls& controls,
                         const std::string& ops, int reps);

// A left click on the widget, as the mouse gives it.
void ClickWidget(QWidget* w);

// The arguments of a window child: the database, the first contact's first
// name, the repetitions and the operations.
struct WindowChildArgs {
    std::string db;
    std::string expected;
    int reps = 0;
    std::string ops;
};
WindowChildArgs ParseWindowChildArgs(int argc, char** argv, int first);

// The geometry of the contact window: the labels' and boxes' places and
// the navigator bar's, as the window's description gives them.
constexpr int kBoxLeft = 72, kBoxWidth = 137, kBoxHeight = 21, kRowStep = 24, kFirstTop = 8;
constexpr int kBarLeft = 8, kBarTop = 160, kButtonWidth = 20, kButtonHeight = 33;
constexpr int kWindowWidth = 234, kWindowHeight = 241, kFontPixels = 11;

// The contact window built plainly in window: its title, font, six labels
// and line edits and a bar of ten buttons at that geometry, each made by
// button when given (a plain QPushButton otherwise).
struct PlainContactWindow {
    std::array<QLineEdit*, kBoxCount> boxes{};
    std::array<QPushButton*, 10> bar{};
};
PlainContactWindow BuildPlainContactWindow(
    QWidget& window, const std::function<QPushButton*(QWidget*)>& button = {});

// Shows the window built by BuildPlainContactWindow as the program shows
// its own: raised and activated (there may be no window manager to do it),
// with the first box focused and its whole text selected.
void ShowPlainContactWindow(QWidget& window, const PlainContactWindow& plain);

// A child's figure on its standard output: "what<TAB>ns".
void PrintChildFigure(const char* what, double ns);

}  // namespace nv::bench
