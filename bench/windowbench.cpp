// Window benchmark: the children that start a window and the parent that
// times them from the spawn.
#include "windowbench.h"

#include "child.h"
#include "measure.h"
#include "paintwatcher.h"

#include "framework/app/application.h"
#include "framework/dbcontrols/dbedit.h"
#include "framework/dbcontrols/dbnavigator.h"
#include "framework/runapplication.h"
#include "shell/norvelapro.h"
#include "window/frmnorvela.h"

#include <sqlite3.h>

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QWidget>

#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace nv::bench {

namespace {

std::array<QLineEdit*, 6> ProgramBoxes() {
    std::array<QLineEdit*, 6> boxes{};
    if (!FRMnorvela) return boxes;
    TDBEdit* edits[6] = {FRMnorvela->DBEdit1, FRMnorvela->DBEdit2, FRMnorvela->DBEdit3,
                         FRMnorvela->DBEdit4, FRMnorvela->DBEdit5, FRMnorvela->DBEdit6};
    for (int i = 0; i < 6; ++i)
        boxes[static_cast<std::size_t>(i)] = edits[i] ? qobject_cast<QLineEdit*>(edits[i]->Widget()) : nullptr;
    return boxes;
}

// A left click on the widget, as the mouse gives it.
void Click(QWidget* w) {
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    const QPointF global = w->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(w, &release);
}


// The first contact's first name, read the plain way.
std::string FirstName(const std::string& dbPath) {
    sqlite3* db = nullptr;
    std::string name;
    if (sqlite3_open_v2(dbPath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT NOME FROM TBLNORVELA ORDER BY ID LIMIT 1", -1, &st,
                               nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            name = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return name;
}

// One child's figures: start (from the spawn) and the median step.
struct ChildFigures {
    double start = 0;
    double next = 0;
};

bool Spawn(const std::vector<std::string>& args, ChildFigures* out) {
    std::string text;
    std::int64_t spawned = 0;
    if (!RunChild(args, &text, &spawned, true)) return false;
    std::istringstream lines(text);
    bool started = false;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream f(line);
        std::string what;
        double v = 0;
        if (!(std::getline(f, what, '\t') && f >> v)) continue;
        if (what == "start") {
            out->start = v - static_cast<double>(spawned);
            started = true;
        } else if (what == "next") {
            out->next = v;
        }
    }
    return started;
}

// This executable, and the bare window's beside it.
std::string SelfPath() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string("/proc/self/exe") : exe.string();
}

std::string BarePath() {
    return (std::filesystem::path(SelfPath()).parent_path() / "norvela-bench-bare").string();
}

}  // namespace

int RunProgramChild(const std::string& expected, int nexts) {
    static char name[] = "norvela";
    static char* argv[] = {name, nullptr};
    PaintWatcher* watcher = nullptr;
    int rc = RunApplication(1, argv, [&] {
        watcher = new PaintWatcher(ProgramBoxes, QString::fromStdString(expected));
        watcher->setParent(qApp);
        qApp->installEventFilter(watcher);
        watcher->SetOnFirstPaint([watcher, nexts] {
            PrintChildFigure("start", static_cast<double>(watcher->FirstPaintNs()));
            if (nexts > 0) {
                QWidget* button = FRMnorvela->DBNavigator1->Button(TNavigateBtn::nbNext);
                PrintChildFigure("next", MedianWindowStep(*watcher, [button] { Click(button); }, 20, nexts));
            }
            Application->Terminate();
        });
        NorvelaPro();
    });
    return rc;
}

std::vector<Row> MeasureWindow(long size, const std::string& dbPath, const std::string& workDir,
                               int reps) {
    const std::string config = workDir + "/engine.ini";
    {
        std::ofstream out(config);
        out << "[nvo]\nDRIVER=SQLITE\nPATH=" << dbPath << "\n";
    }
    setenv("NORVELA_ENGINE_CONFIG", config.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const std::string expected = FirstName(dbPath);
    const std::string nexts = std::to_string(std::min<long>(200, std::max<long>(1, size - 30)));
    const std::vector<std::string> program = {SelfPath(), "--program-child", expected};
    const std::vector<std::string> bare = {BarePath(), dbPath, expected};

    std::vector<double> ours, floor;
    const int warmup = 2;
    for (int i = 0; i < warmup + reps; ++i) {
        ChildFigures a, b;
        // Which one starts first changes each round.
        const bool programFirst = i % 2;
        if (!Spawn(programFirst ? program : bare, programFirst ? &a : &b) ||
            !Spawn(programFirst ? bare : program, programFirst ? &b : &a))
            throw std::runtime_error("a window child failed");
        if (i < warmup) continue;
        ours.push_back(a.start);
        floor.push_back(b.start);
    }
    std::vector<std::string> programNext = program, bareNext = bare;
    programNext.push_back(nexts);
    bareNext.push_back(nexts);
    ChildFigures a, b;
    if (!Spawn(programNext, &a) || !Spawn(bareNext, &b))
        throw std::runtime_error("a window child failed");
    return {{size, "Start to first paint", Median(ours), Median(floor)},
            {size, "Window Next", a.next, b.next}};
}

}  // namespace nv::bench
