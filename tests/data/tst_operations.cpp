// The ten operations on the open contact table: the position flags, the
// automatic post, posting and its failures, cancelling, deleting and
// refreshing, with other connections changing the rows underneath. Every
// test runs on each driver of the build (the global data's "driver"): on a
// SQLite file of its own and on TBLNORVELA of the test run's PostgreSQL
// server, behind the failing driver.
#include "core/utf8.h"
#include "data/dberror.h"
#include "data/fielddatalink.h"
#include "engine/codes.h"
#include "fixtures/datafixture.h"

#include <QtTest>

#include <algorithm>
#include <functional>

using namespace nv;
using namespace nv::test;
namespace code = nv::engine::code;

namespace {

// Drives one table of up to three contacts through its operations and compares state, flags, shown
// record and stored rows. Each test opens a fresh Contacts, brings the table into a state, and may
// cause trouble in two ways: Plan().Fail makes a named engine call answer with an error, and
// c->db.Exec changes rows behind the table's back. Failures are armed after the preparing steps,
// which could otherwise use them up. Nome and FieldByName tell what the table shows, Stored what
// the file holds. Many tests count on Anna, Bruno and Carla standing at indexes 0, 1 and 2.
const std::vector<std::vector<std::string>> kThree = {
    {"Anna", "Rossi"}, {"Bruno", "Verdi"}, {"Carla", "Bianchi"}};

// An empty table gives "BE", since both flags are set there. Neither flag gives "-", so that a
// step in a flags script always has something between '=' and ':'.
QString Flags(const TTable& t) {
    QString f;
    if (t.Bof()) f += 'B';
    if (t.Eof()) f += 'E';
    return f.isEmpty() ? "-" : f;
}

void Run(TTable& t, const QString& op) {
    if (op == "first")
        t.First();
    else if (op == "prior")
        t.Prior();
    else if (op == "next")
        t.Next();
    else if (op == "last")
        t.Last();
    else if (op == "insert")
        t.Insert();
    else if (op == "edit")
        t.Edit();
    else if (op == "post")
        t.Post();
    else if (op == "cancel")
        t.Cancel();
    else if (op == "delete")
        t.Delete();
    else if (op == "refresh")
        t.Refresh();
    else
        QFAIL(qPrintable("unknown operation " + op));
}

// Returns a fixed text when nothing is raised, so success and failure can both be checked with one
// comparison. Only Exception and its descendants are caught.
std::string Message(const std::function<void()>& action) {
    try {
        action();
    } catch (const Exception& e) {
        return e.Message();
    }
    return "<no exception>";
}

}  // namespace

class TestOperations : public QObject {
    Q_OBJECT
private slots:
    void initTestCase_data();
    void init();
    void cleanup() { c.reset(); }

    void flags_data();
    void flags();
    void autoPost_data();
    void autoPost();
    void failedAutoPostStopsTheOperation();
    void postOutsideEditing();
    void postInEditWritesEvenUnchanged();
    void insertedRowBecomesCurrentAfterPost();
    void requiredColumn_data();
    void requiredColumn();
    void cancel();
    void editOnEmptyTableInserts();
    void refusedLockKeepsBrowse();
    void deleteInInsertAndEditState();
    void deleteOnEmptyAndLastRow();
    void rowDeletedByAnotherConnection();
    void confirmedChangeIsNeverReportedAsFailed_data();
    void confirmedChangeIsNeverReportedAsFailed();
    void editedRowDeletedByAnotherConnection_data();
    void editedRowDeletedByAnotherConnection();
    void deleteRefusals();
    void rowChangedByAnotherConnection();
    void editStartsFromStoredValues();
    void refusedMoveKeepsBrowse();
    void refusedMoveKeepsTheShownRow_data();
    void refusedMoveKeepsTheShownRow();
    void deleteWithoutPositionIsRefused();
    void failedReReadShowsStoredValues_data();
    void failedReReadShowsStoredValues();
    void refreshSeesOtherConnections();
    void unicodeRoundTripAndSize();
    void closedTableRefusesOperations();

private:
    std::unique_ptr<Contacts> c;
};

void TestOperations::initTestCase_data() {
    QTest::addColumn<QString>("driver");
    for (const std::string& driver : TestedDrivers())
        QTest::newRow(driver.c_str()) << QString::fromStdString(driver);
}

void TestOperations::init() {
    QFETCH_GLOBAL(QString, driver);
    c = std::make_unique<Contacts>(driver.toStdString());
}

