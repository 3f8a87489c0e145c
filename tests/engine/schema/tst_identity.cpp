// The contacts' identity on an upgraded SQLite file, through the engine's
// cursor as the window writes: a new row gets a UID of its own and the
// cursor stands on the row it added; a deleted row takes its UID and
// values to the deleted contacts, still answers RecordNotFound when it is
// gone already, and a new row that SQLite gives the same key gets another
// UID. The sync's cards, kept in its state by step 2, move to a table of
// their own in step 3, every card kept.
#include "engine/engine.h"
#include "engine/schema.h"
#include "fixtures/pgcheck.h"
#include "fixtures/tempdb.h"

#include <QtTest>

using namespace nv::engine;
using nv::test::TempDb;

class TestIdentity : public QObject {
    Q_OBJECT

private slots:
    void rowsKeepTheirIdentity() {
        TempDb tmp;
        tmp.WriteDefaultAlias();
        tmp.CreateContacts({{"Lidia", "Ferrante"}, {"Ottavio", "Brusca"}});
        std::unique_ptr<Engine> engine;
        CHECK_OK(Engine::StartWithConfig(tmp.ConfigPath(), &engine));
        std::unique_ptr<Database> db;
        CHECK_OK(engine->openDatabase("nvo", {"PATH=" + tmp.DbPath()}, "", &db));
        UpgradeResult result;
        CHECK_OK(UpgradeSchema(*db, ProductSchemaSteps(), &result));
        // The rows there before the step have UIDs, each its own.
        QCOMPARE(tmp.Query("SELECT COUNT(DISTINCT UID) FROM NORVELA_ROWUID"),
                 std::vector<std::string>{"2"});

        std::unique_ptr<Cursor> cursor;
        CHECK_OK(db->openTable("TBLNORVELA", OpenMode::ReadWrite, {}, &cursor));
        Row row = cursor->emptyRecord();
        row[1] = std::string("Nives");
        row[2] = std::string("Caldera");
        CHECK_OK(cursor->insert(row));
        Row added;
        CHECK_OK(cursor->current(&added, false));
        QCOMPARE(std::get<std::int64_t>(added[0]), std::int64_t{3});
        QCOMPARE(std::get<std::string>(added[2]), std::string("Caldera"));
        const std::vector<std::string> uid =
            tmp.Query("SELECT UID FROM NORVELA_ROWUID WHERE ID = 3");
        QCOMPARE(uid.size(), std::size_t{1});

        CHECK_OK(cursor->remove());
        QCOMPARE(tmp.Query("SELECT UID || ' ' || COGNOME FROM NORVELA_DELETED"),
                 std::vector<std::string>{uid.front() + " Caldera"});
        QCOMPARE(tmp.Query("SELECT COUNT(*) FROM NORVELA_ROWUID WHERE ID = 3"),
                 std::vector<std::string>{"0"});
        QVERIFY(cursor->remove().isRecordNotFound());

        // SQLite reuses the key; the identity is new.
        CHECK_OK(cursor->insert(row));
        CHECK_OK(cursor->current(&added, false));
        QCOMPARE(std::get<std::int64_t>(added[0]), std::int64_t{3});
        const std::vector<std::string> again =
            tmp.Query("SELECT UID FROM NORVELA_ROWUID WHERE ID = 3");
        QCOMPARE(again.size(), std::size_t{1});
        QVERIFY(again.front() != uid.front());
    }

    void cardsGetATableOfTheirOwn() {
        TempDb tmp;
        tmp.WriteDefaultAlias();
        tmp.CreateContacts({{"Lidia", "Ferrante"}});
        std::unique_ptr<Engine> engine;
        CHECK_OK(Engine::StartWithConfig(tmp.ConfigPath(), &engine));
        std::unique_ptr<Database> db;
        CHECK_OK(engine->openDatabase("nvo", {"PATH=" + tmp.DbPath()}, "", &db));
        const SchemaSteps& all = ProductSchemaSteps();
        QVERIFY(all.size() >= 3);
        UpgradeResult result;
        CHECK_OK(UpgradeSchema(*db, SchemaSteps(all.begin(), all.begin() + 2), &result));
        QCOMPARE(result.to, 2);
        tmp.Exec(
            "INSERT INTO NORVELA_SYNC_STATE (TARGET, UID, HREF, ETAG, COGNOME, CARD, PENDING) "
            "VALUES ('vdir:/a', 'u1', 'u1.vcf', 'e1', 'Ferrante', 'BEGIN:VCARD one', NULL),"
            " ('vdir:/a', 'u2', 'u2.vcf', 'e2', 'Brusca', 'BEGIN:VCARD two', 'BEGIN:VCARD 2b'),"
            " ('vdir:/b', 'u1', 'u1.vcf', 'e3', 'Ferrante', 'BEGIN:VCARD three', NULL)");

        CHECK_OK(UpgradeSchema(*db, all, &result));
        QCOMPARE(
            tmp.Query("SELECT TARGET || ' ' || UID || ' ' || CARD FROM NORVELA_SYNC_CARD "
                      "ORDER BY TARGET, UID"),
            (std::vector<std::string>{"vdir:/a u1 BEGIN:VCARD one", "vdir:/a u2 BEGIN:VCARD two",
                                      "vdir:/b u1 BEGIN:VCARD three"}));
        QCOMPARE(tmp.Query("SELECT UID || ' ' || ETAG || ' ' || COGNOME || ' ' || "
                           "ifnull(PENDING, '-') FROM NORVELA_SYNC_STATE ORDER BY TARGET, UID"),
                 (std::vector<std::string>{"u1 e1 Ferrante -", "u2 e2 Brusca BEGIN:VCARD 2b",
                                           "u1 e3 Ferrante -"}));
        QCOMPARE(tmp.Query("SELECT COUNT(*) FROM pragma_table_info('NORVELA_SYNC_STATE') "
                           "WHERE name = 'CARD'"),
                 std::vector<std::string>{"0"});
    }
};

QTEST_GUILESS_MAIN(TestIdentity)
#include "tst_identity.moc"
