// Finding a contact by text, on both drivers: where the search lands and
// how it wraps, the folding of case and accents, and that it is an ordinary
// move (the automatic post before it, a refused post that keeps the record,
// the flags after it), on read-only and empty tables, and in steps that can
// be stopped. SQLite on a file in a temporary folder; PostgreSQL on the test
// run's server.
#include "data/dberror.h"
#include "fixtures/datafixture.h"
#ifdef NV_WITH_PG
#include "fixtures/pgdata.h"
#endif

#include <QtTest>

#include <fstream>
#include <memory>

using namespace nv;

namespace {

using Rows = std::vector<std::vector<std::string>>;

// Invented contacts: the accents and the mixed case are stored, the text
// looked for is folded.
const Rows kContacts = {
    {"Lidia", "Ferrante", "lidia.ferrante@example.org", "011 555 0142"},
    {"Mario", "Rossi", "m.rossi@example.com", "02 555 0177"},
    {"Bruno", "Castaldi", "", "02 555 0110", "", "02 555 0111"},
    {"Élodie", "MÂRTIN", "elodie@example.net"},
    {"Marta", "Orsini", "", "", "347 555 0123"},
};

// One driver's contact table, opened by the data layer.
class Side {
public:
    virtual ~Side() = default;
    // Table1 open on TBLNORVELA holding rows; read-only when asked.
    virtual TTable& Open(const Rows& rows, bool readOnly = false) = 0;
    // The stored NOME values in key order.
    virtual std::vector<std::string> Stored() = 0;
};

class SqliteSide : public Side {
public:
    TTable& Open(const Rows& rows, bool readOnly) override {
        contacts_.db.CreateContacts(rows);
        contacts_.Configure();
        contacts_.Build();
        contacts_.table->SetReadOnly(readOnly);
        contacts_.database->Open();
        contacts_.table->Open();
        return *contacts_.table;
    }
    std::vector<std::string> Stored() override { return contacts_.Stored(); }

private:
    test::Contacts contacts_;
};

#ifdef NV_WITH_PG
class PgSide : public Side {
public:
    explicit PgSide(const std::string& aliasFile) {
        QVERIFY(admin_.Connect("norvela_owner"));
        ResetSession();
        Session().SetConfigPath(aliasFile);
        login_.typeUser = "norvela_rw";
        login_.typePassword = pgtest::PasswordOf("norvela_rw");
        Session().SetLoginPrompter(&login_);
    }
    ~PgSide() override { DestroySession(); }

    TTable& Open(const Rows& rows, bool readOnly) override {
        std::string sql =
            "GRANT SELECT, INSERT, UPDATE, DELETE ON TBLNORVELA TO norvela_rw;"
            "TRUNCATE TBLNORVELA RESTART IDENTITY;";
        for (const auto& row : rows) {
            sql +=
                "INSERT INTO TBLNORVELA (NOME, COGNOME, EMAIL, TELEFONO, TELEFONINO, FAX) VALUES (";
            for (std::size_t i = 0; i < 6; ++i) {
                std::string v = i < row.size() ? row[i] : "";
                std::string quoted = "'";
                for (char c : v) quoted += c == '\'' ? std::string("''") : std::string(1, c);
                sql += (i ? ", " : "") + (v.empty() ? std::string("NULL") : quoted + "'");
            }
            sql += ");";
        }
        const QString error = admin_.Exec(sql);
        if (!error.isEmpty()) qFatal("%s", qPrintable(error));
        contacts_ = std::make_unique<pgtest::Contacts>();
        contacts_->table->SetReadOnly(readOnly);
        contacts_->database->Open();
        contacts_->table->Open();
        return *contacts_->table;
    }
    std::vector<std::string> Stored() override {
        std::vector<std::string> out;
        for (const QString& v :
             admin_.Query("SELECT coalesce(NOME, 'NULL') FROM TBLNORVELA ORDER BY ID"))
            out.push_back(v.toStdString());
        return out;
    }

private:
    pgtest::Admin admin_;
    pgtest::ScriptedLogin login_;
    std::unique_ptr<pgtest::Contacts> contacts_;
};
#endif

std::string Nome(const TTable& t) {
    return t.HasRecord() ? t.FieldByName("NOME")->AsString() : "<none>";
}

QString Flags(const TTable& t) {
    QString f;
    if (t.Bof()) f += 'B';
    if (t.Eof()) f += 'E';
    return f.isEmpty() ? "-" : f;
}

// Moves to the record whose NOME is nome by Next.
void GoTo(TTable& t, const std::string& nome) {
    t.First();
    while (Nome(t) != nome && !t.Eof()) t.Next();
}

}  // namespace

