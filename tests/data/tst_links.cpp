// Data sources and data links: the events the controls hear, the edit
// request, the missing-field report, the write-pending-text request and the
// focus request, and what happens when sources and datasets go away.
#include "data/dberror.h"
#include "data/fielddatalink.h"
#include "fixtures/datafixture.h"

#include <QtTest>

using namespace nv;
using namespace nv::test;

namespace {

// An edit box stand-in: a field link with a text of its own.
struct Box {
    TestModule control;
    TFieldDataLink link{&control};
    std::string text;
    int shown = 0;
    bool failWrite = false;

    Box(const std::string& name, const std::string& field, TDataSource* source) {
        control.SetName(name);
        link.SetFieldName(field);
        link.OnDataChange = [this] {
            ++shown;
            text = link.Field() ? link.Field()->Text() : std::string();
        };
        link.OnUpdateData = [this] {
            if (failWrite) throw EDatabaseError("refused");
            link.Field()->SetText(text);
        };
        link.SetDataSource(source);
    }
    void Type(const std::string& t) {
        link.Edit();
        text = t;
        link.Modified(true);
    }
};

}  // namespace

class TestLinks : public QObject {
    Q_OBJECT
private slots:
    void init() { c = std::make_unique<Contacts>(); }
    void cleanup() { c.reset(); }

    void eventsOfTheOperations();
    void missingFieldIsReportedByTheControl();
    void everyLinkIsToldWhenOneThrows();
    void editRequest();
    void pendingTextIsWrittenBeforeThePost();
    void failedWriteKeepsTheMarkAndTheState();
    void focusRequestStopsAtTheFirstTaker();
    void disabledSourceAndLostLinks();

private:
    std::unique_ptr<Contacts> c;
};

void TestLinks::eventsOfTheOperations() {
    c->db.CreateContacts({{"Anna"}, {"Bruno"}});
    c->Configure();
    c->Build();
    RecordingLink link;
    link.SetDataSource(c->source);
    QVERIFY(!link.Active());
    c->table->Open();
    QVERIFY(link.Active());
    QCOMPARE(link.events, std::vector<std::string>{"active"});
    auto after = [&](const std::function<void()>& op) {
        link.events.clear();
        op();
        return link.events;
    };
    // Each operation is one pass: asked to check (and to write pending
    // text) once, then told once, of the widest change it made.
    QCOMPARE(after([&] { c->table->Next(); }), (std::vector<std::string>{"check", "scrolled"}));
    QCOMPARE(after([&] { c->table->Edit(); }),
             (std::vector<std::string>{"check", "editing", "changed"}));
    QVERIFY(link.Editing());
    QCOMPARE(after([&] { c->table->FieldByName("NOME")->SetAsString("B"); }),
             std::vector<std::string>{"record"});
    QCOMPARE(after([&] { c->table->Post(); }),
             (std::vector<std::string>{"check", "update", "editing", "changed"}));
    QVERIFY(!link.Editing());
    QCOMPARE(after([&] { c->table->First(); }), (std::vector<std::string>{"check", "changed"}));
    // The edit cycle: the automatic post and the move are one pass.
    c->table->Edit();
    c->table->FieldByName("NOME")->SetAsString("A2");
    QCOMPARE(after([&] { c->table->Next(); }),
             (std::vector<std::string>{"check", "update", "editing", "changed"}));
    QCOMPARE(QString::fromStdString(c->Nome()), QString("B"));
    QCOMPARE(after([&] { c->table->Close(); }), std::vector<std::string>{"active"});
    QVERIFY(!link.Active());
}

void TestLinks::missingFieldIsReportedByTheControl() {
    c->db.Exec(
        "CREATE TABLE TBLNORVELA (ID INTEGER PRIMARY KEY, NOME VARCHAR(30), COGNOME VARCHAR(30))");
    c->db.Exec("INSERT INTO TBLNORVELA (NOME) VALUES ('Anna')");
    c->Configure();
    c->Build();
    Box nome("DBEdit1", "NOME", c->source);
    Box email("DBEdit3", "EMAIL", c->source);
    Box cognome("DBEdit2", "COGNOME", c->source);
    try {
        c->table->Open();
        QFAIL("no exception");
    } catch (const EDatabaseError& e) {
        QCOMPARE(QString::fromStdString(e.Message()), QString("DBEdit3: Field 'EMAIL' not found"));
    }
    QVERIFY(c->table->Active());  // the table stays open
    QCOMPARE(QString::fromStdString(nome.text), QString("Anna"));
    QVERIFY(cognome.link.Field());  // told after the one that failed
    QVERIFY(!email.link.Field());
    QCOMPARE(QString::fromStdString(email.text), QString());
    // Naming a missing field while open reports it at once.
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, nome.link.SetFieldName("FAX"));
    QVERIFY(!nome.link.Field());
}