void TestOperations::flags_data() {
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("script");  // op=flags:NOME ('*': any NOME)
    QTest::newRow("empty")
        << 0
        << "open=BE:<none> first=BE:<none> next=BE:<none> prior=BE:<none> last=BE:<none> "
           "refresh=BE:<none> insert=BE:* cancel=BE:<none>";
    QTest::newRow("single")
        << 1
        << "open=B:Anna next=E:Anna next=E:Anna prior=B:Anna prior=B:Anna last=E:Anna "
           "first=B:Anna refresh=-:Anna last=E:Anna edit=E:Anna cancel=-:Anna";
    QTest::newRow("several")
        << 3
        << "open=B:Anna next=-:Bruno next=-:Carla next=E:Carla next=E:Carla prior=-:Bruno "
           "prior=-:Anna prior=B:Anna last=E:Carla insert=E:* cancel=-:Carla first=B:Anna "
           "edit=B:Anna post=-:Anna refresh=-:Anna next=-:Bruno delete=-:Carla prior=-:Anna "
           "prior=B:Anna";
}

void TestOperations::flags() {
    QFETCH(int, rows);
    QFETCH(QString, script);
    // Takes the first rows contacts of kThree, so rows must lie between 0 and 3.
    c->Open(std::vector<std::vector<std::string>>(kThree.begin(), kThree.begin() + rows));
    // A step such as "next=E:Carla" splits into the operation next, the flags E and the name
    // Carla. Blanks separate the steps, so no name in a script may contain one.
    for (const QString& step : script.split(' ')) {
        const QString op = step.section('=', 0, 0);
        const QString flags = step.section('=', 1).section(':', 0, 0);
        const QString nome = step.section(':', 1);
        // The table is open already; the "open" step only checks how it starts.
        if (op != "open") Run(*c->table, op);
        QVERIFY2(Flags(*c->table) == flags, qPrintable(step + " gave " + Flags(*c->table)));
        if (nome != "*")
            QVERIFY2(QString::fromStdString(c->Nome()) == nome,
                     qPrintable(step + " gave " + QString::fromStdString(c->Nome())));
    }
}

// Six operations, each after an edit and after an insert, each with and without a written field,
// make 24 rows.
void TestOperations::autoPost_data() {
    QTest::addColumn<QString>("op");
    QTest::addColumn<bool>("inserting");
    QTest::addColumn<bool>("written");
    for (const char* op : {"first", "prior", "next", "last", "insert", "refresh"}) {
        for (int inserting = 0; inserting < 2; ++inserting) {
            for (int written = 0; written < 2; ++written) {
                const QString tag = QString("%1 %2 %3")
                                        .arg(op, inserting ? "after insert" : "after edit",
                                             written ? "written" : "untouched");
                QTest::newRow(qPrintable(tag)) << QString(op) << bool(inserting) << bool(written);
            }
        }
    }
}

void TestOperations::autoPost() {
    QFETCH(QString, op);
    QFETCH(bool, inserting);
    QFETCH(bool, written);
    c->Open(kThree);
    RecordingLink link;
    link.SetDataSource(c->source);
    c->table->Next();  // Bruno
    inserting ? c->table->Insert() : c->table->Edit();
    if (written) c->table->FieldByName("NOME")->SetAsString("Dario");
    QVERIFY(c->table->Modified() == written);
    // The steps above may have raised the count, so it starts again just before the operation
    // under test.
    link.updates = 0;
    Run(*c->table, op);
    QVERIFY(link.updates >= 1);  // the controls were asked for their text first
    // An insert posts the pending record and then begins another one, so it alone does not end in
    // browse.
    QCOMPARE(c->table->State(), op == "insert" ? TDataSetState::dsInsert : TDataSetState::dsBrowse);
    std::vector<std::string> expected = {"Anna", "Bruno", "Carla"};
    // A posted insert comes last in the stored rows, while a posted edit replaces Bruno where he
    // stands.
    if (written && inserting) expected.push_back("Dario");
    if (written && !inserting) expected[1] = "Dario";
    QCOMPARE(c->Stored(), expected);
    // An untouched record is dropped without any write to the engine. A written one costs exactly
    // one call, modify or insert.
    QCOMPARE(Plan().calls["modify"] + Plan().calls["insert"], written ? 1 : 0);
}

void TestOperations::failedAutoPostStopsTheOperation() {
    c->Open(kThree);
    c->table->Next();
    c->table->Edit();
    c->table->FieldByName("NOME")->SetAsString("Dario");
    Plan().Fail("modify", code::RecordLocked, 1, "TBLNORVELA");
    try {
        c->table->Next();
        QFAIL("no exception");
    } catch (const EDBEngineError& e) {
        QCOMPARE(e.ErrorCode(), code::RecordLocked);
    }
    QCOMPARE(c->table->State(), TDataSetState::dsEdit);
    QCOMPARE(QString::fromStdString(c->Nome()), QString("Dario"));
    QCOMPARE(QString::fromStdString(c->table->FieldByName("COGNOME")->AsString()),
             QString("Verdi"));
    QCOMPARE(c->Stored()[1], std::string("Bruno"));
    c->table->Next();  // now the post goes through, then the move
    QCOMPARE(c->table->State(), TDataSetState::dsBrowse);
    QCOMPARE(QString::fromStdString(c->Nome()), QString("Carla"));
    QCOMPARE(c->Stored()[1], std::string("Dario"));
}

