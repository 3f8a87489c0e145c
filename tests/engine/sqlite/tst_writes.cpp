// The SQLite driver's writing side on real database files: changes found
// again by all their values, inserts and deletes with the position following,
// constraint refusals, and the file busy in another program.
#include "fixtures/sqlitefixture.h"
#include "fixtures/tempdb.h"
#include "sqlite/sqlitedriver.h"

#include <QtTest>

using namespace nv::engine;
using nv::test::OpenDb;
using nv::test::OpenTable;
using nv::test::Text;
using nv::test::Walk;

namespace {

// A database with T(ID, NAME, NOTE, AMOUNT) holding rows 1..5, open on T.
struct Fixture {
    // Members are destroyed in reverse order: the cursor first, then the database, and the
    // temporary file's owner last.
    nv::test::TempDb tmp;
    std::unique_ptr<Database> db;
    std::unique_ptr<Cursor> c;

    explicit Fixture(const std::string& index = {}, const ParamList& params = {}) {
        tmp.Exec(
            "CREATE TABLE T (ID INTEGER PRIMARY KEY, NAME VARCHAR(20) NOT NULL DEFAULT 'none',"
            " NOTE TEXT, AMOUNT REAL);"
            "CREATE INDEX BYNAME ON T(NAME);"
            "INSERT INTO T VALUES (1, 'e', NULL, 0.1 + 0.2), (2, 'd', 'two', NULL),"
            " (3, 'c', NULL, 3), (4, 'b', 'four', 1e300), (5, 'a', NULL, -0.0);");
        if (OpenDb(tmp.DbPath(), &db, params).ok()) OpenTable(*db, "T", &c, index);
    }
    // Moves to the row with that ID; returns its values.
    Row at(std::int64_t id) {
        Row r;
        c->setToBegin();
        while (c->next(&r).ok())
            if (std::get<std::int64_t>(r[0]) == id) return r;
        return {};
    }
    std::string stored(const std::string& sql) {
        std::vector<std::string> v = tmp.Query(sql);
        return v.empty() ? "<no row>" : v.front();
    }
};

}  // namespace

// Each test builds its own database, so the order of the tests doesn't matter. QtTest runs a test
// once for each row that the slot of the same name ending in _data adds.
class TestSqliteWrites : public QObject {
    Q_OBJECT

private slots:
    void modifyFindsRowByAllValues_data();
    void modifyFindsRowByAllValues();
    void modifyOfRowChangedElsewhere_data();
    void modifyOfRowChangedElsewhere();
    void modifySetsOnlyChangedColumns_data();
    void modifySetsOnlyChangedColumns();
    void modifyPositionFollowsRow();
    void writesAnswerWithRowAsStored();
    void insertAppliesDefaultsAndMovesToRow();
    void removeKeepsPlace();
    void removeOfGoneRow();
    void withoutRowidTable();
    void constraintRefusals_data();
    void constraintRefusals();
    void busyFile();
};

void TestSqliteWrites::modifyFindsRowByAllValues_data() {
    QTest::addColumn<qint64>("id");
    QTest::newRow("NULL note") << qint64(3);       // NULL must match NULL
    QTest::newRow("inexact double") << qint64(1);  // 0.1 + 0.2 as stored
    QTest::newRow("NULL amount") << qint64(2);
    QTest::newRow("huge double") << qint64(4);
    QTest::newRow("negative zero") << qint64(5);
}

void TestSqliteWrites::modifyFindsRowByAllValues() {
    QFETCH(qint64, id);
    Fixture f;
    QVERIFY(f.c);
    Row original = f.at(id);
    QVERIFY(!original.empty());
    Row locked;
    QVERIFY(f.c->current(&locked, true).ok());
    QCOMPARE(locked, original);
    Row changed = original;
    changed[1] = std::string("changed");
    Status s = f.c->modify(original, changed);
    QVERIFY2(s.ok(), s.toString().c_str());
    QCOMPARE(f.stored("SELECT NAME FROM T WHERE ID = " + std::to_string(id)),
             std::string("changed"));
    QCOMPARE(f.stored("SELECT count(*) FROM T"), std::string("5"));
    Row r;
    QVERIFY(f.c->current(&r, false).ok());
    QCOMPARE(Text(r[1]), std::string("changed"));
    // A write is made even when nothing changed.
    QVERIFY(f.c->modify(r, r).ok());
}

