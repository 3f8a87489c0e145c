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
        // Ended from outside before the failure (a prompt answered by the end
        // itself): the program was only starting, and ends with 0.
        auto fatal = [&](const std::string& text) {
            if (application.EndingFromOutside()) return;
            code = 1;
            ShowFatalErrorBox(text);
        };
        try {
            body();
        } catch (const Exception& e) {
            fatal(FatalErrorTextFor(e));
        } catch (const std::exception& e) {
            fatal(FatalErrorTextFor(e.what()));
        } catch (...) {
            fatal(FatalErrorTextFor(""));
        }
        application.DestroyModules();
    }
    Session().SetLoginPrompter(nullptr);
    Session().SetPasswordPrompter(nullptr);
    DestroySession();
    return code;
}

}  // namespace nv