class TestFind : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    std::string pgAlias_;

    std::unique_ptr<Side> MakeSide() {
        QFETCH_GLOBAL(QString, driver);
#ifdef NV_WITH_PG
        if (driver == "postgresql") return std::make_unique<PgSide>(pgAlias_);
#endif
        return std::make_unique<SqliteSide>();
    }

private slots:
    void initTestCase_data() {
        QTest::addColumn<QString>("driver");
        QTest::newRow("sqlite") << "sqlite";
#ifdef NV_WITH_PG
        QTest::newRow("postgresql") << "postgresql";
#endif
    }

    void initTestCase() {
#ifdef NV_WITH_PG
        const std::string socket = pgtest::Env("NORVELA_PG_SOCKET");
        QVERIFY2(!socket.empty(), "NORVELA_PG_SOCKET names no server: run through ctest");
        QVERIFY(dir_.isValid());
        pgAlias_ = dir_.filePath("engine.ini").toStdString();
        std::ofstream(pgAlias_) << "[nvo]\nDRIVER=POSTGRESQL\nSERVER NAME=" << socket
                                << "\nDATABASE NAME=norvela_test\nUSER NAME=norvela_rw\n";
#endif
    }

    void lands_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("forward");
        QTest::addColumn<QString>("landed");  // "" for not found
        QTest::newRow("next match") << "Lidia"
                                    << "rossi" << true << "Mario";
        QTest::newRow("text in a later column") << "Lidia"
                                                << "555 0110" << true << "Bruno";
        QTest::newRow("mixed case typed") << "Lidia"
                                          << "rOSSi" << true << "Mario";
        QTest::newRow("accents stored") << "Lidia"
                                        << "martin" << true << "Élodie";
        QTest::newRow("accents typed") << "Lidia"
                                       << "ÉLODIE" << true << "Élodie";
        QTest::newRow("accents on both") << "Lidia"
                                         << "mârtin" << true << "Élodie";
        QTest::newRow("starts after the current") << "Mario"
                                                  << "ma" << true << "Élodie";
        QTest::newRow("wraps to the first") << "Marta"
                                            << "lidia" << true << "Lidia";
        QTest::newRow("backwards") << "Marta"
                                   << "ma" << false << "Élodie";
        QTest::newRow("backwards wraps") << "Lidia"
                                         << "orsini" << false << "Marta";
        QTest::newRow("only the current") << "Mario"
                                          << "rossi" << true << "Mario";
        QTest::newRow("not found") << "Bruno"
                                   << "zz" << true << "";
        // LIKE's wildcards are text like any other.
        QTest::newRow("percent") << "Lidia"
                                 << "555%0110" << true << "";
        QTest::newRow("underscore") << "Lidia"
                                    << "01_0" << true << "";
        QTest::newRow("backslash") << "Lidia"
                                   << "\\" << true << "";
    }
    void lands() {
        QFETCH(QString, from);
        QFETCH(QString, text);
        QFETCH(bool, forward);
        QFETCH(QString, landed);
        auto side = MakeSide();
        TTable& t = side->Open(kContacts);
        GoTo(t, from.toStdString());
        const QString before = Flags(t);
        const bool reached = t.Find(text.toStdString(), forward);
        QCOMPARE(reached, !landed.isEmpty());
        QCOMPARE(QString::fromStdString(Nome(t)), landed.isEmpty() ? from : landed);
        QCOMPARE(t.State(), TDataSetState::dsBrowse);
        // A move that reached another row clears both flags, as Next does;
        // else they stay.
        QCOMPARE(Flags(t), landed.isEmpty() || landed == from ? before : QString("-"));
        // The cursor stands where the record is: Next goes on from it.
        t.Next();
        QVERIFY(Nome(t) != (landed.isEmpty() ? from : landed).toStdString() || t.Eof());
    }

    // A pending change is posted first, as before Next; one that cannot be
    // posted keeps the record, its change and its state, and nothing moves.
    void postsFirst() {
        auto side = MakeSide();
        TTable& t = side->Open(kContacts);
        t.Edit();
        t.FieldByName("NOME")->SetAsString("Lidiana");
        QVERIFY(t.Find("rossi", true));
        QCOMPARE(Nome(t), std::string("Mario"));
        QCOMPARE(side->Stored().front(), std::string("Lidiana"));

        t.FieldByName("COGNOME")->SetRequired(true);
        t.Edit();
        t.FieldByName("NOME")->SetAsString("Mariano");
        t.FieldByName("COGNOME")->Clear();
        bool raised = false;
        try {
            t.Find("orsini", true);
        } catch (const EDatabaseError& e) {
            raised = true;
            const std::string name =
                t.FieldByName("COGNOME")->FieldName();  // as the server spells it
            QCOMPARE(e.Message(), "Field '" + name + "' must have a value");
        }
        QVERIFY(raised);
        QCOMPARE(t.State(), TDataSetState::dsEdit);
        QCOMPARE(Nome(t), std::string("Mariano"));
        QCOMPARE(side->Stored()[1], std::string("Mario"));

        // An insertion with nothing written is dropped, and the search goes
        // from the record it stood before.
        t.Cancel();
        t.Insert();
        QVERIFY(t.Find("castaldi", true));
        QCOMPARE(Nome(t), std::string("Bruno"));
        QCOMPARE(side->Stored().size(), kContacts.size());
    }

    void readOnlyAndEmpty() {
        {
            auto side = MakeSide();
            TTable& t = side->Open(kContacts, true);
            QVERIFY(!t.CanModify());
            QVERIFY(t.Find("orsini", true));
            QCOMPARE(Nome(t), std::string("Marta"));
        }
        auto side = MakeSide();
        TTable& t = side->Open({});
        QVERIFY(!t.Find("", true));
        QCOMPARE(Flags(t), QString("BE"));
        t.Close();
        QVERIFY(!t.Find("rossi", true));
    }

