// How many exchanges with the server each cursor operation of the PostgreSQL
// driver takes, and how fresh the rows it read ahead stay, on the throwaway
// server of the test run. Uses the driver's classes directly, for their
// round-trip counter.
#include "postgresql/postgresqlconnection.h"
#include "postgresql/postgresqlcursor.h"
#include "postgresql/postgresqldatabase.h"
#include "fixtures/pgcheck.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <cstdlib>
#include <functional>

using namespace nv::engine;
using nv::engine::pg::PostgresqlConnection;
using nv::engine::pg::PostgresqlCursor;
using nv::engine::pg::PostgresqlDatabase;

namespace {

using nv::pgtest::Env;
using nv::pgtest::Text;

// One connection as the driver makes it, with its counter in reach.
struct Connected {
    std::shared_ptr<PostgresqlConnection> conn;
    std::unique_ptr<PostgresqlDatabase> db;
    Status open(const std::string& user, const std::string& password) {
        ParamList params{"SERVER NAME=" + Env("NORVELA_PG_SOCKET"), "DATABASE NAME=norvela_test",
                         "USER NAME=" + user};
        Status st = PostgresqlConnection::Open(params, password, &conn);
        if (st.ok()) db = std::make_unique<PostgresqlDatabase>(conn);
        return st;
    }
    Status openContacts(std::unique_ptr<Cursor>* c) {
        return db->openTable("TBLNORVELA", OpenMode::ReadWrite, {}, c);
    }
};

}  // namespace

class TestPgRoundTrips : public QObject {
    Q_OBJECT

    Connected owner_;

    Status connectRw(Connected* c) { return c->open("norvela_rw", Env("NORVELA_PG_RW_PASSWORD")); }

private slots:
    void initTestCase() {
        QVERIFY2(!Env("NORVELA_PG_SOCKET").empty(),
                 "NORVELA_PG_SOCKET names no server: run through ctest");
        CHECK_OK(owner_.open("norvela_owner", Env("NORVELA_PG_OWNER_PASSWORD")));
    }

    void init() {
        CHECK_OK(
            owner_.db->executeScript("TRUNCATE TBLNORVELA RESTART IDENTITY;"
                                     "INSERT INTO TBLNORVELA (NOME, COGNOME) SELECT 'n' || i, 'c' "
                                     "|| i FROM generate_series(1, 30) i;"));
    }

