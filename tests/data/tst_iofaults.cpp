// Injected I/O faults on the real data layer over a real SQLite file: for
// every fault point (the N-th write, sync, read, delete or lock failing,
// once or from then on) a fixed round of edits, inserts and deletes runs,
// and afterwards the file must hold exactly what the user was told was
// saved, and pass SQLite's integrity check.
#include "data/dberror.h"
#include "fixtures/datafixture.h"
#include "fixtures/faultvfs.h"
#include "fixtures/freshfile.h"

#include <QtTest>
#include <sqlite3.h>

#include <functional>
#include <map>
#include <set>

using namespace nv;
using namespace nv::test;

namespace {

struct FaultPoint {
    FaultOp op;
    int rc;
    const char* name;
};

const FaultPoint kPoints[] = {
    {FaultOp::Write, SQLITE_IOERR_WRITE, "write: I/O error"},
    {FaultOp::Write, SQLITE_FULL, "write: disk full"},
    {FaultOp::Sync, SQLITE_IOERR_FSYNC, "sync: I/O error"},
    {FaultOp::Read, SQLITE_IOERR_READ, "read: I/O error"},
    {FaultOp::Delete, SQLITE_IOERR_DELETE, "delete: I/O error"},
    {FaultOp::Lock, SQLITE_BUSY, "lock: busy"},
    {FaultOp::Lock, SQLITE_IOERR_LOCK, "lock: I/O error"},
    // Only a WAL file maps shared memory.
    {FaultOp::ShmMap, SQLITE_IOERR_SHMMAP, "shm map: I/O error"},
};

const std::vector<std::vector<std::string>> kRows = {{"Anna", "Rossi"},
                                                     {"Bruno", "Verdi"},
                                                     {"Carla", "Bianchi"},
                                                     {"Dario", "Neri"},
                                                     {"Elena", "Conti"}};

// NOME -> COGNOME ("NULL" for none), as the file holds them.
using Contents = std::map<std::string, std::string>;

// One change the round asked for, what the user was told, and the change.
struct Change {
    enum Kind { Modify, Insert, Remove } kind;
    std::string nome;
    std::string cognome;  // Modify: the new value
    bool told = false;    // told it was saved (or deleted)
    std::string message;
};

struct Tally {
    int runs = 0;
    int acknowledged = 0;
    int lost = 0;
    int mismatches = 0;  // told it failed, but it is in the file
    int other = 0;       // rows nobody asked to change that changed
};

bool Durable(const Change& c, const Contents& file) {
    const auto it = file.find(c.nome);
    switch (c.kind) {
    case Change::Modify: return it != file.end() && it->second == c.cognome;
    case Change::Insert: return it != file.end();
    case Change::Remove: return it == file.end();
    }
    return false;
}

// Runs action; the message of what it raised, or empty.
std::string Attempt(const std::function<void()>& action) {
    try {
        action();
    } catch (const Exception& e) {
        return e.Message().empty() ? "<empty message>" : e.Message();
    } catch (const std::exception& e) {
        return std::string("std::exception: ") + e.what();
    }
    return {};
}

// What the user reads after a change that went through: nothing, or that
// it was saved (or deleted) but could not be shown again. Any other message
// reads as a failure.
bool ToldSaved(const std::string& message) {
    return message.empty() || message.rfind("The record was saved", 0) == 0 ||
           message.rfind("The record was deleted", 0) == 0;
}

bool Editing(const TTable& t) {
    return t.State() == TDataSetState::dsEdit || t.State() == TDataSetState::dsInsert;
}

// A pending change of a failed post is dropped; a failed cancel is of no
// interest here.
void Drop(TTable& t) {
    if (Editing(t)) Attempt([&] { t.Cancel(); });
}

class Round {
public:
    explicit Round(Contacts& c) : c_(c) {}

    std::vector<Change> changes;
    std::string opened;  // why the table did not open

