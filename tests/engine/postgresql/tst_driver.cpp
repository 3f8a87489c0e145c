// Tests of the engine's PostgreSQL driver against the throwaway server that
// scripts/pgcluster.sh starts for the test run (its socket folder and the
// test roles' passwords come in the environment). Everything goes through
// the engine interface, with an alias file of the test's own.
#include "engine/engine.h"
#include "fixtures/pgcheck.h"

#include <QTemporaryDir>
#include <QtTest>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <fstream>

using namespace nv::engine;

namespace {

using nv::pgtest::Env;
using nv::pgtest::Text;

int ColumnIndex(const Cursor& c, const std::string& name) {
    const auto& cols = c.columns();
    for (std::size_t i = 0; i < cols.size(); ++i)
        if (QString::fromStdString(cols[i].name)
                .compare(QString::fromStdString(name), Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    return -1;
}

// The text of one column of each row, walking the whole cursor one way.
Status Walk(Cursor* c, const std::string& column, bool forward, QStringList* out) {
    out->clear();
    Status st = forward ? c->setToBegin() : c->setToEnd();
    if (!st.ok()) return st;
    int col = ColumnIndex(*c, column);
    Row row;
    while ((st = forward ? c->next(&row) : c->prior(&row)).ok())
        out->append(QString::fromStdString(Text(row[static_cast<std::size_t>(col)])));
    return (forward ? st.isAtEnd() : st.isAtBeginning()) ? Status::OK() : st;
}

}  // namespace

class TestPostgresql : public QObject {
    Q_OBJECT

private:
    // Declared first and so destroyed last: the folder with engine.ini goes only after the engine
    // and the owner's session are gone.
    QTemporaryDir dir_;
    // Comes before owner_ because members are destroyed in reverse order, which closes the owner's
    // database before the engine that opened it.
    std::unique_ptr<Engine> engine_;
    std::unique_ptr<Database> owner_;  // sets up and checks the data

    std::string password(const std::string& user) {
        if (user == "norvela_owner") return Env("NORVELA_PG_OWNER_PASSWORD");
        if (user == "norvela_rw") return Env("NORVELA_PG_RW_PASSWORD");
        if (user == "norvela_ro") return Env("NORVELA_PG_RO_PASSWORD");
        if (user == "norvela_none") return Env("NORVELA_PG_NONE_PASSWORD");
        return {};
    }
    // The alias's parameters with the user name in place of its own, as the
    // data layer hands them to the engine.
    ParamList paramsFor(const std::string& alias, const std::string& user) {
        AliasInfo info;
        ParamList params;
        if (!engine_->describeAlias(alias, &info).ok()) return params;
        for (const auto& line : info.params)
            params.push_back(line.rfind("USER NAME=", 0) == 0 ? "USER NAME=" + user : line);
        return params;
    }
    Status connect(const std::string& user, std::unique_ptr<Database>* db,
                   const std::string& alias = "nvo") {
        return engine_->openDatabase(alias, paramsFor(alias, user), password(user), db);
    }
    Status openContacts(Database* db, OpenMode mode, std::unique_ptr<Cursor>* c,
                        const std::string& index = {}) {
        TableOptions options;
        options.indexName = index;
        return db->openTable("TBLNORVELA", mode, options, c);
    }
    // Moves a cursor onto the row whose column holds text.
    void seek(Cursor* c, const std::string& column, const std::string& text, Row* row) {
        CHECK_OK(c->setToBegin());
        int col = ColumnIndex(*c, column);
        Status st;
        while ((st = c->next(row)).ok())
            if (Text((*row)[static_cast<std::size_t>(col)]) == text) return;
        QFAIL(("no row with " + column + " = " + text).c_str());
    }

private slots:
    void initTestCase() {
        const std::string socket = Env("NORVELA_PG_SOCKET");
        QVERIFY2(!socket.empty(), "NORVELA_PG_SOCKET names no server: run through ctest");
        QVERIFY(dir_.isValid());
        const std::string nowhere = dir_.path().toStdString() + "/no-server";
        QVERIFY(QDir().mkpath(QString::fromStdString(nowhere)));
        std::ofstream(dir_.filePath("engine.ini").toStdString())
            << "[nvo]\nDRIVER=POSTGRESQL\nSERVER NAME=" << socket
            << "\nDATABASE NAME=norvela_test\nUSER NAME=norvela_rw\n\n"
            << "[nowhere]\nDRIVER=POSTGRESQL\nSERVER NAME=" << nowhere
            << "\nDATABASE NAME=norvela_test\nUSER NAME=norvela_rw\n\n"
            << "[nodb]\nDRIVER=POSTGRESQL\nSERVER NAME=" << socket
            << "\nDATABASE NAME=norvela_missing\nUSER NAME=norvela_rw\n";
        CHECK_OK(Engine::StartWithConfig(dir_.filePath("engine.ini").toStdString(), &engine_));
        CHECK_OK(connect("norvela_owner", &owner_));
        QCOMPARE(owner_->driverType(), std::string("POSTGRESQL"));
        CHECK_OK(owner_->executeScript(
            "DROP TABLE IF EXISTS nopk, rules, kinds;"
            "DROP INDEX IF EXISTS by_surname;"
            "CREATE INDEX by_surname ON TBLNORVELA (COGNOME);"
            "CREATE TABLE nopk (a integer, b varchar(10));"
            "CREATE TABLE rules (id integer PRIMARY KEY, code varchar(10) NOT NULL UNIQUE,"
            " qty integer CHECK (qty >= 0), parent integer REFERENCES rules (id), note text "
            "DEFAULT 'x');"
            "CREATE TABLE kinds (id serial PRIMARY KEY, f4 real, f8 double precision, n numeric,"
            " m money, flag boolean, d date, ts timestamp, raw bytea, fixed char(5), j json, u "
            "uuid);"
            "GRANT SELECT, INSERT, UPDATE, DELETE ON nopk, rules, kinds TO norvela_rw;"
            "GRANT USAGE ON SEQUENCE kinds_id_seq TO norvela_rw;"));
    }

    // RESTART IDENTITY makes the contacts' ids 1, 2 and 3 each time; later tests rely on the next
    // one being 4. TRUNCATE needs an exclusive lock on each table, so a test must not leave a
    // transaction open in a session that outlives it.
    void init() {
        CHECK_OK(owner_->executeScript(
            "TRUNCATE TBLNORVELA RESTART IDENTITY; TRUNCATE nopk, rules, kinds;"
            "INSERT INTO TBLNORVELA (NOME, COGNOME, EMAIL, TELEFONO, TELEFONINO, FAX) VALUES"
            " ('Anna', 'Rossi', 'anna@example.org', '011 111', '333 111', NULL),"
            " ('Bruno', 'Bianchi', NULL, '011 222', NULL, '011 229'),"
            " ('Carla', 'Rossi', 'carla@example.org', NULL, '333 333', NULL);"));
    }

    void login_data() {
        QTest::addColumn<QString>("alias");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("expected");
        QTest::addColumn<QString>("native");
        QTest::addColumn<QString>("extra");  // a further parameter line
        const QString rw = QString::fromStdString(password("norvela_rw"));
        QTest::newRow("right password") << "nvo"
                                        << "norvela_rw" << rw << int(code::OK) << ""
                                        << "";
        QTest::newRow("wrong password") << "nvo"
                                        << "norvela_rw"
                                        << "wrong" << int(code::InvalidPassword) << "28P01"
                                        << "";
        QTest::newRow("empty password") << "nvo"
                                        << "norvela_rw"
                                        << "" << int(code::InvalidPassword) << ""
                                        << "";
        QTest::newRow("unknown user") << "nvo"
                                      << "nobody"
                                      << "x" << int(code::InvalidPassword) << "28P01"
                                      << "";
        QTest::newRow("no server") << "nowhere"
                                   << "norvela_rw" << rw << int(code::ServerUnreachable) << ""
                                   << "";
        QTest::newRow("no database") << "nodb"
                                     << "norvela_rw" << rw << int(code::DatabaseNotFound) << "3D000"
                                     << "";
        // A database name is a name, never read as a connection string.
        QTest::newRow("name is no conninfo")
            << "nvo"
            << "norvela_rw" << rw << int(code::DatabaseNotFound) << "3D000"
            << "DATABASE NAME=dbname=norvela_test user=norvela_owner";
        QTest::newRow("ssl mode in capitals") << "nvo"
                                              << "norvela_rw" << rw << int(code::OK) << ""
                                              << "SSL MODE=PREFER";
        QTest::newRow("unknown ssl mode") << "nvo"
                                          << "norvela_rw" << rw << int(code::InvalidParameter) << ""
                                          << "SSL MODE=sometimes";
        QTest::newRow("bad port") << "nvo"
                                  << "norvela_rw" << rw << int(code::InvalidParameter) << ""
                                  << "PORT=54x";
    }
    void login() {
        QFETCH(QString, alias);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(int, expected);
        QFETCH(QString, native);
        QFETCH(QString, extra);
        ParamList params = paramsFor(alias.toStdString(), user.toStdString());
        if (!extra.isEmpty()) {
            const std::string line = extra.toStdString(), name = line.substr(0, line.find('=') + 1);
            std::erase_if(params, [&](const std::string& p) { return p.rfind(name, 0) == 0; });
            params.push_back(line);
        }
        std::unique_ptr<Database> db;
        Status st = engine_->openDatabase(alias.toStdString(), params, password.toStdString(), &db);
        QCOMPARE(int(st.code()), expected);
        if (st.ok()) {
            QVERIFY(db);
            return;
        }
        QVERIFY(!db);
        // A pooler answers its own refusals as protocol violations.
        if (!nv::pgtest::Pooler().empty() && (native == "28P01" || native == "3D000"))
            native = "08P01";
        QCOMPARE(QString::fromStdString(st.entries().front().nativeCode), native);
        // The server's words, trimmed, and never the password typed.
        const std::string context = st.entries().front().context;
        QVERIFY(!context.empty());
        QCOMPARE(QString::fromStdString(context).trimmed().toStdString(), context);
        if (!password.isEmpty()) QVERIFY(context.find(password.toStdString()) == std::string::npos);
    }

    void openRights_data() {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("table");
        QTest::addColumn<bool>("readWrite");
        QTest::addColumn<int>("expected");
        QTest::newRow("rw writes") << "norvela_rw"
                                   << "TBLNORVELA" << true << int(code::OK);
        QTest::newRow("name in other case") << "norvela_rw"
                                            << "TblNorvela" << true << int(code::OK);
        QTest::newRow("ro may not write") << "norvela_ro"
                                          << "TBLNORVELA" << true << int(code::TableReadOnly);
        QTest::newRow("ro reads") << "norvela_ro"
                                  << "TBLNORVELA" << false << int(code::OK);
        QTest::newRow("none, read-write") << "norvela_none"
                                          << "TBLNORVELA" << true << int(code::InsufficientRights);
        QTest::newRow("none, read-only") << "norvela_none"
                                         << "TBLNORVELA" << false << int(code::InsufficientRights);
        QTest::newRow("missing table") << "norvela_rw"
                                       << "TBLMISSING" << true << int(code::TableNotFound);
    }
    void openRights() {
        QFETCH(QString, user);
        QFETCH(QString, table);
        QFETCH(bool, readWrite);
        QFETCH(int, expected);
        std::unique_ptr<Database> db;
        CHECK_OK(connect(user.toStdString(), &db));
        std::unique_ptr<Cursor> c;
        Status st = db->openTable(table.toStdString(),
                                  readWrite ? OpenMode::ReadWrite : OpenMode::ReadOnly, {}, &c);
        QCOMPARE(int(st.code()), expected);
        if (expected == code::InsufficientRights)
            QCOMPARE(st.entries().front().nativeCode, std::string("42501"));
        if (!st.ok()) return;
        QCOMPARE(c->readOnly(), !readWrite);
        QVERIFY(!c->temporary());
        QStringList names;
        CHECK_OK(Walk(c.get(), "NOME", true, &names));
        QCOMPARE(names, QStringList({"Anna", "Bruno", "Carla"}));
        if (!readWrite) {
            Row row;
            CHECK_OK(c->setToBegin());
            CHECK_OK(c->next(&row));
            QCOMPARE(c->modify(row, row).code(), code::ReadOnlyCursor);
            QCOMPARE(c->insert(c->emptyRecord()).code(), code::ReadOnlyCursor);
            QCOMPARE(c->remove().code(), code::ReadOnlyCursor);
        }
    }

    void temporaryTable() {
        std::unique_ptr<Database> db;
        CHECK_OK(connect("norvela_rw", &db));
        CHECK_OK(
            db->executeScript("CREATE TEMP TABLE scratch (id integer PRIMARY KEY, t text);"
                              "INSERT INTO scratch VALUES (1, 'one')"));
        std::unique_ptr<Cursor> c;
        CHECK_OK(db->openTable("SCRATCH", OpenMode::ReadWrite, {}, &c));
        QVERIFY(c->temporary());
        QStringList texts;
        CHECK_OK(Walk(c.get(), "t", true, &texts));
        QCOMPARE(texts, QStringList({"one"}));
    }

    void columnsFromCatalogue() {
        std::unique_ptr<Database> db;
        CHECK_OK(connect("norvela_rw", &db));
        std::unique_ptr<Cursor> c;
        CHECK_OK(openContacts(db.get(), OpenMode::ReadWrite, &c));
        const auto& cols = c->columns();
        QCOMPARE(cols.size(), std::size_t(7));
        QCOMPARE(cols[0].type, FieldType::AutoInc);
        QVERIFY(!cols[0].required);  // the database assigns it
        const char* names[] = {"NOME", "COGNOME", "EMAIL", "TELEFONO", "TELEFONINO", "FAX"};
        const int widths[] = {30, 30, 60, 20, 20, 20};
        for (int i = 0; i < 6; ++i) {
            QCOMPARE(ColumnIndex(*c, names[i]), i + 1);
            QCOMPARE(cols[std::size_t(i) + 1].type, FieldType::String);
            QCOMPARE(cols[std::size_t(i) + 1].width, widths[i]);
            QVERIFY(!cols[std::size_t(i) + 1].required);
        }
        QCOMPARE(c->indexFields(), std::vector<std::string>{"id"});

        std::unique_ptr<Cursor> r;
        CHECK_OK(db->openTable("rules", OpenMode::ReadWrite, {}, &r));
        QVERIFY(r->columns()[0].required);  // NOT NULL key without default
        QVERIFY(r->columns()[1].required);  // NOT NULL
        QVERIFY(!r->columns()[2].required);
        QVERIFY(r->columns()[4].hasDefault);
        QCOMPARE(r->columns()[4].type, FieldType::Memo);

        std::vector<IndexDesc> indexes;
        CHECK_OK(db->indexes("tblnorvela", &indexes));
        QCOMPARE(indexes.size(), std::size_t(2));
        QVERIFY(indexes[0].primary && indexes[0].unique);
        QCOMPARE(indexes[0].fields, std::vector<std::string>{"id"});
        QCOMPARE(indexes[1].name, std::string("by_surname"));
        QVERIFY(!indexes[1].primary && !indexes[1].unique);
        QCOMPARE(indexes[1].fields, std::vector<std::string>{"cognome"});
    }

    // Walks the edges of the cursor's position, which may be before the first row, on a row, or
    // after the last one. The calls build on each other, so a step cannot be moved without
    // changing what the following ones expect.
    void moves() {
        std::unique_ptr<Database> db;
        CHECK_OK(connect("norvela_rw", &db));
        std::unique_ptr<Cursor> c;
        CHECK_OK(openContacts(db.get(), OpenMode::ReadWrite, &c));
        const int nome = ColumnIndex(*c, "NOME");
        Row row;
        // Before the first row: nothing before it; after the last: nothing after.
        QCOMPARE(c->prior(&row).code(), code::AtBeginning);
        // A cursor just opened stands before the first row, so there is no row to read yet.
        QCOMPARE(c->current(&row, false).code(), code::RecordNotFound);
        CHECK_OK(c->next(&row));
        QCOMPARE(Text(row[nome]), std::string("Anna"));
        // Failing to go back from Anna still moves the position off her, to before the first row.
        // That is why the next below gives Anna again and not Bruno.
        QCOMPARE(c->prior(&row).code(), code::AtBeginning);
        CHECK_OK(c->next(&row));
        QCOMPARE(Text(row[nome]), std::string("Anna"));
        CHECK_OK(c->setToEnd());
        QCOMPARE(c->next(&row).code(), code::AtEnd);
        CHECK_OK(c->prior(&row));
        QCOMPARE(Text(row[nome]), std::string("Carla"));
        CHECK_OK(c->prior(&row));
        QCOMPARE(Text(row[nome]), std::string("Bruno"));
        CHECK_OK(c->next(&row));
        QCOMPARE(Text(row[nome]), std::string("Carla"));
        QCOMPARE(c->next(&row).code(), code::AtEnd);
        // Asking again past the end changes nothing, so one prior is enough to come back to Carla.
        QCOMPARE(c->next(&row).code(), code::AtEnd);
        CHECK_OK(c->prior(&row));
        QCOMPARE(Text(row[nome]), std::string("Carla"));
        CHECK_OK(c->current(&row, true));
        QCOMPARE(Text(row[nome]), std::string("Carla"));
        // Carla has no fax number, and Text shows a database null as the word NULL.
        QCOMPARE(Text(row[ColumnIndex(*c, "FAX")]), std::string("NULL"));
        CHECK_OK(c->releaseLock());
    }

    void manyRowsBothWays() {
        // More rows than one read-ahead window, so the windows must join up.
        CHECK_OK(
            owner_->executeScript("INSERT INTO TBLNORVELA (NOME) SELECT 'n' || lpad(g::text, 3, "
                                  "'0') FROM generate_series(1, 95) g"));
        std::unique_ptr<Database> db;
        CHECK_OK(connect("norvela_rw", &db));
        std::unique_ptr<Cursor> c;
        CHECK_OK(openContacts(db.get(), OpenMode::ReadOnly, &c));
        QStringList forward, backward;
        CHECK_OK(Walk(c.get(), "ID", true, &forward));
        CHECK_OK(Walk(c.get(), "ID", false, &backward));
        QCOMPARE(forward.size(), 98);
        for (int i = 0; i < 98; ++i) QCOMPARE(forward[i], QString::number(i + 1));
        std::reverse(backward.begin(), backward.end());
        QCOMPARE(backward, forward);
    }

    void rereadSeesOthersRows() {
        std::unique_ptr<Database> db;
        CHECK_OK(connect("norvela_rw", &db));
        std::unique_ptr<Cursor> c;
        CHECK_OK(openContacts(db.get(), OpenMode::ReadWrite, &c));
        Row row;
        CHECK_OK(c->next(&row));
        CHECK_OK(
            owner_->executeScript("INSERT INTO TBLNORVELA (NOME) VALUES ('Dario');"
                                  "DELETE FROM TBLNORVELA WHERE NOME = 'Bruno'"));
        CHECK_OK(c->reread());
        QStringList rest;
        while (c->next(&row).ok()) rest << QString::fromStdString(Text(row[1]));
        QCOMPARE(rest, QStringList({"Carla", "Dario"}));
    }

    // One cursor goes through all three kinds of write, and after each one the test checks where
    // the position ended up.
    void modifyInsertRemove() {
        std::unique_ptr<Database> db;
        CHECK_OK(connect("norvela_rw", &db));
        std::unique_ptr<Cursor> c;
        CHECK_OK(openContacts(db.get(), OpenMode::ReadWrite, &c));
        const int nome = ColumnIndex(*c, "NOME"), cognome = ColumnIndex(*c, "COGNOME");
        const int email = ColumnIndex(*c, "EMAIL");
        Row row;
        seek(c.get(), "NOME", "Bruno", &row);
        // Modify takes the row as it was read and the row as it should become, so the original is
        // left alone and only the copy is edited.
        Row changed = row;
        // Text with a NUL character, which the server would cut, is refused
        // with the column named (bytes are not text: see typesRoundTrip).
        changed[cognome] = std::string("Ne\0ri", 5);
        // Refused as a whole: Bruno's row stays as it was read, so the same row can serve as the
        // old values again below.
        Status st = c->modify(row, changed);
        QCOMPARE(st.code(), code::NulCharacter);
        QCOMPARE(st.entries().front().context, std::string("cognome"));
        QCOMPARE(c->insert(changed).code(), code::NulCharacter);
        // The same refusal applies to values that only search, as in a range on an index.
        std::unique_ptr<Cursor> bySurname;
        CHECK_OK(openContacts(db.get(), OpenMode::ReadOnly, &bySurname, "by_surname"));
        QCOMPARE(bySurname->setRange({std::string("a\0b", 3)}).code(), code::NulCharacter);
        changed[cognome] = std::string("Neri");
        changed[email] = std::string("bruno@example.org");
        CHECK_OK(c->modify(row, changed));
        // Loads the stored values back into row. Later calls to modify compare against row, so it
        // has to hold what is now in the table.
        CHECK_OK(c->current(&row, false));
        QCOMPARE(Text(row[cognome]), std::string("Neri"));
        QCOMPARE(Text(row[email]), std::string("bruno@example.org"));
        // A write that changes nothing is made all the same.
        CHECK_OK(c->modify(row, row));
        // The position followed the row: the next row is still Carla.
        CHECK_OK(c->next(&row));
        QCOMPARE(Text(row[nome]), std::string("Carla"));

        // An empty record has one value for each column. The id is left unset so that the database
        // assigns it.
        Row fresh = c->emptyRecord();
        QCOMPARE(fresh.size(), c->columns().size());
        fresh[nome] = std::string("Elena");
        CHECK_OK(c->insert(fresh));
        CHECK_OK(c->current(&row, false));
        QCOMPARE(Text(row[nome]), std::string("Elena"));
        // The three contacts from init have ids 1 to 3, so the first one assigned here is 4.
        QCOMPARE(Text(row[0]), std::string("4"));  // the identity assigned it
        // The cursor moved onto the inserted row. Elena has the highest id and so stands last in
        // key order.
        QCOMPARE(c->next(&row).code(), code::AtEnd);
        CHECK_OK(c->prior(&row));
        QCOMPARE(Text(row[nome]), std::string("Elena"));

        // Removing keeps the place: prior and next go on from there.
        seek(c.get(), "NOME", "Bruno", &row);
        CHECK_OK(c->remove());
        // The position stays where Bruno was, between Anna and Carla, but there is no row under it
        // to read or to remove a second time.
        QCOMPARE(c->current(&row, false).code(), code::RecordNotFound);
        QCOMPARE(c->remove().code(), code::RecordNotFound);
        CHECK_OK(c->next(&row));
        QCOMPARE(Text(row[nome]), std::string("Carla"));
        CHECK_OK(c->prior(&row));
        QCOMPARE(Text(row[nome]), std::string("Anna"));

        // Checked through the owner's session, which sees only committed data. Each write must
        // therefore have been committed without a call to do so.
        std::unique_ptr<Cursor> check;
        CHECK_OK(openContacts(owner_.get(), OpenMode::ReadOnly, &check));
        QStringList names;
        CHECK_OK(Walk(check.get(), "NOME", true, &names));
        QCOMPARE(names, QStringList({"Anna", "Carla", "Elena"}));
    }

    // Two sessions read the same row and both try to write it. Modify has to notice that the
    // values read are no longer those in the table.
    void secondWriterGetsRecordChanged() {
        std::unique_ptr<Database> db1, db2;
        CHECK_OK(connect("norvela_rw", &db1));
        CHECK_OK(connect("norvela_rw", &db2));
        std::unique_ptr<Cursor> c1, c2;
        CHECK_OK(openContacts(db1.get(), OpenMode::ReadWrite, &c1));
        CHECK_OK(openContacts(db2.get(), OpenMode::ReadWrite, &c2));
        const int cognome = ColumnIndex(*c1, "COGNOME"), fax = ColumnIndex(*c1, "FAX");
        Row r1, r2;
        seek(c1.get(), "NOME", "Anna", &r1);
        seek(c2.get(), "NOME", "Anna", &r2);
        // Both copies start from the same stored values. After the first write, r2 still has Rossi
        // as surname while the table has First.
        Row v1 = r1, v2 = r2;
        v1[cognome] = std::string("First");
        v2[fax] = std::string("second");  // another column: still refused
        CHECK_OK(c1->modify(r1, v1));
        Status st = c2->modify(r2, v2);
        QCOMPARE(st.code(), code::RecordChanged);
        // The second one reads the row again and sees the first one's values.
        CHECK_OK(c2->current(&r2, true));
        // The refused write left nothing behind: the surname is the first writer's and the fax is
        // still null.
        QCOMPARE(Text(r2[cognome]), std::string("First"));
        QCOMPARE(Text(r2[fax]), std::string("NULL"));
        // Modifying a row another one deleted is refused the same way.
        CHECK_OK(c1->remove());
        // r2 was read afresh above, so the only thing that can refuse this write is that the row
        // is gone.
        QCOMPARE(c2->modify(r2, v2).code(), code::RecordChanged);
    }

    void tableWithoutPrimaryKey() {
        CHECK_OK(
            owner_->executeScript("INSERT INTO nopk VALUES (2, 'b'), (1, 'a'), (1, 'a'), (NULL, "
                                  "'n'), (1, NULL), (3, 'c')"));
        std::unique_ptr<Database> db;
        CHECK_OK(connect("norvela_rw", &db));
        std::unique_ptr<Cursor> c;
        CHECK_OK(db->openTable("NOPK", OpenMode::ReadWrite, {}, &c));
        QVERIFY(c->indexFields().empty());
        // Every row, twins and nulls too, in the order of their addresses,
        // the same both ways.
        QStringList forward, backward;
        CHECK_OK(Walk(c.get(), "b", true, &forward));
        CHECK_OK(Walk(c.get(), "b", false, &backward));
        QCOMPARE(forward, QStringList({"b", "a", "a", "n", "NULL", "c"}));
        std::reverse(backward.begin(), backward.end());
        QCOMPARE(backward, forward);

        // A change writes the row's new version elsewhere: the moves go on
        // from where it stood, and the row shows at its new place later.
        Row row;
        CHECK_OK(c->setToBegin());
        CHECK_OK(c->next(&row));
        Row changed = row;
        changed[1] = std::string("z");
        CHECK_OK(c->modify(row, changed));
        CHECK_OK(c->current(&row, false));
        QCOMPARE(Text(row[1]), std::string("z"));
        CHECK_OK(c->current(&row, true));
        QCOMPARE(Text(row[0]) + Text(row[1]), std::string("2z"));
        CHECK_OK(c->next(&row));
        QCOMPARE(Text(row[0]) + Text(row[1]), std::string("1a"));
        CHECK_OK(Walk(c.get(), "b", true, &forward));
        QCOMPARE(forward, QStringList({"a", "a", "n", "NULL", "c", "z"}));
        // Of two twins only one goes.
        CHECK_OK(c->setToBegin());
        CHECK_OK(c->next(&row));
        CHECK_OK(c->remove());
        CHECK_OK(Walk(c.get(), "b", true, &forward));
        QCOMPARE(forward, QStringList({"a", "n", "NULL", "c", "z"}));
        // A row changed behind our back is not overwritten.
        CHECK_OK(c->setToEnd());
        CHECK_OK(c->prior(&row));
        CHECK_OK(owner_->executeScript("UPDATE nopk SET b = 'y' WHERE b = 'z'"));
        changed = row;
        changed[0] = std::int64_t(9);
        QCOMPARE(c->modify(row, changed).code(), code::RecordChanged);
        QCOMPARE(c->remove().code(), code::RecordNotFound);
    }

    // A bookmark brings the position back onto its row after the cursor
    // was moved off it, on a primary key and on twins told apart by address.
    void bookmarkComesBack_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("column");
        QTest::addColumn<int>("steps");      // nexts from the beginning onto the row
        QTest::addColumn<QString>("names");  // the row, after next, after prior
        QTest::addColumn<QString>("left");   // after deleting the row
        QTest::newRow("primary key") << "TBLNORVELA"
                                     << "NOME" << 2 << "Bruno Carla Anna"
                                     << "Anna Carla";
        QTest::newRow("twins without a key") << "NOPK"
                                             << "b" << 2 << "a NULL a"
                                             << "a NULL";
    }
    void bookmarkComesBack() {
        QFETCH(QString, table);
        QFETCH(QString, column);
        QFETCH(int, steps);
        QFETCH(QString, names);
        QFETCH(QString, left);
        const QStringList expected = names.split(' ');
        CHECK_OK(owner_->executeScript("INSERT INTO nopk VALUES (1, 'a'), (1, 'a'), (1, NULL)"));
        std::unique_ptr<Database> db;
        CHECK_OK(connect("norvela_rw", &db));
        std::unique_ptr<Cursor> c;
        CHECK_OK(db->openTable(table.toStdString(), OpenMode::ReadWrite, {}, &c));
        const auto col = static_cast<std::size_t>(ColumnIndex(*c, column.toStdString()));
        Row row, key;
        QCOMPARE(c->bookmark(&key).code(), code::NoCurrentRecord);
        for (int i = 0; i < steps; ++i) CHECK_OK(c->next(&row));
        QCOMPARE(QString::fromStdString(Text(row[col])), expected[0]);
        CHECK_OK(c->bookmark(&key));
        CHECK_OK(c->setToEnd());
        CHECK_OK(c->gotoBookmark(key));
        CHECK_OK(c->current(&row, true));
        QCOMPARE(QString::fromStdString(Text(row[col])), expected[0]);
        CHECK_OK(c->next(&row));
        QCOMPARE(QString::fromStdString(Text(row[col])), expected[1]);
        CHECK_OK(c->setToBegin());
        CHECK_OK(c->gotoBookmark(key));
        CHECK_OK(c->prior(&row));
        QCOMPARE(QString::fromStdString(Text(row[col])), expected[2]);
        // Back on the row, the delete takes that one.
        CHECK_OK(c->gotoBookmark(key));
        CHECK_OK(c->remove());
        QStringList rows;
        CHECK_OK(Walk(c.get(), column.toStdString(), true, &rows));
        QCOMPARE(rows, left.split(' '));
        QCOMPARE(c->gotoBookmark(Row{}).code(), code::InvalidParameter);
    }

    // An index name sets the order of the rows, and setRange narrows the cursor to given values of
    // the index's fields.
    void indexOrderAndRange() {
        std::unique_ptr<Database> db;
        CHECK_OK(connect("norvela_rw", &db));
        std::unique_ptr<Cursor> c;
        Status st = openContacts(db.get(), OpenMode::ReadWrite, &c, "no_such_index");
        QCOMPARE(st.code(), code::IndexNotFound);
        // Found although it was created as by_surname, since index names are matched without
        // regard to case.
        CHECK_OK(openContacts(db.get(), OpenMode::ReadWrite, &c, "BY_SURNAME"));
        QCOMPARE(c->indexFields(), std::vector<std::string>{"cognome"});
        QStringList names;
        CHECK_OK(Walk(c.get(), "NOME", true, &names));
        QCOMPARE(names, QStringList({"Bruno", "Anna", "Carla"}));  // Bianchi, then Rossi by key
        // From here on the cursor behaves as if only the two Rossi rows existed, and both walks
        // must stop at the edges of the range.
        CHECK_OK(c->setRange({std::string("Rossi")}));
        CHECK_OK(Walk(c.get(), "NOME", true, &names));
        QCOMPARE(names, QStringList({"Anna", "Carla"}));
        CHECK_OK(Walk(c.get(), "NOME", false, &names));
        QCOMPARE(names, QStringList({"Carla", "Anna"}));
        // A range without rows is not an error: setting it succeeds, and the first next reports
        // the end.
        CHECK_OK(c->setRange({std::string("Nobody")}));
        Row row;
        QCOMPARE(c->next(&row).code(), code::AtEnd);
        // The index has one field, so a range of two values cannot apply to it.
        QCOMPARE(c->setRange({std::string("a"), std::string("b")}).code(), code::InvalidParameter);
        CHECK_OK(c->cancelRange());
        CHECK_OK(Walk(c.get(), "NOME", true, &names));
        QCOMPARE(names.size(), 3);
        // The primary key's order, limited to one key.
        std::unique_ptr<Cursor> byKey;
        CHECK_OK(openContacts(db.get(), OpenMode::ReadOnly, &byKey));
        // The value has to suit the key's type: id is an integer, so the range is given as an
        // integer and not as text.
        CHECK_OK(byKey->setRange({std::int64_t(2)}));
        CHECK_OK(Walk(byKey.get(), "NOME", true, &names));
        QCOMPARE(names, QStringList({"Bruno"}));
    }

    void serverRefusals_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QVariant>("qty");
        QTest::addColumn<QVariant>("parent");
        QTest::addColumn<int>("expected");
        QTest::addColumn<QString>("native");
        QTest::newRow("required missing")
            << "" << QVariant() << QVariant() << int(code::RequiredMissing) << "23502";
        QTest::newRow("duplicate key")
            << "one" << QVariant() << QVariant() << int(code::KeyViolation) << "23505";
        QTest::newRow("check") << "neg" << QVariant(-1) << QVariant() << int(code::CheckFailed)
                               << "23514";
        QTest::newRow("no master")
            << "orphan" << QVariant() << QVariant(99) << int(code::MasterMissing) << "23503";
        QTest::newRow("type") << "text" << QVariant("many") << QVariant() << int(code::GeneralSql)
                              << "22P02";
    }
    void serverRefusals() {
        QFETCH(QString, code);
        QFETCH(QVariant, qty);
        QFETCH(QVariant, parent);
        QFETCH(int, expected);
        QFETCH(QString, native);
        CHECK_OK(owner_->executeScript("INSERT INTO rules (id, code) VALUES (1, 'one')"));
        std::unique_ptr<Database> db;
        CHECK_OK(connect("norvela_rw", &db));
        std::unique_ptr<Cursor> c;
        CHECK_OK(db->openTable("rules", OpenMode::ReadWrite, {}, &c));
        Row row = c->emptyRecord();
        row[0] = std::int64_t(2);
        if (!code.isEmpty()) row[1] = code.toStdString();
        if (qty.isValid())
            row[2] = qty.typeId() == QMetaType::Int ? Value(std::int64_t(qty.toInt()))
                                                    : Value(qty.toString().toStdString());
        if (parent.isValid()) row[3] = std::int64_t(parent.toInt());
        Status st = c->insert(row);
        QCOMPARE(int(st.code()), expected);
        QCOMPARE(QString::fromStdString(st.entries().front().nativeCode), native);
        QVERIFY(!st.entries().front().context.empty());
        // The refusal leaves the connection usable.
        QStringList ids;
        CHECK_OK(Walk(c.get(), "id", true, &ids));
        QCOMPARE(ids, QStringList({"1"}));
    }