void TestSqliteWrites::modifyOfRowChangedElsewhere_data() {
    QTest::addColumn<QString>("update");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("theirs");
    QTest::addColumn<int>("answer");
    const int changed = code::RecordChanged;
    QTest::newRow("text changed") << "UPDATE T SET NOTE = 'theirs' WHERE ID = 2"
                                  << "NOTE"
                                  << "theirs" << changed;
    QTest::newRow("NULL filled") << "UPDATE T SET NOTE = 'theirs' WHERE ID = 3"
                                 << "NOTE"
                                 << "theirs" << changed;
    QTest::newRow("value cleared") << "UPDATE T SET NOTE = NULL WHERE ID = 4"
                                   << "NOTE"
                                   << "NULL" << changed;
    QTest::newRow("double changed") << "UPDATE T SET AMOUNT = 0.3 WHERE ID = 1"
                                    << "AMOUNT"
                                    << "0.3" << changed;
    QTest::newRow("row deleted") << "DELETE FROM T WHERE ID = 2"
                                 << "count(*)"
                                 << "0" << int(code::RecordDeleted);
}

void TestSqliteWrites::modifyOfRowChangedElsewhere() {
    QFETCH(QString, update);
    QFETCH(QString, column);
    QFETCH(QString, theirs);
    QFETCH(int, answer);
    Fixture f;
    QVERIFY(f.c);
    // Takes everything after the first "ID = ", so "... WHERE ID = 2" gives "2". The statements in
    // the table must therefore end with the ID.
    const std::string id = update.section("ID = ", 1).toStdString();
    Row original = f.at(std::stoll(id));
    QVERIFY(!original.empty());
    nv::test::OtherConnection other(f.tmp.DbPath());
    QCOMPARE(other.exec(update.toStdString()), SQLITE_OK);

    Row mine = original;
    mine[1] = std::string("mine");
    Status s = f.c->modify(original, mine);
    QCOMPARE(int(s.code()), answer);
    QCOMPARE(f.stored("SELECT " + column.toStdString() + " FROM T WHERE ID = " + id),
             theirs.toStdString());
    // Neither refusal may write: not over the other program's values, nor as a new row in place of
    // the deleted one.
    QVERIFY(f.tmp.Query("SELECT ID FROM T WHERE NAME = 'mine'").empty());
    // Nothing is left half done: the next write goes through.
    QVERIFY(f.c->insert(f.c->emptyRecord()).ok());
}

void TestSqliteWrites::modifySetsOnlyChangedColumns_data() {
    QTest::addColumn<QList<int>>("columns");  // the columns given new values
    QTest::addColumn<QString>("fired");       // the update triggers that fire, sorted
    QTest::newRow("one column") << QList<int>{2} << "NOTE row";
    QTest::newRow("two columns") << QList<int>{1, 3} << "AMOUNT NAME row";
    // With no column to set, the write still has to set something, and the expected trigger shows
    // that it is NAME. Capitals sort before small letters, so "row" comes last in these lists.
    QTest::newRow("nothing changed: the row is written") << QList<int>{} << "NAME row";
}

void TestSqliteWrites::modifySetsOnlyChangedColumns() {
    QFETCH(QList<int>, columns);
    QFETCH(QString, fired);
    Fixture f;
    QVERIFY(f.c);
    // A trigger per column fires only when the column is set; the last one
    // on every write of the row.
    f.tmp.Exec(
        "CREATE TABLE LOG (WHAT TEXT);"
        "CREATE TRIGGER L_ID AFTER UPDATE OF ID ON T BEGIN INSERT INTO LOG VALUES ('ID'); END;"
        "CREATE TRIGGER L_NAME AFTER UPDATE OF NAME ON T BEGIN INSERT INTO LOG VALUES ('NAME'); "
        "END;"
        "CREATE TRIGGER L_NOTE AFTER UPDATE OF NOTE ON T BEGIN INSERT INTO LOG VALUES ('NOTE'); "
        "END;"
        "CREATE TRIGGER L_AMOUNT AFTER UPDATE OF AMOUNT ON T BEGIN INSERT INTO LOG VALUES "
        "('AMOUNT'); END;"
        "CREATE TRIGGER L_ROW AFTER UPDATE ON T BEGIN INSERT INTO LOG VALUES ('row'); END;");
    QVERIFY(OpenTable(*f.db, "T", &f.c).ok());  // the shape again, with the triggers
    const Row original = f.at(2);
    Row changed = original;
    for (int c : columns)
        changed[static_cast<std::size_t>(c)] = c == 3 ? Value(2.5) : Value(std::string("new"));
    Status s = f.c->modify(original, changed);
    QVERIFY2(s.ok(), s.toString().c_str());
    QStringList log;
    for (const std::string& w : f.tmp.Query("SELECT WHAT FROM LOG ORDER BY WHAT"))
        log << QString::fromStdString(w);
    QCOMPARE(log.join(' '), fired);
    // The row was still found by every value it had, the unchanged ones too.
    nv::test::OtherConnection other(f.tmp.DbPath());
    QCOMPARE(other.exec("UPDATE T SET NOTE = 'theirs' WHERE ID = 2"), SQLITE_OK);
    Row later = changed;
    later[3] = 7.0;
    QCOMPARE(f.c->modify(changed, later).code(), code::RecordChanged);
}

