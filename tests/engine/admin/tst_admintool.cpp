// The engine's admin tool, run as a process: init, add, list, remove and
// run, with their exit codes and the files they leave.
#include "fixtures/tempdb.h"

#include <QtTest>

#include <sys/stat.h>

namespace {

struct Result {
    int exit = -1;
    QString out;
    QString err;
};

unsigned Mode(const QString& path) {
    struct stat st {};
    if (::stat(path.toLocal8Bit().constData(), &st) != 0) return 0;
    return st.st_mode & 0777;
}

QString ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

}  // namespace

class TestAdminTool : public QObject {
    Q_OBJECT

private slots:
    void init();
    void initWritesDefaultsOnce();
    void addListRemove();
    void runScript();
    void usageErrors_data();
    void usageErrors();

private:
    Result tool(const QStringList& args);
    std::unique_ptr<nv::test::TempDb> tmp_;
    QString home_;
};

void TestAdminTool::init() {
    tmp_ = std::make_unique<nv::test::TempDb>();
    home_ = QString::fromStdString(tmp_->Dir()) + "/home";
    QVERIFY(QDir().mkpath(home_));
}

Result TestAdminTool::tool(const QStringList& args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("NORVELA_ENGINE_CONFIG");
    env.remove("XDG_CONFIG_HOME");
    env.remove("XDG_DATA_HOME");
    env.insert("HOME", home_);
    p.setProcessEnvironment(env);
    p.start(NORVELA_ENGINE_TOOL, args);
    p.closeWriteChannel();
    Result r;
    if (!p.waitForFinished(60000)) return r;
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

    r = tool({"list"});
    QCOMPARE(r.exit, 0);
    QCOMPARE(r.out, "nvo\tSQLITE\tPATH=" + data + "/norvela.db\n" + "DBDEMOS\tSQLITE\tPATH=" + data +
                        "/dbdemos.db\n");

    // A second init leaves the file as it is.
    QCOMPARE(tool({"add", "extra", "DRIVER=SQLITE"}).exit, 0);
    const QString before = ReadFile(config);
    r = tool({"init"});
    QCOMPARE(r.exit, 0);
    QCOMPARE(ReadFile(config), before);
}

void TestAdminTool::addListRemove() {
    const QString config = QString::fromStdString(tmp_->Dir()) + "/cfg/engine.ini";
    auto run = [&](QStringList args) {
        args.prepend(config);
        args.prepend("--config");
        return tool(args);
    };
    Result r = run({"list"});
    QCOMPARE(r.exit, 0);  // no file: no aliases
    QVERIFY(r.out.isEmpty());

    QCOMPARE(run({"add", "office", "DRIVER=POSTGRESQL", "SERVER NAME=db", "USER NAME=SYSDBA"}).exit, 0);
    QCOMPARE(Mode(config), 0600u);
    r = run({"add", "OFFICE", "DRIVER=SQLITE"});
    QCOMPARE(r.exit, 1);
    QVERIFY(r.err.contains("office", Qt::CaseInsensitive));
    r = run({"add", "other", "DRIVER=SQLITE", "PASSWORD=secret"});
    QCOMPARE(r.exit, 1);
    QVERIFY(!ReadFile(config).contains("secret"));
    QCOMPARE(run({"add", "other", "PATH=/x"}).exit, 1);  // no DRIVER
    QCOMPARE(run({"add", "--replace", "office", "DRIVER=SQLITE", "PATH=/a b.db"}).exit, 0);
    QCOMPARE(run({"add", "nvo", "DRIVER=SQLITE", "PATH=/n.db"}).exit, 0);

    r = run({"list"});
    QCOMPARE(r.exit, 0);
    QCOMPARE(r.out, QString("office\tSQLITE\tPATH=/a b.db\nnvo\tSQLITE\tPATH=/n.db\n"));

    QCOMPARE(run({"remove", "OFFICE"}).exit, 0);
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

void TestAdminTool::runScript() {
    const QString dir = QString::fromStdString(tmp_->Dir());
    const QString config = dir + "/engine.ini";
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

    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("INSERT INTO NOSUCHTABLE VALUES (1);\n");
    f.close();
    r = tool({"--config", config, "run", "nvo", script});
    QCOMPARE(r.exit, 1);
    QVERIFY2(r.err.contains("NOSUCHTABLE"), qPrintable(r.err));
    QCOMPARE(tool({"--config", config, "run", "nvo", dir + "/none.sql"}).exit, 1);
    QCOMPARE(tool({"--config", config, "run", "unknown", script}).exit, 1);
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
}

void TestAdminTool::usageErrors() {
    QFETCH(QStringList, args);
    Result r = tool(args);
    QCOMPARE(r.exit, 2);
    QVERIFY(r.err.contains("usage"));
}

QTEST_GUILESS_MAIN(TestAdminTool)
#include "tst_admintool.moc"
