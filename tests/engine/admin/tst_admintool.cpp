// The engine's admin tool, run as a process: init, add, list, remove, run
// and upgrade, with their exit codes, the files they leave and their
// warnings; the help and the version; check on sound and damaged databases.
#include "engine/schema.h"
#include "fixtures/corruptfile.h"
#include "fixtures/tempdb.h"

#include <QtTest>

#include <sqlite3.h>
#include <sys/stat.h>

namespace {

// Outcome of one run of the tool. The exit code stays -1 when the process did not start, ran out
// of time or crashed, so it can never match the 0, 1 or 2 that the tests expect.
struct Result {
    int exit = -1;
    QString out;
    QString err;
};

// Permission bits only: the mask drops the file type, so a regular file with st_mode 0100600 gives
// 0600. A path that cannot be read gives 0, which fails a comparison with 0600 or 0700. Symbolic
// links are followed, as stat does.
unsigned Mode(const QString& path) {
    struct stat st {};
    if (::stat(path.toLocal8Bit().constData(), &st) != 0) return 0;
    return st.st_mode & 0777;
}

// An unreadable file gives an empty string, the same as an empty file, so the result alone does
// not prove that the file exists.
QString ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The number of contacts in the database file at path; -1 when there is no
// contact table to count.
int ContactCount(const QString& path) {
    sqlite3* db = nullptr;
    int count = -1;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM TBLNORVELA", -1, &st, nullptr) ==
                SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            count = sqlite3_column_int(st, 0);
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return count;
}

}  // namespace

class TestAdminTool : public QObject {
    Q_OBJECT

private slots:
    void init();
    void initWritesDefaultsOnce();
    void initKeepsExistingDatabases();
    void addListRemove();
    void missingAliasFile_data();
    void missingAliasFile();
    void warnings_data();
    void warnings();
    void unknownParameters_data();
    void unknownParameters();
    void runScript();
    void upgrade();
    void help_data();
    void help();
    void version();
    void checkFindsDamage();
    void addWritesThroughASymlink();
    void usageErrors_data();
    void usageErrors();

private:
    Result tool(const QStringList& args);
    // Replaced in init(), so no test sees the files of the one before.
    std::unique_ptr<nv::test::TempDb> tmp_;
    // Passed to the tool as HOME; the default alias file and databases are expected below it.
    QString home_;
};

// Qt Test calls a slot of this name before every test function and every data row; it is not a
// test and has nothing to do with the tool's own init command. If the check in it fails, the test
// function is not run.
void TestAdminTool::init() {
    tmp_ = std::make_unique<nv::test::TempDb>();
    home_ = QString::fromStdString(tmp_->Dir()) + "/home";
    QVERIFY(QDir().mkpath(home_));
}