    void Run() {
        const std::string failed = Attempt([&] {
            c_.database->Open();
            c_.table->Open();
        });
        if (!failed.empty()) {
            opened = failed;
            return;
        }
        if (GoTo("Anna")) EditAndPost("E1", [&] { c_.table->Post(); });
        InsertAndPost("N1", [&] { c_.table->Post(); });
        if (GoTo("Carla")) EditAndPost("E2", [&] { c_.table->Next(); });  // the automatic post
        if (GoTo("Bruno")) Remove();
        InsertAndPost("N2", [&] { c_.table->Refresh(); });
        Move([&] { c_.table->Refresh(); });
        if (GoTo("Elena")) EditAndPost("E3", [&] { c_.table->Insert(); });
        Move([&] { c_.table->Last(); });
        if (GoTo("Dario")) Remove();
    }

private:
    // The row on show, when no earlier change of the round touched it.
    bool Fresh(std::string* nome) {
        if (!c_.table->Active() || !c_.table->HasRecord()) return false;
        *nome = c_.table->FieldByName("NOME")->AsString();
        for (const Change& ch : changes)
            if (ch.nome == *nome) return false;
        return true;
    }

    // Moves to the row of that NOME from the first; false when a move
    // failed or there is no such row.
    bool GoTo(const std::string& nome) {
        if (!c_.table->Active()) return false;
        if (!Attempt([&] { c_.table->First(); }).empty()) return false;
        for (int i = 0; i < 10 && c_.table->HasRecord(); ++i) {
            if (c_.table->FieldByName("NOME")->AsString() == nome) return true;
            if (c_.table->Eof() || !Attempt([&] { c_.table->Next(); }).empty()) return false;
        }
        return false;
    }

    void Move(const std::function<void()>& move) {
        if (!c_.table->Active()) return;
        Attempt(move);
        Drop(*c_.table);
    }

    void EditAndPost(const std::string& cognome, const std::function<void()>& post) {
        if (!c_.table->Active()) return;
        if (!Attempt([&] { c_.table->Edit(); }).empty() ||
            c_.table->State() != TDataSetState::dsEdit)
            return;
        std::string nome;
        if (!Fresh(&nome)) {
            Drop(*c_.table);
            return;
        }
        c_.table->FieldByName("COGNOME")->SetAsString(cognome);
        Change ch{Change::Modify, nome, cognome, false, {}};
        ch.message = Attempt(post);
        // A failed post keeps the edit (an Insert that posted goes on to
        // the insert state).
        ch.told = c_.table->State() != TDataSetState::dsEdit && ToldSaved(ch.message);
        changes.push_back(ch);
        Drop(*c_.table);
    }

    void InsertAndPost(const std::string& nome, const std::function<void()>& post) {
        if (!c_.table->Active()) return;
        if (!Attempt([&] { c_.table->Insert(); }).empty() ||
            c_.table->State() != TDataSetState::dsInsert)
            return;
        c_.table->FieldByName("NOME")->SetAsString(nome);
        Change ch{Change::Insert, nome, {}, false, {}};
        ch.message = Attempt(post);
        ch.told = c_.table->State() != TDataSetState::dsInsert && ToldSaved(ch.message);
        changes.push_back(ch);
        Drop(*c_.table);
    }

    void Remove() {
        std::string nome;
        if (!Fresh(&nome)) return;
        Change ch{Change::Remove, nome, {}, false, {}};
        ch.message = Attempt([&] { c_.table->Delete(); });
        ch.told = ToldSaved(ch.message);
        changes.push_back(ch);
    }

    Contacts& c_;
};

// The file as the next program would find it, and whether it is sound.
bool ReadFile(const std::string& path, Contents* out, std::string* problem) {
    if (!SoundFile(path, problem)) return false;
    TextRows rows;
    if (!QueryFresh(path, "SELECT NOME, COGNOME FROM TBLNORVELA", &rows, problem)) return false;
    for (const auto& row : rows) (*out)[row[0]] = row[1];
    return true;
}

}  // namespace

class TestIoFaults : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { FaultVfs::Install(); }
    void faultTable_data();
    void faultTable();

private:
    // One round with the fault armed (or none); adds to tally.
    void RunOnce(const FaultPoint* point, int nth, bool sticky, Tally* tally,
                 int calls[kFaultOpCount]);

    std::string lastOpen_;
    bool wal_ = false;
};

void TestIoFaults::faultTable_data() { AddJournalRows(); }

