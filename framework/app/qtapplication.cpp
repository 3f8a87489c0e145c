// TQtApplication: the catch at Qt's event dispatch.
#include "framework/app/qtapplication.h"

#include "framework/app/application.h"

#include <cstdio>

namespace nv {

TQtApplication::TQtApplication(int& argc, char** argv) : QApplication(argc, argv) {}

TQtApplication::~TQtApplication() = default;

bool TQtApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        if (Application) {
            Application->HandleException(Application);
        } else {
            std::fputs("Norvela: an error arose with no application object to show it\n", stderr);
        }
        return false;
    }
}

bool TQtApplication::event(QEvent* event) {
    // The session's end reaches Qt as a quit event. Qt's own answer would
    // close the windows one by one, answering a login prompt as cancelled
    // and so putting up the fatal box.
    if (event->type() == QEvent::Quit && Application) {
        Application->EndFromOutside();
        return true;
    }
    return QApplication::event(event);
}

}  // namespace nv
