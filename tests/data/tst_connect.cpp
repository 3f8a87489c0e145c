// Connecting: the session starting the engine, the alias, the login prompt
// and its effect on Params, the merged parameters and the password.
#include "data/dberror.h"
#include "engine/codes.h"
#include "fixtures/datafixture.h"

#include <QtTest>

#include <algorithm>

using namespace nv;
using namespace nv::test;
namespace code = nv::engine::code;

namespace {

// Tests the steps between Open on a TDatabase and the open call of the failing driver. The tests
// start from a fresh Contacts with one stored row, build the components over a configuration and
// then connect. Results are read from the scripted login, from the exception raised, and from the
// plan, which holds the parameters and the password that reached the driver. The counts of prompts
// and of "open" calls show at which step an attempt stopped.
bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The name must start the line, in the same case, with '=' directly after it.
bool HasName(const std::vector<std::string>& lines, const std::string& name) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.rfind(name + "=", 0) == 0; });
}

}  // namespace

class TestConnect : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup() { c.reset(); }
    void unknownAliasShowsNoPrompt();
    void aliasWithoutUserNameConnectsWithoutPrompt();
    void cancelledPrompt_data();
    void cancelledPrompt();
    void promptOffersDatabaseNameAndParamsUser();
    void typedUserName_data();
    void typedUserName();
    void aliasUserCopiedWhenParamsHasNone();
    void passwordNeverKeptInParams();
    void onlyNamesOfTheAliasAreOverridden();
    void refusedOpeningIsNotRetried();
    void engineThatCannotStart();
    void connectedIsAppliedWhenLoaded();
    void closingClosesTablesFirst();
    void temporaryConnectionForAnAlias();

private:
    std::unique_ptr<Contacts> c;
};

void TestConnect::init() {
    c = std::make_unique<Contacts>();
    c->db.CreateContacts({{"Anna", "Rossi"}});
}

// The alias is looked up before the user is asked for anything, so the error names the alias and
// the prompt count stays 0.
void TestConnect::unknownAliasShowsNoPrompt() {
    c->Configure();
    c->Build();
    c->database->SetAliasName("nothere");
    try {
        c->database->Open();
        QFAIL("no exception");
    } catch (const EDBEngineError& e) {
        QCOMPARE(e.ErrorCode(), code::UnknownAlias);
        QVERIFY(e.Message().find("nothere") != std::string::npos);
    }
    QCOMPARE(c->login.shown, 0);
    QVERIFY(!c->database->Connected());
}

void TestConnect::aliasWithoutUserNameConnectsWithoutPrompt() {
    // This configuration lacks the USER NAME line of the default one, while Params still holds
    // USER NAME=SYSDBA from Build. So it is the alias that decides whether the prompt is shown.
    c->Configure(c->RealAlias("real") + Contacts::FailingAlias("nvo", "real"));
    c->Build();
    c->database->Open();
    QVERIFY(c->database->Connected());
    QCOMPARE(c->login.shown, 0);
    QCOMPARE(QString::fromStdString(Plan().lastPassword), QString());
    QVERIFY(c->database->IsSQLBased());
}

void TestConnect::cancelledPrompt_data() {
    QTest::addColumn<bool>("withPrompter");
    QTest::newRow("cancelled") << true;
    QTest::newRow("no prompter installed") << false;
}

void TestConnect::cancelledPrompt() {
    QFETCH(bool, withPrompter);
    c->Configure();
    c->Build();
    c->login.confirm = false;
    if (!withPrompter) Session().SetLoginPrompter(nullptr);
    try {
        c->database->Open();
        QFAIL("no exception");
    } catch (const EDBEngineError&) {
        QFAIL("an engine error");
    } catch (const EDatabaseError& e) {
        QCOMPARE(QString::fromStdString(e.Message()),
                 QString("Cannot connect to database 'DBnorvela'"));
        QCOMPARE(QString(e.ClassName()), QString("EDatabaseError"));
    }
    QVERIFY(!c->database->Connected());
    QCOMPARE(Plan().calls["open"], 0);
}

void TestConnect::promptOffersDatabaseNameAndParamsUser() {
    c->Configure();
    c->Build();
    c->login.typePassword = "s3cret";
    c->database->Open();
    QCOMPARE(c->login.shown, 1);
    QCOMPARE(QString::fromStdString(c->login.seenDatabase), QString("DBnorvela"));
    QCOMPARE(QString::fromStdString(c->login.seenUser), QString("SYSDBA"));
    QCOMPARE(QString::fromStdString(Plan().lastPassword), QString("s3cret"));
    // SYSDBA from Params replaces the alias's OWNER, while TARGET, which Params does not have,
    // comes from the alias.
    QVERIFY(HasLine(Plan().lastParams, "USER NAME=SYSDBA"));
    QVERIFY(HasLine(Plan().lastParams, "TARGET=real"));
    // Open again: already connected, no second prompt.
    c->database->SetConnected(true);
    QCOMPARE(c->login.shown, 1);
}

void TestConnect::typedUserName_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("paramsLine");  // empty: no USER NAME line
    QTest::addColumn<QString>("used");
    QTest::newRow("changed") << "MARIO"
                             << "USER NAME=MARIO"
                             << "USER NAME=MARIO";
    QTest::newRow("cleared: the alias's own is used") << ""
                                                      << ""
                                                      << "USER NAME=OWNER";
}

