// Opening and closing the contact table: the connection it finds, the
// field objects it builds, the read-only and password answers of the
// engine, and what a failure leaves behind.
#include "data/dberror.h"
#include "data/fielddatalink.h"
#include "data/integerfield.h"
#include "data/stringfield.h"
#include "engine/codes.h"
#include "fixtures/datafixture.h"

#include <QtTest>

using namespace nv;
using namespace nv::test;
namespace code = nv::engine::code;

// Drives a real open and close of the table through the `Contacts` fixture and checks what can be
// seen from outside: state, fields, stored rows, and how often a dialog or engine call happened. A
// typical test creates the SQL table, calls `Configure()`, then `Build()`, plants engine answers
// through `Plan()`, and only then calls `Open()`. Planted answers must come before `Open()`,
// because opening is what uses them up. Tests that need no special setup use `c->Open(rows)`
// instead.
class TestTableOpen : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this before every test function and again for every data row, so the four
    // `readOnly` rows each start with a new fixture.
    void init() { c = std::make_unique<Contacts>(); }
    void cleanup() { c.reset(); }

    void opensOnFirstRowWithFieldsInColumnOrder();
    void missingTableLeavesConnectionOpen();
    void failureAfterTheCursorOpenedClosesTheTable();
    void emptyTable();
    void requiredMeansNotNullWithoutDefault();
    void readOnly_data();
    void readOnly();
    void tableReadOnlyAnswerReopensReadOnly();
    void columnNameInOtherCase();
    void insufficientRightsAsksAgainWhileRefused();
    void insufficientRightsCancelled_data();
    void insufficientRightsCancelled();
    void closeDropsPendingChangeAndTellsLinks();
    void activeIsAppliedWhenLoaded();
    void connectionWithoutKeepConnectionClosesWithItsLastTable();

private:
    std::unique_ptr<Contacts> c;
};

void TestTableOpen::opensOnFirstRowWithFieldsInColumnOrder() {
    c->Open({{"Anna", "Rossi", "anna@example.org"}, {"Bruno", "Verdi"}});
    QVERIFY(c->table->Active());
    QCOMPARE(c->table->State(), TDataSetState::dsBrowse);
    QVERIFY(c->table->Bof());
    QVERIFY(!c->table->Eof());
    QVERIFY(c->table->CanModify());
    QCOMPARE(QString::fromStdString(c->Nome()), QString("Anna"));
    const char* names[] = {"ID", "NOME", "COGNOME", "EMAIL", "TELEFONO", "TELEFONINO", "FAX"};
    // The 0 for ID is a filler that keeps the indexes aligned with `names`; the integer branch
    // below never compares a size.
    const int sizes[] = {0, 30, 30, 60, 20, 20, 20};
    QCOMPARE(c->table->Fields().size(), std::size_t(7));
    for (int i = 0; i < 7; ++i) {
        TField* f = c->table->Fields()[static_cast<std::size_t>(i)];
        QCOMPARE(QString::fromStdString(f->FieldName()), QString(names[i]));
        // `FieldNo()` counts from zero here, so it equals the position in `Fields()`: ID is 0 and
        // FAX is 6.
        QCOMPARE(f->FieldNo(), i);
        if (i == 0) {
            QCOMPARE(QString(f->ClassName()), QString("TIntegerField"));
        } else {
            QCOMPARE(QString(f->ClassName()), QString("TStringField"));
            QCOMPARE(f->Size(), sizes[i]);
        }
        QVERIFY(!f->Required());
    }
    // Lower case on purpose: the lookup must find the column EMAIL whatever the case of the name
    // passed.
    QCOMPARE(QString::fromStdString(c->table->FieldByName("email")->AsString()),
             QString("anna@example.org"));
    // Anna's row gives three values, for NOME, COGNOME and EMAIL, so the columns after them hold
    // null rather than an empty string.
    QVERIFY(c->table->FieldByName("FAX")->IsNull());
}