    // Each operation as the data layer calls the cursor for it, and the
    // exchanges it may take.
    void roundTrips_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("trips");
        QTest::newRow("opening the table again") << "reopen" << 0;
        QTest::newRow("First") << "first" << 1;
        QTest::newRow("Next in the rows read ahead") << "next" << 0;
        QTest::newRow("Last") << "last" << 1;
        QTest::newRow("Edit, Post and the re-read") << "edit" << 2;
        QTest::newRow("Edit, Post of nothing changed and the re-read") << "editSame" << 2;
        QTest::newRow("Insert, Post and the re-read") << "insert" << 1;
        QTest::newRow("Delete and the re-read") << "delete" << 1;
        QTest::newRow("Delete of the last row and the re-read") << "deleteLast" << 1;
        QTest::newRow("Refresh") << "refresh" << 1;
    }

    void roundTrips() {
        QFETCH(QString, operation);
        QFETCH(int, trips);
        Connected c;
        CHECK_OK(connectRw(&c));
        std::unique_ptr<Cursor> cur;
        const std::uint64_t before = c.conn->roundTrips();
        CHECK_OK(c.openContacts(&cur));
        // A fresh connection asks the catalogue in one exchange.
        QCOMPARE(c.conn->roundTrips() - before, std::uint64_t{1});
        Row row;
        CHECK_OK(cur->setToBegin());
        CHECK_OK(cur->next(&row));
        // The same re-read as the data layer's: current, else next, else prior.
        auto reread = [&] {
            Status st = cur->current(&row, false);
            if (st.isRecordNotFound()) {
                st = cur->next(&row);
                if (st.isAtEnd()) st = cur->prior(&row);
            }
            return st;
        };
        const std::map<QString, std::function<Status()>> ops = {
            {"reopen", [&] { return c.openContacts(&cur); }},
            {"first",
             [&] {
                 Status st = cur->setToBegin();
                 return st.ok() ? cur->next(&row) : st;
             }},
            {"next", [&] { return cur->next(&row); }},
            {"last",
             [&] {
                 Status st = cur->setToEnd();
                 return st.ok() ? cur->prior(&row) : st;
             }},
            {"edit",
             [&] {
                 Row original;
                 Status st = cur->current(&original, true);
                 Row changed = original;
                 changed[2] = std::string("Ferrante");
                 if (st.ok()) st = cur->modify(original, changed);
                 return st.ok() ? reread() : st;
             }},
            {"editSame",
             [&] {
                 Row original;
                 Status st = cur->current(&original, true);
                 if (st.ok()) st = cur->modify(original, original);
                 return st.ok() ? reread() : st;
             }},
            {"insert",
             [&] {
                 Row values = cur->emptyRecord();
                 values[1] = std::string("Oriana");
                 Status st = cur->insert(values);
                 return st.ok() ? reread() : st;
             }},
            {"delete",
             [&] {
                 Status st = cur->remove();
                 return st.ok() ? reread() : st;
             }},
            {"deleteLast",
             [&] {
                 Status st = cur->setToEnd();
                 if (st.ok()) st = cur->prior(&row);
                 const std::uint64_t at = c.conn->roundTrips();
                 if (st.ok()) st = cur->remove();
                 if (st.ok()) st = reread();
                 // Only the delete's exchange counts here.
                 const std::uint64_t spent = c.conn->roundTrips() - at;
                 return spent == 1
                            ? st
                            : Status::Error(code::Internal, std::to_string(spent) + " exchanges");
             }},
            {"refresh",
             [&] {
                 Status st = cur->reread();
                 return st.ok() ? reread() : st;
             }},
        };
        const std::uint64_t start = c.conn->roundTrips();
        CHECK_OK(ops.at(operation)());
        const std::uint64_t spent =
            operation == "deleteLast" ? std::uint64_t(trips) : c.conn->roundTrips() - start;
        QCOMPARE(spent, std::uint64_t(trips));
        // What the operation left is what the server holds.
        if (operation == "edit") {
            QCOMPARE(Text(row[2]), std::string("Ferrante"));
        } else if (operation == "insert") {
            QCOMPARE(Text(row[0]), std::string("31"));
        } else if (operation == "delete") {
            QCOMPARE(Text(row[0]), std::string("2"));
        } else if (operation == "deleteLast") {
            QCOMPARE(Text(row[0]), std::string("29"));
        }
    }

    void deleteAnswersForEveryPlace_data() {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("at");         // the row deleted, by its ID
        QTest::addColumn<QString>("shown");  // the ID shown after the re-read
        QTest::newRow("first of many") << 30 << 1 << "2";
        QTest::newRow("last of many") << 30 << 30 << "29";
        QTest::newRow("the only row") << 1 << 1 << "none";
    }

    void deleteAnswersForEveryPlace() {
        QFETCH(int, rows);
        QFETCH(int, at);
        QFETCH(QString, shown);
        CHECK_OK(
            owner_.db->executeScript("DELETE FROM TBLNORVELA WHERE ID > " + std::to_string(rows)));
        Connected c;
        CHECK_OK(connectRw(&c));
        std::unique_ptr<Cursor> cur;
        CHECK_OK(c.openContacts(&cur));
        Row row;
        CHECK_OK(cur->setToBegin());
        for (int i = 0; i < at; ++i) CHECK_OK(cur->next(&row));
        CHECK_OK(cur->remove());
        QCOMPARE(cur->current(&row, false).code(), code::RecordNotFound);
        Status st = cur->next(&row);
        if (st.isAtEnd()) st = cur->prior(&row);
        QCOMPARE(st.ok() ? QString::fromStdString(Text(row[0])) : QString("none"), shown);
        if (st.ok()) {
            // The moves go on from there.
            Row other;
            st = cur->next(&other);
            if (st.ok()) {
                QCOMPARE(std::stoi(Text(other[0])), std::stoi(Text(row[0])) + 1);
            } else {
                QCOMPARE(st.code(), code::AtEnd);
                CHECK_OK(cur->prior(&other));
                QCOMPARE(Text(other[0]), Text(row[0]));
            }
        } else {
            QCOMPARE(st.code(), code::AtBeginning);
        }
        // A row another session deleted first counts as not found, and the
        // re-read still lands beside it.
        if (rows > 2) {
            CHECK_OK(cur->setToBegin());
            CHECK_OK(cur->next(&row));
            CHECK_OK(owner_.db->executeScript("DELETE FROM TBLNORVELA WHERE ID = " + Text(row[0])));
            QCOMPARE(cur->remove().code(), code::RecordNotFound);
            QCOMPARE(cur->current(&row, false).code(), code::RecordNotFound);
            CHECK_OK(cur->next(&row));
        }
    }

    // Reading a table through at a program's pace (an export) asks for
    // ever longer windows: a few exchanges for thousands of rows, every row
    // once and in order.
    void readingThroughTakesFewExchanges() {
        CHECK_OK(owner_.db->executeScript(
            "INSERT INTO TBLNORVELA (NOME) SELECT 'r' || i FROM generate_series(31, 6000) i;"));
        Connected c;
        CHECK_OK(connectRw(&c));
        std::unique_ptr<Cursor> cur;
        CHECK_OK(c.openContacts(&cur));
        CHECK_OK(cur->setToBegin());
        const std::uint64_t before = c.conn->roundTrips();
        Row row;
        int n = 0;
        Status st;
        while ((st = cur->next(&row)).ok()) QCOMPARE(std::stoi(Text(row[0])), ++n);
        QCOMPARE(st.code(), code::AtEnd);
        QCOMPARE(n, 6000);
        const std::uint64_t spent = c.conn->roundTrips() - before;
        QVERIFY2(spent <= 30, qPrintable(QString::number(spent)));
    }

    // What a session read of a table's shape serves the process's next
    // session, which checks it in its one exchange, with the table's first
    // rows: a column added or dropped since, a right taken, or a change that
    // raised the schema's version is seen there, and the rows are then read
    // with the shape the catalogue gives.
    void keptShapeFollowsChanges_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("undo");
        QTest::addColumn<int>("columns");  // -1: refused for writing
        QTest::addColumn<bool>("nameRequired");
        QTest::addColumn<int>("trips");      // the check, and the catalogue when it fails
        QTest::addColumn<int>("firstRead");  // the first row's, after the opening
        QTest::newRow("nothing") << QString() << QString() << 7 << false << 1 << 0;
        QTest::newRow("a column added")
            << "ALTER TABLE TBLNORVELA ADD COLUMN CODICE text"
            << "ALTER TABLE TBLNORVELA DROP COLUMN CODICE" << 8 << false << 2 << 1;
        QTest::newRow("a column dropped")
            << "ALTER TABLE TBLNORVELA DROP COLUMN FAX"
            << "ALTER TABLE TBLNORVELA ADD COLUMN FAX varchar(20)" << 6 << false << 2 << 1;
        QTest::newRow("the right to change taken")
            << "REVOKE UPDATE ON TBLNORVELA FROM norvela_rw"
            << "GRANT UPDATE ON TBLNORVELA TO norvela_rw" << -1 << false << 1 << 0;
        QTest::newRow("a schema step") << "ALTER TABLE TBLNORVELA ALTER COLUMN NOME SET NOT NULL;"
                                          "UPDATE NORVELA_SCHEMA SET VERSION = VERSION + 1000"
                                       << "ALTER TABLE TBLNORVELA ALTER COLUMN NOME DROP NOT NULL;"
                                          "UPDATE NORVELA_SCHEMA SET VERSION = VERSION - 1000"
                                       << 7 << true << 2 << 1;
    }

    void keptShapeFollowsChanges() {
        QFETCH(QString, change);
        QFETCH(QString, undo);
        QFETCH(int, columns);
        QFETCH(bool, nameRequired);
        QFETCH(int, trips);
        QFETCH(int, firstRead);
        {
            Connected first;
            CHECK_OK(connectRw(&first));
            std::unique_ptr<Cursor> cur;
            CHECK_OK(first.openContacts(&cur));
        }
        // Made as another program would make it: past the database object,
        // which would forget the kept shapes itself.
        if (!change.isEmpty()) CHECK_OK(owner_.conn->execScript(change.toStdString()));
        // The change is undone however the test ends.
        struct Undo {
            PostgresqlConnection* conn;
            std::string sql;
            ~Undo() {
                if (!sql.empty()) (void)conn->execScript(sql);
            }
        } undoing{owner_.conn.get(), undo.toStdString()};
        Connected next;
        CHECK_OK(connectRw(&next));
        std::unique_ptr<Cursor> cur;
        const std::uint64_t before = next.conn->roundTrips();
        const Status st = next.openContacts(&cur);
        QCOMPARE(next.conn->roundTrips() - before, std::uint64_t(trips));
        if (columns < 0) {
            QCOMPARE(st.code(), code::TableReadOnly);
            return;
        }
        CHECK_OK(st);
        QCOMPARE(int(cur->columns().size()), columns);
        QCOMPARE(cur->columns()[1].required, nameRequired);
        // The rows are read with the columns as they are now, the first
        // ones in order whichever exchange brought them.
        const std::uint64_t opened = next.conn->roundTrips();
        Row row;
        CHECK_OK(cur->setToBegin());
        for (const char* nome : {"n1", "n2", "n3"}) {
            CHECK_OK(cur->next(&row));
            QCOMPARE(int(row.size()), columns);
            QCOMPARE(Text(row[1]), std::string(nome));
            if (QString(nome) == "n1")
                QCOMPARE(next.conn->roundTrips() - opened, std::uint64_t(firstRead));
        }
    }

    // Rows appended inside a transaction, as an import adds them: a
    // thousand take a few exchanges, every byte of their values arrives
    // (tabs, line breaks, backslashes, nulls), and a refusal among them is
    // the answer of the commit, which keeps none of them.
    void appendsInATransaction() {
        Connected c;
        CHECK_OK(connectRw(&c));
        std::unique_ptr<Cursor> cur;
        CHECK_OK(c.openContacts(&cur));
        const std::string odd = "a\tb\nc\\d\re \\N";
        CHECK_OK(c.db->startTransaction());
        const auto before = c.conn->roundTrips();
        for (int i = 0; i < 1000; ++i) {
            Row row = cur->emptyRecord();
            row[1] = "Append" + std::to_string(i);
            if (i % 2) row[2] = odd;
            CHECK_OK(cur->append(row));
        }
        CHECK_OK(c.db->commit());
        QVERIFY2(c.conn->roundTrips() - before <= 4,
                 qPrintable(QString::number(c.conn->roundTrips() - before)));
        Connected check;
        CHECK_OK(connectRw(&check));
        pg::Result r;
        CHECK_OK(check.conn->exec(
            "SELECT count(*), count(cognome), bool_and(cognome IS NULL OR cognome = $1)"
            " FROM tblnorvela WHERE nome LIKE 'Append%'",
            {pg::Param{false, false, odd}}, &r));
        QCOMPARE(std::string(PQgetvalue(r.get(), 0, 0)) + " " + PQgetvalue(r.get(), 0, 1) + " " +
                     PQgetvalue(r.get(), 0, 2),
                 std::string("1000 500 t"));

        // A value over the column's width, refused by the server.
        CHECK_OK(c.db->startTransaction());
        Row fine = cur->emptyRecord(), wide = cur->emptyRecord();
        fine[1] = std::string("Refused0");
        wide[1] = std::string(40, 'w');
        CHECK_OK(cur->append(fine));
        Status st = cur->append(wide);
        if (st.ok()) st = c.db->commit();
        QVERIFY2(!st.ok(), "a refused row went unnoticed");
        if (c.db->inTransaction()) c.db->rollback();
        CHECK_OK(
            check.conn->exec("SELECT count(*) FROM tblnorvela WHERE nome = 'Refused0'", {}, &r));
        QCOMPARE(std::string(PQgetvalue(r.get(), 0, 0)), std::string("0"));
        // The session goes on.
        CHECK_OK(cur->setToBegin());
        Row row;
        CHECK_OK(cur->next(&row));
    }

    void readAheadFreshness() {
        Connected c;
        CHECK_OK(connectRw(&c));
        std::unique_ptr<Cursor> cur, mine;
        CHECK_OK(c.openContacts(&cur));
        CHECK_OK(c.openContacts(&mine));
        Row row;
        CHECK_OK(cur->setToBegin());
        for (int i = 0; i < 3; ++i) CHECK_OK(cur->next(&row));  // rows up to 10 read ahead
        // Another session's change shows on the first move after the bound.
        CHECK_OK(
            owner_.db->executeScript("UPDATE TBLNORVELA SET COGNOME = 'theirs' WHERE ID = 4;"
                                     "DELETE FROM TBLNORVELA WHERE ID = 5"));
        QTest::qWait(static_cast<int>(PostgresqlCursor::kFreshForMs) + 100);
        CHECK_OK(cur->next(&row));
        QCOMPARE(Text(row[2]), std::string("theirs"));
        CHECK_OK(cur->next(&row));
        QCOMPARE(Text(row[0]), std::string("6"));
        // A change through the same connection shows at once.
        Row seven;
        CHECK_OK(mine->setToBegin());
        for (int i = 0; i < 6; ++i) CHECK_OK(mine->next(&seven));
        QCOMPARE(Text(seven[0]), std::string("7"));
        Row changed = seven;
        changed[2] = std::string("ours");
        CHECK_OK(mine->modify(seven, changed));
        CHECK_OK(cur->next(&row));
        QCOMPARE(Text(row[2]), std::string("ours"));
    }

    // The session's own limits, so that the server gives up before we do:
    // a statement after 8 s, a lock wait after 5 s, and the work of a
    // session we left within 2 s.
    void sessionLimits() {
        Connected c;
        CHECK_OK(connectRw(&c));
        nv::engine::pg::Result r;
        CHECK_OK(c.conn->exec(
            "SELECT current_setting('statement_timeout'), current_setting('lock_timeout'),"
            " current_setting('client_connection_check_interval')",
            {}, &r));
        QCOMPARE(QString(PQgetvalue(r.get(), 0, 0)), QString("8s"));
        QCOMPARE(QString(PQgetvalue(r.get(), 0, 1)), QString("5s"));
        QCOMPARE(QString(PQgetvalue(r.get(), 0, 2)), QString("2s"));
        QVERIFY(nv::engine::pg::PostgresqlConnection::kConnectSeconds +
                    nv::engine::pg::PostgresqlConnection::kAnswerSeconds <=
                15);
        QVERIFY(8 < nv::engine::pg::PostgresqlConnection::kAnswerSeconds);
    }

    // A table without a primary key is read by address: each window, from
    // either end or from a row, and the re-read of a row, scan a few blocks
    // and sort no more rows than they hold (the server's plan, as it ran).
    void keylessWindowsReadFewBlocks() {
        CHECK_OK(owner_.db->executeScript(
            "DROP TABLE IF EXISTS keyless;"
            "CREATE TABLE keyless (nome varchar(30), cognome varchar(30));"
            "INSERT INTO keyless SELECT 'n' || i, 'c' || (i % 97) FROM generate_series(1, 200000) "
            "AS i;"
            "GRANT SELECT, INSERT, UPDATE, DELETE ON keyless TO norvela_rw;"
            "ANALYZE keyless;"));
        Connected c;
        CHECK_OK(connectRw(&c));
        std::unique_ptr<Cursor> cur;
        CHECK_OK(c.db->openTable("keyless", OpenMode::ReadWrite, {}, &cur));
        // The largest number of rows any node of the last statement's plan
        // handled, and whether one scanned the whole table.
        auto explain = [&](const char* what) {
            nv::engine::pg::Result plan;
            const std::string sql = c.conn->lastStatement();
            const std::vector<nv::engine::pg::Param> values = c.conn->lastValues();
            CHECK_OK(c.conn->exec("EXPLAIN (ANALYZE, FORMAT JSON) " + sql, values, &plan));
            const QJsonDocument doc = QJsonDocument::fromJson(PQgetvalue(plan.get(), 0, 0));
            std::function<void(const QJsonObject&)> walk = [&](const QJsonObject& node) {
                const double loops = node.value("Actual Loops").toDouble();
                const double rows = node.value("Actual Rows").toDouble() * loops;
                if (loops > 0) {
                    QVERIFY2(node.value("Node Type").toString() != "Seq Scan", what);
                    QVERIFY2(rows <= 1000,
                             qPrintable(QString("%1: %2 rows in a %3")
                                            .arg(what)
                                            .arg(rows)
                                            .arg(node.value("Node Type").toString())));
                }
                for (const QJsonValue& child : node.value("Plans").toArray())
                    walk(child.toObject());
            };
            walk(doc.array().first().toObject().value("Plan").toObject());
        };
        Row row;
        CHECK_OK(cur->setToBegin());
        CHECK_OK(cur->next(&row));
        explain("First");
        QCOMPARE(Text(row[0]), std::string("n1"));
        for (int i = 0; i < 40; ++i) CHECK_OK(cur->next(&row));
        explain("Next");
        QCOMPARE(Text(row[0]), std::string("n41"));
        CHECK_OK(cur->current(&row, true));
        explain("the row read again");
        CHECK_OK(cur->setToEnd());
        CHECK_OK(cur->prior(&row));
        explain("Last");
        QCOMPARE(Text(row[0]), std::string("n200000"));
        for (int i = 0; i < 40; ++i) CHECK_OK(cur->prior(&row));
        explain("Prior");
        QCOMPARE(Text(row[0]), std::string("n199960"));
        // Past a stretch of emptied blocks at either end, in one exchange,
        // the window still finds its rows, and in order.
        CHECK_OK(owner_.db->executeScript(
            "DELETE FROM keyless WHERE ctid < '(500,0)'::tid OR ctid >= ('(' ||"
            " pg_relation_size('keyless') / current_setting('block_size')::int8 - 300"
            " || ',0)')::tid"));
        const std::uint64_t before = c.conn->roundTrips();
        CHECK_OK(cur->setToBegin());
        CHECK_OK(cur->next(&row));
        const std::string firstLeft = Text(row[0]);
        CHECK_OK(cur->next(&row));
        QCOMPARE(std::stoi(Text(row[0]).substr(1)), std::stoi(firstLeft.substr(1)) + 1);
        CHECK_OK(cur->setToEnd());
        CHECK_OK(cur->prior(&row));
        const std::string lastLeft = Text(row[0]);
        CHECK_OK(cur->prior(&row));
        QCOMPARE(std::stoi(Text(row[0]).substr(1)), std::stoi(lastLeft.substr(1)) - 1);
        QCOMPARE(c.conn->roundTrips() - before, std::uint64_t{2});
        QVERIFY(std::stoi(firstLeft.substr(1)) > 1 && std::stoi(lastLeft.substr(1)) < 200000);
        CHECK_OK(owner_.db->executeScript("DROP TABLE keyless"));
    }
};

QTEST_GUILESS_MAIN(TestPgRoundTrips)
#include "tst_roundtrips.moc"
