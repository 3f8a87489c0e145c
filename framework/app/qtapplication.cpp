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

}  // namespace nv