void TestTableOpen::missingTableLeavesConnectionOpen() {
    // Gives the database a table, just not the one asked for, so the failure comes from the table
    // lookup and not from the connection.
    c->db.Exec("CREATE TABLE OTHER (X INTEGER)");
    c->Configure();
    c->Build();
    // Attached before the failing open, so that any notification sent during it would be recorded;
    // the check below expects none.
    RecordingLink link;
    link.SetDataSource(c->source);
    try {
        c->table->Open();
        QFAIL("no exception");
    } catch (const EDBEngineError& e) {
        QCOMPARE(e.ErrorCode(), code::TableNotFound);
        QVERIFY(e.Message().find("TBLNORVELA") != std::string::npos);
    }
    QVERIFY(!c->table->Active());
    QVERIFY(c->table->Fields().empty());
    QVERIFY(c->database->Connected());
    QVERIFY(link.events.empty());
    // Asking again gives the same answer; the connection is not asked again.
    QVERIFY_THROWS_EXCEPTION(EDBEngineError, c->table->Open());
    QCOMPARE(c->login.shown, 1);
}

void TestTableOpen::failureAfterTheCursorOpenedClosesTheTable() {
    c->db.CreateContacts({{"Anna"}});
    c->Configure();
    c->Build();
    // The failure is planted on "next", not "openTable", so the cursor already exists when the
    // error arrives and has to be undone. The count of 1 is used up by the first `Open()`, which
    // is why the second one succeeds.
    Plan().Fail("next", code::IOError, 1, "read failed");
    QVERIFY_THROWS_EXCEPTION(EDBEngineError, c->table->Open());
    QVERIFY(!c->table->Active());
    QVERIFY(c->table->Fields().empty());
    QVERIFY(c->database->Connected());
    c->table->Open();  // the next attempt works
    QCOMPARE(QString::fromStdString(c->Nome()), QString("Anna"));
}

void TestTableOpen::emptyTable() {
    c->Open({});
    QVERIFY(c->table->Active());
    QVERIFY(c->table->IsEmpty());
    QVERIFY(c->table->Bof());
    QVERIFY(c->table->Eof());
    // With no current row the field objects still exist and read as null, so callers may look up a
    // field without testing for rows first.
    QVERIFY(c->table->FieldByName("NOME")->IsNull());
    QCOMPARE(QString::fromStdString(c->Nome()), QString("<none>"));
}

void TestTableOpen::requiredMeansNotNullWithoutDefault() {
    c->db.Exec(
        "CREATE TABLE TBLNORVELA (ID INTEGER PRIMARY KEY, NOME VARCHAR(30) NOT NULL, "
        "COGNOME VARCHAR(30) NOT NULL DEFAULT 'x', EMAIL VARCHAR(60), TELEFONO VARCHAR(20), "
        "TELEFONINO VARCHAR(20), FAX VARCHAR(20))");
    c->Configure();
    c->Build();
    c->table->Open();
    QVERIFY(c->table->FieldByName("NOME")->Required());
    QVERIFY(!c->table->FieldByName("COGNOME")->Required());
    QVERIFY(!c->table->FieldByName("ID")->Required());
}

void TestTableOpen::readOnly_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("alias opens read-only") << "alias";
    QTest::newRow("cursor reports read-only") << "cursor";
    QTest::newRow("temporary table") << "temporary";
    QTest::newRow("ReadOnly property") << "property";
}