void TestOperations::postOutsideEditing() {
    c->Open(kThree);
    QCOMPARE(QString::fromStdString(Message([&] { c->table->Post(); })),
             QString("Table1: Dataset not in edit or insert mode"));
    QCOMPARE(c->table->State(), TDataSetState::dsBrowse);
    QCOMPARE(
        QString::fromStdString(Message([&] { c->table->FieldByName("NOME")->SetAsString("x"); })),
        QString("Table1: Dataset not in edit or insert mode"));
}

// An explicit Post differs from the automatic one: it writes the record even if no field was
// changed. The single lock comes from Edit.
void TestOperations::postInEditWritesEvenUnchanged() {
    c->Open(kThree);
    c->table->Edit();
    QVERIFY(!c->table->Modified());
    c->table->Post();
    QCOMPARE(Plan().calls["modify"], 1);
    QCOMPARE(Plan().calls["lock"], 1);
    QCOMPARE(c->table->State(), TDataSetState::dsBrowse);
    QCOMPARE(c->Stored(), (std::vector<std::string>{"Anna", "Bruno", "Carla"}));
}

void TestOperations::insertedRowBecomesCurrentAfterPost() {
    c->Open(kThree);
    c->table->Next();
    c->table->Insert();
    QVERIFY(c->table->FieldByName("NOME")->IsNull());
    c->table->FieldByName("NOME")->SetAsString("Dario");
    c->table->FieldByName("EMAIL")->SetAsString("dario@example.org");
    c->table->Post();
    QCOMPARE(QString::fromStdString(c->Nome()), QString("Dario"));
    QVERIFY(!c->table->FieldByName("ID")->IsNull());  // as the database gave it
    // The new row is the last one, yet Eof is not set, because a post clears both flags.
    QCOMPARE(Flags(*c->table), QString("-"));
    QCOMPARE(c->Stored("EMAIL").back(), std::string("dario@example.org"));
}

// Both ways to post must refuse the same records with the same messages.
void TestOperations::requiredColumn_data() {
    QTest::addColumn<bool>("viaAutoPost");
    QTest::newRow("Post") << false;
    QTest::newRow("automatic post before Next") << true;
}

void TestOperations::requiredColumn() {
    QFETCH(bool, viaAutoPost);
    QFETCH_GLOBAL(QString, driver);
    // COGNOME and a seventh column, CODICE, without a default, need a value.
    if (driver == "POSTGRESQL") {
        c->CreateContacts({});
        c->Exec(
            "ALTER TABLE TBLNORVELA ALTER COLUMN COGNOME SET NOT NULL;"
            "ALTER TABLE TBLNORVELA ADD COLUMN CODICE VARCHAR(10) NOT NULL");
    } else {
        c->Exec(
            "CREATE TABLE TBLNORVELA (ID INTEGER PRIMARY KEY, NOME VARCHAR(30), "
            "COGNOME VARCHAR(30) NOT NULL, EMAIL VARCHAR(60), TELEFONO VARCHAR(20), "
            "TELEFONINO VARCHAR(20), FAX VARCHAR(20), CODICE VARCHAR(10) NOT NULL)");
    }
    c->Exec("INSERT INTO TBLNORVELA (NOME, COGNOME, CODICE) VALUES ('Anna', 'Rossi', 'A1')");
    c->Configure();
    c->Build();
    TestModule form;
    std::vector<std::string> focused;
    std::vector<std::unique_ptr<TFieldDataLink>> links;
    for (const char* column : {"NOME", "COGNOME", "CODICE"}) {
        auto link = std::make_unique<TFieldDataLink>(&form);
        link->SetFieldName(column);
        link->OnFocus = [&focused, column] {
            focused.push_back(column);
            return true;
        };
        link->SetDataSource(c->source);
        links.push_back(std::move(link));
    }
    c->table->Open();
    QVERIFY(!c->table->FieldByName("ID")->Required());  // the database numbers it

    c->table->Insert();
    c->table->FieldByName("NOME")->SetAsString("Dario");
    auto attempt = [&] { viaAutoPost ? c->table->Next() : c->table->Post(); };
    // The field's name as the database spells it (PostgreSQL folds to lower case).
    const auto refused = [&] { return QString::fromStdString(Message(attempt)).toUpper(); };
    QCOMPARE(refused(), QString("FIELD 'COGNOME' MUST HAVE A VALUE"));
    QCOMPARE(focused, std::vector<std::string>{"COGNOME"});
    c->table->FieldByName("COGNOME")->SetAsString("Neri");
    QCOMPARE(refused(), QString("FIELD 'CODICE' MUST HAVE A VALUE"));
    QCOMPARE(focused.back(), std::string("CODICE"));
    QCOMPARE(c->table->State(), TDataSetState::dsInsert);
    QCOMPARE(QString::fromStdString(c->Nome()), QString("Dario"));
    QCOMPARE(Plan().calls["insert"], 0);
    QCOMPARE(c->Stored(), std::vector<std::string>{"Anna"});

    // A required field that is read-only is not checked (the engine decides).
    c->table->FieldByName("CODICE")->SetReadOnly(true);
    QVERIFY_THROWS_EXCEPTION(EDBEngineError, c->table->Post());
    QCOMPARE(c->table->State(), TDataSetState::dsInsert);

    // A stored contact has its value: editing it is not stopped.
    c->table->Cancel();
    c->table->Edit();
    c->table->FieldByName("COGNOME")->SetAsString("Rossi-Neri");
    c->table->Post();
    QCOMPARE(c->Stored("COGNOME"), std::vector<std::string>{"Rossi-Neri"});
    QCOMPARE(c->Stored("CODICE"), std::vector<std::string>{"A1"});
}

