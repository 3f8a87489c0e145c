// The program's side of the window benchmark.
#include "programwindow.h"

#include "framework/app/application.h"
#include "framework/dbcontrols/dbedit.h"
#include "framework/dbcontrols/dbnavigator.h"
#include "framework/runapplication.h"
#include "shell/norvelapro.h"
#include "window/frmnorvela.h"

#include <QApplication>
#include <QLineEdit>

namespace nv::bench {

namespace {

std::array<QLineEdit*, kBoxCount> ProgramBoxes() {
    std::array<QLineEdit*, kBoxCount> boxes{};
    if (!FRMnorvela) return boxes;
    TDBEdit* edits[kBoxCount] = {FRMnorvela->DBEdit1, FRMnorvela->DBEdit2, FRMnorvela->DBEdit3,
                                 FRMnorvela->DBEdit4, FRMnorvela->DBEdit5, FRMnorvela->DBEdit6};
    for (int i = 0; i < kBoxCount; ++i)
        boxes[static_cast<std::size_t>(i)] =
            edits[i] ? qobject_cast<QLineEdit*>(edits[i]->Widget()) : nullptr;
    return boxes;
}

}  // namespace

int RunProgramWindow(const WindowChildArgs& args) {
    static char name[] = "norvela";
    static char* argv[] = {name, nullptr};
    PaintWatcher* watcher = nullptr;
    return RunApplication(1, argv, [&] {
        watcher = new PaintWatcher(ProgramBoxes, QString::fromStdString(args.expected));
        watcher->setParent(qApp);
        // Installed before NorvelaPro() runs, so that the first paint cannot be missed.
        qApp->installEventFilter(watcher);
        // The pointer and the arguments are captured by value, because the handler runs later,
        // from the event loop.
        watcher->SetOnFirstPaint([watcher, args] {
            PrintChildFigure("start", static_cast<double>(watcher->FirstPaintNs()));
            // The form exists by now: the handler follows a paint of its first box.
            TDBNavigator* nav = FRMnorvela->DBNavigator1;
            WindowControls controls;
            controls.first = nav->Button(TNavigateBtn::nbFirst);
            controls.last = nav->Button(TNavigateBtn::nbLast);
            controls.next = nav->Button(TNavigateBtn::nbNext);
            controls.insert = nav->Button(TNavigateBtn::nbInsert);
            controls.remove = nav->Button(TNavigateBtn::nbDelete);
            controls.post = nav->Button(TNavigateBtn::nbPost);
            RunWindowOperations(*watcher, controls, args.ops, args.reps);
            Application->Terminate();
        });
        NorvelaPro();
    });
}

}  // namespace nv::bench
