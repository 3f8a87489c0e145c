// The address book's data layer on the throwaway PostgreSQL server of the
// test run, in what only a server has: the login through the prompt, the
// opening of TBLNORVELA under the three test roles, what the operations
// write on the server, two connections on one contact and a connection the
// server ends. The operations' behaviour tables (data.operations) run on
// this server too. The data
// layer runs on an alias file of the test's own; a plain libpq connection of
// the test sets the rows up and reads back what reached the server.
#include "fixtures/pgdata.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>

using namespace nv;

namespace {

using namespace nv::pgtest;

const char kSeed[] =
    "ALTER TABLE TBLNORVELA DROP COLUMN IF EXISTS CODICE;"
    "GRANT SELECT, INSERT, UPDATE, DELETE ON TBLNORVELA TO norvela_rw;"
    "TRUNCATE TBLNORVELA RESTART IDENTITY;"
    "INSERT INTO TBLNORVELA (NOME, COGNOME, EMAIL, TELEFONO, TELEFONINO, FAX) VALUES"
    " ('Lidia', 'Ferrante', 'lidia.ferrante@example.org', '011 555 0142', '333 555 0199', NULL),"
    " ('Bruno', 'Castaldi', NULL, '02 555 0110', NULL, '02 555 0111'),"
    " ('Marta', 'Orsini', 'marta@example.net', NULL, '347 555 0123', NULL);";

const char kAll[] =
    "SELECT ID, NOME, COGNOME, EMAIL, TELEFONO, TELEFONINO, FAX FROM TBLNORVELA ORDER BY ID";

}  // namespace

class TestPgData : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    std::string aliasFile_;
    Admin owner_;
    ScriptedLogin login_;
    ScriptedPassword password_;

    // A fresh session "Default" on the test's alias file, with the prompts.
    void FreshSession() {
        ResetSession();
        Session().SetConfigPath(aliasFile_);
        Session().SetLoginPrompter(&login_);
        Session().SetPasswordPrompter(&password_);
    }
    // Answers the prompt with a role and its password.
    void LoginAs(const std::string& role) {
        login_ = ScriptedLogin();
        login_.typeUser = role;
        login_.typePassword = PasswordOf(role);
    }
    // The contacts connected as a role, with Table1 open.
    std::unique_ptr<Contacts> OpenAs(const std::string& role,
                                     const std::string& databaseName = "DBnorvela") {
        LoginAs(role);
        auto c = std::make_unique<Contacts>(databaseName);
        c->database->Open();
        c->table->Open();
        return c;
    }
    QStringList Stored() { return owner_.Query(kAll); }
    // The row version of a contact: it changes with every write of the row.
    QString Version(const std::string& nome) {
        const QStringList v = owner_.Query("SELECT xmin FROM TBLNORVELA WHERE NOME = $1", nome);
        return v.size() == 1 ? v.front() : "<" + v.join(',') + ">";
    }