void TestSqliteWrites::modifyPositionFollowsRow() {
    // Default order: the key itself changes.
    {
        Fixture f;
        QVERIFY(f.c);
        Row r = f.at(3);
        Row moved = r;
        // The keys become 1, 2, 4, 5, 50. Nothing follows 50, so next reaches the end; the first
        // prior comes back to 50 and the second gives 5.
        moved[0] = std::int64_t{50};
        QVERIFY(f.c->modify(r, moved).ok());
        Row n;
        QCOMPARE(f.c->next(&n).code(), code::AtEnd);
        QVERIFY(f.c->prior(&n).ok());
        QVERIFY(f.c->prior(&n).ok());
        QCOMPARE(Text(n[0]), std::string("5"));
    }
    // Order of an index: the row moves to its new place in it.
    {
        Fixture f("BYNAME");
        QVERIFY(f.c);
        QCOMPARE(Walk(*f.c, 1), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
        Row r = f.at(4);  // "b"
        Row moved = r;
        // The names become a, c, cc, d, e. From cc the next is d; going back passes cc again and
        // then gives c. A position left at b's old place would give c as the next row.
        moved[1] = std::string("cc");
        QVERIFY(f.c->modify(r, moved).ok());
        Row n;
        QVERIFY(f.c->next(&n).ok());
        QCOMPARE(Text(n[1]), std::string("d"));
        QVERIFY(f.c->prior(&n).ok());
        QVERIFY(f.c->prior(&n).ok());
        QCOMPARE(Text(n[1]), std::string("c"));
    }
}

// What a write answers with (and the re-read after it shows) is the row as
// stored, a trigger's change to it included; one cursor writing different
// columns in turn sets each time the columns of that write.
void TestSqliteWrites::writesAnswerWithRowAsStored() {
    Fixture f;
    QVERIFY(f.c);
    f.tmp.Exec(
        "CREATE TRIGGER UP AFTER UPDATE ON T BEGIN UPDATE T SET NOTE = upper(NOTE) WHERE ID = "
        "NEW.ID; END;"
        "CREATE TRIGGER IN_ AFTER INSERT ON T BEGIN UPDATE T SET NOTE = 'in:' || NOTE WHERE ID = "
        "NEW.ID; END;");
    QVERIFY(OpenTable(*f.db, "T", &f.c).ok());
    Row r = f.at(2);
    const struct {
        std::size_t column;
        Value value;
        const char* stored;  // NAME|NOTE|AMOUNT afterwards
    } steps[] = {
        {2, std::string("note"), "d|NOTE|"},
        {1, std::string("dd"), "dd|NOTE|"},
        {3, std::string("4.5"), "dd|NOTE|4.5"},  // text for a REAL column: stored as a number
        {2, std::string("again"), "dd|AGAIN|4.5"},
    };
    for (const auto& step : steps) {
        Row changed = r;
        changed[step.column] = step.value;
        QVERIFY(f.c->modify(r, changed).ok());
        QVERIFY(f.c->current(&r, false).ok());
        QCOMPARE(f.stored("SELECT NAME || '|' || ifnull(NOTE, '') || '|' || ifnull(AMOUNT, '') "
                          "FROM T WHERE ID = 2"),
                 std::string(step.stored));
        QCOMPARE(Text(r[1]) + "|" + Text(r[2]),
                 f.stored("SELECT NAME || '|' || NOTE FROM T WHERE ID = 2"));
    }
    QCOMPARE(std::get<double>(r[3]), 4.5);
    Row values = f.c->emptyRecord();
    values[2] = std::string("x");
    QVERIFY(f.c->insert(values).ok());
    QVERIFY(f.c->current(&r, false).ok());
    QCOMPARE(Text(r[2]),
             std::string("IN:X"));  // the insert trigger's change, and the update trigger's
}

void TestSqliteWrites::insertAppliesDefaultsAndMovesToRow() {
    Fixture f("BYNAME");
    QVERIFY(f.c);
    Row values = f.c->emptyRecord();
    values[2] = std::string("new note");
    values[3] = std::string("2.5");  // text for a REAL column: the column's type applies
    QVERIFY(f.c->insert(values).ok());
    QCOMPARE(
        f.stored(
            "SELECT NAME || '/' || ID || '/' || typeof(AMOUNT) FROM T WHERE NOTE = 'new note'"),
        std::string("none/6/real"));
    Row r;
    QVERIFY(f.c->current(&r, false).ok());
    QCOMPARE(Text(r[0]), std::string("6"));
    QCOMPARE(std::get<double>(r[3]), 2.5);
    // In the index order "none" stands between "e" and the end.
    QCOMPARE(f.c->next(&r).code(), code::AtEnd);
    QVERIFY(f.c->prior(&r).ok());
    QVERIFY(f.c->prior(&r).ok());
    QCOMPARE(Text(r[1]), std::string("e"));
}

void TestSqliteWrites::removeKeepsPlace() {
    Fixture f;
    QVERIFY(f.c);
    // Called for the position it leaves, on row 3; the values aren't needed.
    f.at(3);
    QVERIFY(f.c->remove().ok());
    QCOMPARE(f.stored("SELECT count(*) FROM T WHERE ID = 3"), std::string("0"));
    Row r;
    // The removed row leaves a gap as the current place: there is nothing to read, but next gives
    // 4, and prior from there skips the gap to 2.
    QCOMPARE(f.c->current(&r, false).code(), code::RecordNotFound);
    QVERIFY(f.c->next(&r).ok());
    QCOMPARE(Text(r[0]), std::string("4"));
    QVERIFY(f.c->prior(&r).ok());
    QCOMPARE(Text(r[0]), std::string("2"));
    // Before the first row there is nothing to remove, which is answered differently from a row
    // that has gone.
    f.c->setToBegin();
    QCOMPARE(f.c->remove().code(), code::NoCurrentRecord);
}

void TestSqliteWrites::removeOfGoneRow() {
    Fixture f;
    QVERIFY(f.c);
    f.at(2);
    nv::test::OtherConnection other(f.tmp.DbPath());
    QCOMPARE(other.exec("DELETE FROM T WHERE ID = 2"), SQLITE_OK);
    // The other program was first. The failed remove must keep the place of row 2 all the same, so
    // that next gives row 3.
    Status s = f.c->remove();
    QCOMPARE(s.code(), code::RecordNotFound);
    QVERIFY(s.isNotFound());
    Row r;
    QVERIFY(f.c->next(&r).ok());
    QCOMPARE(Text(r[0]), std::string("3"));
}

void TestSqliteWrites::withoutRowidTable() {
    nv::test::TempDb tmp;
    tmp.Exec(
        "CREATE TABLE K (CODE TEXT PRIMARY KEY, QTY INT) WITHOUT ROWID;"
        "INSERT INTO K VALUES ('b', 2), ('a', 1), ('c', 3);");
    std::unique_ptr<Database> db;
    QVERIFY(OpenDb(tmp.DbPath(), &db).ok());
    std::unique_ptr<Cursor> c;
    QVERIFY(OpenTable(*db, "K", &c).ok());
    QCOMPARE(c->indexFields(), std::vector<std::string>{"CODE"});
    QCOMPARE(Walk(*c, 0), (std::vector<std::string>{"a", "b", "c"}));
    c->setToBegin();
    Row r;
    QVERIFY(c->next(&r).ok());
    Row moved = r;
    moved[0] = std::string("bb");
    QVERIFY(c->modify(r, moved).ok());
    QVERIFY(c->next(&r).ok());
    QCOMPARE(Text(r[0]), std::string("c"));
    QVERIFY(c->remove().ok());
    QCOMPARE(tmp.Query("SELECT CODE FROM K ORDER BY CODE"), (std::vector<std::string>{"b", "bb"}));
}

void TestSqliteWrites::constraintRefusals_data() {
    QTest::addColumn<QString>("what");
    QTest::addColumn<int>("code");
    QTest::newRow("duplicate key") << "insert key" << int(code::KeyViolation);
    QTest::newRow("duplicate unique") << "modify unique" << int(code::KeyViolation);
    QTest::newRow("not null") << "insert null" << int(code::RequiredMissing);
    QTest::newRow("check") << "modify check" << int(code::CheckFailed);
    QTest::newRow("foreign key") << "insert orphan" << int(code::MasterMissing);
}

void TestSqliteWrites::constraintRefusals() {
    QFETCH(QString, what);
    QFETCH(int, code);
    nv::test::TempDb tmp;
    tmp.Exec(
        "CREATE TABLE M (ID INTEGER PRIMARY KEY);"
        "CREATE TABLE D (ID INTEGER PRIMARY KEY, CODE TEXT UNIQUE, NEED TEXT NOT NULL,"
        " QTY INT CHECK (QTY >= 0), M INT REFERENCES M(ID));"
        "INSERT INTO M VALUES (1);"
        "INSERT INTO D VALUES (1, 'a', 'x', 1, 1), (2, 'b', 'y', 2, 1);");
    std::unique_ptr<Database> db;
    QVERIFY(OpenDb(tmp.DbPath(), &db).ok());
    std::unique_ptr<Cursor> c;
    QVERIFY(OpenTable(*db, "D", &c).ok());
    Row r;
    QVERIFY(c->next(&r).ok());
    Row v = r;
    Status s;
    if (what == "insert key") {
        s = c->insert(v);
    } else if (what == "modify unique") {
        v[1] = std::string("b");
        s = c->modify(r, v);
    } else if (what == "insert null") {
        v = c->emptyRecord();
        s = c->insert(v);
    } else if (what == "modify check") {
        v[3] = std::int64_t{-1};
        s = c->modify(r, v);
    } else {
        v[0] = std::monostate{};
        v[1] = std::string("z");
        v[4] = std::int64_t{99};
        s = c->insert(v);
    }
    QCOMPARE(int(s.code()), code);
    QVERIFY(!s.entries().front().nativeCode.empty());
    QVERIFY2(s.entries().front().context.find("constraint failed") != std::string::npos,
             s.toString().c_str());
    QCOMPARE(tmp.Query("SELECT group_concat(ID || CODE || QTY) FROM D"),
             std::vector<std::string>{"1a1,2b2"});
    // No transaction is left open behind the refusal.
    QVERIFY(c->current(&r, true).ok());
    Row ok = r;
    ok[2] = std::string("fine");
    QVERIFY(c->modify(r, ok).ok());
}

void TestSqliteWrites::busyFile() {
    Fixture f({}, {"BUSY TIMEOUT=50"});
    QVERIFY(f.c);
    // Read before the other program takes its lock, so that only the calls under test meet the
    // busy file.
    Row r = f.at(1);
    nv::test::OtherConnection other(f.tmp.DbPath());
    // SQLite locks the file and not single rows: a change to row 5 is enough to hold up a write to
    // row 1.
    QCOMPARE(other.exec("BEGIN EXCLUSIVE; UPDATE T SET NOTE = 'other' WHERE ID = 5"), SQLITE_OK);
    Row mine = r;
    mine[2] = std::string("mine");
    QCOMPARE(f.c->modify(r, mine).code(), code::Busy);
    // A read that asks for the lock is refused as well, not only the write.
    QCOMPARE(f.c->current(&r, true).code(), code::Busy);
    QCOMPARE(other.exec("COMMIT"), SQLITE_OK);
    QVERIFY(f.c->current(&r, true).ok());
    // The other program changed row 5 alone, so the values read from row 1 before the lock still
    // match and the same modify now succeeds.
    QVERIFY(f.c->modify(r, mine).ok());
    QCOMPARE(f.stored("SELECT NOTE FROM T WHERE ID = 1"), std::string("mine"));
}

// Runs the tests with an event loop but no GUI, so no display is needed. The include after it
// brings in the code moc generates for a Q_OBJECT class declared in a .cpp file.
QTEST_GUILESS_MAIN(TestSqliteWrites)
#include "tst_writes.moc"
