// PaintWatcher: an application-wide event filter of the window benchmark.
// It paints the six watched line edits itself, so that it knows the moment
// each paint has ended: the first paint of the first box showing the
// expected text, and which boxes have painted since it was armed. Owned by
// the child process's window run.
#pragma once

#include <QObject>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>

class QLineEdit;

namespace nv::bench {

class PaintWatcher : public QObject {
public:
    // find gives the six boxes once they exist (null before).
    PaintWatcher(std::function<std::array<QLineEdit*, 6>()> find, QString expected);

    // Runs once, from the event loop, after the first box has first shown
    // the expected text; firstPaintNs() is then set.
    void SetOnFirstPaint(std::function<void()> handler) { onFirstPaint_ = std::move(handler); }
    std::int64_t FirstPaintNs() const { return firstPaintNs_; }

    // Forgets earlier paints; Painted(mask) tells whether every box of mask
    // (bit i: box i) has painted since.
    void Arm() { painted_ = 0; }
    bool Painted(unsigned mask) const { return (painted_ & mask) == mask; }

    std::array<QLineEdit*, 6> Boxes() const { return find_(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<std::array<QLineEdit*, 6>()> find_;
    QString expected_;
    std::function<void()> onFirstPaint_;
    std::int64_t firstPaintNs_ = 0;
    unsigned painted_ = 0;
};

// Steps through records with next (which must change the boxes' texts the
// way a move does) and returns the median time from the call to the end of
// the paints of every box whose text changed, after warmup steps.
double MedianWindowStep(PaintWatcher& watcher, const std::function<void()>& next, int warmup,
                        int reps);

// A child's figure on its standard output: "what<TAB>ns".
void PrintChildFigure(const char* what, double ns);

}  // namespace nv::bench