private slots:
    void initTestCase() {
        const std::string socket = Env("NORVELA_PG_SOCKET");
        QVERIFY2(!socket.empty(), "NORVELA_PG_SOCKET names no server: run through ctest");
        QVERIFY(dir_.isValid());
        aliasFile_ = dir_.filePath("engine.ini").toStdString();
        std::ofstream(aliasFile_) << "[nvo]\nDRIVER=POSTGRESQL\nSERVER NAME=" << socket
                                  << "\nDATABASE NAME=norvela_test\nUSER NAME=norvela_rw\n";
        QVERIFY2(owner_.Connect("norvela_owner"), "the owner cannot connect to the test server");
    }

    void init() {
        const QString error = owner_.Exec(kSeed);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        login_ = ScriptedLogin();
        password_ = ScriptedPassword();
        FreshSession();
    }

    void cleanup() { DestroySession(); }

    void cleanupTestCase() {
        (void)owner_.Exec("ALTER TABLE TBLNORVELA DROP COLUMN IF EXISTS CODICE");
    }

    // --- Connecting ----------------------------------------------------------

    void loginOffersStoredNames() {
        LoginAs("norvela_rw");
        Contacts c;
        c.database->Open();
        QCOMPARE(login_.shown, 1);
        QCOMPARE(login_.offeredDatabase, std::string("DBnorvela"));  // not the alias
        QCOMPARE(login_.offeredUser, std::string("SYSDBA"));  // Params' name, not the alias's
        QVERIFY(login_.offeredPassword.empty());
        QVERIFY(c.database->Connected());
        QVERIFY(c.database->IsSQLBased());
        c.table->Open();
        QCOMPARE(c.Get("NOME"), std::string("Lidia"));
        QVERIFY(c.table->CanModify());
        // Connecting again asks nothing.
        c.database->Open();
        QCOMPARE(login_.shown, 1);
        QVERIFY(Session().Passwords().empty());
    }

    void loginTypedUser_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("role");  // the role the password is of
        QTest::addColumn<QStringList>("params");
        QTest::newRow("another name") << "norvela_ro"
                                      << "norvela_ro" << QStringList{"USER NAME=norvela_ro"};
        // An empty name drops the line: the alias's own user name is used.
        QTest::newRow("cleared") << ""
                                 << "norvela_rw" << QStringList();
    }
    void loginTypedUser() {
        SKIP_THROUGH_POOLER();
        QFETCH(QString, typed);
        QFETCH(QString, role);
        QFETCH(QStringList, params);
        login_.typeUser = typed.toStdString();
        login_.typePassword = PasswordOf(role.toStdString());
        Contacts c;
        c.database->Open();
        QVERIFY(c.database->Connected());
        QStringList held;
        for (const std::string& line : c.database->Params()) held << QString::fromStdString(line);
        QCOMPARE(held, params);
        // The server knows the connection under that role, and only so.
        QCOMPARE(
            owner_.Query("SELECT usename FROM pg_stat_activity WHERE application_name = 'Norvela'"),
            QStringList{role});
    }

    void loginRefused_data() {
        QTest::addColumn<QString>("user");  // typed; empty: the offered SYSDBA stays
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("serverText");
        QTest::newRow("wrong password") << "norvela_rw"
                                        << "not-the-rw-password-77"
                                        << "password authentication failed for user \"norvela_rw\"";
        QTest::newRow("stored user unknown to the server")
            << "" << QString::fromStdString(PasswordOf("norvela_rw"))
            << "password authentication failed for user \"SYSDBA\"";
        QTest::newRow("another role's password")
            << "norvela_ro" << QString::fromStdString(PasswordOf("norvela_rw"))
            << "password authentication failed for user \"norvela_ro\"";
        QTest::newRow("empty password") << "norvela_rw"
                                        << ""
                                        << "";
    }
    void loginRefused() {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, serverText);
        login_ = ScriptedLogin();
        if (!user.isEmpty()) login_.typeUser = user.toStdString();
        login_.typePassword = password.toStdString();
        Contacts c;
        const Failure f = Raise([&] { c.database->Open(); });
        QVERIFY2(f.engineError, qPrintable(f.message));
        QCOMPARE(f.code, engine::code::InvalidPassword);
        // The engine's description first, then the server's own words.
        const QStringList lines = f.message.split('\n');
        QCOMPARE(lines.front(), QString("Invalid user name or password"));
        // A pooler refuses a login in words of its own.
        if (!nv::pgtest::Pooler().empty() && !serverText.isEmpty())
            serverText = "SASL authentication failed";
        if (!serverText.isEmpty()) QVERIFY2(lines.contains(serverText), qPrintable(f.message));
        QVERIFY2(lines.size() >= 2, qPrintable(f.message));
        for (const QString& line : lines) QCOMPARE(line.trimmed(), line);
        // One attempt only; closed; the typed name kept, the password nowhere.
        QCOMPARE(login_.shown, 1);
        QVERIFY(!c.database->Connected());
        const std::string expectedUser = user.isEmpty() ? "SYSDBA" : user.toStdString();
        QCOMPARE(c.database->Params(), std::vector<std::string>{"USER NAME=" + expectedUser});
        if (!password.isEmpty()) {
            const std::string secret = password.toStdString();
            QVERIFY(!f.message.contains(password));
            for (const engine::ErrorEntry& entry : f.entries) {
                QVERIFY(entry.context.find(secret) == std::string::npos);
                QVERIFY(entry.nativeCode.find(secret) == std::string::npos);
            }
            std::ifstream in(aliasFile_);
            const std::string aliases((std::istreambuf_iterator<char>(in)),
                                      std::istreambuf_iterator<char>());
            QVERIFY(aliases.find(secret) == std::string::npos);
        }
        QVERIFY(Session().Passwords().empty());
    }

    void loginCancelled() {
        SKIP_THROUGH_POOLER();
        login_.confirm = false;
        Contacts c;
        const Failure f = Raise([&] { c.database->Open(); });
        QCOMPARE(f.message, QString("Cannot connect to database 'DBnorvela'"));
        QVERIFY(!f.engineError);
        QVERIFY(!c.database->Connected());
        QCOMPARE(owner_.Query(
                     "SELECT count(*) FROM pg_stat_activity WHERE application_name = 'Norvela'"),
                 QStringList{"0"});
    }

    // --- Opening the table ---------------------------------------------------

    void missingTable() {
        LoginAs("norvela_rw");
        Contacts c;
        c.table->SetTableName("TBLNOWHERE");
        engine::Code code = 0;
        const QString message = Raised([&] { c.table->Open(); }, &code);
        QCOMPARE(code, engine::code::TableNotFound);
        QCOMPARE(message.split('\n').front(), QString("Table does not exist"));
        QVERIFY(!c.table->Active());
        QVERIFY(c.table->Fields().empty());
        QVERIFY(c.database->Connected());  // the table connected it, and it stays so
        // The connection still serves the real table.
        c.table->SetTableName("TBLNORVELA");
        c.table->Open();
        QCOMPARE(c.Get("COGNOME"), std::string("Ferrante"));
        QCOMPARE(login_.shown, 1);
    }

    void readOnlyRole() {
        auto c = OpenAs("norvela_ro");
        QVERIFY(c->table->Active());
        QVERIFY(!c->table->CanModify());
        c->table->Next();
        QCOMPARE(c->Get("NOME"), std::string("Bruno"));
        c->table->Last();
        QCOMPARE(c->Get("NOME"), std::string("Marta"));
        const QStringList before = Stored();
        const QString refused = "Table1: Cannot modify a read-only dataset";
        QCOMPARE(Raised([&] { c->table->Edit(); }), refused);
        QCOMPARE(c->table->State(), TDataSetState::dsBrowse);
        QCOMPARE(Raised([&] { c->table->Insert(); }), refused);
        QCOMPARE(c->table->State(), TDataSetState::dsBrowse);
        QCOMPARE(Raised([&] { c->table->Delete(); }), refused);
        QCOMPARE(c->table->State(), TDataSetState::dsBrowse);
        QCOMPARE(c->Get("NOME"), std::string("Marta"));
        QCOMPARE(Stored(), before);
    }

    void roleWithoutRights_data() {
        QTest::addColumn<int>("confirmations");
        QTest::newRow("cancelled at once") << 0;
        QTest::newRow("confirmed three times") << 3;
    }
    void roleWithoutRights() {
        QFETCH(int, confirmations);
        password_.confirmations = confirmations;
        password_.add = "table-password-that-cannot-help";
        LoginAs("norvela_none");
        Contacts c;
        c.database->Open();
        engine::Code code = 0;
        const QString message = Raised([&] { c.table->Open(); }, &code);
        QCOMPARE(code, engine::code::InsufficientRights);
        QCOMPARE(message.split('\n').front(), QString("Insufficient table rights"));
        QCOMPARE(password_.shown, confirmations + 1);
        QVERIFY(!c.table->Active());
        QVERIFY(c.database->Connected());
    }

    // --- The operations (the behaviour tables run on both drivers) -----------

    void manyRowsBothWays() {
        // More rows than the cursor reads at a time, changed on the way.
        QCOMPARE(owner_.Exec("INSERT INTO TBLNORVELA (NOME, COGNOME)"
                             " SELECT 'N' || i, 'C' || i FROM generate_series(4, 57) AS i"),
                 QString());
        auto c = OpenAs("norvela_rw");
        TTable* t = c->table;
        QStringList ids;
        while (!t->Eof()) {
            ids << QString::fromStdString(c->Get("ID"));
            if (c->Get("ID") == "25") {
                t->Edit();
                c->Set("COGNOME", "changed");
            } else if (c->Get("ID") == "40") {
                t->Delete();  // the next one becomes current
                continue;
            }
            t->Next();
        }
        QCOMPARE(ids.size(), 57);
        QCOMPARE(ids.front(), QString("1"));
        QCOMPARE(ids.back(), QString("57"));
        QCOMPARE(ids.count("41"), 1);  // not skipped, not twice after the delete
        QCOMPARE(owner_.Query("SELECT ID FROM TBLNORVELA WHERE COGNOME = 'changed'"),
                 QStringList{"25"});
        QStringList back;
        t->Last();
        while (!t->Bof()) {
            back.prepend(QString::fromStdString(c->Get("ID")));
            t->Prior();
        }
        ids.removeAll("40");
        QCOMPARE(back, ids);
    }

    // What reaches the server, seen by the row versions: a post writes its
    // own row only, and writes it even unchanged; a move after an edit that
    // changed nothing, and Cancel, write nothing. An emptied text is stored
    // empty or null, as the driver sends it.
    void writesSeenOnTheServer() {
        auto c = OpenAs("norvela_rw");
        TTable* t = c->table;
        const QStringList before = Stored();
        const QString lidia = Version("Lidia"), marta = Version("Marta");
        t->Next();
        t->Edit();
        c->Set("COGNOME", "Castaldi-Neri");
        c->Set("FAX", "");
        t->Post();
        const QStringList stored = Stored();
        QCOMPARE(stored[1].section('|', 0, 2), QString("2|Bruno|Castaldi-Neri"));
        QVERIFY2(stored[1].endsWith("|NULL") || stored[1].endsWith("|"), qPrintable(stored[1]));
        QCOMPARE(stored[0], before[0]);
        QCOMPARE(stored[2], before[2]);
        QCOMPARE(Version("Lidia"), lidia);
        QCOMPARE(Version("Marta"), marta);

        const QString bruno = Version("Bruno");
        t->Edit();
        t->Post();
        QVERIFY(Version("Bruno") != bruno);

        const QString unchanged = Version("Bruno");
        t->Edit();
        t->Next();
        QCOMPARE(c->Get("NOME"), std::string("Marta"));
        QCOMPARE(Version("Bruno"), unchanged);
        t->Prior();
        t->Edit();
        c->Set("NOME", "Brunello");
        t->Cancel();
        QCOMPARE(c->Get("NOME"), std::string("Bruno"));
        QCOMPARE(Version("Bruno"), unchanged);
    }

    void textRoundTrip_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("quotes and SQL") << "D'Angelo\"; DROP TABLE x; --";
        QTest::newRow("backslashes") << "C:\\rubrica\\%_*";
        QTest::newRow("accents and signs") << QString::fromUtf8("Nicolò Šćepanović ß € 😀");
        QTest::newRow("full width in characters") << QString(30, QChar(0x00E8));
        QTest::newRow("blanks kept") << "  Rossi  ";
    }
    void textRoundTrip() {
        QFETCH(QString, text);
        auto c = OpenAs("norvela_rw");
        TTable* t = c->table;
        const std::string value = text.toStdString();
        t->Edit();
        c->Set("COGNOME", value);
        t->Post();
        QCOMPARE(owner_.Query("SELECT COGNOME FROM TBLNORVELA WHERE ID = 1"), QStringList{text});
        QCOMPARE(c->Get("COGNOME"), value);
        // The row is found again by that value for the next change.
        t->Edit();
        c->Set("EMAIL", "changed@example.org");
        t->Post();
        QCOMPARE(owner_.Query("SELECT COGNOME, EMAIL FROM TBLNORVELA WHERE ID = 1"),
                 QStringList{text + "|changed@example.org"});
        QCOMPARE(owner_.Query("SELECT count(*) FROM TBLNORVELA"), QStringList{"3"});
    }

    // --- Two connections, one contact --------------------------------------------

    void secondEditorOfOneContact() {
        SKIP_THROUGH_POOLER();
        auto first = OpenAs("norvela_rw");
        auto second = OpenAs("norvela_rw", "DBsecond");
        QCOMPARE(owner_.Query(
                     "SELECT count(*) FROM pg_stat_activity WHERE application_name = 'Norvela'"),
                 QStringList{"2"});
        first->table->Edit();
        second->table->Edit();
        first->Set("COGNOME", "Ferrante-Bassi");
        second->Set("FAX", "011 555 0150");  // another column: refused all the same
        first->table->Post();

        engine::Code code = 0;
        const QString message = Raised([&] { second->table->Post(); }, &code);
        QCOMPARE(code, engine::code::RecordChanged);
        QCOMPARE(message.split('\n').front(), QString("Record changed by another user"));
        // The first one's values survive; ours stay on screen, still editing.
        QCOMPARE(owner_.Query("SELECT COGNOME, FAX FROM TBLNORVELA WHERE NOME = 'Lidia'"),
                 QStringList{"Ferrante-Bassi|NULL"});
        QCOMPARE(second->table->State(), TDataSetState::dsEdit);
        QCOMPARE(second->Get("FAX"), std::string("011 555 0150"));
        QCOMPARE(second->Get("COGNOME"), std::string("Ferrante"));
        // The move that asks for the automatic post fails the same way and
        // does not happen.
        QCOMPARE(Raised([&] { second->table->Next(); }, &code).split('\n').front(),
                 QString("Record changed by another user"));
        QCOMPARE(second->table->State(), TDataSetState::dsEdit);
        QCOMPARE(second->Get("NOME"), std::string("Lidia"));
        QCOMPARE(second->Get("FAX"), std::string("011 555 0150"));
        // Cancelling shows the stored values; an edit from there goes through.
        second->table->Cancel();
        QCOMPARE(second->Get("COGNOME"), std::string("Ferrante-Bassi"));
        second->table->Edit();
        second->Set("FAX", "011 555 0150");
        second->table->Post();
        QCOMPARE(owner_.Query("SELECT COGNOME, FAX FROM TBLNORVELA WHERE NOME = 'Lidia'"),
                 QStringList{"Ferrante-Bassi|011 555 0150"});
        // A contact the other one deleted cannot be edited; the move goes on.
        first->table->Refresh();
        first->table->Delete();
        engine::Code gone = 0;
        QCOMPARE(Raised([&] { second->table->Edit(); }, &gone).split('\n').front(),
                 QString("Record not found"));
        QCOMPARE(gone, engine::code::RecordNotFound);
        QCOMPARE(second->table->State(), TDataSetState::dsBrowse);
        second->table->Next();
        QCOMPARE(second->Get("NOME"), std::string("Bruno"));
    }

    // Another program changes the contact on screen, and stores an empty
    // text (not null) in another column: the edit starts from those values
    // and its post finds the row by them.
    void editAfterAnEmptyTextStored() {
        auto c = OpenAs("norvela_rw");
        TTable* t = c->table;
        QCOMPARE(
            owner_.Exec("UPDATE TBLNORVELA SET TELEFONO = '011 555 0999', EMAIL = '' WHERE ID = 1"),
            QString());
        t->Edit();
        QCOMPARE(c->Get("TELEFONO"), std::string("011 555 0999"));
        c->Set("COGNOME", "Ferrante-Dal Pozzo");
        t->Post();  // found again by the values it has now
        QCOMPARE(
            owner_.Query(
                "SELECT COGNOME, TELEFONO, coalesce(EMAIL, '<null>') FROM TBLNORVELA WHERE ID = 1"),
            QStringList{"Ferrante-Dal Pozzo|011 555 0999|"});
    }

    // A move that the server refuses once must leave the operations on the
    // contact that is still shown.
    void refusedMoveLeavesTheShownContact_data() {
        QTest::addColumn<bool>("last");
        QTest::newRow("Last") << true;
        QTest::newRow("First") << false;
    }
    void refusedMoveLeavesTheShownContact() {
        QFETCH(bool, last);
        auto c = OpenAs("norvela_rw");
        TTable* t = c->table;
        t->Next();  // on Bruno
        QCOMPARE(owner_.Exec("REVOKE SELECT ON TBLNORVELA FROM norvela_rw"), QString());
        engine::Code code = 0;
        const QString refused = Raised([&] { last ? t->Last() : t->First(); }, &code);
        QCOMPARE(owner_.Exec("GRANT SELECT ON TBLNORVELA TO norvela_rw"), QString());
        QVERIFY2(code == engine::code::InsufficientRights, qPrintable(refused));
        QCOMPARE(t->State(), TDataSetState::dsBrowse);
        QCOMPARE(c->Get("NOME"), std::string("Bruno"));

        // The cursor is back on the contact shown: the edit and the delete
        // act on it.
        const QString edited = Raised([&] { t->Edit(); });
        QCOMPARE(edited, QString("<no exception>"));
        QCOMPARE(c->Get("NOME"), std::string("Bruno"));
        t->Cancel();
        const QString deleted = Raised([&] { t->Delete(); });
        const QStringList stored = owner_.Query("SELECT NOME FROM TBLNORVELA ORDER BY ID");
        QVERIFY2(stored == QStringList({"Lidia", "Marta"}) && deleted == "<no exception>",
                 qPrintable(deleted + " / " + stored.join(',')));
        QCOMPARE(c->Get("NOME"), std::string("Marta"));
    }

    // --- The server ends our connection --------------------------------------------

    // Ends the data layer's connection from the server's side. A role may
    // end its own sessions; the data layer's is the only one under the
    // program's name.
    bool TerminateProgramBackend() {
        Admin killer;
        if (!killer.Connect("norvela_rw")) return false;
        return killer.Query(
                   "SELECT pg_terminate_backend(pid, 10000) FROM pg_stat_activity"
                   " WHERE usename = 'norvela_rw' AND application_name = 'Norvela'") ==
               QStringList{"t"};
    }

    void backendTerminatedWhileBrowsing() {
        SKIP_THROUGH_POOLER();
        auto c = OpenAs("norvela_rw");
        TTable* t = c->table;
        t->Next();  // on Bruno
        QVERIFY(TerminateProgramBackend());
        const QString lost = "Connection to the database server was lost";
        // The first move that asks the server finds the session gone: it
        // fails and leaves the current contact and the flags as they were.
        engine::Code code = 0;
        QCOMPARE(Raised([&] { t->Last(); }, &code).split('\n').front(), lost);
        QCOMPARE(code, engine::code::ConnectionLost);
        QCOMPARE(t->State(), TDataSetState::dsBrowse);
        QCOMPARE(c->Get("NOME"), std::string("Bruno"));
        QVERIFY(!t->Bof() && !t->Eof());
        // The next one logs in again, since no password is kept, and goes on
        // from the contact on show, found again by its key.
        LoginAs("norvela_rw");
        t->Next();
        QCOMPARE(login_.shown, 1);
        QCOMPARE(login_.offeredDatabase, std::string("DBnorvela"));
        QCOMPARE(c->Get("NOME"), std::string("Marta"));
        QCOMPARE(owner_.Query(
                     "SELECT count(*) FROM pg_stat_activity WHERE application_name = 'Norvela'"),
                 QStringList{"1"});
        t->Prior();
        QCOMPARE(c->Get("NOME"), std::string("Bruno"));
        QCOMPARE(login_.shown, 1);
        QCOMPARE(owner_.Query("SELECT count(*) FROM TBLNORVELA"), QStringList{"3"});
    }

    void backendTerminatedWhileEditing() {
        SKIP_THROUGH_POOLER();
        auto c = OpenAs("norvela_rw");
        TTable* t = c->table;
        t->Next();  // on Bruno
        t->Edit();
        c->Set("COGNOME", "Perduto");
        QVERIFY(TerminateProgramBackend());
        const QStringList before = Stored();

        // The post finds the session gone; nothing is written and the edit
        // stays, and so does the move that asks for the automatic post.
        engine::Code code = 0;
        QString message = Raised([&] { t->Post(); }, &code);
        QCOMPARE(code, engine::code::ConnectionLost);
        QVERIFY2(message.contains("The change was not saved."), qPrintable(message));
        QCOMPARE(t->State(), TDataSetState::dsEdit);
        QCOMPARE(c->Get("COGNOME"), std::string("Perduto"));
        QCOMPARE(Stored(), before);
        // A cancelled login leaves the edit as it was.
        login_ = ScriptedLogin();
        login_.confirm = false;
        QCOMPARE(Raised([&] { t->Next(); }), QString("Cannot connect to database 'DBnorvela'"));
        QCOMPARE(t->State(), TDataSetState::dsEdit);
        QCOMPARE(c->Get("NOME"), std::string("Bruno"));
        QCOMPARE(c->Get("COGNOME"), std::string("Perduto"));
        // Logged in again, the same post goes through, once.
        LoginAs("norvela_rw");
        t->Post();
        QCOMPARE(login_.shown, 1);
        QCOMPARE(t->State(), TDataSetState::dsBrowse);
        QCOMPARE(c->Get("COGNOME"), std::string("Perduto"));
        QStringList expected = before;
        expected[1].replace("|Castaldi|", "|Perduto|");
        QCOMPARE(Stored(), expected);

        // A new contact waits out a loss the same way; Cancel after one
        // connects again and shows what is stored.
        t->Insert();
        c->Set("NOME", "Nessuno");
        QVERIFY(TerminateProgramBackend());
        QCOMPARE(Raised([&] { t->Post(); }, &code).split('\n').front(),
                 QString("Connection to the database server was lost"));
        QCOMPARE(t->State(), TDataSetState::dsInsert);
        LoginAs("norvela_rw");
        t->Cancel();
        QCOMPARE(t->State(), TDataSetState::dsBrowse);
        QCOMPARE(c->Get("NOME"), std::string("Bruno"));
        QCOMPARE(Stored(), expected);

        // Closed and opened again after a loss: the opening that finds it
        // fails, the next one connects again.
        t->Close();
        QVERIFY(TerminateProgramBackend());
        QCOMPARE(Raised([&] { t->Open(); }, &code).split('\n').front(),
                 QString("Connection to the database server was lost"));
        QVERIFY(!t->Active());
        LoginAs("norvela_rw");
        t->Open();
        QVERIFY(t->Active());
        QCOMPARE(login_.shown, 1);
        QCOMPARE(c->Get("NOME"), std::string("Lidia"));
        c->database->Close();
        QVERIFY(!c->database->Connected());
    }

    // A NUL character in a text would be cut by the server: refused, with
    // the column named, and the edit kept.
    void nulCharacterRefused() {
        auto c = OpenAs("norvela_rw");
        TTable* t = c->table;
        const QStringList before = Stored();
        t->Edit();
        c->Set("COGNOME", std::string("Ferr\0ante", 9));
        engine::Code code = 0;
        const QString message = Raised([&] { t->Post(); }, &code);
        QCOMPARE(code, engine::code::NulCharacter);
        QCOMPARE(message,
                 QString("Text holds a NUL character, which the database cannot store\ncognome"));
        QCOMPARE(t->State(), TDataSetState::dsEdit);
        QCOMPARE(Stored(), before);
        t->Cancel();
        t->Insert();
        c->Set("NOME", std::string("\0", 1));
        QCOMPARE(Raised([&] { t->Post(); }, &code).split('\n').front(),
                 QString("Text holds a NUL character, which the database cannot store"));
        QCOMPARE(t->State(), TDataSetState::dsInsert);
        QCOMPARE(Stored(), before);
    }
};

QTEST_GUILESS_MAIN(TestPgData)
#include "tst_postgresql.moc"
