// The contact table as the window uses it while another process holds a
// long write transaction on the file, as an import of many contacts does:
// on a file in the WAL journal (as norvela-engine init and upgrade leave
// it) the table opens, moves and refreshes, showing the contacts as they
// were until the writer commits and its contacts after, and a post waits
// for the writer (busy, the change kept); on a file in the rollback journal
// the same writer locks the reader out.
#include "data/dberror.h"
#include "fixtures/datafixture.h"

#include <QtTest>

#include <sqlite3.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace nv;
using namespace nv::test;

namespace {

// Writes rows contacts in one transaction, far more than SQLite's page cache
// holds, so that the writer has to put pages into the file (or the WAL)
// before it commits; then writes "w" to ready and waits for a byte on go
// before it commits.
[[noreturn]] void Writer(const std::string& path, int rows, int ready, int go) {
    sqlite3* db = nullptr;
    bool ok = sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
              sqlite3_exec(db,
                           ("BEGIN IMMEDIATE; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i "
                            "+ 1 FROM n LIMIT " +
                            std::to_string(rows) +
                            ") INSERT INTO TBLNORVELA (NOME, COGNOME) SELECT 'import', "
                            "printf('%0200d', i) FROM n;")
                               .c_str(),
                           nullptr, nullptr, nullptr) == SQLITE_OK;
    char byte = ok ? 'w' : 'e';
    ok = ::write(ready, &byte, 1) == 1 && ::read(go, &byte, 1) == 1 && ok &&
         sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    _exit(ok ? 0 : 1);
}

// Ends the writer if the test fails before letting it commit: it would
// otherwise wait on its pipe for ever and hold the test run's output open.
struct WriterGuard {
    pid_t pid = -1;
    ~WriterGuard() {
        if (pid <= 0) return;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
};

}  // namespace

class TestLongWrite : public QObject {
    Q_OBJECT

private slots:
    void readerGoesOn_data();
    void readerGoesOn();
};

void TestLongWrite::readerGoesOn_data() { AddJournalRows(); }

void TestLongWrite::readerGoesOn() {
    QFETCH(bool, wal);
    Contacts c;
    c.Configure(c.RealAlias("nvo", "BUSY TIMEOUT=300\n"));
    c.Build();
    c.db.CreateContacts({{"Lidia", "Ferrante"}, {"Ottavio", "Brusca"}});
    if (wal) c.db.Exec("PRAGMA journal_mode = WAL");
    c.database->Open();
    c.table->Open();
    QCOMPARE(c.Nome(), std::string("Lidia"));

    int ready[2], go[2];
    QVERIFY(::pipe(ready) == 0 && ::pipe(go) == 0);
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) Writer(c.db.DbPath(), 100000, ready[1], go[0]);
    WriterGuard guard{child};
    char byte = 0;
    QCOMPARE(::read(ready[0], &byte, 1), ssize_t{1});
    QCOMPARE(byte, 'w');

    std::string refused;
    try {
        c.table->Refresh();
        c.table->Next();
        QCOMPARE(c.Nome(), std::string("Ottavio"));
        c.table->Last();
        c.table->First();
        QCOMPARE(c.Nome(), std::string("Lidia"));
    } catch (const EDatabaseError& e) {
        refused = e.Message();
    }
    if (wal)
        QVERIFY2(refused.empty(), refused.c_str());
    else
        QVERIFY2(refused.find("Database is busy in another program") != std::string::npos,
                 refused.c_str());

    // A change waits for the writer: refused as busy, and kept on screen
    // to be posted once the writer is done.
    if (wal) {
        c.table->Edit();
        c.table->FieldByName("COGNOME")->SetAsString("Ferraris");
        refused.clear();
        try {
            c.table->Post();
        } catch (const EDatabaseError& e) {
            refused = e.Message();
        }
        QVERIFY2(refused.find("Database is busy in another program") != std::string::npos,
                 refused.c_str());
        QCOMPARE(c.table->State(), TDataSetState::dsEdit);
    }

    QCOMPARE(::write(go[1], "c", 1), ssize_t{1});
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    guard.pid = -1;
    QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);

    // The change posts now, and the writer's contacts show.
    if (wal) {
        c.table->Post();
        QCOMPARE(c.Stored("COGNOME").front(), std::string("Ferraris"));
    }
    c.table->Refresh();
    c.table->Last();
    QCOMPARE(c.Nome(), std::string("import"));
}

QTEST_GUILESS_MAIN(TestLongWrite)
#include "tst_longwrite.moc"
