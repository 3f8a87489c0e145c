// norvela-contacts and its CardDAV module: the command needs none of the
// client's libraries, runs of it other than a carddav: sync never load the
// module, and a module that is missing, broken or of another release is
// refused with a clear message and exit 2 before a password is asked. The
// built program is copied into a scratch tree of the installed layout
// (bin/ and the modules folder beside it) with a stand-in module there.
#include "fixtures/programrun.h"
#include "fixtures/tempdb.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>

using nv::test::ProgramRun;
using nv::test::RunProgram;
using nv::test::TempDb;

namespace {

QStringList Needed(const QString& file) {
    QProcess p;
    p.start("readelf", {"-d", file});
    p.waitForFinished();
    QStringList out;
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split('\n'))
        if (line.contains("(NEEDED)")) out << line.section('[', 1).section(']', 0, 0);
    return out;
}

const QString kTarget = "carddav:http://127.0.0.1:1/";

}  // namespace

class TestCardDavModule : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> tree_;
    QString program_, module_;

    // The program in a scratch bin/, its modules folder empty (the module
    // folder has the same place relative to bin/ as in the build).
    void MakeTree() {
        tree_ = std::make_unique<QTemporaryDir>();
        const QDir build = QFileInfo(NORVELA_CONTACTS).dir();
        const QString relative = build.relativeFilePath(QFileInfo(NORVELA_CARDDAV).path());
        QVERIFY(QDir().mkpath(tree_->path() + "/bin"));
        QVERIFY(QDir(tree_->path() + "/bin").mkpath(relative));
        program_ = tree_->path() + "/bin/norvela-contacts";
        module_ = QDir::cleanPath(tree_->path() + "/bin/" + relative + "/norvela-carddav.so");
        QVERIFY(QFile::copy(NORVELA_CONTACTS, program_));
    }

private slots:
    void init() { MakeTree(); }

    void commandNeedsNoClientLibrary() {
        const QStringList command = Needed(NORVELA_CONTACTS);
        QVERIFY2(command.contains("libc.so.6"), qPrintable(command.join(' ')));
        for (const QString& lib : command)
            QVERIFY2(!lib.startsWith("libcurl") && !lib.startsWith("libxml2"), qPrintable(lib));
        const QStringList module = Needed(NORVELA_CARDDAV);
        QVERIFY2(module.contains("libcurl.so.4"), qPrintable(module.join(' ')));
    }

    // A stand-in module that ends any process loading it: every run but a
    // carddav: sync ends as usual.
    void onlyCardDavLoadsIt() {
        QVERIFY(QFile::copy(NV_FAKE_CARDDAV, module_));
        TempDb db;
        db.CreateContacts({{"Ada", "Neri", "ada@example.org"}});
        db.WriteDefaultAlias();
        const QString config = QString::fromStdString(db.ConfigPath());
        const ProgramRun up = RunProgram(NORVELA_ENGINE, {"--config", config, "upgrade", "nvo"});
        QVERIFY2(up.exit == 0, qPrintable(up.Describe()));
        QTemporaryDir vdir;
        QFile card(vdir.path() + "/in.vcf");
        QVERIFY(card.open(QIODevice::WriteOnly));
        card.write("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Lia Verdi\r\nN:Verdi;Lia;;;\r\nEND:VCARD\r\n");
        card.close();
        const QStringList trip{"NV_FAKE_CARDDAV_TRIP=1"};
        const QList<QStringList> runs{
            {"--help"},
            {"import", card.fileName()},
            {"list"},
            {"export", "--format", "csv"},
            {"sync-status", "vdir:" + vdir.path()},
            {"sync", "vdir:" + vdir.path()},
        };
        for (const QStringList& args : runs) {
            const ProgramRun r =
                RunProgram(program_, QStringList{"--config", config} + args, {}, trip);
            QVERIFY2(r.exit == 0, qPrintable(args.join(' ') + ": " + r.Describe()));
        }
        const ProgramRun dav =
            RunProgram(program_, {"--config", config, "sync", "--user", "ada", kTarget}, {}, trip);
        QVERIFY2(dav.exit == 86, qPrintable(dav.Describe()));
    }

    void refusedModules_data() {
        QTest::addColumn<QString>("module");  // copied to the module's place; empty: none
        QTest::addColumn<QString>("message");
        const QString tail =
            "; install the package norvela-carddav of this release; nothing synced";
        QTest::newRow("missing") << QString()
                                 << "CardDAV support is not installed (no %1; it comes "
                                    "with the package norvela-carddav); nothing synced";
        QTest::newRow("not a library")
            << QString(NV_NOT_A_MODULE)
            << "CardDAV support cannot be loaded (%1: invalid ELF header)" + tail;
        QTest::newRow("no entry") << QString(NV_FAKE_CARDDAV_NOENTRY)
                                  << "CardDAV support cannot be loaded (%1 is not a CardDAV module "
                                     "of norvela-contacts)" +
                                         tail;
        QTest::newRow("another release")
            << QString(NV_FAKE_CARDDAV)
            << "CardDAV support cannot be loaded (%1 is norvela-carddav 0 (0.0), this command "
               "needs norvela-carddav 1 (" NORVELA_VERSION "))" +
                   tail;
    }

    void refusedModules() {
        QFETCH(QString, module);
        QFETCH(QString, message);
        if (!module.isEmpty()) QVERIFY(QFile::copy(module, module_));
        for (const QString command : {"sync", "sync-status"}) {
            const ProgramRun r = RunProgram(program_, {command, "--user", "ada", kTarget});
            QVERIFY2(r.exit == 2, qPrintable(r.Describe()));
            QCOMPARE(r.out, QString());
            QCOMPARE(r.err, "norvela-contacts: " + message.arg(module_) + "\n");
        }
    }
};

QTEST_GUILESS_MAIN(TestCardDavModule)
#include "tst_carddavmodule.moc"