void TestIoFaults::RunOnce(const FaultPoint* point, int nth, bool sticky, Tally* tally,
                           int calls[kFaultOpCount]) {
    std::vector<Change> changes;
    std::string path;
    {
        Contacts c;
        c.db.CreateContacts(kRows);
        if (wal_) c.db.Exec("PRAGMA journal_mode = WAL");
        path = c.db.DbPath();
        c.Configure(c.RealAlias("nvo", "BUSY TIMEOUT=10\n"));
        c.Build();
        if (point)
            FaultVfs::Arm(point->op, nth, sticky, point->rc);
        else
            FaultVfs::Disarm();
        Round round(c);
        round.Run();
        changes = round.changes;
        lastOpen_ = round.opened;
        c.module.reset();
        DestroySession();
        if (calls)
            for (int i = 0; i < kFaultOpCount; ++i)
                calls[i] = FaultVfs::Calls(static_cast<FaultOp>(i));
        FaultVfs::Disarm();

        Contents file;
        std::string problem;
        const QString where = QString("%1, call %2, %3")
                                  .arg(point ? point->name : "no fault")
                                  .arg(nth)
                                  .arg(sticky ? "sticky" : "once");
        QVERIFY2(ReadFile(path, &file, &problem),
                 qPrintable(where + ": " + QString::fromStdString(problem)));

        ++tally->runs;
        std::set<std::string> asked;
        for (const Change& ch : changes) {
            asked.insert(ch.nome);
            const bool durable = Durable(ch, file);
            if (ch.told) ++tally->acknowledged;
            if (ch.told && !durable) {
                ++tally->lost;
                qWarning("%s: told saved, not in the file: %s %s (%s)", qPrintable(where),
                         ch.kind == Change::Remove   ? "delete"
                         : ch.kind == Change::Insert ? "insert"
                                                     : "modify",
                         ch.nome.c_str(), ch.message.c_str());
            }
            if (!ch.told && durable) {
                ++tally->mismatches;
                qWarning("%s: told failed, but in the file: %s %s (%s)", qPrintable(where),
                         ch.kind == Change::Remove   ? "delete"
                         : ch.kind == Change::Insert ? "insert"
                                                     : "modify",
                         ch.nome.c_str(), ch.message.c_str());
            }
        }
        for (const auto& row : kRows) {
            if (asked.count(row[0])) continue;
            const auto it = file.find(row[0]);
            if (it == file.end() || it->second != row[1]) {
                ++tally->other;
                qWarning("%s: untouched row %s changed", qPrintable(where), row[0].c_str());
            }
        }
    }
}

void TestIoFaults::faultTable() {
    QFETCH(bool, wal);
    wal_ = wal;
    // A round without faults gives the number of calls of each kind.
    Tally clean;
    int calls[kFaultOpCount] = {};
    RunOnce(nullptr, 0, false, &clean, calls);
    QVERIFY2(lastOpen_.empty(), lastOpen_.c_str());
    QCOMPARE(clean.lost + clean.mismatches + clean.other, 0);
    QCOMPARE(clean.acknowledged, 7);

    QString table = "\nfault | runs | acknowledged | lost | told failed but saved\n";
    Tally total;
    int unknown = 0;
    for (const FaultPoint& point : kPoints) {
        Tally tally;
        const int n = calls[static_cast<int>(point.op)];
        for (int sticky = 0; sticky < 2; ++sticky)
            for (int nth = 1; nth <= n; ++nth) {
                RunOnce(&point, nth, sticky, &tally, nullptr);
                if (QTest::currentTestFailed()) return;
            }
        table += QString("%1 | %2 | %3 | %4 | %5\n")
                     .arg(point.name)
                     .arg(tally.runs)
                     .arg(tally.acknowledged)
                     .arg(tally.lost)
                     .arg(tally.mismatches);
        total.runs += tally.runs;
        total.acknowledged += tally.acknowledged;
        total.lost += tally.lost;
        total.other += tally.other;
        // On a WAL file a commit whose sync fails, and every sync after it,
        // is reported failed, yet the next program to open the file finds
        // its frames whole in the WAL and keeps them: the outcome of such a
        // change is unknown, not lost. Nowhere else may it happen.
        if (wal && point.op == FaultOp::Sync)
            unknown += tally.mismatches;
        else
            total.mismatches += tally.mismatches;
    }
    table += QString("all | %1 | %2 | %3 | %4\n")
                 .arg(total.runs)
                 .arg(total.acknowledged)
                 .arg(total.lost)
                 .arg(total.mismatches + unknown);
    qInfo("%s", qPrintable(table));
    QCOMPARE(total.lost, 0);
    QCOMPARE(total.mismatches, 0);
    QCOMPARE(total.other, 0);
}

QTEST_GUILESS_MAIN(TestIoFaults)
#include "tst_iofaults.moc"
