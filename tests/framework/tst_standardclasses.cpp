// The program's own contact window and contact data module read with the
// standard classes: the window first (its seven references to
// DataModule1.DataSource1 wait), then the data module on a real SQLite
// table (they are bound, the table opens, the first box shows the first
// contact), and a cancelled login failing the data module's construction.
#include "contacts/datamodule1.h"
#include "data/database.h"
#include "data/datasource.h"
#include "data/dberror.h"
#include "data/prompts.h"
#include "data/session.h"
#include "data/table.h"
#include "fixtures/tempdb.h"
#include "framework/app/application.h"
#include "framework/app/datamodule.h"
#include "framework/app/form.h"
#include "framework/app/formwindow.h"
#include "framework/app/qtapplication.h"
#include "framework/dbcontrols/dbedit.h"
#include "framework/standardclasses.h"
#include "window/frmnorvela.h"

#include <QLineEdit>
#include <QtTest>

using namespace nv;

namespace {

class CancelLogin : public LoginPrompter {
public:
    bool Login(const std::string&, std::string&, std::string&) override { return false; }
};

}  // namespace

class TestStandardClasses : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { RegisterStandardClasses(); }
    void init() { ResetSession(); }
    void cleanupTestCase() { DestroySession(); }

    void contactWindowBindsWhenTheDataModuleComes() {
        test::TempDb db;
        db.CreateContacts(
            {{"Lidia", "Ferrante", "lidia.ferrante@example.org"}, {"Bruno", "Castaldi"}});
        db.WriteDefaultAlias();
        TApplication app;
        TFRMnorvela* window = nullptr;
        app.CreateForm(window);
        QVERIFY(window);
        QCOMPARE(app.MainForm(), window);
        QCOMPARE(app.PendingReferences().size(), std::size_t(7));
        auto* edit1 = dynamic_cast<TDBEdit*>(window->FindComponent("DBEdit1"));
        QVERIFY(edit1);
        QVERIFY(!edit1->DataSource());
        QVERIFY(edit1->LineEdit()->text().isEmpty());
        QCOMPARE(window->Widget()->windowTitle(), QString(" NORVELA -"));
        QCOMPARE(window->Widget()->size(), QSize(226, 214));
        QCOMPARE(static_cast<TFormWindow*>(window->Widget())->Canvas()->minimumSize(),
                 QSize(209, 193));
        QCOMPARE(window->TabStops().size(), std::size_t(6));  // the navigator is no tab stop

        TDataModule1* data = nullptr;
        app.CreateForm(data);
        QVERIFY(data);
        QVERIFY(app.PendingReferences().empty());
        QCOMPARE(static_cast<TComponent*>(edit1->DataSource()), data->FindComponent("DataSource1"));
        QVERIFY(data->Table1->Active());
        QCOMPARE(edit1->LineEdit()->text(), QString("Lidia"));
        auto* edit2 = dynamic_cast<TDBEdit*>(window->FindComponent("DBEdit2"));
        QCOMPARE(edit2->LineEdit()->text(), QString("Ferrante"));

        window->Show();
        QVERIFY(QTest::qWaitForWindowActive(window->Widget()));
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(edit1->LineEdit()));
        // Shutdown: the data module goes first, then the window.
        app.DestroyModules();
        QVERIFY(app.Modules().empty());
    }

    // The framework's resources reach every program that links it.
    void navigatorGlyphsAreLinkedIn() {
        for (const char* name : {"DBN_FIRST", "DBN_PRIOR", "DBN_NEXT", "DBN_LAST", "DBN_INSERT",
                                 "DBN_DELETE", "DBN_EDIT", "DBN_POST", "DBN_CANCEL", "DBN_REFRESH"})
            QVERIFY2(QFile::exists(QStringLiteral(":/glyphs/") + QLatin1String(name)), name);
    }

    void cancelledLoginFailsTheDataModule() {
        test::TempDb db;
        db.CreateContacts({{"Lidia", "Ferrante"}});
        db.WriteDefaultAlias("USER NAME=SYSDBA\n");
        CancelLogin cancel;
        Session().SetLoginPrompter(&cancel);
        TApplication app;
        TFRMnorvela* window = nullptr;
        app.CreateForm(window);
        TDataModule1* data = nullptr;
        try {
            app.CreateForm(data);
            QFAIL("no exception");
        } catch (const EDatabaseError& e) {
            QCOMPARE(std::string(e.ClassName()), std::string("EDatabaseError"));
            QCOMPARE(e.Message(), std::string("Cannot connect to database 'DBnorvela'"));
        }
        QVERIFY(!data);
        QCOMPARE(app.Modules().size(), std::size_t(1));
        auto* edit1 = dynamic_cast<TDBEdit*>(window->FindComponent("DBEdit1"));
        QVERIFY(!edit1->DataSource());  // the destroyed source left no dangling link
        Session().SetLoginPrompter(nullptr);
    }
};

int main(int argc, char** argv) {
    TQtApplication app(argc, argv);
    TestStandardClasses test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_standardclasses.moc"