// Runs the tool to its end and collects what it wrote. Arguments go to the process as a list,
// without a shell, so "PATH=/a b.db" arrives as one argument.
Result TestAdminTool::tool(const QStringList& args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The settings of whoever runs the tests must not reach the tool. With these three gone and
    // HOME replaced, the default paths fall under home_, where the tests look for them.
    env.remove("NORVELA_ENGINE_CONFIG");
    env.remove("XDG_CONFIG_HOME");
    env.remove("XDG_DATA_HOME");
    env.insert("HOME", home_);
    p.setProcessEnvironment(env);
    p.start(NORVELA_ENGINE_TOOL, args);
    // The tool sees end of file on standard input, so reading from it cannot block.
    p.closeWriteChannel();
    Result r;
    // False also when the program could not be started; either way the caller gets exit -1 and
    // empty output. The QProcess destructor kills a process that is still running.
    if (!p.waitForFinished(60000)) return r;
    // exitCode() means nothing after a crash, hence the -1.
    r.exit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

void TestAdminTool::initWritesDefaultsOnce() {
    Result r = tool({"init"});
    QCOMPARE(r.exit, 0);
    const QString config = home_ + "/.config/norvela/engine.ini";
    const QString data = home_ + "/.local/share/norvela";
    QVERIFY2(r.out.contains(config), qPrintable(r.out));
    QCOMPARE(Mode(config), 0600u);
    QCOMPARE(Mode(home_ + "/.config/norvela"), 0700u);
    QCOMPARE(Mode(data), 0700u);

    // An empty contact table, and the demo database as it was built.
    QCOMPARE(ContactCount(data + "/norvela.db"), 0);
    QCOMPARE(Mode(data + "/norvela.db"), 0600u);
    QCOMPARE(Mode(data + "/dbdemos.db"), 0600u);
    QFile demo(data + "/dbdemos.db");
    QVERIFY(demo.open(QIODevice::ReadOnly));
    QVERIFY(demo.read(16).startsWith("SQLite format 3"));

    r = tool({"list"});
    QCOMPARE(r.exit, 0);
    QCOMPARE(r.out, "nvo\tSQLITE\tPATH=" + data + "/norvela.db\n" +
                        "DBDEMOS\tSQLITE\tPATH=" + data + "/dbdemos.db\n");
    QCOMPARE(r.err, QString());

    // A second init leaves the file as it is.
    QCOMPARE(tool({"add", "extra", "DRIVER=SQLITE"}).exit, 0);
    const QString before = ReadFile(config);
    r = tool({"init"});
    QCOMPARE(r.exit, 0);
    QCOMPARE(ReadFile(config), before);
}

// A user whose alias file went but whose databases stayed: init writes the
// aliases again and keeps the contacts.
void TestAdminTool::initKeepsExistingDatabases() {
    const QString data = home_ + "/.local/share/norvela";
    QCOMPARE(tool({"init"}).exit, 0);
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open((data + "/norvela.db").toUtf8().constData(), &db), SQLITE_OK);
    QCOMPARE(sqlite3_exec(db, "INSERT INTO TBLNORVELA (NOME) VALUES ('Lidia')", nullptr, nullptr,
                          nullptr),
             SQLITE_OK);
    sqlite3_close(db);
    QVERIFY(QFile::remove(home_ + "/.config/norvela/engine.ini"));
    QCOMPARE(tool({"init"}).exit, 0);
    QCOMPARE(ContactCount(data + "/norvela.db"), 1);
    QVERIFY(QFile::exists(home_ + "/.config/norvela/engine.ini"));
}

void TestAdminTool::addListRemove() {
    const QString config = QString::fromStdString(tmp_->Dir()) + "/cfg/engine.ini";
    // Prepending the path first and the option second gives "--config", path, command, in that
    // order.
    auto run = [&](QStringList args) {
        args.prepend(config);
        args.prepend("--config");
        return tool(args);
    };
    Result r = run({"add", "office", "DRIVER=POSTGRESQL", "SERVER NAME=db", "DATABASE NAME=book",
                    "USER NAME=SYSDBA"});
    QCOMPARE(r.exit, 0);
    QVERIFY2(r.out.contains("a new file"), qPrintable(r.out));
    QCOMPARE(Mode(config), 0600u);
    // Alias names are compared without regard to case, so OFFICE collides with office and needs
    // --replace.
    r = run({"add", "OFFICE", "DRIVER=SQLITE"});
    QCOMPARE(r.exit, 1);
    QVERIFY(r.err.contains("office", Qt::CaseInsensitive));
    // A password is refused, and the second check makes sure that it did not reach the file before
    // the refusal.
    r = run({"add", "other", "DRIVER=SQLITE", "PASSWORD=secret"});
    QCOMPARE(r.exit, 1);
    QVERIFY(!ReadFile(config).contains("secret"));
    QCOMPARE(run({"add", "other", "PATH=/x"}).exit, 1);  // no DRIVER
    QCOMPARE(run({"add", "--replace", "office", "DRIVER=SQLITE", "PATH=/a b.db"}).exit, 0);
    QCOMPARE(run({"add", "nvo", "DRIVER=SQLITE", "PATH=/n.db"}).exit, 0);

    r = run({"list"});
    QCOMPARE(r.exit, 0);
    // After --replace only the new parameters remain: SERVER NAME, DATABASE NAME and USER NAME of
    // the first add are gone.
    QCOMPARE(r.out, QString("office\tSQLITE\tPATH=/a b.db\nnvo\tSQLITE\tPATH=/n.db\n"));

    QCOMPARE(run({"remove", "OFFICE"}).exit, 0);
    // The line above already removed the alias under its other spelling, so nothing is left to
    // remove and the command fails.
    QCOMPARE(run({"remove", "office"}).exit, 1);
    QCOMPARE(run({"list"}).out, QString("nvo\tSQLITE\tPATH=/n.db\n"));

    // A file with a password in it is not touched.
    QFile f(config);
    QVERIFY(f.open(QIODevice::Append));
    f.write("PASSWORD=planted\n");
    f.close();
    r = run({"list"});
    QCOMPARE(r.exit, 1);
    QVERIFY(r.err.contains("line 4"));
    QCOMPARE(run({"add", "x", "DRIVER=SQLITE"}).exit, 1);
}

