// The schema's upgrade on the test run's PostgreSQL server: a database made
// before versions were recorded, holding contacts, upgraded by its owner
// with the program's first step and a second of the test's own (nothing lost, a second upgrade
// changes nothing), the version read by a user without rights on it, the
// sync's cards moved to their own table with the rights on the state, and a
// failing step that leaves the old version. The server's database is put
// back as the test run made it.
#include "engine/engine.h"
#include "engine/schema.h"
#include "fixtures/pgcheck.h"

#include <QTemporaryDir>
#include <QtTest>

#include <fstream>

using namespace nv::engine;
using nv::pgtest::Env;
using nv::pgtest::Text;

class TestPgSchema : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    std::unique_ptr<Engine> engine_;
    std::unique_ptr<Database> owner_;

    Status connect(const std::string& user, const char* password, std::unique_ptr<Database>* db) {
        AliasInfo info;
        Status s = engine_->describeAlias("nvo", &info);
        ParamList params = info.params;
        params.push_back("USER NAME=" + user);
        return s.ok() ? engine_->openDatabase("nvo", params, Env(password), db) : s;
    }
    // The first column of each row of a table, walked in key order.
    QStringList column(const std::string& table) {
        std::unique_ptr<Cursor> c;
        QStringList out;
        if (!owner_->openTable(table, OpenMode::ReadOnly, {}, &c).ok()) return {"no table"};
        Row row;
        for (Status s = c->setToBegin(); s.ok() && c->next(&row).ok();)
            out << QString::fromStdString(Text(row.at(1)));
        return out;
    }
    int version() {
        int v = -1;
        return ReadSchemaVersion(*owner_, &v).ok() ? v : -1;
    }
    static SchemaSteps TwoSteps(const std::string& second) {
        SchemaSteps steps = {ProductSchemaSteps().front()};
        steps.push_back({2, "notes", {{"POSTGRESQL", second}}});
        return steps;
    }

