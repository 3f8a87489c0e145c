// The window benchmark's paint watcher and its timed steps.
#include "paintwatcher.h"

#include "measure.h"

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QEvent>
#include <QLineEdit>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

namespace nv::bench {

PaintWatcher::PaintWatcher(std::function<std::array<QLineEdit*, kBoxCount>()> find,
                           QString expected)
    : find_(std::move(find)), expected_(std::move(expected)) {}

bool PaintWatcher::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Paint) return false;
    const std::array<QLineEdit*, kBoxCount> boxes = find_();
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        if (!boxes[i] || watched != boxes[i]) continue;
        // The box paints now, inside the filter; the time is taken after.
        watched->event(event);
        painted_ |= 1u << i;
        if (i == 0 && !firstPaintNs_ && boxes[0]->text() == expected_) {
            firstPaintNs_ = MonotonicNs();
            // From a timer, not a posted call: the operations run the event
            // loop inside the handler, and under xcb's event dispatcher a
            // paint request posted meanwhile waits until a posted call ends.
            if (onFirstPaint_) {
                auto* timer = new QTimer(this);
                timer->setSingleShot(true);
                QObject::connect(timer, &QTimer::timeout, this, [this, timer] {
                    timer->deleteLater();
                    onFirstPaint_();
                });
                timer->start(0);
            }
        }
        return true;
    }
    return false;
}

namespace {

// Lets the window settle: every event that is waiting is handled.
void Settle() {
    // Several passes, because handling one batch of events can post more, such as the repaint that
    // follows a changed text.
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void SendKey(QWidget* w, int key, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(w, &release);
}

// Answers the next modal dialog with its default button, from its own
// event loop.
void AcceptNextDialog() {
    // Must be called before the click that opens the dialog: that click does not return until the
    // dialog closes. The timer of interval 0 also fires in the dialog's own loop and finds it
    // there.
    auto* timer = new QTimer(qApp);
    timer->setInterval(0);
    QObject::connect(timer, &QTimer::timeout, timer, [timer] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) return;
        for (QPushButton* b : modal->findChildren<QPushButton*>())
            if (b->isDefault()) {
                // Stopped before the click, so that events handled during the click cannot fire it
                // again on another dialog.
                timer->stop();
                timer->deleteLater();
                b->click();
                return;
            }
    });
    timer->start();
}

// Puts the focus in box, in an active window, as the user does before
// typing into it.
void Enter(QWidget* box) {
    if (box->hasFocus()) return;
    box->activateWindow();
    box->setFocus(Qt::TabFocusReason);
    const std::int64_t give_up = MonotonicNs() + 2000000000;
    while (!box->hasFocus() && MonotonicNs() < give_up)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (!box->hasFocus()) {
        std::fprintf(stderr, "the box did not take the focus\n");
        std::_Exit(3);
    }
}

}  // namespace

void ClickWidget(QWidget* w) {
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    const QPointF global = w->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(w, &release);
}

double MedianWindowStep(PaintWatcher& watcher, const std::function<void()>& next, int warmup,
                        int reps, const std::function<void()>& setup) {
    std::vector<double> times;
    for (int i = 0; i < warmup + reps; ++i) {
        if (setup) {
            setup();
            Settle();
        }
        const std::array<QLineEdit*, kBoxCount> boxes = watcher.Boxes();
        std::array<QString, kBoxCount> before;
        for (std::size_t b = 0; b < boxes.size(); ++b) before[b] = boxes[b]->text();
        watcher.Arm();
        const std::int64_t t0 = MonotonicNs();
        next();
        unsigned changed = 0;
        for (std::size_t b = 0; b < boxes.size(); ++b)
            if (boxes[b]->text() != before[b]) changed |= 1u << b;
        // Boxes that do not paint within two seconds of the step are a
        // fault of the run, not a figure: the child fails.
        const std::int64_t give_up = MonotonicNs() + 2000000000;
        do {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        } while (!watcher.Painted(changed) && MonotonicNs() < give_up);
        if (!watcher.Painted(changed)) {
            std::fprintf(stderr, "the changed boxes did not paint\n");
            std::_Exit(3);
        }
        const double t = static_cast<double>(MonotonicNs() - t0);
        if (i >= warmup) times.push_back(t);
    }
    return Median(times);
}