// Every command that reads the alias file says when it is not there, rather
// than showing nothing; the default file is named as well.
void TestAdminTool::missingAliasFile_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("named");
    const QString none = "/nonexistent/norvela/engine.ini";
    QTest::newRow("list") << QStringList{"--config", none, "list"} << none;
    QTest::newRow("remove") << QStringList{"--config=" + none, "remove", "nvo"} << none;
    // /dev/null is an existing, empty script, which leaves the alias file as the only thing
    // missing.
    QTest::newRow("run") << QStringList{"--config", none, "run", "nvo", "/dev/null"} << none;
    // Only the end of the path is given: Qt Test fills the rows before it calls init(), so home_
    // does not yet hold the directory this row will use.
    QTest::newRow("default file") << QStringList{"list"} << "/.config/norvela/engine.ini";
}

void TestAdminTool::missingAliasFile() {
    QFETCH(QStringList, args);
    QFETCH(QString, named);
    Result r = tool(args);
    QCOMPARE(r.exit, 1);
    QVERIFY2(r.err.contains("no alias file") && r.err.contains(named), qPrintable(r.err));
    QVERIFY(r.out.isEmpty());
}

// add saves the alias and names on standard error a driver the engine does
// not have and a parameter the driver needs but lacks; list names the same
// for every alias of the file.
void TestAdminTool::warnings_data() {
    QTest::addColumn<QStringList>("params");
    QTest::addColumn<QStringList>("said");
    QTest::newRow("clean SQLite") << QStringList{"DRIVER=SQLITE", "PATH=/a.db",
                                                 "OPEN MODE=READ ONLY"}
                                  << QStringList{};
    QTest::newRow("clean PostgreSQL") << QStringList{"DRIVER=postgresql", "server name=db",
                                                     "DATABASE NAME=b", "PORT=5432", "USER NAME=u"}
                                      << QStringList{};
    QTest::newRow("unknown driver")
        << QStringList{"DRIVER=QUILLBASE", "PATH=/a"}
        << QStringList{"the engine has no driver QUILLBASE (it has SQLITE, POSTGRESQL)"};
    QTest::newRow("SQLite without PATH")
        << QStringList{"DRIVER=SQLITE"} << QStringList{"no PATH, which the SQLITE driver needs"};
    QTest::newRow("PostgreSQL without a database")
        << QStringList{"DRIVER=POSTGRESQL", "SERVER NAME=db"}
        << QStringList{"no DATABASE NAME, which the POSTGRESQL driver needs"};
}

void TestAdminTool::warnings() {
    QFETCH(QStringList, params);
    QFETCH(QStringList, said);
    const QString config = QString::fromStdString(tmp_->Dir()) + "/engine.ini";
    for (const QStringList& args : {QStringList{"add", "a"} + params, QStringList{"list"}}) {
        Result r = tool(QStringList{"--config", config} + args);
        QCOMPARE(r.exit, 0);
        for (const QString& s : said)
            QVERIFY2(r.err.contains(s), qPrintable(args[0] + ": " + r.err));
        QCOMPARE(r.err.count("warning: alias a: "), said.size());
    }
}