void TestTableOpen::readOnly() {
    QFETCH(QString, how);
    c->db.CreateContacts({{"Anna"}, {"Bruno"}});
    if (how == "alias")
        c->Configure(c->RealAlias("real", "OPEN MODE=READ ONLY\n") +
                     Contacts::FailingAlias("nvo", "real"));
    else
        c->Configure();
    c->Build();
    if (how == "cursor") Plan().readOnlyCursor = true;
    if (how == "temporary") Plan().temporaryCursor = true;
    if (how == "property") c->table->SetReadOnly(true);
    c->table->Open();  // no message
    QVERIFY(!c->table->CanModify());
    QVERIFY(!c->table->FieldByName("NOME")->CanModify());
    c->table->Next();
    QCOMPARE(QString::fromStdString(c->Nome()), QString("Bruno"));
    for (int op = 0; op < 2; ++op) {
        try {
            op == 0 ? c->table->Edit() : c->table->Insert();
            QFAIL("no exception");
        } catch (const EDatabaseError& e) {
            QCOMPARE(QString::fromStdString(e.Message()),
                     QString("Table1: Cannot modify a read-only dataset"));
        }
        QCOMPARE(c->table->State(), TDataSetState::dsBrowse);
    }
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, c->table->Delete());
    QCOMPARE(c->Stored(), (std::vector<std::string>{"Anna", "Bruno"}));
}

void TestTableOpen::tableReadOnlyAnswerReopensReadOnly() {
    c->db.CreateContacts({{"Anna"}});
    c->Configure();
    c->Build();
    Plan().Fail("openTable", code::TableReadOnly, 1);
    c->table->Open();
    // One refused call plus one successful retry. The plan makes only the first call fail, so the
    // table being unmodifiable afterwards comes from how it was reopened.
    QCOMPARE(Plan().calls["openTable"], 2);
    QVERIFY(!c->table->CanModify());
    QCOMPARE(QString::fromStdString(c->Nome()), QString("Anna"));
}

void TestTableOpen::columnNameInOtherCase() {
    c->db.Exec(
        "CREATE TABLE TBLNORVELA (ID INTEGER PRIMARY KEY, Nome VARCHAR(30), cognome VARCHAR(30), "
        "EMAIL VARCHAR(60), TELEFONO VARCHAR(20), TELEFONINO VARCHAR(20), FAX VARCHAR(20))");
    c->db.Exec("INSERT INTO TBLNORVELA (Nome, cognome) VALUES ('Carla', 'Bianchi')");
    c->Configure();
    c->Build();
    TestModule controls;
    controls.SetName("FRMnorvela");
    TFieldDataLink link(&controls);
    link.SetFieldName("NOME");
    link.SetDataSource(c->source);
    c->table->Open();
    QVERIFY(link.Field());
    QCOMPARE(QString::fromStdString(link.Field()->FieldName()), QString("Nome"));
    QCOMPARE(QString::fromStdString(link.Field()->AsString()), QString("Carla"));
    QCOMPARE(QString::fromStdString(c->table->FieldByName("COGNOME")->AsString()),
             QString("Bianchi"));
}

void TestTableOpen::insufficientRightsAsksAgainWhileRefused() {
    c->db.CreateContacts({{"Anna"}});
    c->Configure();
    c->Build();
    // Three refusals lead to three dialogs and a fourth, successful call. Ten confirmations are
    // more than needed, so the loop ends because the engine accepts, not because the dialog gives
    // up.
    Plan().Fail("openTable", code::InsufficientRights, 3);
    c->password.confirmations = 10;
    c->password.add = "tablepw";
    c->table->Open();
    QCOMPARE(c->password.shown, 3);
    QCOMPARE(Plan().calls["openTable"], 4);
    // The dialog was shown three times, yet the session lists "tablepw" once.
    QCOMPARE(Session().Passwords(), std::vector<std::string>{"tablepw"});
    QVERIFY(c->table->Active());
}

void TestTableOpen::insufficientRightsCancelled_data() {
    QTest::addColumn<bool>("withPrompter");
    QTest::newRow("cancelled on the second dialog") << true;
    QTest::newRow("no password dialog installed") << false;
}