    void typesRoundTrip() {
        CHECK_OK(owner_->executeScript(
            "INSERT INTO kinds (f4, f8, n, m, flag, d, ts, raw, fixed, j, u) VALUES (0.1, 0.3,"
            " 12345678901234567.891, 1234.5, true, '2026-03-01', '2026-03-01 10:20:30.5', "
            "'\\x00ff41',"
            " 'ab', '{\"k\": 1}', 'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11')"));
        std::unique_ptr<Database> db;
        CHECK_OK(connect("norvela_rw", &db));
        std::unique_ptr<Cursor> c;
        CHECK_OK(db->openTable("kinds", OpenMode::ReadWrite, {}, &c));
        const auto& cols = c->columns();
        const FieldType types[] = {FieldType::AutoInc,   FieldType::Float,    FieldType::Float,
                                   FieldType::Float,     FieldType::Currency, FieldType::Boolean,
                                   FieldType::Date,      FieldType::DateTime, FieldType::Blob,
                                   FieldType::FixedChar, FieldType::Memo,     FieldType::Guid};
        QCOMPARE(cols.size(), std::size(types));
        for (std::size_t i = 0; i < cols.size(); ++i) QCOMPARE(cols[i].type, types[i]);
        QCOMPARE(cols[9].width, 5);
        Row row;
        CHECK_OK(c->next(&row));
        QCOMPARE(std::get<double>(row[1]), 0.1);
        QCOMPARE(std::get<double>(row[2]), 0.3);
        QCOMPARE(std::get<double>(row[4]), 1234.5);
        QCOMPARE(std::get<std::int64_t>(row[5]), std::int64_t(1));
        QCOMPARE(Text(row[6]), std::string("2026-03-01"));
        QCOMPARE(Text(row[7]), std::string("2026-03-01 10:20:30.5"));
        QCOMPARE(Text(row[8]), std::string("\0\xff"
                                           "A",
                                           3));
        QCOMPARE(Text(row[9]), std::string("ab   "));
        // Every value read finds its row again, and every value written reads back.
        Row changed = row;
        changed[5] = std::int64_t(0);
        changed[8] = std::string("\0\n\x80", 3);
        changed[2] = -2.5;
        CHECK_OK(c->modify(row, changed));
        CHECK_OK(c->current(&row, false));
        QCOMPARE(std::get<std::int64_t>(row[5]), std::int64_t(0));
        QCOMPARE(Text(row[8]), std::string("\0\n\x80", 3));
        QCOMPARE(std::get<double>(row[2]), -2.5);
        CHECK_OK(c->modify(row, row));
        // A column without equality is still checked, by its text.
        CHECK_OK(owner_->executeScript("UPDATE kinds SET j = '{\"k\": 2}'"));
        QCOMPARE(c->modify(row, row).code(), code::RecordChanged);
        CHECK_OK(c->current(&row, false));
        CHECK_OK(c->remove());
    }

