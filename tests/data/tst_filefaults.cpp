// Contact files that fail the program: one on a small tmpfs that fills up
// (the pending contact is kept and posts once there is room; mounting needs
// root, without it the test is skipped), one with a damaged page (read as
// far as it can be, and never written to again in the run), and one in a
// folder that cannot be written to (the message names it and says why).
// The first two run on a file in each journal, rollback and WAL.
#include "data/dberror.h"
#include "engine/codes.h"
#include "fixtures/corruptfile.h"
#include "fixtures/datafixture.h"
#include "fixtures/freshfile.h"
#include "fixtures/smalltmpfs.h"

#include <QCryptographicHash>
#include <QtTest>
#include <sqlite3.h>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

using namespace nv;
using namespace nv::test;

namespace {

// A failed check here returns from this helper only; the test is marked as failed but its caller
// carries on.
void Exec(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* err = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
    // Copied before sqlite3_free, because the text is still needed for the check after the
    // database is closed.
    const std::string msg = err ? err : "";
    sqlite3_free(err);
    sqlite3_close(db);
    QVERIFY2(rc == SQLITE_OK, msg.c_str());
}

// The first column of sql's rows, as the next program would find them.
std::vector<std::string> Query(const std::string& path, const std::string& sql) {
    TextRows rows;
    std::string problem;
    // A failed query gives its problem as the only row, so the caller's comparison fails and
    // prints the reason.
    if (!QueryFresh(path, sql, &rows, &problem)) return {problem};
    std::vector<std::string> out;
    for (const auto& row : rows) out.push_back(row[0]);
    return out;
}

// An empty result means the file could not be opened; a real SHA-256 digest has 32 bytes.
QByteArray Digest(const std::string& path) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// For the scope, a process running as root obeys file permissions like any
// other: the capabilities that override them leave its effective set.
class PermissionsApply {
public:
    PermissionsApply() {
        // Without root there is nothing to lower; lowered_ stays false and the destructor does
        // nothing.
        if (::geteuid() != 0) return;
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        if (::syscall(SYS_capget, &header_, saved_) != 0) return;
        // Version 3 of the interface splits each set into two 32-bit words. The change is made on
        // a copy, so saved_ still holds what the destructor puts back.
        __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
        // The word is cap / 32 and the bit cap % 32: CAP_DAC_OVERRIDE is 1, so bit 1 of word 0 is
        // cleared. Only the effective set changes; the permitted set keeps the capabilities, which
        // is what allows them to be raised again.
        for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
            lowered[cap / 32].effective &= ~(1u << (cap % 32));
        lowered_ = ::syscall(SYS_capset, &header_, lowered) == 0;
    }
    ~PermissionsApply() {
        if (lowered_) ::syscall(SYS_capset, &header_, saved_);
    }

private:
    __user_cap_header_struct header_{};
    __user_cap_data_struct saved_[2]{};
    bool lowered_ = false;
};

}  // namespace

class TestFileFaults : public QObject {
    Q_OBJECT

private slots:
    void fullDiskKeepsThePendingContact_data() { AddJournalRows(); }
    void fullDiskKeepsThePendingContact();
    void damagedFileIsOnlyReadFromThen_data() { AddJournalRows(); }
    void damagedFileIsOnlyReadFromThen();
    void unwritableFolderIsNamedWithTheReason();
};