void TestLinks::everyLinkIsToldWhenOneThrows() {
    c->Open({{"Anna"}, {"Bruno"}});
    RecordingLink first;
    RecordingLink second;
    first.SetDataSource(c->source);
    second.SetDataSource(c->source);
    TDataSource other(c->module.get());
    other.SetDataSet(c->table);
    RecordingLink third;
    third.SetDataSource(&other);
    first.throwOn = "scrolled";
    try {
        c->table->Next();
        QFAIL("no exception");
    } catch (const EDatabaseError& e) {
        QCOMPARE(QString::fromStdString(e.Message()), QString("boom scrolled"));
    }
    QCOMPARE(second.events.back(), std::string("scrolled"));
    QCOMPARE(third.events.back(), std::string("scrolled"));
    QCOMPARE(QString::fromStdString(c->Nome()), QString("Bruno"));  // the move happened
}

void TestLinks::editRequest() {
    c->Open({{"Anna"}});
    Box nome("DBEdit1", "NOME", c->source);
    c->source->SetAutoEdit(false);
    QVERIFY(!nome.link.Edit());
    QCOMPARE(c->table->State(), TDataSetState::dsBrowse);
    c->source->SetAutoEdit(true);
    c->table->FieldByName("NOME")->SetReadOnly(true);
    QVERIFY(!nome.link.Edit());  // a field that cannot be modified starts nothing
    QCOMPARE(c->table->State(), TDataSetState::dsBrowse);
    c->table->FieldByName("NOME")->SetReadOnly(false);
    QVERIFY(nome.link.Edit());
    QCOMPARE(c->table->State(), TDataSetState::dsEdit);
    QVERIFY(nome.link.Edit());  // nothing more while editing
    c->table->Close();
    c->source->Edit();  // nothing while closed
    QCOMPARE(c->table->State(), TDataSetState::dsInactive);
}

void TestLinks::pendingTextIsWrittenBeforeThePost() {
    c->Open({{"Anna", "Rossi"}, {"Bruno", "Verdi"}});
    Box nome("DBEdit1", "NOME", c->source);
    Box cognome("DBEdit2", "COGNOME", c->source);
    nome.Type("Annamaria");
    QVERIFY(nome.link.Modified());
    nome.shown = cognome.shown = 0;
    c->table->Next();         // the text is written, posted, and the next contact shown
    QCOMPARE(nome.shown, 1);  // once for the write, the post and the move
    QCOMPARE(cognome.shown, 1);
    QVERIFY(!nome.link.Modified());
    QCOMPARE(QString::fromStdString(nome.text), QString("Bruno"));
    QCOMPARE(QString::fromStdString(cognome.text), QString("Verdi"));
    QCOMPARE(c->Stored(), (std::vector<std::string>{"Annamaria", "Bruno"}));
    // An unmarked box writes nothing: the edit is cancelled, not posted.
    cognome.link.Edit();
    cognome.text = "typed but not marked";
    c->table->Next();
    QCOMPARE(Plan().calls["modify"], 1);
    QCOMPARE(c->Stored("COGNOME"), (std::vector<std::string>{"Rossi", "Verdi"}));
}

void TestLinks::failedWriteKeepsTheMarkAndTheState() {
    c->Open({{"Anna"}, {"Bruno"}});
    Box nome("DBEdit1", "NOME", c->source);
    nome.Type("Changed");
    nome.failWrite = true;
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, c->table->Post());
    QCOMPARE(c->table->State(), TDataSetState::dsEdit);
    QVERIFY(nome.link.Modified());
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, c->table->Next());
    QCOMPARE(QString::fromStdString(c->Nome()), QString("Anna"));
    nome.failWrite = false;
    c->table->Post();
    QCOMPARE(c->Stored(), (std::vector<std::string>{"Changed", "Bruno"}));
}

void TestLinks::focusRequestStopsAtTheFirstTaker() {
    c->Open({{"Anna"}});
    Box a("DBEdit1", "NOME", c->source);
    Box b("DBEdit7", "NOME", c->source);
    Box other("DBEdit2", "COGNOME", c->source);
    std::vector<std::string> asked;
    a.link.OnFocus = [&] {
        asked.push_back("a");
        return false;  // cannot take it (hidden, say)
    };
    b.link.OnFocus = [&] {
        asked.push_back("b");
        return true;
    };
    other.link.OnFocus = [&] {
        asked.push_back("other");
        return true;
    };
    c->table->FieldByName("NOME")->FocusControl();
    QCOMPARE(asked, (std::vector<std::string>{"a", "b"}));
}

void TestLinks::disabledSourceAndLostLinks() {
    c->Open({{"Anna"}});
    RecordingLink link;
    link.SetDataSource(c->source);
    QVERIFY(link.Active());
    c->source->SetEnabled(false);
    QVERIFY(!link.Active());
    QCOMPARE(c->source->State(), TDataSetState::dsInactive);
    c->source->SetEnabled(true);
    QVERIFY(link.Active());
    {
        Box box("DBEdit1", "NOME", c->source);
        QVERIFY(box.link.Field());
    }  // a link that goes leaves its source
    QCOMPARE(c->source->Links().size(), std::size_t(1));
    delete c->table;  // the source loses its dataset, the link goes inactive
    c->table = nullptr;
    QVERIFY(!c->source->DataSet());
    QVERIFY(!link.Active());
    delete c->source;
    c->source = nullptr;
    QVERIFY(!link.DataSource());
}

QTEST_GUILESS_MAIN(TestLinks)
#include "tst_links.moc"