#ifdef NV_WITH_PG
    // A table without a key is read by address: the search goes through it
    // a few blocks at a time, both ways and round either end.
    void byAddress() {
        QFETCH_GLOBAL(QString, driver);
        if (driver != "postgresql") QSKIP("only a server table may lack a key");
        PgSide side(pgAlias_);
        pgtest::Admin admin;
        QVERIFY(admin.Connect("norvela_owner"));
        side.Open(kContacts, false);
        const QString error = admin.Exec(
            "DROP TABLE IF EXISTS tblnorvela_keyless;"
            "CREATE TABLE tblnorvela_keyless AS SELECT nome, cognome, email, telefono, telefonino, "
            "fax"
            " FROM tblnorvela ORDER BY id;"
            "INSERT INTO tblnorvela_keyless (nome, cognome) SELECT 'Riempitivo', 'N' || g"
            " FROM generate_series(1, 2000) AS g;"
            "INSERT INTO tblnorvela_keyless (nome, cognome) VALUES ('Ultima', 'Zanetti');"
            "GRANT SELECT ON tblnorvela_keyless TO norvela_rw;");
        QVERIFY2(error.isEmpty(), qPrintable(error));
        pgtest::Contacts c("DBkeyless");
        c.table->SetTableName("TBLNORVELA_KEYLESS");
        c.database->Open();
        c.table->Open();
        TTable& t = *c.table;
        t.SetFindStep(64);  // a block a step
        int asked = 0;
        QVERIFY(t.Find("zanetti", true, [&] { return ++asked > 0; }));
        QCOMPARE(Nome(t), std::string("Ultima"));
        QVERIFY(asked > 2);              // block after block
        QVERIFY(t.Find("rossi", true));  // round the end
        QCOMPARE(Nome(t), std::string("Mario"));
        QVERIFY(t.Find("ultima", false));  // round the start, backwards
        QCOMPARE(Nome(t), std::string("Ultima"));
        QVERIFY(t.Find("élodie", false));
        QCOMPARE(Nome(t), std::string("Élodie"));
        QVERIFY(!t.Find("nessuno", true));
        QCOMPARE(Nome(t), std::string("Élodie"));
        t.Next();
        QCOMPARE(Nome(t), std::string("Marta"));
        t.Close();
        (void)admin.Exec("DROP TABLE tblnorvela_keyless");
    }