    void oneRecordTakesEachRowWhole() {
        // The moves hand each row out into the record of the step before: a
        // value must not outlive its row, whatever stood in its place.
        CHECK_OK(owner_->executeScript(
            "INSERT INTO kinds (f8, flag, raw, fixed, j) VALUES"
            " (1.5, true, '\\x00ff41', 'ab', '\"a text longer than the short form holds\"'),"
            " (NULL, NULL, NULL, NULL, NULL),"
            " (-2, false, '\\x', '', '[]'),"
            " (NULL, true, '\\x41424344454647484950515253545556', 'abcde', NULL),"
            " (3, NULL, NULL, 'x', '1')"));
        std::unique_ptr<Database> db;
        CHECK_OK(connect("norvela_rw", &db));
        std::unique_ptr<Cursor> c, fresh;
        CHECK_OK(db->openTable("kinds", OpenMode::ReadOnly, {}, &c));
        CHECK_OK(db->openTable("kinds", OpenMode::ReadOnly, {}, &fresh));
        for (bool forward : {true, false}) {
            CHECK_OK(forward ? c->setToBegin() : c->setToEnd());
            CHECK_OK(forward ? fresh->setToBegin() : fresh->setToEnd());
            Row row;
            int rows = 0;
            Status st;
            while ((st = forward ? c->next(&row) : c->prior(&row)).ok()) {
                Row expected;
                CHECK_OK(forward ? fresh->next(&expected) : fresh->prior(&expected));
                QVERIFY2(row == expected, ("row " + std::to_string(rows)).c_str());
                ++rows;
            }
            QCOMPARE(st.code(), forward ? code::AtEnd : code::AtBeginning);
            QCOMPARE(rows, 5);
        }
    }

