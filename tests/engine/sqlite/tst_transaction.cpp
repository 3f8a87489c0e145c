// The SQLite driver's transaction and bulk append on real database files:
// writes inside a transaction are kept or dropped together and unseen by
// another program until the commit; append applies defaults, keeps the
// position and reuses its statement; outside a transaction every write is
// committed on its own, as before.
#include "fixtures/sqlitefixture.h"
#include "fixtures/tempdb.h"

#include <QtTest>

using namespace nv::engine;
using nv::test::OpenDb;
using nv::test::OpenTable;
using nv::test::Walk;

namespace {

struct Fixture {
    nv::test::TempDb tmp;
    std::unique_ptr<Database> db;
    std::unique_ptr<Cursor> c;

    Fixture() {
        tmp.Exec(
            "CREATE TABLE T (ID INTEGER PRIMARY KEY, NAME VARCHAR(20) NOT NULL DEFAULT 'none', "
            "NOTE TEXT);"
            "INSERT INTO T VALUES (1, 'a', NULL), (2, 'b', NULL);");
        if (OpenDb(tmp.DbPath(), &db).ok()) OpenTable(*db, "T", &c);
    }
    std::string count() { return tmp.Query("SELECT count(*) FROM T").front(); }
};

Row Values(const char* name, const char* note) {
    return Row{Value(), name ? Value(std::string(name)) : Value(),
               note ? Value(std::string(note)) : Value()};
}

}  // namespace

class TestSqliteTransaction : public QObject {
    Q_OBJECT

private slots:
    void commitKeepsEveryWrite() {
        Fixture f;
        QVERIFY(f.c);
        QVERIFY(f.db->startTransaction().ok());
        QVERIFY(f.db->inTransaction());
        QCOMPARE(f.db->startTransaction().code(), code::InTransaction);
        for (int i = 0; i < 100; ++i) QVERIFY(f.c->append(Values("n", nullptr)).ok());
        QVERIFY(f.c->insert(Values("i", nullptr)).ok());
        // Another program sees nothing yet, and cannot write.
        nv::test::OtherConnection other(f.tmp.DbPath());
        QCOMPARE(other.exec("INSERT INTO T (NAME) VALUES ('x')"), SQLITE_BUSY);
        QCOMPARE(f.count(), std::string("2"));
        QVERIFY(f.db->commit().ok());
        QVERIFY(!f.db->inTransaction());
        QCOMPARE(f.count(), std::string("103"));
        QCOMPARE(f.db->commit().code(), code::NoTransaction);
    }

    void rollbackDropsEveryWrite() {
        Fixture f;
        QVERIFY(f.db->startTransaction().ok());
        QVERIFY(f.c->append(Values("n", "x")).ok());
        Row r;
        f.c->setToBegin();
        QVERIFY(f.c->next(&r).ok());
        QVERIFY(f.c->modify(r, Row{r[0], Value(std::string("changed")), Value()}).ok());
        QVERIFY(f.db->rollback().ok());
        QCOMPARE(f.tmp.Query("SELECT group_concat(NAME) FROM T").front(), std::string("a,b"));
        // Closing with a transaction open drops it too.
        QVERIFY(f.db->startTransaction().ok());
        QVERIFY(f.c->append(Values("n", nullptr)).ok());
        f.c.reset();
        f.db.reset();
        QCOMPARE(f.count(), std::string("2"));
    }

    void appendAppliesDefaultsAndKeepsThePosition() {
        Fixture f;
        Row r;
        f.c->setToBegin();
        QVERIFY(f.c->next(&r).ok());
        QVERIFY(f.c->append(Values(nullptr, "defaulted")).ok());  // committed on its own
        QVERIFY(f.c->append(Values("z", nullptr)).ok());
        QCOMPARE(f.tmp.Query("SELECT NAME FROM T WHERE NOTE = 'defaulted'").front(),
                 std::string("none"));
        QCOMPARE(f.count(), std::string("4"));
        QVERIFY(f.c->next(&r).ok());
        QCOMPARE(std::get<std::int64_t>(r[0]), std::int64_t{2});  // went on from row 1
        QVERIFY(f.c->reread().ok());
        QCOMPARE(Walk(*f.c, 1), (std::vector<std::string>{"a", "b", "none", "z"}));
        // A refusal leaves the transaction open for the caller to end.
        QVERIFY(f.db->startTransaction().ok());
        QVERIFY(!f.c->append(Row{Value(std::int64_t{1}), Value(std::string("dup")), Value()}).ok());
        QVERIFY(f.c->append(Values("after", nullptr)).ok());
        QVERIFY(f.db->commit().ok());
        QCOMPARE(f.count(), std::string("5"));
    }
};

QTEST_GUILESS_MAIN(TestSqliteTransaction)
#include "tst_transaction.moc"
