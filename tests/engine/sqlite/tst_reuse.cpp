// The SQLite driver's reuse across openings on one connection: table shapes
// kept until the schema changes, prepared statements handed from a closed
// cursor to the next, and the small read after a jump.
#include "fixtures/sqlitefixture.h"
#include "fixtures/tempdb.h"
#include "sqlite/sqlitecursor.h"

#include <QtTest>

using namespace nv::engine;
using nv::engine::sqlite::SqliteCursor;
using nv::test::OpenDb;
using nv::test::OpenTable;
using nv::test::OtherConnection;
using nv::test::Text;
using nv::test::Walk;
using nv::test::WalkBack;

namespace {

// Throwaway database files are opened through the engine, read and written with cursors, and
// checked against fixed rows. The schema test walks T, closes the cursor, applies one change and
// opens T again on the same connection, so the second opening meets whatever the first left
// behind. The round test repeats one mix of reads and writes three times, each round starting from
// the same three keys. The jump test works on a 1000-row table and compares the cursor's running
// count of rows read before and after its moves.
const char* kSchema =
    "CREATE TABLE T (ID INTEGER PRIMARY KEY, NAME TEXT, TOWN TEXT);"
    "CREATE INDEX BYTOWN ON T (TOWN);"
    "INSERT INTO T VALUES (1, 'Ada', 'Lecco'), (2, 'Bea', 'Asti'), (3, 'Cloe', 'Lecco');";

// The braces hold two iterators, not two strings: the range constructor is chosen and makes one
// std::string from each literal.
std::vector<std::string> Strings(std::initializer_list<const char*> list) {
    return {list.begin(), list.end()};
}

}  // namespace

class TestSqliteReuse : public QObject {
    Q_OBJECT

private slots:
    void reopenSeesSchemaChanges_data();
    void reopenSeesSchemaChanges();
    void reopenedCursorsReadAndWrite();
    void jumpsReadFewRows();
};

void TestSqliteReuse::reopenSeesSchemaChanges_data() {
    QTest::addColumn<QString>("change");  // SQL; "other:" runs it on another connection
    QTest::addColumn<int>("columns");     // of T after the change; 0: T is gone
    QTest::addColumn<bool>("temporary");
    QTest::addColumn<QString>("firstName");
    QTest::addRow("nothing changed") << "" << 3 << false << "Ada";
    QTest::addRow("column added by another program")
        << "other:ALTER TABLE T ADD COLUMN ZIP TEXT DEFAULT '23900'" << 4 << false << "Ada";
    // The cursor reads its first rows again after the change, before it
    // closes: its statements are prepared anew on the new schema then.
    QTest::addRow("column added by another program while the table is open")
        << "open,other:ALTER TABLE T ADD COLUMN ZIP TEXT DEFAULT '23900'" << 4 << false << "Ada";
    // The same, with a range set before the change, read on after it (the
    // connection learns the new schema) and then cancelled: the cursor's
    // reads are prepared for the first time on the new schema.
    QTest::addRow("column added while the table is open on a range")
        << "open,range,other:ALTER TABLE T ADD COLUMN ZIP TEXT DEFAULT '23900'" << 4 << false
        << "Ada";
    QTest::addRow("column added on this connection")
        << "ALTER TABLE T ADD COLUMN ZIP TEXT" << 4 << false << "Ada";
    QTest::addRow("table dropped by another program") << "other:DROP TABLE T" << 0 << false << "";
    QTest::addRow("temporary table hides it")
        << "CREATE TEMP TABLE t (NAME TEXT); INSERT INTO t VALUES ('Temp');" << 1 << true << "Temp";
    QTest::addRow("table recreated by another program")
        << "other:DROP TABLE T; CREATE TABLE T (NAME TEXT, ID INTEGER PRIMARY KEY);"
           "INSERT INTO T VALUES ('Dino', 7);"
        << 2 << false << "Dino";
}

void TestSqliteReuse::reopenSeesSchemaChanges() {
    QFETCH(QString, change);
    QFETCH(int, columns);
    QFETCH(bool, temporary);
    QFETCH(QString, firstName);
    nv::test::TempDb tmp;
    tmp.Exec(kSchema);
    std::unique_ptr<Database> db;
    QVERIFY(OpenDb(tmp.DbPath(), &db).ok());
    std::unique_ptr<Cursor> c;
    QVERIFY(OpenTable(*db, "T", &c).ok());
    QCOMPARE(c->columns().size(), std::size_t(3));
    QCOMPARE(Walk(*c, 1), Strings({"Ada", "Bea", "Cloe"}));

    std::string sql = change.toStdString();
    const bool whileOpen = sql.rfind("open,", 0) == 0;
    if (whileOpen) sql = sql.substr(5);
    const bool ranged = sql.rfind("range,", 0) == 0;
    if (ranged) sql = sql.substr(6);
    if (ranged) QVERIFY(c->setRange(Row{std::int64_t{1}}).ok());
    if (!whileOpen) c.reset();
    if (sql.rfind("other:", 0) == 0) {
        OtherConnection other(tmp.DbPath());
        QCOMPARE(other.exec(sql.substr(6)), 0);
    } else if (!sql.empty()) {
        QVERIFY(db->executeScript(sql).ok());
    }
    if (whileOpen) {
        Row first;
        if (ranged) {
            QVERIFY(c->setToBegin().ok());
            QVERIFY(c->next(&first).ok());
            QVERIFY(c->cancelRange().ok());
        }
        QVERIFY(c->setToBegin().ok());
        QVERIFY(c->next(&first).ok());
        c.reset();
    }

    const Status s = OpenTable(*db, "T", &c);
    if (columns == 0) {
        QCOMPARE(s.code(), code::TableNotFound);
        return;
    }
    QVERIFY2(s.ok(), s.toString().c_str());
    QCOMPARE(c->columns().size(), std::size_t(columns));
    QCOMPARE(c->temporary(), temporary);
    Row r;
    QVERIFY(c->next(&r).ok());
    QCOMPARE(r.size(), std::size_t(columns));
    int nameColumn = -1;
    for (std::size_t i = 0; i < c->columns().size(); ++i)
        if (c->columns()[i].name == "NAME") nameColumn = static_cast<int>(i);
    QVERIFY(nameColumn >= 0);
    QCOMPARE(QString::fromStdString(Text(r[static_cast<std::size_t>(nameColumn)])), firstName);
    if (change.contains("DEFAULT '23900'")) QCOMPARE(Text(r[3]), std::string("23900"));
}

