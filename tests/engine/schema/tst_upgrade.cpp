// The schema's steps on SQLite files: the version read from old, recorded
// and empty files, an upgrade over contacts (nothing lost, a second one
// changes nothing), a newer file refused without a byte written, and an
// upgrade cut short by a failing step, by SIGKILL and by a full disk, each
// leaving the old version and the contacts. The tests give the upgrader a
// second step of their own, beside the program's first.
#include "engine/engine.h"
#include "engine/schema.h"
#include "fixtures/faultvfs.h"
#include "fixtures/pgcheck.h"
#include "fixtures/tempdb.h"

#include <QtTest>

#include <sqlite3.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace nv::engine;
using nv::test::FaultOp;
using nv::test::FaultVfs;
using nv::test::TempDb;

namespace {

const std::vector<std::vector<std::string>> kContacts = {
    {"Lidia", "Ferrante", "lidia@example.org", "+39 02 1234567"},
    {"Ottavio", "Brusca"},
    {"Nives", "Caldera", "", "", "333 1234567", "02 7654321"},
};
const std::vector<std::string> kSurnames = {"Ferrante", "Brusca", "Caldera"};

// The program's first step (the contact table) and a second of the test's
// own, which copies the surnames into a table of its own; rows makes the
// copy that many times over, for an upgrade that runs long enough to be cut
// short.
SchemaSteps TwoSteps(long rows = 1) {
    SchemaSteps steps = {ProductSchemaSteps().front()};
    const std::string copy =
        "CREATE TABLE TST_NOTES (ID INTEGER PRIMARY KEY, NOTE VARCHAR(40));\n"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n LIMIT " +
        std::to_string(rows) +
        ")\n"
        "INSERT INTO TST_NOTES (NOTE) SELECT COGNOME FROM n, TBLNORVELA;\n";
    steps.push_back({2, "notes", {{"SQLITE", copy}}});
    return steps;
}

QByteArray FileBytes(const std::string& path) {
    QFile f(QString::fromStdString(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

long long FileSize(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : 0;
}

}  // namespace

class TestUpgrade : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void readsVersion_data();
    void readsVersion();
    void upgradesKeepingContacts_data();
    void upgradesKeepingContacts();
    void newerRefusedUntouched();
    void requireNamesTheUpgrade();
    void failingStepLeavesOldVersion();
    void killedLeavesOldVersion_data();
    void killedLeavesOldVersion();
    void diskFullLeavesOldVersion_data();
    void diskFullLeavesOldVersion();

private:
    Status open(std::unique_ptr<Database>* db);
    // Opens the file and upgrades it with steps.
    Status upgrade(const SchemaSteps& steps, UpgradeResult* result);
    int version();
    // The contacts' surnames, and the notes of the second step (-1: no table).
    std::vector<std::string> surnames() {
        return tmp_->Query("SELECT COGNOME FROM TBLNORVELA ORDER BY ID");
    }
    int notes();
    // A file of kContacts at a version: 1 as made before versions were
    // recorded, or recorded; in WAL mode when wal.
    void makeFile(int recorded, bool wal);

    std::unique_ptr<TempDb> tmp_;
    std::unique_ptr<Engine> engine_;
};

void TestUpgrade::init() {
    tmp_ = std::make_unique<TempDb>();
    tmp_->WriteDefaultAlias();
    CHECK_OK(Engine::StartWithConfig(tmp_->ConfigPath(), &engine_));
}

void TestUpgrade::cleanup() {
    FaultVfs::Disarm();
    engine_.reset();
    tmp_.reset();
}

Status TestUpgrade::open(std::unique_ptr<Database>* db) {
    return engine_->openDatabase("nvo", {"PATH=" + tmp_->DbPath()}, "", db);
}

Status TestUpgrade::upgrade(const SchemaSteps& steps, UpgradeResult* result) {
    std::unique_ptr<Database> db;
    Status s = open(&db);
    return s.ok() ? UpgradeSchema(*db, steps, result) : s;
}

int TestUpgrade::version() {
    std::unique_ptr<Database> db;
    int v = -1;
    if (open(&db).ok() && !ReadSchemaVersion(*db, &v).ok()) v = -1;
    return v;
}

int TestUpgrade::notes() {
    const std::vector<std::string> exists =
        tmp_->Query("SELECT COUNT(*) FROM sqlite_schema WHERE name = 'TST_NOTES'");
    if (exists != std::vector<std::string>{"1"}) return -1;
    return std::stoi(tmp_->Query("SELECT COUNT(*) FROM TST_NOTES").at(0));
}

void TestUpgrade::makeFile(int recorded, bool wal) {
    tmp_->CreateContacts(kContacts);
    if (recorded > 0)
        tmp_->Exec(
            "CREATE TABLE NORVELA_SCHEMA (VERSION INTEGER PRIMARY KEY);"
            "INSERT INTO NORVELA_SCHEMA VALUES (" +
            std::to_string(recorded) + ")");
    if (wal) tmp_->Exec("PRAGMA journal_mode = WAL");
}

void TestUpgrade::readsVersion_data() {
    QTest::addColumn<QString>("sql");
    QTest::addColumn<int>("expected");
    QTest::newRow("empty file") << "" << 0;
    QTest::newRow("contacts, no version: made before versions")
        << "CREATE TABLE TBLNORVELA (ID INTEGER)" << 1;
    QTest::newRow("recorded")
        << "CREATE TABLE NORVELA_SCHEMA (VERSION INTEGER); INSERT INTO NORVELA_SCHEMA VALUES (7)"
        << 7;
    QTest::newRow("version table empty, contacts")
        << "CREATE TABLE NORVELA_SCHEMA (VERSION INTEGER); CREATE TABLE TBLNORVELA (ID INTEGER)"
        << 1;
}

void TestUpgrade::readsVersion() {
    QFETCH(QString, sql);
    QFETCH(int, expected);
    tmp_->Exec(sql.toStdString());
    QCOMPARE(version(), expected);
}

void TestUpgrade::upgradesKeepingContacts_data() {
    QTest::addColumn<int>("recorded");
    QTest::addColumn<bool>("wal");
    QTest::newRow("made before versions, rollback journal") << 0 << false;
    QTest::newRow("version 1 recorded, WAL") << 1 << true;
}

void TestUpgrade::upgradesKeepingContacts() {
    QFETCH(int, recorded);
    QFETCH(bool, wal);
    makeFile(recorded, wal);
    UpgradeResult r;
    CHECK_OK(upgrade(TwoSteps(), &r));
    QCOMPARE(r.from, 1);
    QCOMPARE(r.to, 2);
    QCOMPARE(version(), 2);
    QCOMPARE(surnames(), kSurnames);
    QCOMPARE(tmp_->Query("SELECT NOTE FROM TST_NOTES ORDER BY NOTE"),
             (std::vector<std::string>{"Brusca", "Caldera", "Ferrante"}));
    QCOMPARE(tmp_->Query("SELECT FAX FROM TBLNORVELA WHERE ID = 3"),
             std::vector<std::string>{"02 7654321"});
    QCOMPARE(tmp_->Query("PRAGMA journal_mode"), std::vector<std::string>{"wal"});

    // Again: the file is up to date and is not written to.
    const QByteArray before = FileBytes(tmp_->DbPath());
    CHECK_OK(upgrade(TwoSteps(), &r));
    QCOMPARE(r.from, 2);
    QCOMPARE(r.to, 2);
    QCOMPARE(FileBytes(tmp_->DbPath()), before);
}

void TestUpgrade::newerRefusedUntouched() {
    makeFile(CurrentSchemaVersion() + 1, false);
    const QByteArray before = FileBytes(tmp_->DbPath());
    {
        std::unique_ptr<Database> db;
        CHECK_OK(open(&db));
        UpgradeResult r;
        const Status s = UpgradeSchema(*db, ProductSchemaSteps(), &r);
        QCOMPARE(s.code(), code::SchemaTooNew);
        QVERIFY2(s.toString().find("version " + std::to_string(CurrentSchemaVersion() + 1)) !=
                     std::string::npos,
                 s.toString().c_str());
        QCOMPARE(RequireSchemaVersion(*db, "nvo", 1).code(), code::SchemaTooNew);
    }
    QCOMPARE(FileBytes(tmp_->DbPath()), before);
    QVERIFY(!QFile::exists(QString::fromStdString(tmp_->DbPath() + "-wal")));
    QVERIFY(!QFile::exists(QString::fromStdString(tmp_->DbPath() + "-journal")));
}

void TestUpgrade::requireNamesTheUpgrade() {
    makeFile(0, false);
    std::unique_ptr<Database> db;
    CHECK_OK(open(&db));
    CHECK_OK(RequireSchemaVersion(*db, "nvo", 1));
    const Status s = RequireSchemaVersion(*db, "nvo", 2);
    QCOMPARE(s.code(), code::SchemaTooOld);
    QVERIFY2(s.toString().find("norvela-engine upgrade nvo") != std::string::npos,
             s.toString().c_str());
}

// The second step makes its table, then fails: neither the table nor the
// version stays.
void TestUpgrade::failingStepLeavesOldVersion() {
    makeFile(1, false);
    SchemaSteps steps = {ProductSchemaSteps().front()};
    steps.push_back(
        {2,
         "broken",
         {{"SQLITE", "CREATE TABLE TST_NOTES (ID INTEGER);\nINSERT INTO NOWHERE VALUES (1);"}}});
    {
        std::unique_ptr<Database> db;
        CHECK_OK(open(&db));
        UpgradeResult r;
        const Status s = UpgradeSchema(*db, steps, &r);
        QVERIFY(!s.ok());
        QVERIFY2(s.toString().find("schema step 2 (broken)") != std::string::npos,
                 s.toString().c_str());
        QCOMPARE(r.to, 1);
        QVERIFY(!db->inTransaction());
    }
    QCOMPARE(version(), 1);
    QCOMPARE(notes(), -1);
    QCOMPARE(surnames(), kSurnames);
}

void TestUpgrade::killedLeavesOldVersion_data() { nv::test::AddJournalRows(); }

// A child process runs an upgrade whose second step writes some hundred
// megabytes; it is killed once the files have grown by a few of them.
void TestUpgrade::killedLeavesOldVersion() {
    QFETCH(bool, wal);
    makeFile(1, wal);
    const std::string path = tmp_->DbPath();
    const long long start = FileSize(path) + FileSize(path + "-wal");
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        std::unique_ptr<Engine> engine;
        std::unique_ptr<Database> db;
        UpgradeResult r;
        Status s = Engine::StartWithConfig(tmp_->ConfigPath(), &engine);
        if (s.ok()) s = engine->openDatabase("nvo", {"PATH=" + path}, "", &db);
        if (s.ok()) s = UpgradeSchema(*db, TwoSteps(20000000), &r);
        _exit(s.ok() ? 0 : 1);
    }
    const auto grown = [&] {
        return FileSize(path) + FileSize(path + "-wal") > start + 8 * 1024 * 1024;
    };
    int status = 0;
    QTRY_VERIFY_WITH_TIMEOUT(grown() || waitpid(child, &status, WNOHANG) == child, 60000);
    const bool finished = !grown();
    ::kill(child, SIGKILL);
    if (!finished) QCOMPARE(waitpid(child, &status, 0), child);
    QVERIFY2(!finished && WIFSIGNALED(status), "the upgrade ended before it could be killed");

    QCOMPARE(version(), 1);
    QCOMPARE(notes(), -1);
    QCOMPARE(surnames(), kSurnames);
    QCOMPARE(tmp_->Query("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
}

void TestUpgrade::diskFullLeavesOldVersion_data() {
    QTest::addColumn<int>("op");
    QTest::addColumn<int>("rc");
    QTest::addColumn<bool>("wal");
    QTest::newRow("write, disk full, rollback journal")
        << int(FaultOp::Write) << SQLITE_FULL << false;
    QTest::newRow("write, disk full, WAL") << int(FaultOp::Write) << SQLITE_FULL << true;
    QTest::newRow("sync fails, rollback journal")
        << int(FaultOp::Sync) << SQLITE_IOERR_FSYNC << false;
    QTest::newRow("sync fails, WAL") << int(FaultOp::Sync) << SQLITE_IOERR_FSYNC << true;
}

// Every write (or sync) of an upgrade in turn fails, and all after it, as
// on a disk that is full: the upgrade then reports the failure, and the
// file opened again is whole, either at the old version with the contacts
// or, when the failure came after the commit, at the new one.
void TestUpgrade::diskFullLeavesOldVersion() {
    QFETCH(int, op);
    QFETCH(int, rc);
    QFETCH(bool, wal);
    FaultVfs::Install();
    makeFile(1, wal);
    const std::string path = tmp_->DbPath();
    const QByteArray original = FileBytes(path);
    // How many such calls a whole upgrade makes.
    int calls = 0;
    UpgradeResult r;
    FaultVfs::Disarm();
    CHECK_OK(upgrade(TwoSteps(200), &r));
    calls = FaultVfs::Calls(static_cast<FaultOp>(op));
    QVERIFY(calls > 0);
    for (int nth = 1; nth <= calls; ++nth) {
        const QByteArray name = QByteArray::number(nth) + " of " + QByteArray::number(calls);
        QFile::remove(QString::fromStdString(path + "-wal"));
        QFile::remove(QString::fromStdString(path + "-shm"));
        QFile f(QString::fromStdString(path));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(original);
        f.close();
        Status s;
        {
            std::unique_ptr<Database> db;
            CHECK_OK(open(&db));
            FaultVfs::Arm(static_cast<FaultOp>(op), nth, true, rc);
            s = UpgradeSchema(*db, TwoSteps(200), &r);
            FaultVfs::Disarm();
        }
        const int v = version();
        QVERIFY2(s.ok() ? v == 2 : (v == 1 || v == 2), name.constData());
        QVERIFY2(notes() == (v == 2 ? 600 : -1), name.constData());
        QVERIFY2(surnames() == kSurnames, name.constData());
        QVERIFY2(tmp_->Query("PRAGMA integrity_check") == std::vector<std::string>{"ok"},
                 name.constData());
    }
}

QTEST_GUILESS_MAIN(TestUpgrade)
#include "tst_upgrade.moc"
