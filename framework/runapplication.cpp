// RunApplication: start-up frame, the last-chance handler and shutdown.
#include "framework/runapplication.h"
#include "framework/controls/xpmresource.h"

#include "core/exception.h"
#include "data/session.h"
#include "framework/app/application.h"
#include "framework/app/qtapplication.h"
#include "framework/app/signalwatcher.h"
#include "framework/dialogs/errorbox.h"
#include "framework/dialogs/logindialog.h"
#include "framework/dialogs/passworddialog.h"
#include "framework/standardclasses.h"

#include <QFile>
#include <QIcon>

#include <exception>

namespace nv {

int RunApplication(int argc, char** argv, std::function<void()> body) {
    TQtApplication qt(argc, argv);
    // The program's icon, when the program carries one as ":/MAINICON".
    const QPixmap icon = PixmapFromXpmResource(QStringLiteral(":/MAINICON"));
    if (!icon.isNull()) QApplication::setWindowIcon(QIcon(icon));
    TSignalWatcher signalWatcher;
    RegisterStandardClasses();
    TLoginDialog login;
    TPasswordDialog passwords;
    Session().SetLoginPrompter(&login);
    Session().SetPasswordPrompter(&passwords);
    int code = 0;
    {
        TApplication application;
        try {
            body();
        } catch (const Exception& e) {
            ShowFatalErrorBox(FatalErrorTextFor(e));
            code = 1;
        } catch (const std::exception& e) {
            ShowFatalErrorBox(FatalErrorTextFor(e.what()));
            code = 1;
        } catch (...) {
            ShowFatalErrorBox(FatalErrorTextFor(""));
            code = 1;
        }
        application.DestroyModules();
    }
    Session().SetLoginPrompter(nullptr);
    Session().SetPasswordPrompter(nullptr);
    DestroySession();
    return code;
}

}  // namespace nv