void TestOperations::cancel() {
    c->Open(kThree);
    c->table->Next();
    c->table->Insert();
    c->table->FieldByName("NOME")->SetAsString("Dario");
    c->table->Cancel();
    QCOMPARE(c->table->State(), TDataSetState::dsBrowse);
    // Bruno was current when the insert began, so dropping the new record returns to him.
    QCOMPARE(QString::fromStdString(c->Nome()), QString("Bruno"));
    c->table->Edit();
    c->table->FieldByName("NOME")->SetAsString("Changed");
    c->table->Cancel();
    QCOMPARE(QString::fromStdString(c->Nome()), QString("Bruno"));
    // Two cancels but one release: the edit held a lock on its row, the insert had none to give
    // back.
    QCOMPARE(Plan().calls["releaseLock"], 1);
    c->table->Cancel();  // nothing in browse
    QCOMPARE(c->Stored(), (std::vector<std::string>{"Anna", "Bruno", "Carla"}));
}

void TestOperations::editOnEmptyTableInserts() {
    c->Open({});
    // There is no row to lock or change, so Edit starts a new record instead, and the post adds
    // it.
    c->table->Edit();
    QCOMPARE(c->table->State(), TDataSetState::dsInsert);
    QCOMPARE(Flags(*c->table), QString("BE"));
    c->table->FieldByName("NOME")->SetAsString("Prima");
    c->table->Post();
    QCOMPARE(QString::fromStdString(c->Nome()), QString("Prima"));
    QCOMPARE(c->Stored(), std::vector<std::string>{"Prima"});
}

void TestOperations::refusedLockKeepsBrowse() {
    c->Open(kThree);
    // The lock is asked for by Edit, not by Post, so a record held elsewhere is refused before
    // anything can be typed.
    Plan().Fail("lock", code::RecordLocked, 1, "by another program");
    QVERIFY_THROWS_EXCEPTION(EDBEngineError, c->table->Edit());
    QCOMPARE(c->table->State(), TDataSetState::dsBrowse);
    QCOMPARE(QString::fromStdString(c->Nome()), QString("Anna"));
}

// Delete depends on the state. A new record is just dropped without calling the engine, whereas a
// record being edited loses its changes and its stored row goes as well.
void TestOperations::deleteInInsertAndEditState() {
    c->Open(kThree);
    c->table->Next();
    c->table->Insert();
    c->table->FieldByName("NOME")->SetAsString("Dario");
    c->table->Delete();  // only drops the new record
    QCOMPARE(Plan().calls["remove"], 0);
    QCOMPARE(QString::fromStdString(c->Nome()), QString("Bruno"));
    c->table->Edit();
    c->table->FieldByName("NOME")->SetAsString("Changed");
    c->table->Delete();  // deletes the stored row, changes dropped
    QCOMPARE(c->table->State(), TDataSetState::dsBrowse);
    QCOMPARE(QString::fromStdString(c->Nome()), QString("Carla"));
    QCOMPARE(c->Stored(), (std::vector<std::string>{"Anna", "Carla"}));
}

void TestOperations::deleteOnEmptyAndLastRow() {
    c->Open({{"Anna"}});
    c->table->Delete();
    QVERIFY(c->table->IsEmpty());
    QCOMPARE(Flags(*c->table), QString("BE"));
    // The first Delete emptied the table. A second one is refused with a message and not quietly
    // ignored.
    QCOMPARE(QString::fromStdString(Message([&] { c->table->Delete(); })),
             QString("Table1: Cannot perform this operation on an empty dataset"));
    QCOMPARE(c->table->State(), TDataSetState::dsBrowse);
}

