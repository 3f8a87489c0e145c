// The bare window of the window benchmark's floor.
#include "barewindow.h"

#include <sqlite3.h>

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QWidget>

#include <array>

namespace nv::bench {

namespace {

// A push button that paints a click once, as the program's navigator does.
// A QPushButton repaints at once on the press, then again for the release
// with the rest of the window: two paints per click. This one only asks for
// a paint on the press.
class DeferredPaintButton : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton) return QPushButton::mousePressEvent(e);
        setDown(true);
        e->accept();
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton || !isDown()) return QPushButton::mouseReleaseEvent(e);
        setDown(false);
        e->accept();
        if (rect().contains(e->position().toPoint())) click();
    }
};

}  // namespace

int RunBareWindow(const WindowChildArgs& args) {
    int argc = 1;
    static char name[] = "bare";
    static char* argv[] = {name, nullptr};
    QApplication app(argc, argv);

    sqlite3* db = nullptr;
    if (sqlite3_open_v2(args.db.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        return 1;
    sqlite3_stmt* first = nullptr;
    sqlite3_stmt* next = nullptr;
    const char* cols =
        "SELECT ID, NOME, COGNOME, EMAIL, TELEFONO, TELEFONINO, FAX FROM TBLNORVELA ";
    sqlite3_prepare_v2(db, (std::string(cols) + "ORDER BY ID LIMIT 1").c_str(), -1, &first,
                       nullptr);
    sqlite3_prepare_v2(db, (std::string(cols) + "WHERE ID > ?1 ORDER BY ID LIMIT 1").c_str(), -1,
                       &next, nullptr);

    QWidget window;
    const PlainContactWindow plain = BuildPlainContactWindow(
        window, [](QWidget* parent) { return new DeferredPaintButton(parent); });
    const std::array<QLineEdit*, kBoxCount>& boxes = plain.boxes;
    const std::array<QPushButton*, 10>& bar = plain.bar;
    sqlite3_int64 key = -1;
    auto show = [&](sqlite3_stmt* st) {
        if (sqlite3_step(st) == SQLITE_ROW) {
            key = sqlite3_column_int64(st, 0);
            for (int c = 0; c < kBoxCount; ++c) {
                const unsigned char* t = sqlite3_column_text(st, c + 1);
                boxes[static_cast<std::size_t>(c)]->setText(
                    QString::fromUtf8(t ? reinterpret_cast<const char*>(t) : ""));
            }
        }
        sqlite3_reset(st);
    };
    QObject::connect(bar[2], &QPushButton::clicked, [&] {
        sqlite3_bind_int64(next, 1, key);
        show(next);
    });
    show(first);

    PaintWatcher watcher([&] { return boxes; }, QString::fromStdString(args.expected));
    app.installEventFilter(&watcher);
    watcher.SetOnFirstPaint([&] {
        PrintChildFigure("start", static_cast<double>(watcher.FirstPaintNs()));
        WindowControls controls;
        controls.next = bar[2];
        RunWindowOperations(watcher, controls, args.ops, args.reps);
        app.quit();
    });
    ShowPlainContactWindow(window, plain);
    const int rc = app.exec();
    sqlite3_finalize(first);
    sqlite3_finalize(next);
    sqlite3_close(db);
    return rc;
}

}  // namespace nv::bench