// A parameter that the alias's driver does not read is refused, with the
// name it likely stands for, and nothing is written.
void TestAdminTool::unknownParameters_data() {
    QTest::addColumn<QStringList>("params");
    QTest::addColumn<QString>("said");
    QTest::newRow("underscore for a space")
        << QStringList{"DRIVER=POSTGRESQL", "SERVER_NAME=db", "DATABASE NAME=b"}
        << "the POSTGRESQL driver has no parameter SERVER_NAME (did you mean SERVER NAME?); "
           "nothing written";
    QTest::newRow("dash for a space")
        << QStringList{"DRIVER=SQLITE", "PATH=/a", "open-mode=READ ONLY"}
        << "no parameter open-mode (did you mean OPEN MODE?)";
    QTest::newRow("another driver's parameter")
        << QStringList{"DRIVER=SQLITE", "PATH=/a", "SERVER NAME=db"}
        << "the SQLITE driver has no parameter SERVER NAME; nothing written";
}

void TestAdminTool::unknownParameters() {
    QFETCH(QStringList, params);
    QFETCH(QString, said);
    const QString config = QString::fromStdString(tmp_->Dir()) + "/engine.ini";
    // Gives the file some content first, so that the comparison at the end is made against a real
    // alias and not an empty string.
    QCOMPARE(tool({"--config", config, "add", "kept", "DRIVER=SQLITE", "PATH=/k.db"}).exit, 0);
    const QString before = ReadFile(config);
    Result r = tool(QStringList{"--config", config, "add", "a"} + params);
    QCOMPARE(r.exit, 1);
    QVERIFY2(r.err.contains(said), qPrintable(r.err));
    QCOMPARE(ReadFile(config), before);
}

void TestAdminTool::runScript() {
    const QString dir = QString::fromStdString(tmp_->Dir());
    const QString config = dir + "/engine.ini";
    // Neither data nor data/sub is made by this test; run --create has to make the directories as
    // well as the file.
    const QString db = dir + "/data/sub/book.db";
    const QString script = dir + "/schema.sql";
    QFile f(script);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("CREATE TABLE IF NOT EXISTS TBLNORVELA (ID INTEGER PRIMARY KEY, NOME VARCHAR(30));\n");
    f.close();
    QCOMPARE(tool({"--config", config, "add", "nvo", "DRIVER=SQLITE", "PATH=" + db}).exit, 0);

    Result r = tool({"--config", config, "run", "nvo", script});
    QCOMPARE(r.exit, 1);  // the file is never created without --create
    QVERIFY2(r.err.contains(db), qPrintable(r.err));
    QVERIFY(!QFile::exists(db));

    r = tool({"--config", config, "run", "--create", "nvo", script});
    QCOMPARE(r.exit, 0);
    QCOMPARE(Mode(db), 0600u);
    QCOMPARE(Mode(dir + "/data/sub"), 0700u);
    // Run again: the script keeps what is there.
    QCOMPARE(tool({"--config", config, "run", "--create", "nvo", script}).exit, 0);

    // Replaces the script with one that must fail in the database. No --create is needed from here
    // on, because the file exists by now.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("INSERT INTO NOSUCHTABLE VALUES (1);\n");
    f.close();
    r = tool({"--config", config, "run", "nvo", script});
    QCOMPARE(r.exit, 1);
    QVERIFY2(r.err.contains("NOSUCHTABLE"), qPrintable(r.err));
    // This line and the next each get one thing wrong, first the script and then the alias, so
    // each failure has a single cause.
    QCOMPARE(tool({"--config", config, "run", "nvo", dir + "/none.sql"}).exit, 1);
    QCOMPARE(tool({"--config", config, "run", "unknown", script}).exit, 1);
}