void TestOperations::rowDeletedByAnotherConnection() {
    c->Open(kThree);
    c->table->Next();
    c->Exec("DELETE FROM TBLNORVELA WHERE NOME = 'Bruno'");
    c->table->Delete();  // gone already: no error
    QCOMPARE(QString::fromStdString(c->Nome()), QString("Carla"));
    QCOMPARE(c->table->State(), TDataSetState::dsBrowse);
    // The engine's not-found answer counts as success too.
    Plan().Fail("remove", code::RecordNotFound, 1);
    c->table->Delete();
    QCOMPARE(QString::fromStdString(c->Nome()), QString("Carla"));
}

void TestOperations::confirmedChangeIsNeverReportedAsFailed_data() {
    QTest::addColumn<QString>("change");   // on Bruno: edit, insert or delete, then op
    QTest::addColumn<QString>("op");       // post, delete, or a move with the automatic post
    QTest::addColumn<QString>("failing");  // what fails after the engine's write
    QTest::addColumn<int>("times");
    QTest::addColumn<QString>("message");  // the start of what is raised; empty: nothing
    const QString saved = "The record was saved, but the table could not be read again:\n";
    const QString deleted = "The record was deleted, but the table could not be read again:\n";
    QTest::newRow("post, re-read fails once") << "edit"
                                              << "post"
                                              << "current" << 1 << "";
    QTest::newRow("post, re-read fails twice") << "edit"
                                               << "post"
                                               << "current" << 2 << saved;
    QTest::newRow("insert, re-read fails twice") << "insert"
                                                 << "post"
                                                 << "current" << 2 << saved;
    QTest::newRow("delete, re-read fails once") << ""
                                                << "delete"
                                                << "current" << 1 << "";
    QTest::newRow("delete, re-read fails twice") << ""
                                                 << "delete"
                                                 << "current" << 2 << deleted;
    QTest::newRow("next posts, then the move fails") << "edit"
                                                     << "next"
                                                     << "next" << -1 << saved;
    QTest::newRow("refresh posts, then the re-read fails") << "insert"
                                                           << "refresh"
                                                           << "reread" << -1 << saved;
}

void TestOperations::confirmedChangeIsNeverReportedAsFailed() {
    QFETCH(QString, change);
    QFETCH(QString, op);
    QFETCH(QString, failing);
    QFETCH(int, times);
    QFETCH(QString, message);
    c->Open(kThree);
    c->table->Next();
    if (!change.isEmpty()) {
        Run(*c->table, change);
        c->table->FieldByName("NOME")->SetAsString("Dario");
    }
    Plan().Fail(failing.toStdString(), code::IOError, times, "disk I/O error");
    const QString raised = QString::fromStdString(Message([&] { Run(*c->table, op); }));
    if (message.isEmpty())
        QCOMPARE(raised, QString("<no exception>"));
    else
        QVERIFY2(raised.startsWith(message) && raised.contains("disk I/O error"),
                 qPrintable(raised));
    QCOMPARE(c->table->State(), TDataSetState::dsBrowse);
    std::vector<std::string> stored = {"Anna", "Bruno", "Carla"};
    if (op == "delete") stored.erase(stored.begin() + 1);
    if (change == "edit") stored[1] = "Dario";
    if (change == "insert") stored.push_back("Dario");
    QCOMPARE(c->Stored(), stored);
    // The written record stays on show when it could not be read again.
    if (op == "post" && !message.isEmpty()) QCOMPARE(c->Nome(), std::string("Dario"));
}

void TestOperations::editedRowDeletedByAnotherConnection_data() {
    QTest::addColumn<bool>("driverTells");  // the driver says deleted, or only changed
    QTest::newRow("the driver tells") << true;
    QTest::newRow("a driver that says changed") << false;
}

void TestOperations::editedRowDeletedByAnotherConnection() {
    QFETCH(bool, driverTells);
    c->Open(kThree);
    c->table->Next();
    c->table->Edit();
    c->table->FieldByName("COGNOME")->SetAsString("Mine");
    c->Exec("DELETE FROM TBLNORVELA WHERE NOME = 'Bruno'");
    if (!driverTells) Plan().Fail("modify", code::RecordChanged, -1, "TBLNORVELA");
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            c->table->Post();
            QFAIL("no exception");
        } catch (const EDBEngineError& e) {
            QCOMPARE(e.ErrorCode(), code::RecordDeleted);
            // The driver's own detail follows; the failing driver's is TBLNORVELA.
            const QString message = QString::fromStdString(e.Message());
            QCOMPARE(message.split('\n').front(), QString("Record deleted by another user"));
            if (!driverTells)
                QCOMPARE(message, QString("Record deleted by another user\nTBLNORVELA"));
        }
        QCOMPARE(c->table->State(), TDataSetState::dsEdit);
        QCOMPARE(c->table->FieldByName("COGNOME")->AsString(), std::string("Mine"));
    }
    c->table->Cancel();
    QCOMPARE(QString::fromStdString(c->Nome()), QString("Carla"));
    QCOMPARE(c->Stored(), (std::vector<std::string>{"Anna", "Carla"}));
}