    void lockedRow() {
        // Another session changes the row and keeps its transaction open.
        std::unique_ptr<Database> holder, db;
        CHECK_OK(connect("norvela_owner", &holder));
        CHECK_OK(
            holder->executeScript("BEGIN; UPDATE TBLNORVELA SET FAX = 'held' WHERE NOME = 'Anna'"));
        CHECK_OK(connect("norvela_rw", &db));
        CHECK_OK(db->executeScript("SET lock_timeout TO '100ms'"));
        std::unique_ptr<Cursor> c;
        CHECK_OK(openContacts(db.get(), OpenMode::ReadWrite, &c));
        Row row;
        seek(c.get(), "NOME", "Anna", &row);
        Row changed = row;
        changed[ColumnIndex(*c, "COGNOME")] = std::string("Gialli");
        Status st = c->modify(row, changed);
        QCOMPARE(st.code(), code::RecordLocked);
        QCOMPARE(st.entries().front().nativeCode, std::string("55P03"));
        // Once the other session ends without committing, the change goes through.
        holder.reset();
        CHECK_OK(c->modify(row, changed));
    }

    void connectionTerminated() {
        SKIP_THROUGH_POOLER();
        std::unique_ptr<Database> victim, killer;
        CHECK_OK(connect("norvela_rw", &victim));
        std::unique_ptr<Cursor> c;
        CHECK_OK(openContacts(victim.get(), OpenMode::ReadWrite, &c));
        Row row;
        CHECK_OK(c->next(&row));
        CHECK_OK(c->reread());
        QVERIFY(!victim->connectionLost());
        // Only the victim and the killer are sessions of this role now.
        CHECK_OK(connect("norvela_rw", &killer));
        CHECK_OK(
            killer->executeScript("SELECT pg_terminate_backend(pid, 10000) FROM pg_stat_activity"
                                  " WHERE usename = 'norvela_rw' AND pid <> pg_backend_pid()"));
        Row changed = row;
        changed[2] = std::string("Lost");
        QCOMPARE(c->next(&row).code(), code::ConnectionLost);
        QVERIFY(victim->connectionLost());
        Status st = c->modify(row, changed);
        QCOMPARE(st.code(), code::ConnectionLost);
        QCOMPARE(c->current(&row, true).code(), code::ConnectionLost);
        QCOMPARE(c->insert(changed).code(), code::ConnectionLost);
        std::unique_ptr<Cursor> again;
        QCOMPARE(openContacts(victim.get(), OpenMode::ReadWrite, &again).code(),
                 code::ConnectionLost);
        QCOMPARE(victim->executeScript("SELECT 1").code(), code::ConnectionLost);
        // Nothing was written, and the other session carries on.
        std::unique_ptr<Cursor> check;
        CHECK_OK(openContacts(killer.get(), OpenMode::ReadOnly, &check));
        QStringList surnames;
        CHECK_OK(Walk(check.get(), "COGNOME", true, &surnames));
        QCOMPARE(surnames, QStringList({"Rossi", "Bianchi", "Rossi"}));

        // A wrong password leaves it lost; the right one makes a new session
        // on which the cursor goes on from its row (Anna), its statements
        // prepared again.
        QCOMPARE(victim->reconnect(paramsFor("nvo", "norvela_rw"), "wrong").code(),
                 code::InvalidPassword);
        QVERIFY(victim->connectionLost());
        CHECK_OK(victim->reconnect(paramsFor("nvo", "norvela_rw"), password("norvela_rw")));
        QVERIFY(!victim->connectionLost());
        CHECK_OK(c->next(&row));
        QCOMPARE(Text(row[1]), std::string("Bruno"));
        CHECK_OK(c->current(&row, true));
        changed = row;
        changed[2] = std::string("Found");
        CHECK_OK(c->modify(row, changed));
        CHECK_OK(openContacts(victim.get(), OpenMode::ReadWrite, &again));
        CHECK_OK(Walk(check.get(), "COGNOME", true, &surnames));
        QCOMPARE(surnames, QStringList({"Rossi", "Found", "Rossi"}));
    }

