// RunApplication: start-up frame, the last-chance handler and shutdown.
#include "framework/runapplication.h"

#include "core/exception.h"
#include "data/dberror.h"
#include "data/session.h"
#include "framework/app/application.h"
#include "framework/app/qtapplication.h"
#include "framework/app/signalwatcher.h"
#include "framework/dialogs/errorbox.h"
#include "framework/dialogs/logindialog.h"
#include "framework/dialogs/passworddialog.h"
#include "framework/standardclasses.h"

#include <QDir>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QResource>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>

namespace nv {

namespace {

// The program's icon, when the program carries one: a picture at each size
// the window manager may show it, so that it is sharp at every scale, as
// ":/MAINICON/<size>" holding size x size pixels of four bytes each (red,
// green, blue, alpha). Raw pixels cost nothing to read; decoding a picture
// format, or finding the image plugins for it, would cost start-up time.
QIcon ProgramIcon() {
    QIcon icon;
    const QDir folder(QStringLiteral(":/MAINICON"));
    for (const QString& name : folder.entryList(QDir::Files)) {
        bool number = false;
        const int size = name.toInt(&number);
        if (!number || size <= 0 || size > 1024) continue;
        const QByteArray pixels = QResource(folder.filePath(name)).uncompressedData();
        if (pixels.size() != qsizetype(size) * size * 4) continue;
        QImage picture(size, size, QImage::Format_RGBA8888);
        for (int y = 0; y < size; ++y)
            std::memcpy(picture.scanLine(y), pixels.constData() + qsizetype(y) * size * 4,
                        std::size_t(size) * 4);
        icon.addPixmap(QPixmap::fromImage(std::move(picture)));
    }
    return icon;
}

// A first start, before the alias of the contacts is set up, ends in the
// fatal box "Unknown database"; a user who started the program from a
// terminal is told there which alias file lacks it and what sets it up.
void TellWhereTheAliasIsMissing(const char* program, const Exception& e) {
    const std::string alias = UnknownAliasOf(e);
    if (alias.empty()) return;
    const std::string path = Session().ConfigPath();
    std::string where = path.empty() ? std::string("no alias file (no home folder)") : path;
    struct stat st {};
    if (!path.empty() && ::stat(path.c_str(), &st) != 0 && errno == ENOENT)
        where += " (no such file)";
    std::fprintf(stderr,
                 "%s: no alias %s in %s: run norvela-engine init, or start Norvela from the menu\n",
                 program, alias.c_str(), where.c_str());
    std::fflush(stderr);
}

}  // namespace

int RunApplication(int argc, char** argv, std::function<void()> body) {
    TQtApplication qt(argc, argv);
    if (const QIcon icon = ProgramIcon(); !icon.isNull()) QApplication::setWindowIcon(icon);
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
            if (!application.EndingFromOutside())
                TellWhereTheAliasIsMissing(argc > 0 && argv[0] ? argv[0] : "norvela", e);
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