void TestOperations::deleteRefusals() {
    c->Open(kThree);
    // Refused each time, as the test deletes once from browse and once from edit.
    Plan().Fail("remove", code::KeyViolation, -1, "referenced by ORDERS");
    QVERIFY_THROWS_EXCEPTION(EDBEngineError, c->table->Delete());
    QCOMPARE(c->table->State(), TDataSetState::dsBrowse);
    c->table->Edit();
    c->table->FieldByName("NOME")->SetAsString("Changed");
    // The typed change is lost even though the removal is refused: the table returns to browse and
    // shows the stored Anna.
    QVERIFY_THROWS_EXCEPTION(EDBEngineError, c->table->Delete());
    QCOMPARE(c->table->State(), TDataSetState::dsBrowse);
    QCOMPARE(QString::fromStdString(c->Nome()), QString("Anna"));
    QCOMPARE(c->Stored(), (std::vector<std::string>{"Anna", "Bruno", "Carla"}));
}

void TestOperations::rowChangedByAnotherConnection() {
    c->Open(kThree);
    c->table->Next();
    c->table->Edit();
    c->table->FieldByName("NOME")->SetAsString("Mine");
    c->Exec("UPDATE TBLNORVELA SET COGNOME = 'Other' WHERE NOME = 'Bruno'");
    try {
        c->table->Post();
        QFAIL("no exception");
    } catch (const EDBEngineError& e) {
        QCOMPARE(e.ErrorCode(), code::RecordChanged);
    }
    QCOMPARE(c->table->State(), TDataSetState::dsEdit);
    QCOMPARE(QString::fromStdString(c->Nome()), QString("Mine"));
    QCOMPARE(c->Stored("COGNOME")[1], std::string("Other"));
    QCOMPARE(c->Stored()[1], std::string("Bruno"));
}

void TestOperations::editStartsFromStoredValues() {
    c->Open(kThree);
    c->Exec("UPDATE TBLNORVELA SET COGNOME = 'Other' WHERE NOME = 'Anna'");
    QCOMPARE(QString::fromStdString(c->table->FieldByName("COGNOME")->AsString()),
             QString("Rossi"));
    c->table->Edit();  // read again from the database
    QCOMPARE(QString::fromStdString(c->table->FieldByName("COGNOME")->AsString()),
             QString("Other"));
    c->table->FieldByName("NOME")->SetAsString("Annalisa");
    c->table->Post();  // no conflict: the edit began from the stored row
    QCOMPARE(c->Stored()[0], std::string("Annalisa"));
    QCOMPARE(c->Stored("COGNOME")[0], std::string("Other"));
}

void TestOperations::refusedMoveKeepsBrowse() {
    c->Open(kThree);
    // Each failure here hits one call only. The last Next then succeeds, which proves that the
    // refusals left the table usable.
    Plan().Fail("next", code::IOError, 1, "disk");
    QVERIFY_THROWS_EXCEPTION(EDBEngineError, c->table->Next());
    QCOMPARE(c->table->State(), TDataSetState::dsBrowse);
    Plan().Fail("reread", code::ConnectionLost, 1);
    QVERIFY_THROWS_EXCEPTION(EDBEngineError, c->table->Refresh());
    QCOMPARE(c->table->State(), TDataSetState::dsBrowse);
    c->table->Next();
    QVERIFY(c->table->HasRecord());
}

// A move that fails half-way (the engine already stands before the first or
// after the last row) leaves the record on show and the cursor on it, so
// that Edit and Delete act on that record.
void TestOperations::refusedMoveKeepsTheShownRow_data() {
    QTest::addColumn<QString>("before");  // operations run first, blank-separated
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("refused");  // the cursor call that fails
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("flags");
    QTest::newRow("First, the read refused") << "next"
                                             << "first"
                                             << "next" << int(code::ConnectionLost) << "Bruno"
                                             << "-";
    QTest::newRow("First, the table gone") << "next"
                                           << "first"
                                           << "next" << int(code::TableNotFound) << "Bruno"
                                           << "-";
    QTest::newRow("Last, the read refused") << "next"
                                            << "last"
                                            << "prior" << int(code::ConnectionLost) << "Bruno"
                                            << "-";
    QTest::newRow("Last from the last row") << "last"
                                            << "last"
                                            << "prior" << int(code::IOError) << "Carla"
                                            << "E";
    QTest::newRow("Next past the end, step back refused")
        << "next next"
        << "next"
        << "prior" << int(code::ConnectionLost) << "Carla"
        << "-";
    QTest::newRow("Prior past the start, step back refused")
        << "next prior"
        << "prior"
        << "next" << int(code::ConnectionLost) << "Anna"
        << "-";
    QTest::newRow("Next, the read refused") << ""
                                            << "next"
                                            << "next" << int(code::IOError) << "Anna"
                                            << "-";
    QTest::newRow("Prior, the read refused") << "last"
                                             << "prior"
                                             << "prior" << int(code::IOError) << "Carla"
                                             << "-";
}