// upgrade as a user runs it: a new file gets the contact table, a file
// up to date says so, a newer one is refused with the file as it was, and
// init leaves its database at the program's version.
void TestAdminTool::upgrade() {
    const QString dir = QString::fromStdString(tmp_->Dir());
    const QString config = dir + "/engine.ini";
    const QString db = dir + "/book.db";
    QCOMPARE(tool({"--config", config, "add", "nvo", "DRIVER=SQLITE", "PATH=" + db}).exit, 0);
    Result r = tool({"--config", config, "upgrade", "nvo"});
    QCOMPARE(r.exit, 1);  // the file is never created without --create
    QVERIFY(!QFile::exists(db));
    r = tool({"--config", config, "upgrade", "--create", "nvo"});
    QCOMPARE(r.exit, 0);
    const QString current = QString::number(nv::engine::CurrentSchemaVersion());
    QCOMPARE(r.out, "Created " + db + "\nnvo: upgraded from version 0 to " + current + "\n");
    QCOMPARE(Mode(db), 0600u);
    QCOMPARE(ContactCount(db), 0);
    r = tool({"--config", config, "upgrade", "nvo"});
    QCOMPARE(r.exit, 0);
    QCOMPARE(r.out, "nvo: version " + current + ", up to date\n");

    sqlite3* h = nullptr;
    QCOMPARE(sqlite3_open(db.toUtf8().constData(), &h), SQLITE_OK);
    const QString newer = QString::number(nv::engine::CurrentSchemaVersion() + 1);
    QCOMPARE(sqlite3_exec(h, qPrintable("UPDATE NORVELA_SCHEMA SET VERSION = " + newer), nullptr,
                          nullptr, nullptr),
             SQLITE_OK);
    sqlite3_close(h);
    const QString before = ReadFile(db);
    r = tool({"--config", config, "upgrade", "nvo"});
    QCOMPARE(r.exit, 1);
    QVERIFY2(r.err.contains("newer version") && r.err.contains("version " + newer) &&
                 r.err.contains("nothing written"),
             qPrintable(r.err));
    QCOMPARE(ReadFile(db), before);
    QCOMPARE(tool({"--config", config, "upgrade", "other"}).exit, 1);

    QCOMPARE(tool({"init"}).exit, 0);
    r = tool({"upgrade", "nvo"});
    QCOMPARE(r.out, "nvo: version " + current + ", up to date\n");
}

// Every way of asking for help answers on standard output with 0: the list
// of commands, or one command's own text.
void TestAdminTool::help_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("shown");
    const QString all = "commands:";
    QTest::newRow("--help") << QStringList{"--help"} << all;
    QTest::newRow("-h") << QStringList{"-h"} << all;
    QTest::newRow("help") << QStringList{"help"} << all;
    QTest::newRow("help add") << QStringList{"help", "add"}
                              << "add [--replace] ALIAS NAME=VALUE...";
    QTest::newRow("add --help") << QStringList{"add", "--help"}
                                << "add [--replace] ALIAS NAME=VALUE...";
    QTest::newRow("run -h") << QStringList{"run", "-h"} << "--create first creates";
    QTest::newRow("help init") << QStringList{"help", "init"} << "is not touched at all";
    QTest::newRow("help upgrade") << QStringList{"help", "upgrade"} << "in one transaction";
    QTest::newRow("help help") << QStringList{"help", "help"} << "Shows the commands";
}

void TestAdminTool::help() {
    QFETCH(QStringList, args);
    QFETCH(QString, shown);
    Result r = tool(args);
    QCOMPARE(r.exit, 0);
    QVERIFY2(r.out.contains(shown), qPrintable(r.out));
    QCOMPARE(r.err, QString());
    if (shown == "commands:")
        for (const char* command :
             {"list", "add", "remove", "run", "check", "upgrade", "init", "launch", "help"})
            QVERIFY2(r.out.contains(QString("\n  ") + command + " "), command);
}

void TestAdminTool::version() {
    Result r = tool({"--version"});
    QCOMPARE(r.exit, 0);
    // NORVELA_VERSION has to be a string literal, as the compiler joins it to the texts around it.
    QCOMPARE(r.out, QString("norvela-engine " NORVELA_VERSION "\n"));
}

