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

namespace {

// Lets the window settle: every event that is waiting is handled.
void Settle() {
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
    auto* timer = new QTimer(qApp);
    timer->setInterval(0);
    QObject::connect(timer, &QTimer::timeout, timer, [timer] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) return;
        for (QPushButton* b : modal->findChildren<QPushButton*>())
            if (b->isDefault()) {
                timer->stop();
                timer->deleteLater();
                b->click();
                return;
            }
    });
    timer->start();
}

}  // namespace

void ClickWidget(QWidget* w) {
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    const QPointF global = w->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &release);
}

double MedianWindowStep(PaintWatcher& watcher, const std::function<void()>& next, int warmup, int reps,
                        const std::function<void()>& setup) {
    std::vector<double> times;
    for (int i = 0; i < warmup + reps; ++i) {
        if (setup) {
            setup();
            Settle();
        }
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

void RunWindowOperations(PaintWatcher& watcher, const WindowControls& c, const std::string& ops, int reps) {
    const std::array<QLineEdit*, 6> boxes = watcher.Boxes();
    QWidget* surname = boxes[1];
    QWidget* name = boxes[0];
    int letter = 0;
    auto type = [&letter](QWidget* box) {
        // The same two keys each time: the text keeps its length.
        const QString ch(QChar('a' + (letter++ % 2)));
        SendKey(box, Qt::Key_Backspace, QString());
        SendKey(box, Qt::Key_A + (ch[0].unicode() - 'a'), ch);
    };
    std::stringstream list(ops);
    for (std::string op; std::getline(list, op, ',');) {
        double t = 0;
        if (op == "next") {
            t = MedianWindowStep(watcher, [&] { ClickWidget(c.next); }, 20, 200);
        } else if (op == "first") {
            t = MedianWindowStep(watcher, [&] { ClickWidget(c.first); }, 2, reps, [&] { ClickWidget(c.last); });
        } else if (op == "last") {
            t = MedianWindowStep(watcher, [&] { ClickWidget(c.last); }, 1, std::min(reps, 5), [&] {
                ClickWidget(c.first);
                if (c.freshView) c.freshView();
            });
        } else if (op == "edit") {
            t = MedianWindowStep(watcher, [&] {
                type(surname);
                ClickWidget(c.post);
            }, 3, reps, [&] { ClickWidget(c.first); });
        } else if (op == "insert") {
            t = MedianWindowStep(watcher, [&] {
                ClickWidget(c.insert);
                type(name);
                ClickWidget(c.post);
            }, 3, reps, [&] { ClickWidget(c.first); });
        } else if (op == "delete") {
            t = MedianWindowStep(watcher, [&] {
                AcceptNextDialog();
                ClickWidget(c.remove);
            }, 3, reps, [&] { ClickWidget(c.first); });
        } else {
            continue;
        }
        PrintChildFigure(op.c_str(), t);
    }
}

PlainContactWindow BuildPlainContactWindow(QWidget& window) {
    static const char* const kLabels[6] = {"Nome", "Cognome", "e-mail", "Telefono", "Telefonino", "Fax"};
    window.setWindowTitle(" NORVELA -");
    QFont font(QStringLiteral("Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(kFontPixels);
    window.setFont(font);
    PlainContactWindow w;
    for (int i = 0; i < 6; ++i) {
        auto* label = new QLabel(kLabels[i], &window);
        label->move(8, kFirstTop + kRowStep * i);
        auto* box = new QLineEdit(&window);
        box->setGeometry(kBoxLeft, kFirstTop + kRowStep * i, kBoxWidth, kBoxHeight);
        w.boxes[static_cast<std::size_t>(i)] = box;
    }
    for (int i = 0; i < 10; ++i) {
        auto* button = new QPushButton(&window);
        button->setFocusPolicy(Qt::NoFocus);
        button->setGeometry(kBarLeft + kButtonWidth * i, kBarTop, kButtonWidth, kButtonHeight);
        w.bar[static_cast<std::size_t>(i)] = button;
    }
    window.resize(kWindowWidth, kWindowHeight);
    return w;
}

WindowChildArgs ParseWindowChildArgs(int argc, char** argv, int first) {
    WindowChildArgs a;
    if (argc > first) a.db = argv[first];
    if (argc > first + 1) a.expected = argv[first + 1];
    if (argc > first + 2) a.reps = std::atoi(argv[first + 2]);
    if (argc > first + 3) a.ops = argv[first + 3];
    return a;
}

void PrintChildFigure(const char* what, double ns) {
    std::printf("%s\t%.0f\n", what, ns);
    std::fflush(stdout);
}

}  // namespace nv::bench