void TestOperations::refusedMoveKeepsTheShownRow() {
    QFETCH(QString, before);
    QFETCH(QString, op);
    QFETCH(QString, refused);
    QFETCH(int, code);
    QFETCH(QString, shown);
    QFETCH(QString, flags);
    c->Open(kThree);
    for (const QString& step : before.split(' ', Qt::SkipEmptyParts)) Run(*c->table, step);
    RecordingLink link;
    link.SetDataSource(c->source);
    // Connecting the link may have sent events already; only those of the refused move count.
    link.events.clear();
    Plan().Fail(refused.toStdString(), engine::Code(code), 1);
    try {
        Run(*c->table, op);
        QFAIL("no exception");
    } catch (const EDBEngineError& e) {
        QCOMPARE(int(e.ErrorCode()), code);
    }
    QCOMPARE(c->table->State(), TDataSetState::dsBrowse);
    QCOMPARE(QString::fromStdString(c->Nome()), shown);
    QCOMPARE(Flags(*c->table), flags);
    // A refused step has cleared the flags: the controls hear of it.
    if (op == "next" || op == "prior") QCOMPARE(link.events.back(), std::string("scrolled"));

    // Edit, Post and Delete work where the engine's cursor stands. Had it been left beside the
    // shown record, "Nuovo" would land in another row or the edit would fail.
    QCOMPARE(Message([&] { c->table->Edit(); }), std::string("<no exception>"));
    QCOMPARE(QString::fromStdString(c->Nome()), shown);
    c->table->FieldByName("COGNOME")->SetAsString("Nuovo");
    c->table->Post();
    std::vector<std::string> names = {"Anna", "Bruno", "Carla"};
    // The position in names is used as the row index in the file, which works because Stored lists
    // the contacts in the same order.
    const auto at = std::find(names.begin(), names.end(), shown.toStdString()) - names.begin();
    QCOMPARE(c->Stored("COGNOME")[static_cast<std::size_t>(at)], std::string("Nuovo"));
    QCOMPARE(Message([&] { c->table->Delete(); }), std::string("<no exception>"));
    names.erase(names.begin() + at);
    QCOMPARE(c->Stored(), names);
}

// "No current record" is not "the row is gone": nothing was deleted.
void TestOperations::deleteWithoutPositionIsRefused() {
    c->Open(kThree);
    c->table->Next();
    // Not to be confused with RecordNotFound, which Delete takes as done. Here the engine had no
    // row to act on, so the error must reach the caller.
    Plan().Fail("remove", code::NoCurrentRecord, 1);
    const std::string refused = Message([&] { c->table->Delete(); });
    // The message goes on after a line break; only its first line is compared.
    QCOMPARE(QString::fromStdString(refused).split('\n').front(), QString("No current record"));
    QCOMPARE(c->table->State(), TDataSetState::dsBrowse);
    QCOMPARE(QString::fromStdString(c->Nome()), QString("Bruno"));
    QCOMPARE(c->Stored(), (std::vector<std::string>{"Anna", "Bruno", "Carla"}));
}

// When the re-read after dropping a change fails, the stored values show
// (or the record the new one stood before), and the cursor is still there.
void TestOperations::failedReReadShowsStoredValues_data() {
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("change");  // edit, insert, or delete (refused) in the edit state
    QTest::addColumn<QString>("drop");    // cancel or delete
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("then");  // NOME after a Next
    QTest::newRow("edit cancelled") << 3 << "edit"
                                    << "cancel"
                                    << "Bruno"
                                    << "Carla";
    QTest::newRow("insert cancelled") << 3 << "insert"
                                      << "cancel"
                                      << "Bruno"
                                      << "Carla";
    QTest::newRow("insert deleted") << 3 << "insert"
                                    << "delete"
                                    << "Bruno"
                                    << "Carla";
    QTest::newRow("insert on an empty table") << 0 << "insert"
                                              << "cancel"
                                              << "<none>"
                                              << "<none>";
    QTest::newRow("edit, delete refused") << 3 << "edit"
                                          << "delete"
                                          << "Bruno"
                                          << "Carla";
}

