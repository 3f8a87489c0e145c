// A driver kept in a loadable module: the module is loaded on first use,
// and every way loading can fail answers with an engine error, not a crash.
#include "moduledriver.h"

#include <QtTest>

using namespace nv::engine;

class TestModuleDriver : public QObject {
    Q_OBJECT
private slots:
    void loadFailures_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("said");
        QTest::newRow("no such file") << "/nonexistent/norvela-none.so"
                                      << "NvMakePostgresqlDriver"
                                      << "norvela-none.so";
        QTest::newRow("not a module")
            << QFINDTESTDATA("tst_moduledriver.cpp") << "NvMakePostgresqlDriver"
            << "tst_moduledriver.cpp";
        QTest::newRow("no entry point") << NORVELA_POSTGRESQL_MODULE << "NoSuchEntry"
                                        << "NoSuchEntry";
        // A bare name would be looked for along the loader's search path.
        QTest::newRow("no folder") << "norvela-postgresql.so"
                                   << "NvMakePostgresqlDriver"
                                   << "folder is unknown";
        QTest::newRow("relative folder") << "lib/norvela-postgresql.so"
                                         << "NvMakePostgresqlDriver"
                                         << "folder is unknown";
    }

    void loadFailures() {
        QFETCH(QString, path);
        QFETCH(QString, entry);
        QFETCH(QString, said);
        ModuleDriver driver("POSTGRESQL", path.toStdString(), entry.toStdString());
        std::unique_ptr<Database> db;
        Status s = driver.open({"DATABASE NAME=x"}, "", &db);
        QCOMPARE(s.code(), code::UnknownDriver);
        QVERIFY(!db);
        const std::string context = s.entries().at(0).context;
        QVERIFY2(context.rfind("POSTGRESQL: ", 0) == 0, context.c_str());
        QVERIFY2(QString::fromStdString(context).contains(said), context.c_str());
    }

    // The real module loads and its driver answers for itself: no server
    // listens in an empty folder.
    void realModuleLoadsOnFirstOpen() {
        QTemporaryDir dir;
        ModuleDriver driver("POSTGRESQL", NORVELA_POSTGRESQL_MODULE, "NvMakePostgresqlDriver");
        QCOMPARE(driver.type(), std::string("POSTGRESQL"));
        std::unique_ptr<Database> db;
        ParamList params = {"SERVER NAME=" + dir.path().toStdString(), "DATABASE NAME=none"};
        Status s = driver.open(params, "", &db);
        QCOMPARE(s.code(), code::ServerUnreachable);
        s = driver.open(params, "", &db);  // loaded once, answers again
        QCOMPARE(s.code(), code::ServerUnreachable);
    }
};

QTEST_MAIN(TestModuleDriver)
#include "tst_moduledriver.moc"