void RunWindowOperations(PaintWatcher& watcher, const WindowControls& c, const std::string& ops,
                         int reps) {
    const std::array<QLineEdit*, kBoxCount> boxes = watcher.Boxes();
    QLineEdit* surname = boxes[1];
    QLineEdit* name = boxes[0];
    int letter = 0;
    auto type = [&letter](QLineEdit* box) {
        // The same two keys each time: the text keeps its length. Keys that
        // change nothing are a fault of the run, not a figure.
        const QString was = box->text();
        box->end(false);
        const QString ch(QChar('a' + (letter++ % 2)));
        SendKey(box, Qt::Key_Backspace, QString());
        SendKey(box, Qt::Key_A + (ch[0].unicode() - 'a'), ch);
        if (box->text() == was) {
            std::fprintf(stderr, "typing changed nothing\n");
            std::_Exit(3);
        }
    };
    std::stringstream list(ops);
    for (std::string op; std::getline(list, op, ',');) {
        double t = 0;
        if (op == "next") {
            t = MedianWindowStep(
                watcher, [&] { ClickWidget(c.next); }, 20, 200);
        } else if (op == "first") {
            t = MedianWindowStep(
                watcher, [&] { ClickWidget(c.first); }, 2, reps, [&] { ClickWidget(c.last); });
        } else if (op == "last") {
            t = MedianWindowStep(
                watcher, [&] { ClickWidget(c.last); }, 1, std::min(reps, 5),
                [&] {
                    ClickWidget(c.first);
                    if (c.freshView) c.freshView();
                });
        } else if (op == "edit") {
            t = MedianWindowStep(
                watcher,
                [&] {
                    type(surname);
                    ClickWidget(c.post);
                },
                3, reps,
                [&] {
                    ClickWidget(c.first);
                    Enter(surname);
                });
        } else if (op == "insert") {
            t = MedianWindowStep(
                watcher,
                [&] {
                    ClickWidget(c.insert);
                    type(name);
                    ClickWidget(c.post);
                },
                3, reps,
                [&] {
                    ClickWidget(c.first);
                    Enter(name);
                });
        } else if (op == "delete") {
            t = MedianWindowStep(
                watcher,
                [&] {
                    AcceptNextDialog();
                    ClickWidget(c.remove);
                },
                3, reps, [&] { ClickWidget(c.first); });
        } else {
            continue;
        }
        PrintChildFigure(op.c_str(), t);
    }
}

PlainContactWindow BuildPlainContactWindow(QWidget& window,
                                           const std::function<QPushButton*(QWidget*)>& button) {
    static const char* const kLabels[kBoxCount] = {"Nome",     "Cognome",    "e-mail",
                                                   "Telefono", "Telefonino", "Fax"};
    window.setWindowTitle(" NORVELA -");
    QFont font(QStringLiteral("Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(kFontPixels);
    window.setFont(font);
    PlainContactWindow w;
    for (int i = 0; i < kBoxCount; ++i) {
        auto* label = new QLabel(kLabels[i], &window);
        label->move(8, kFirstTop + kRowStep * i);
        auto* box = new QLineEdit(&window);
        box->setGeometry(kBoxLeft, kFirstTop + kRowStep * i, kBoxWidth, kBoxHeight);
        w.boxes[static_cast<std::size_t>(i)] = box;
    }
    for (int i = 0; i < 10; ++i) {
        QPushButton* b = button ? button(&window) : new QPushButton(&window);
        b->setFocusPolicy(Qt::NoFocus);
        b->setGeometry(kBarLeft + kButtonWidth * i, kBarTop, kButtonWidth, kButtonHeight);
        w.bar[static_cast<std::size_t>(i)] = b;
    }
    window.resize(kWindowWidth, kWindowHeight);
    return w;
}

void ShowPlainContactWindow(QWidget& window, const PlainContactWindow& plain) {
    window.show();
    window.raise();
    window.activateWindow();
    plain.boxes[0]->setFocus(Qt::TabFocusReason);
    plain.boxes[0]->selectAll();
}

WindowChildArgs ParseWindowChildArgs(int argc, char** argv, int first) {
    // first is the index of the database argument. Arguments that are absent keep their defaults,
    // and text that is no number gives 0 repetitions.
    WindowChildArgs a;
    if (argc > first) a.db = argv[first];
    if (argc > first + 1) a.expected = argv[first + 1];
    if (argc > first + 2) a.reps = std::atoi(argv[first + 2]);
    if (argc > first + 3) a.ops = argv[first + 3];
    return a;
}

void PrintChildFigure(const char* what, double ns) {
    std::printf("%s\t%.0f\n", what, ns);
    // Flushed at once, because std::_Exit does not flush: figures already printed would be lost if
    // a later operation failed.
    std::fflush(stdout);
}

}  // namespace nv::bench