void TestTableOpen::insufficientRightsCancelled() {
    QFETCH(bool, withPrompter);
    c->db.CreateContacts({{"Anna"}});
    c->Configure();
    c->Build();
    Plan().Fail("openTable", code::InsufficientRights, -1, "TBLNORVELA");
    c->password.confirmations = 1;
    if (!withPrompter) Session().SetPasswordPrompter(nullptr);
    try {
        c->table->Open();
        QFAIL("no exception");
    } catch (const EDBEngineError& e) {
        QCOMPARE(e.ErrorCode(), code::InsufficientRights);
        QCOMPARE(
            QString::fromStdString(e.Message()),
            QString::fromStdString(engine::Describe(code::InsufficientRights) + "\nTBLNORVELA"));
    }
    QCOMPARE(c->password.shown, withPrompter ? 2 : 0);
    QVERIFY(!c->table->Active());
    QVERIFY(c->database->Connected());
}

void TestTableOpen::closeDropsPendingChangeAndTellsLinks() {
    c->Open({{"Anna"}});
    RecordingLink link;
    link.SetDataSource(c->source);
    QVERIFY(link.Active());
    c->table->Edit();
    c->table->FieldByName("NOME")->SetAsString("Changed");
    // Discards what attaching and editing recorded, so the first event left is the one caused by
    // `Close()`.
    link.events.clear();
    c->table->Close();
    QVERIFY(!c->table->Active());
    QVERIFY(!link.Active());
    QVERIFY(!link.Editing());
    QVERIFY(link.events.front() == "active");
    QVERIFY(c->table->Fields().empty());
    // Not in use and still connected are separate facts: the use count falls to zero while the
    // connection stays up.
    QCOMPARE(c->database->UseCount(), 0);
    QVERIFY(c->database->Connected());  // KeepConnection
    QCOMPARE(c->Stored(), std::vector<std::string>{"Anna"});
    c->table->Close();  // nothing when closed
    // Inserting and then destroying the module writes nothing either.
    c->table->Open();
    c->table->Insert();
    c->table->FieldByName("NOME")->SetAsString("New");
    // Destroys the module while an insert is pending, with no `Close()` or cancel first. The
    // stored rows must still be Anna alone.
    c->module.reset();
    QCOMPARE(c->Stored(), std::vector<std::string>{"Anna"});
}

void TestTableOpen::activeIsAppliedWhenLoaded() {
    c->db.CreateContacts({{"Anna"}});
    c->Configure();
    c->Build();
    PropertyValue yes;
    yes.kind = PropertyValue::Kind::Boolean;
    yes.boolean = true;
    // While loading, setting Active is accepted, as `SetProperty` returns true, but the table
    // stays closed until `Loaded()` applies it.
    c->table->SetLoading(true);
    QVERIFY(c->table->SetProperty("Active", yes));
    QVERIFY(!c->table->Active());
    c->table->Loaded();
    QVERIFY(c->table->Active());
    QVERIFY(c->database->Connected());
}

void TestTableOpen::connectionWithoutKeepConnectionClosesWithItsLastTable() {
    c->Open({{"Anna"}});
    c->database->SetKeepConnection(false);
    // A local object, so it is gone before `cleanup()` destroys the fixture and the module passed
    // to it here.
    TTable second(c->module.get());
    second.SetDatabaseName("dbNORVELA");
    second.SetTableName("TBLNORVELA");
    second.Open();
    // Each open table counts once: 2 here, then 1 after the first `Close()`, which keeps the
    // connection, then 0, which drops it. The single login at the end shows that the second table
    // shared the connection.
    QCOMPARE(c->database->UseCount(), 2);
    c->table->Close();
    QVERIFY(c->database->Connected());  // still used by the second table
    second.Close();
    QVERIFY(!c->database->Connected());
    QCOMPARE(c->login.shown, 1);
}

// Supplies a `main` without a GUI application, so the tests run with no display. The moc include
// after it is needed because the `Q_OBJECT` class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestTableOpen)
#include "tst_tableopen.moc"
