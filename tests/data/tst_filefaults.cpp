// A contact file on a small tmpfs that fills up: the post that finds the
// disk full fails with the pending contact kept, the file stays sound and
// holds every acknowledged contact, and once space is free again the same
// post goes through. Mounting needs root; without it the test is skipped.
#include "data/dberror.h"
#include "engine/codes.h"
#include "fixtures/datafixture.h"
#include "fixtures/freshfile.h"

#include <QtTest>
#include <sqlite3.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

using namespace nv;
using namespace nv::test;

namespace {

// A tmpfs of the given size mounted on a folder of its own; unmounted when
// the object goes.
class SmallTmpfs {
public:
    explicit SmallTmpfs(const std::string& options) {
        path_ = dir_.path().toStdString() + "/mnt";
        ::mkdir(path_.c_str(), 0700);
        if (::mount("norvela-test", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0)
            mounted_ = true;
        else
            error_ = std::strerror(errno);
    }
    ~SmallTmpfs() {
        if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
    }
    bool Mounted() const { return mounted_; }
    const std::string& Error() const { return error_; }
    const std::string& Path() const { return path_; }

private:
    QTemporaryDir dir_;
    std::string path_;
    std::string error_;
    bool mounted_ = false;
};

void Exec(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* err = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
    const std::string msg = err ? err : "";
    sqlite3_free(err);
    sqlite3_close(db);
    QVERIFY2(rc == SQLITE_OK, msg.c_str());
}

// The first column of sql's rows, as the next program would find them.
std::vector<std::string> Query(const std::string& path, const std::string& sql) {
    TextRows rows;
    std::string problem;
    if (!QueryFresh(path, sql, &rows, &problem)) return {problem};
    std::vector<std::string> out;
    for (const auto& row : rows) out.push_back(row[0]);
    return out;
}

}  // namespace

class TestFileFaults : public QObject {
    Q_OBJECT

private slots:
    void fullDiskKeepsThePendingContact();
};

void TestFileFaults::fullDiskKeepsThePendingContact() {
    if (::geteuid() != 0) QSKIP("mounting a small tmpfs needs root; not run");
    SmallTmpfs disk("size=256k,mode=0700");
    if (!disk.Mounted()) QSKIP(qPrintable("cannot mount a tmpfs: " + QString::fromStdString(disk.Error())));
    const std::string file = disk.Path() + "/contacts.db";
    Exec(file, "CREATE TABLE TBLNORVELA (ID INTEGER PRIMARY KEY, NOME TEXT, COGNOME TEXT, EMAIL TEXT,"
               " TELEFONO TEXT, TELEFONINO TEXT, FAX TEXT)");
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

QTEST_GUILESS_MAIN(TestFileFaults)
#include "tst_filefaults.moc"