// The typed text replaces the offered SYSDBA. An empty name takes the line out of Params, so
// nothing overrides the alias and its OWNER reaches the driver.
void TestConnect::typedUserName() {
    QFETCH(QString, typed);
    QFETCH(QString, paramsLine);
    QFETCH(QString, used);
    c->Configure();
    c->Build();
    c->login.typeUser = typed.toStdString();
    c->database->Open();
    const auto& params = c->database->Params();
    if (paramsLine.isEmpty())
        QVERIFY(!HasName(params, "USER NAME"));
    else
        QVERIFY(HasLine(params, paramsLine.toStdString()));
    QVERIFY(HasLine(Plan().lastParams, used.toStdString()));
}

// With Params empty the prompt offers the alias's name, and confirming it unchanged writes it into
// Params.
void TestConnect::aliasUserCopiedWhenParamsHasNone() {
    c->Configure();
    c->Build();
    c->database->SetParams({});
    c->database->Open();
    QCOMPARE(QString::fromStdString(c->login.seenUser), QString("OWNER"));
    QVERIFY(HasLine(c->database->Params(), "USER NAME=OWNER"));
}

void TestConnect::passwordNeverKeptInParams() {
    c->Configure();
    c->Build();
    c->database->SetParams({"USER NAME=SYSDBA", "PASSWORD=fromparams", "password = other"});
    QVERIFY(!HasName(c->database->Params(), "PASSWORD"));
    c->login.typePassword = "typed-secret";
    c->database->Open();
    for (const std::string& line : c->database->Params())
        QVERIFY(line.find("secret") == std::string::npos &&
                line.find("fromparams") == std::string::npos);
    QVERIFY(!HasName(Plan().lastParams, "PASSWORD"));
    QCOMPARE(QString::fromStdString(Plan().lastPassword), QString("typed-secret"));
}

void TestConnect::onlyNamesOfTheAliasAreOverridden() {
    c->Configure();
    c->Build();
    // The lower-case target still overrides TARGET, and the merged line keeps the alias's
    // spelling. EXTRA is no name of the alias, so it does not reach the driver. Opening fails
    // because no alias is called elsewhere.
    c->database->SetParams({"USER NAME=SYSDBA", "EXTRA=1", "target=elsewhere"});
    QVERIFY_THROWS_EXCEPTION(EDBEngineError, c->database->Open());
    // TARGET is the alias's, so the override took its place (and failed).
    QVERIFY(HasLine(Plan().lastParams, "TARGET=elsewhere"));
    QVERIFY(!HasName(Plan().lastParams, "EXTRA"));
}

void TestConnect::refusedOpeningIsNotRetried() {
    c->Configure();
    c->Build();
    Plan().Fail("open", code::InvalidPassword, -1, "for user SYSDBA");
    try {
        c->database->Open();
        QFAIL("no exception");
    } catch (const EDBEngineError& e) {
        QCOMPARE(e.ErrorCode(), code::InvalidPassword);
        QCOMPARE(
            QString::fromStdString(e.Message()),
            QString::fromStdString(engine::Describe(code::InvalidPassword) + "\nfor user SYSDBA"));
    }
    QCOMPARE(Plan().calls["open"], 1);
    QCOMPARE(c->login.shown, 1);
    QVERIFY(!c->database->Connected());
}

void TestConnect::engineThatCannotStart() {
    // Configure is not used here, because registering the failing driver would start the engine,
    // and the error has to come out of Open instead.
    c->db.WriteConfig("this line has no section\n");
    ResetSession();
    c->Build();
    try {
        c->database->Open();
        QFAIL("no exception");
    } catch (const EDBEngineError& e) {
        QCOMPARE(e.ErrorCode(), code::ConfigError);
        QVERIFY(e.Message().rfind(engine::Describe(code::ConfigError), 0) == 0);
        QVERIFY(e.Message().find("line 1") != std::string::npos);
    }
    QVERIFY(!Session().Active());
    QVERIFY(!c->database->Connected());
}

void TestConnect::connectedIsAppliedWhenLoaded() {
    c->Configure();
    c->Build();
    PropertyValue yes;
    yes.kind = PropertyValue::Kind::Boolean;
    yes.boolean = true;
    // While the component is loading, setting Connected is only remembered: no prompt and no
    // connection. Loaded then carries it out, prompt included.
    c->database->SetLoading(true);
    QVERIFY(c->database->SetProperty("Connected", yes));
    QVERIFY(!c->database->Connected());
    QCOMPARE(c->login.shown, 0);
    c->database->Loaded();
    QVERIFY(c->database->Connected());
    QCOMPARE(c->login.shown, 1);
}

void TestConnect::closingClosesTablesFirst() {
    c->Configure();
    c->Build();
    // Opening the table also connects the database it names.
    c->table->Open();
    QVERIFY(c->database->Connected());
    // The edit is left unposted on purpose: closing the connection discards it, so the stored row
    // must still be Anna.
    c->table->Edit();
    c->table->FieldByName("NOME")->SetAsString("Changed");
    c->database->SetConnected(false);
    QVERIFY(!c->table->Active());
    QVERIFY(!c->database->Connected());
    QCOMPARE(c->Stored(), std::vector<std::string>{"Anna"});
}

void TestConnect::temporaryConnectionForAnAlias() {
    c->Configure();
    c->Build();
    // REAL matches the alias real in spite of the case. The session makes a temporary TDatabase
    // for it, and Database1 stays unconnected because its name is DBnorvela.
    c->table->SetDatabaseName("REAL");  // no TDatabase of that name: the alias
    c->table->Open();
    QCOMPARE(QString::fromStdString(c->Nome()), QString("Anna"));
    QVERIFY(!c->database->Connected());
    TDatabase* temporary = Session().FindDatabase("real");
    QVERIFY(temporary && temporary->Temporary() && temporary->Connected());
    c->table->Close();
    QVERIFY(temporary->Connected());  // the session keeps connections
}

QTEST_GUILESS_MAIN(TestConnect)
#include "tst_connect.moc"