void TestSqliteReuse::reopenedCursorsReadAndWrite() {
    nv::test::TempDb tmp;
    tmp.Exec(kSchema);
    std::unique_ptr<Database> db;
    QVERIFY(OpenDb(tmp.DbPath(), &db).ok());
    Row r;
    // Every round opens the table again and takes over the statements the
    // round before left: reads, a range, and each kind of write.
    for (int round = 0; round < 3; ++round) {
        // Lives for one round only: leaving the loop body closes it, and that is what lets the
        // next round take over its statements.
        std::unique_ptr<Cursor> c;
        QVERIFY(OpenTable(*db, "T", &c).ok());
        QCOMPARE(Walk(*c, 0), Strings({"1", "2", "3"}));
        QCOMPARE(WalkBack(*c, 0), Strings({"3", "2", "1"}));

        QVERIFY(c->setToBegin().ok());
        QVERIFY(c->next(&r).ok());
        Row changed = r;
        // A new value each round, "Ada 0" then "Ada 1", so a value left bound from the round
        // before would show in the comparison below.
        changed[1] = std::string("Ada ") + std::to_string(round);
        QVERIFY(c->modify(r, changed).ok());
        QVERIFY(c->current(&r, false).ok());
        QCOMPARE(Text(r[1]), "Ada " + std::to_string(round));

        // The null ID lets SQLite choose the key, here 4. The row is removed again below, so the
        // next round also starts with rows 1 to 3.
        QVERIFY(c->insert(Row{Value(), std::string("New"), std::string("Como")}).ok());
        QVERIFY(c->current(&r, false).ok());
        QCOMPARE(Text(r[1]), std::string("New"));
        QVERIFY(c->remove().ok());
        QCOMPARE(Walk(*c, 0), Strings({"1", "2", "3"}));

        // A second cursor on the same table at the same time keeps its own
        // statements and position.
        std::unique_ptr<Cursor> d;
        QVERIFY(OpenTable(*db, "T", &d, "BYTOWN").ok());
        // Lecco is the town of rows 1 and 3. The range belongs to d alone: c still goes to the end
        // of the whole table and finds row 3 there.
        QVERIFY(d->setRange(Row{std::string("Lecco")}).ok());
        QCOMPARE(Walk(*d, 0), Strings({"1", "3"}));
        QVERIFY(c->setToEnd().ok());
        QVERIFY(c->prior(&r).ok());
        QCOMPARE(Text(r[0]), std::string("3"));
        QVERIFY(d->cancelRange().ok());
        QCOMPARE(Walk(*d, 2), Strings({"Asti", "Lecco", "Lecco"}));
    }
}

void TestSqliteReuse::jumpsReadFewRows() {
    nv::test::TempDb tmp;
    tmp.Exec(
        "CREATE TABLE T (ID INTEGER PRIMARY KEY, NAME TEXT);"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
        "INSERT INTO T SELECT i, 'name ' || i FROM n;");
    std::unique_ptr<Database> db;
    QVERIFY(OpenDb(tmp.DbPath(), &db).ok());
    std::unique_ptr<Cursor> c;
    QVERIFY(OpenTable(*db, "T", &c).ok());
    auto* sc = dynamic_cast<SqliteCursor*>(c.get());
    QVERIFY(sc);
    Row r;
    for (int jump = 0; jump < 2; ++jump) {
        const bool toEnd = jump == 1;
        const auto before = sc->rowsRead();
        QVERIFY((toEnd ? c->setToEnd() : c->setToBegin()).ok());
        QVERIFY((toEnd ? c->prior(&r) : c->next(&r)).ok());
        QCOMPARE(Text(r[0]), std::string(toEnd ? "1000" : "1"));
        QVERIFY(sc->rowsRead() - before <= std::uint64_t(SqliteCursor::kFirstWindow));
    }
    // Going on from there the reads grow to full windows: the whole way
    // back reads each row once, plus at most one window ahead.
    const auto before = sc->rowsRead();
    int moves = 1;
    while (c->prior(&r).ok()) ++moves;
    QCOMPARE(moves, 1000);
    QVERIFY(sc->rowsRead() - before <= 1000u + SqliteCursor::kWindow);
}

QTEST_GUILESS_MAIN(TestSqliteReuse)
#include "tst_reuse.moc"