#endif

    // A refusal of the engine in the middle of the search is raised, and the
    // record and the cursor stay where they were.
    void refused() {
        QFETCH_GLOBAL(QString, driver);
        if (driver != "sqlite") QSKIP("the failing driver stands in front of SQLite");
        SqliteSide side;
        TTable& t = side.Open(kContacts, false);
        t.SetFindStep(2);
        GoTo(t, "Mario");
        // The first step moves the cursor two rows on; the second fails.
        test::Plan().Fail("find", engine::code::IOError, 1);
        test::Plan().rules["find"].after = 1;
        bool raised = false;
        try {
            t.Find("orsini", true);
        } catch (const EDBEngineError& e) {
            raised = true;
            QCOMPARE(e.ErrorCode(), engine::code::IOError);
        }
        QVERIFY(raised);
        QCOMPARE(Nome(t), std::string("Mario"));
        t.Next();
        QCOMPARE(Nome(t), std::string("Bruno"));
    }

    // The engine looks through a few rows at a time; between the steps the
    // caller may stop the search, which leaves the record where it was.
    void steps() {
        auto side = MakeSide();
        TTable& t = side->Open(kContacts);
        t.SetFindStep(2);
        int asked = 0;
        QVERIFY(t.Find("orsini", true, [&] { return ++asked > 0; }));
        QCOMPARE(Nome(t), std::string("Marta"));
        QCOMPARE(asked, 1);  // rows 2-3, then 4-5 with the match

        // From Marta round to Lidia: rows after Marta (none), then 1-2.
        asked = 0;
        QVERIFY(t.Find("lidia", true, [&] { return ++asked > 0; }));
        QCOMPARE(Nome(t), std::string("Lidia"));
        QCOMPARE(asked, 0);

        asked = 0;
        QVERIFY(!t.Find("orsini", true, [&] { return ++asked < 1; }));
        QCOMPARE(asked, 1);
        QCOMPARE(Nome(t), std::string("Lidia"));
        t.Next();
        QCOMPARE(Nome(t), std::string("Mario"));  // the cursor went back to the record

        // No match: the rows after Mario, then round from the first only up
        // to Mario, not through the whole table again: rows 3-4 | 5, then
        // 1-2 | (none).
        asked = 0;
        QVERIFY(!t.Find("nessuno", true, [&] { return ++asked > 0; }));
        QCOMPARE(asked, 2);
        QCOMPARE(Nome(t), std::string("Mario"));
        // Backwards the same: rows 1 | (none), then 5-4 | 3-2.
        asked = 0;
        QVERIFY(!t.Find("nessuno", false, [&] { return ++asked > 0; }));
        QCOMPARE(asked, 2);
        t.Next();
        QCOMPARE(Nome(t), std::string("Bruno"));
    }
};

QTEST_GUILESS_MAIN(TestFind)
#include "tst_find.moc"