private slots:
    void initTestCase() {
        const std::string socket = Env("NORVELA_PG_SOCKET");
        QVERIFY2(!socket.empty(), "NORVELA_PG_SOCKET names no server: run through ctest");
        std::ofstream(dir_.filePath("engine.ini").toStdString())
            << "[nvo]\nDRIVER=POSTGRESQL\nSERVER NAME=" << socket
            << "\nDATABASE NAME=norvela_test\n";
        CHECK_OK(Engine::StartWithConfig(dir_.filePath("engine.ini").toStdString(), &engine_));
        CHECK_OK(connect("norvela_owner", "NORVELA_PG_OWNER_PASSWORD", &owner_));
    }

    void init() {
        // A database of the time before versions: the contact table, with
        // contacts, and no version.
        CHECK_OK(owner_->executeScript(
            "DROP TABLE IF EXISTS NORVELA_SCHEMA, TST_NOTES, TST_SEEN; DELETE FROM TBLNORVELA;"
            "INSERT INTO TBLNORVELA (NOME, COGNOME, EMAIL) VALUES ('Lidia', 'Ferrante', "
            "'lidia@example.org'),"
            " ('Ottavio', 'Brusca', NULL), ('Nives', 'Caldera', 'nives@example.org');"));
        QCOMPARE(version(), 1);
    }

    void cleanupTestCase() {
        if (!owner_) return;
        CHECK_OK(owner_->executeScript(
            "DROP TABLE IF EXISTS TST_NOTES, TST_SEEN; DELETE FROM TBLNORVELA;"
            "CREATE TABLE IF NOT EXISTS NORVELA_SCHEMA (VERSION INTEGER PRIMARY KEY);"
            "GRANT SELECT ON NORVELA_SCHEMA TO PUBLIC; DELETE FROM NORVELA_SCHEMA;"
            "INSERT INTO NORVELA_SCHEMA VALUES (" +
            std::to_string(CurrentSchemaVersion()) + ");"));
    }

    void upgradeKeepsContacts() {
        const QStringList names = column("TBLNORVELA");
        QCOMPARE(names, (QStringList{"Lidia", "Ottavio", "Nives"}));
        const SchemaSteps steps = TwoSteps(
            "CREATE TABLE TST_NOTES (ID integer PRIMARY KEY, NOTE varchar(40));"
            "INSERT INTO TST_NOTES SELECT ID, COGNOME FROM TBLNORVELA;");
        UpgradeResult r;
        CHECK_OK(UpgradeSchema(*owner_, steps, &r));
        QCOMPARE(r.from, 1);
        QCOMPARE(r.to, 2);
        QCOMPARE(version(), 2);
        QCOMPARE(column("TBLNORVELA"), names);
        QCOMPARE(column("TST_NOTES"), (QStringList{"Ferrante", "Brusca", "Caldera"}));

        // Again: nothing to do, nothing changed.
        CHECK_OK(UpgradeSchema(*owner_, steps, &r));
        QCOMPARE(r.from, 2);
        QCOMPARE(r.to, 2);
        QCOMPARE(column("TST_NOTES"), (QStringList{"Ferrante", "Brusca", "Caldera"}));

        // A user of the address book, with no right on the new table, reads
        // the version; the program's steps beyond 2 it may not run.
        std::unique_ptr<Database> user;
        CHECK_OK(connect("norvela_none", "NORVELA_PG_NONE_PASSWORD", &user));
        int v = 0;
        CHECK_OK(ReadSchemaVersion(*user, &v));
        QCOMPARE(v, 2);
        QCOMPARE(RequireSchemaVersion(*user, "nvo", 1).code(),
                 CurrentSchemaVersion() < 2 ? code::SchemaTooNew : code::OK);
        const Status up = UpgradeSchema(*user, ProductSchemaSteps(), &r);
        if (CurrentSchemaVersion() < 2)
            QCOMPARE(up.code(), code::SchemaTooNew);
        else
            QCOMPARE(up.ok(), CurrentSchemaVersion() == 2);
        QVERIFY(!user->inTransaction());
        QCOMPARE(version(), 2);
    }

    void cardsMoveWithTheStateRights() {
        // The sync's state as step 2 left it: the cards in its rows, and a
        // user with rights on it.
        CHECK_OK(owner_->executeScript(
            "DROP TABLE NORVELA_SYNC_CARD;"
            "ALTER TABLE NORVELA_SYNC_STATE ADD COLUMN CARD text NOT NULL DEFAULT '';"
            "GRANT SELECT, UPDATE ON NORVELA_SYNC_STATE TO norvela_ro;"
            "INSERT INTO NORVELA_SYNC_STATE (TARGET, UID, HREF, ETAG, CARD) VALUES "
            "('vdir:/a', 'u1', 'u1.vcf', 'e1', 'BEGIN:VCARD one')"));
        CHECK_OK(owner_->executeScript(ProductSchemaSteps().at(2).scripts.at("POSTGRESQL")));
        CHECK_OK(owner_->executeScript(
            "CREATE TABLE TST_SEEN (ID integer PRIMARY KEY, NOTE text);"
            "INSERT INTO TST_SEEN VALUES"
            " (1, (SELECT CARD FROM NORVELA_SYNC_CARD WHERE TARGET = 'vdir:/a' AND UID = 'u1')),"
            " (2, has_table_privilege('norvela_ro', 'norvela_sync_card', 'SELECT')::text),"
            " (3, has_table_privilege('norvela_ro', 'norvela_sync_card', 'UPDATE')::text),"
            " (4, has_table_privilege('norvela_ro', 'norvela_sync_card', 'DELETE')::text),"
            " (5, (SELECT count(*) FROM information_schema.columns WHERE table_name = "
            "'norvela_sync_state' AND column_name = 'card')::text);"
            "REVOKE ALL ON NORVELA_SYNC_STATE, NORVELA_SYNC_CARD FROM norvela_ro;"
            "DELETE FROM NORVELA_SYNC_STATE; DELETE FROM NORVELA_SYNC_CARD;"));
        QCOMPARE(column("TST_SEEN"),
                 (QStringList{"BEGIN:VCARD one", "true", "true", "false", "0"}));
    }

    void failingStepKeepsOldVersion() {
        UpgradeResult r;
        const Status s = UpgradeSchema(
            *owner_,
            TwoSteps("CREATE TABLE TST_NOTES (ID integer); INSERT INTO NOWHERE VALUES (1);"), &r);
        QVERIFY(!s.ok());
        QVERIFY(!owner_->inTransaction());
        QCOMPARE(version(), 1);
        QCOMPARE(column("TST_NOTES"), QStringList{"no table"});
        QCOMPARE(column("TBLNORVELA"), (QStringList{"Lidia", "Ottavio", "Nives"}));
    }
};

QTEST_GUILESS_MAIN(TestPgSchema)
#include "tst_schema.moc"
