// The window benchmark's paint watcher and its timed steps.
#include "paintwatcher.h"

#include "measure.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLineEdit>
#include <QTimer>

#include <cstdio>
#include <vector>

namespace nv::bench {

PaintWatcher::PaintWatcher(std::function<std::array<QLineEdit*, 6>()> find, QString expected)
    : find_(std::move(find)), expected_(std::move(expected)) {}

bool PaintWatcher::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Paint) return false;
    const std::array<QLineEdit*, 6> boxes = find_();
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        if (!boxes[i] || watched != boxes[i]) continue;
        // The box paints now, inside the filter; the time is taken after.
        watched->event(event);
        painted_ |= 1u << i;
        if (i == 0 && !firstPaintNs_ && boxes[0]->text() == expected_) {
            firstPaintNs_ = MonotonicNs();
            if (onFirstPaint_) QTimer::singleShot(0, this, onFirstPaint_);
        }
        return true;
    }
    return false;
}

double MedianWindowStep(PaintWatcher& watcher, const std::function<void()>& next, int warmup,
                        int reps) {
    std::vector<double> times;
    for (int i = 0; i < warmup + reps; ++i) {
        const std::array<QLineEdit*, 6> boxes = watcher.Boxes();
        std::array<QString, 6> before;
        for (std::size_t b = 0; b < boxes.size(); ++b) before[b] = boxes[b]->text();
        watcher.Arm();
        const std::int64_t t0 = MonotonicNs();
        next();
        unsigned changed = 0;
        for (std::size_t b = 0; b < boxes.size(); ++b)
            if (boxes[b]->text() != before[b]) changed |= 1u << b;
        const std::int64_t give_up = t0 + 2000000000;
        do {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        } while (!watcher.Painted(changed) && MonotonicNs() < give_up);
        const double t = static_cast<double>(MonotonicNs() - t0);
        if (i >= warmup) times.push_back(t);
    }
    return Median(times);
}

void PrintChildFigure(const char* what, double ns) {
    std::printf("%s\t%.0f\n", what, ns);
    std::fflush(stdout);
}

}  // namespace nv::bench