void TestOperations::failedReReadShowsStoredValues() {
    QFETCH(int, rows);
    QFETCH(QString, change);
    QFETCH(QString, drop);
    QFETCH(QString, shown);
    QFETCH(QString, then);
    c->Open(std::vector<std::vector<std::string>>(kThree.begin(), kThree.begin() + rows));
    if (rows) c->table->Next();
    Run(*c->table, change);
    c->table->FieldByName("NOME")->SetAsString("Dropped");
    c->table->FieldByName("COGNOME")->SetAsString("Dropped");
    if (drop == "delete" && change == "edit") Plan().Fail("remove", code::KeyViolation, 1);
    Plan().Fail("current", code::ConnectionLost, 1);
    QVERIFY_THROWS_EXCEPTION(EDBEngineError, Run(*c->table, drop));
    QCOMPARE(c->table->State(), TDataSetState::dsBrowse);
    QVERIFY(!c->table->Modified());
    QCOMPARE(QString::fromStdString(c->Nome()), shown);
    if (rows)
        QCOMPARE(QString::fromStdString(c->table->FieldByName("COGNOME")->AsString()),
                 QString("Verdi"));
    QCOMPARE(c->table->IsEmpty(), rows == 0);
    c->table->Next();
    QCOMPARE(QString::fromStdString(c->Nome()), then);
    std::vector<std::string> stored(kThree.size());
    std::transform(kThree.begin(), kThree.end(), stored.begin(),
                   [](const auto& r) { return r[0]; });
    stored.resize(static_cast<std::size_t>(rows));
    QCOMPARE(c->Stored(), stored);
}

void TestOperations::refreshSeesOtherConnections() {
    c->Open(kThree);
    c->table->Next();
    c->Exec("UPDATE TBLNORVELA SET NOME = 'Bruna' WHERE NOME = 'Bruno'");
    c->table->Refresh();
    QCOMPARE(QString::fromStdString(c->Nome()), QString("Bruna"));
    c->Exec("DELETE FROM TBLNORVELA WHERE NOME = 'Bruna'");
    c->table->Refresh();
    QCOMPARE(QString::fromStdString(c->Nome()), QString("Carla"));
    c->Exec("DELETE FROM TBLNORVELA WHERE NOME = 'Carla'");
    c->table->Refresh();  // no next row: the prior one
    QCOMPARE(QString::fromStdString(c->Nome()), QString("Anna"));
    c->Exec("INSERT INTO TBLNORVELA (NOME) VALUES ('Dario')");
    c->table->Refresh();  // a new row: the current one stays
    QCOMPARE(QString::fromStdString(c->Nome()), QString("Anna"));
    c->table->Last();
    QCOMPARE(QString::fromStdString(c->Nome()), QString("Dario"));
    c->Exec("DELETE FROM TBLNORVELA");
    c->table->Refresh();
    QVERIFY(c->table->IsEmpty());
    QCOMPARE(Flags(*c->table), QString("BE"));
}

void TestOperations::unicodeRoundTripAndSize() {
    c->Open(kThree);
    // The text mixes characters of one to four bytes in UTF-8, and it has to come back unchanged
    // from the table as well as from the file.
    const std::string text = "Élodie Nguyễn 東京 😀";
    c->table->Edit();
    c->table->FieldByName("NOME")->SetAsString(text);
    std::string longText;
    // Even steps add a four-byte character and odd ones a two-byte character: 35 characters in 106
    // bytes.
    for (int i = 0; i < 35; ++i) longText += (i % 2) ? "é" : "😀";
    c->table->FieldByName("COGNOME")->SetAsString(longText);  // COGNOME is 30 wide
    c->table->Post();
    QCOMPARE(c->Nome(), text);
    QCOMPARE(c->Stored()[0], text);
    const std::string cut = c->Stored("COGNOME")[0];
    // The width counts characters, not bytes. The 30 that remain take 90 bytes, and the cut falls
    // between two characters.
    QCOMPARE(utf8::Length(cut), std::size_t(30));
    QCOMPARE(cut, utf8::Left(longText, 30));
}

void TestOperations::closedTableRefusesOperations() {
    c->CreateContacts({{"Anna"}});
    c->Configure();
    c->Build();
    for (const char* op : {"first", "next", "insert", "edit", "delete", "refresh"})
        QCOMPARE(QString::fromStdString(Message([&] { Run(*c->table, op); })),
                 QString("Table1: Cannot perform this operation on a closed dataset"));
    QCOMPARE(QString::fromStdString(Message([&] { c->table->Post(); })),
             QString("Table1: Dataset not in edit or insert mode"));
    c->table->Cancel();  // nothing
}

// The tests need no window, so a QCoreApplication is enough. The .moc file is included below
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestOperations)
#include "tst_operations.moc"