    // While a password is held (inside libpq's open connection) the process
    // cannot be dumped nor read by another process of the user.
    void passwordHeldProcessNotDumpable() {
        std::unique_ptr<Database> db;
        // The session stays open through the whole test, since the protection is expected while a
        // password is held.
        CHECK_OK(connect("norvela_rw", &db));
        // 0 means not dumpable. On Linux this also closes the process's sensitive /proc files to
        // other processes of the same user.
        QCOMPARE(prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
        rlimit core{};
        QCOMPARE(getrlimit(RLIMIT_CORE, &core), 0);
        // A core file size of 0 keeps a crash from writing the memory to disk.
        QCOMPARE(core.rlim_cur, rlim_t(0));
        if (geteuid() == 0) return;  // root reads every process: nothing more to see
        // A child of the same user is refused the parent's memory.
        const pid_t parent = getpid();
        const pid_t child = fork();
        if (child == 0) {
            // The parent's environment stands for what must not be readable; it is also where this
            // test run gets the roles' passwords.
            const std::string mem = "/proc/" + std::to_string(parent) + "/environ";
            std::ifstream in(mem);
            std::string text;
            // The exit code is 1 if a line could be read and 0 if access was refused. _exit skips
            // destructors and exit handlers, so the child does not touch the database connection
            // it shares with the parent or report test results of its own.
            _exit(in && std::getline(in, text) ? 1 : 0);
        }
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
        // The exit status means something only if the child ended by itself and not by a signal.
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
    }

    void closedDatabase() {
        // A cursor that outlives its database answers, and does not crash.
        std::unique_ptr<Database> db;
        CHECK_OK(connect("norvela_rw", &db));
        std::unique_ptr<Cursor> c;
        CHECK_OK(openContacts(db.get(), OpenMode::ReadWrite, &c));
        // Locals are destroyed in reverse order, so the cursor would normally go first. Resetting
        // the database by hand turns that round.
        db.reset();
        Row row;
        // A closed database is told apart from a lost one: the answer is NotOpen, not
        // ConnectionLost.
        QCOMPARE(c->next(&row).code(), code::NotOpen);
    }
};

// Makes a main with a QCoreApplication and no GUI, so the tests need no display. The moc output is
// included after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestPostgresql)
#include "tst_driver.moc"