void TestAdminTool::checkFindsDamage() {
    const QString dir = QString::fromStdString(tmp_->Dir());
    const QString config = dir + "/engine.ini";
    std::vector<std::vector<std::string>> rows;
    for (int i = 0; i < 2000; ++i)
        rows.push_back({"Nome" + std::to_string(i), "Cognome" + std::to_string(i)});
    tmp_->CreateContacts(rows);
    QFile junk(dir + "/junk.db");
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(8192, 'j'));
    junk.close();
    QCOMPARE(tool({"--config", config, "add", "nvo", "DRIVER=SQLITE",
                   "PATH=" + QString::fromStdString(tmp_->DbPath())})
                 .exit,
             0);
    QCOMPARE(
        tool({"--config", config, "add", "junk", "DRIVER=SQLITE", "PATH=" + dir + "/junk.db"}).exit,
        0);

    Result r = tool({"--config", config, "check", "nvo"});
    QCOMPARE(r.exit, 0);
    QCOMPARE(r.out, QString("nvo: no damage found\n"));

    QVERIFY(nv::test::DamageLeafPage(tmp_->DbPath(), "TBLNORVELA") > 0);
    r = tool({"--config", config, "check", "nvo"});
    QCOMPARE(r.exit, 1);
    QVERIFY2(r.out.contains("nvo: damaged ("), qPrintable(r.out));
    QVERIFY2(r.out.count('\n') >= 2, qPrintable(r.out));  // what is wrong, then the verdict

    r = tool({"--config", config, "check", "junk"});
    QCOMPARE(r.exit, 1);
    QVERIFY2(r.err.contains("not a database"), qPrintable(r.err));
    QCOMPARE(tool({"--config", config, "check", "unknown"}).exit, 1);
}

void TestAdminTool::addWritesThroughASymlink() {
    const QString dir = QString::fromStdString(tmp_->Dir());
    QVERIFY(QDir().mkpath(dir + "/dotfiles") && QDir().mkpath(dir + "/config"));
    QFile real(dir + "/dotfiles/engine.ini");
    QVERIFY(real.open(QIODevice::WriteOnly));
    real.write("# mine\n[nvo]\nDRIVER=SQLITE\nPATH=/n.db\n");
    real.close();
    const QString link = dir + "/config/engine.ini";
    QVERIFY(QFile::link("../dotfiles/engine.ini", link));
    QCOMPARE(tool({"--config", link, "add", "office", "DRIVER=SQLITE", "PATH=/o.db"}).exit, 0);
    QVERIFY(QFileInfo(link).isSymLink());
    QVERIFY(ReadFile(dir + "/dotfiles/engine.ini").startsWith("# mine\n[nvo]"));
    QVERIFY(
        ReadFile(dir + "/dotfiles/engine.ini").contains("[office]\nDRIVER=SQLITE\nPATH=/o.db\n"));
    QCOMPARE(tool({"--config", link, "remove", "nvo"}).exit, 0);
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(tool({"--config", link, "list"}).out, QString("office\tSQLITE\tPATH=/o.db\n"));
    // What the engine would refuse to read is not written.
    Result r =
        tool({"--config", link, "add", "x", "DRIVER=SQLITE", "PATH=/x.db", "SERVER_NAME=db"});
    QCOMPARE(r.exit, 1);
    QVERIFY2(r.err.contains("SERVER_NAME"), qPrintable(r.err));
    QVERIFY(!ReadFile(dir + "/dotfiles/engine.ini").contains("SERVER_NAME"));
}

void TestAdminTool::usageErrors_data() {
    QTest::addColumn<QStringList>("args");
    QTest::newRow("no command") << QStringList();
    QTest::newRow("unknown command") << QStringList{"frobnicate"};
    QTest::newRow("unknown option") << QStringList{"--verbose", "list"};
    QTest::newRow("add without parameters") << QStringList{"add", "nvo"};
    QTest::newRow("remove without alias") << QStringList{"remove"};
    QTest::newRow("run without script") << QStringList{"run", "nvo"};
    QTest::newRow("list with arguments") << QStringList{"list", "x"};
    QTest::newRow("help on an unknown command") << QStringList{"help", "frobnicate"};
    QTest::newRow("check without alias") << QStringList{"check"};
    QTest::newRow("upgrade of two aliases") << QStringList{"upgrade", "nvo", "DBDEMOS"};
    QTest::newRow("upgrade --create without alias") << QStringList{"upgrade", "--create"};
}

void TestAdminTool::usageErrors() {
    QFETCH(QStringList, args);
    Result r = tool(args);
    // 2 is kept for a wrong command line, 1 for a command that failed. The new home has no alias
    // file, so "list x" also shows that the arguments are checked first: otherwise it would end
    // with 1.
    QCOMPARE(r.exit, 2);
    QVERIFY(r.err.contains("usage"));
}

// Supplies a main() without a GUI application, so the tests need no display. The moc file is
// included after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestAdminTool)
#include "tst_admintool.moc"