void TestFileFaults::fullDiskKeepsThePendingContact() {
    if (::geteuid() != 0) QSKIP("mounting a small tmpfs needs root; not run");
    SmallTmpfs disk("size=256k,mode=0700");
    if (!disk.Mounted())
        QSKIP(qPrintable("cannot mount a tmpfs: " + QString::fromStdString(disk.Error())));
    const std::string file = disk.Path() + "/contacts.db";
    Exec(file,
         "CREATE TABLE TBLNORVELA (ID INTEGER PRIMARY KEY, NOME TEXT, COGNOME TEXT, EMAIL TEXT,"
         " TELEFONO TEXT, TELEFONINO TEXT, FAX TEXT)");
    QFETCH(bool, wal);
    if (wal) Exec(file, "PRAGMA journal_mode = WAL");
    // Room that can be given back once the disk is full.
    const std::string ballast = disk.Path() + "/ballast";
    QFile spare(QString::fromStdString(ballast));
    QVERIFY(spare.open(QIODevice::WriteOnly));
    spare.write(QByteArray(64 * 1024, 'b'));
    spare.close();

    Contacts c;
    c.Configure("[nvo]\nDRIVER=SQLITE\nPATH=" + file + "\n");
    c.Build();
    c.database->Open();
    c.table->Open();

    const std::string filler(1500, 'x');
    std::vector<std::string> acknowledged;
    std::string pending;
    for (int n = 0; n < 1000 && pending.empty(); ++n) {
        const std::string nome = "f" + std::to_string(n);
        c.table->Insert();
        c.table->FieldByName("NOME")->SetAsString(nome);
        c.table->FieldByName("COGNOME")->SetAsString(filler);
        try {
            c.table->Post();
            acknowledged.push_back(nome);
        } catch (const EDBEngineError& e) {
            QCOMPARE(e.ErrorCode(), engine::code::DiskFull);
            pending = nome;
        }
    }
    QVERIFY2(!pending.empty(), "the disk never filled up");
    QVERIFY(acknowledged.size() > 10);
    QCOMPARE(c.table->State(), TDataSetState::dsInsert);
    QCOMPARE(c.Nome(), pending);
    QCOMPARE(c.table->FieldByName("COGNOME")->AsString(), filler);

    QCOMPARE(Query(file, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    std::vector<std::string> stored = Query(file, "SELECT NOME FROM TBLNORVELA ORDER BY ID");
    QCOMPARE(stored, acknowledged);

    QVERIFY(QFile::remove(QString::fromStdString(ballast)));
    c.table->Post();  // the same contact, now that there is room
    QCOMPARE(c.table->State(), TDataSetState::dsBrowse);
    acknowledged.push_back(pending);
    c.module.reset();
    DestroySession();
    QCOMPARE(Query(file, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    QCOMPARE(Query(file, "SELECT NOME FROM TBLNORVELA ORDER BY ID"), acknowledged);
}

void TestFileFaults::damagedFileIsOnlyReadFromThen() {
    Contacts c;
    std::vector<std::vector<std::string>> rows;
    for (int i = 0; i < 2000; ++i)
        rows.push_back({"Nome" + std::to_string(i), "Cognome" + std::to_string(i),
                        "n" + std::to_string(i) + "@example.org"});
    c.db.CreateContacts(rows);
    QFETCH(bool, wal);
    if (wal) c.db.Exec("PRAGMA journal_mode = WAL");
    QVERIFY(DamageLeafPage(c.db.DbPath(), "TBLNORVELA") > 0);
    const QByteArray before = Digest(c.db.DbPath());
    c.Configure(c.RealAlias("nvo"));
    c.Build();
    c.database->Open();
    c.table->Open();  // the first rows are sound
    QVERIFY(c.table->CanModify());

    std::string message;
    int read = 1;
    for (; read < 3000 && message.empty(); ++read) {
        try {
            c.table->Next();
        } catch (const EDBEngineError& e) {
            QCOMPARE(e.ErrorCode(), engine::code::Corrupt);
            message = e.Message();
        }
    }
    QVERIFY2(!message.empty(), "the damaged page was never met");
    QVERIFY2(read > 10, "the rows before the damage were not read");
    QVERIFY2(QString::fromStdString(message).contains(QString::fromStdString(
                 c.db.DbPath() +
                 " is damaged: nothing more is written to it until the program starts again")),
             message.c_str());
    QCOMPARE(c.table->State(), TDataSetState::dsBrowse);
    QVERIFY(!c.table->CanModify());
    for (const char* op : {"edit", "insert", "delete"}) {
        try {
            if (op == std::string("edit")) c.table->Edit();
            if (op == std::string("insert")) c.table->Insert();
            if (op == std::string("delete")) c.table->Delete();
            QFAIL(op);
        } catch (const EDatabaseError& e) {
            QCOMPARE(e.Message(), std::string("Table1: Cannot modify a read-only dataset"));
        }
    }
    c.table->First();  // what can be read still reads
    QCOMPARE(c.Nome(), std::string("Nome0"));
    c.module.reset();
    DestroySession();
    QCOMPARE(Digest(c.db.DbPath()), before);
}

void TestFileFaults::unwritableFolderIsNamedWithTheReason() {
    Contacts c;
    c.db.CreateContacts({{"Anna", "Rossi"}});
    c.Configure(c.RealAlias("nvo"));
    c.Build();
    c.database->Open();
    c.table->Open();
    c.table->Edit();
    c.table->FieldByName("COGNOME")->SetAsString("Bianchi");
    const std::string folder = c.db.Dir();
    // Mode 0500 still lets files in the folder be opened but none be created, such as a journal
    // beside the database. The edit was begun before this, so only the post meets the restriction.
    QCOMPARE(::chmod(folder.c_str(), 0500), 0);
    std::string message;
    {
        PermissionsApply permissions;
        try {
            c.table->Post();
        } catch (const EDBEngineError& e) {
            message = e.Message();
        }
    }
    // Restored before the checks, since a failing one returns at once and would leave a folder
    // that cannot be emptied.
    QCOMPARE(::chmod(folder.c_str(), 0700), 0);
    const std::string expected = "Cannot write to " + c.db.DbPath() + ": its folder " + folder +
                                 " cannot be written to (Permission denied)";
    QVERIFY2(message.find(expected) != std::string::npos, message.c_str());
    QCOMPARE(c.table->State(), TDataSetState::dsEdit);
    // Posts the edit that the failure left pending; COGNOME is not set again.
    c.table->Post();  // the folder can be written again
    QCOMPARE(c.Stored("COGNOME"), std::vector<std::string>{"Bianchi"});
}

// Runs the slots under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestFileFaults)
#include "tst_filefaults.moc"
