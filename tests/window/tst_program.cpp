// The address book as start-up builds it, in this process: the three
// modules from their descriptions on a real SQLite contact table, the
// window's layout and focus, and the start-up failures (a missing table on
// road 2, a cancelled login on road 3).
#include "contacts/datamodule1.h"
#include "data/dberror.h"
#include "data/prompts.h"
#include "data/session.h"
#include "data/table.h"
#include "fixtures/modaldriver.h"
#include "fixtures/tempdb.h"
#include "framework/app/application.h"
#include "framework/controls/label.h"
#include "framework/controls/navbutton.h"
#include "framework/dbcontrols/dbedit.h"
#include "framework/dbcontrols/dbnavigator.h"
#include "framework/dialogs/errorbox.h"
#include "framework/standardclasses.h"
#include "orders/customerdata.h"
#include "window/frmnorvela.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QtTest>

#include <filesystem>
#include <memory>

using namespace nv;

namespace {

// Answers in place of a login dialog: it returns confirm and keeps what it was asked. As set up it
// refuses, which is the same as a cancelled login, and it leaves the password unset.
class ScriptedLogin : public LoginPrompter {
public:
    bool confirm = false;
    int shown = 0;
    std::string database, user;
    bool Login(const std::string& databaseName, std::string& userName, std::string&) override {
        ++shown;
        database = databaseName;
        user = userName;
        return confirm;
    }
};

// Takes 0 to 5, in the order of the Tab key. The table is built at each call because every test
// makes a new form; FRMnorvela must exist by then.
TDBEdit* Edit(int i) {
    TDBEdit* edits[] = {FRMnorvela->DBEdit1, FRMnorvela->DBEdit2, FRMnorvela->DBEdit3,
                        FRMnorvela->DBEdit4, FRMnorvela->DBEdit5, FRMnorvela->DBEdit6};
    return edits[i];
}

}  // namespace

class TestProgram : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TempDb> db_;
    std::unique_ptr<TApplication> app_;
    ScriptedLogin login_;

    // The start-up sequence up to the main loop.
    void StartUp() {
        // The window comes first and so becomes the main form. An exception from one CreateForm
        // leaves the later ones undone, which is why the cancelled login below runs its own steps.
        Application->SetTitle("Norvela");
        Application->CreateForm(FRMnorvela);
        Application->CreateForm(DataModule1);
        Application->CreateForm(CustomerData);
    }

    // Focus and typed keys need an active window, so this waits for it. A failure here marks the
    // test but returns only to the caller.
    void ShowWindow() {
        FRMnorvela->Show();
        QWidget* w = FRMnorvela->Widget()->window();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
    }

private slots:
    void initTestCase() { RegisterStandardClasses(); }

    void init() {
        db_ = std::make_unique<test::TempDb>();
        ResetSession();
        // The object is reset in place and not replaced: the session is given its address, which
        // stays the same through all the tests.
        login_ = ScriptedLogin();
        Session().SetLoginPrompter(&login_);
        app_ = std::make_unique<TApplication>();
    }

    // The reverse of init: the application goes first and the database folder last, so no form
    // outlives the data it shows.
    void cleanup() {
        app_.reset();
        ResetSession();
        db_.reset();
    }

    void opensOnTheFirstContact() {
        db_->CreateContacts({{"Lidia", "Ferrante", "lidia@example.org", "011 555 0142", "", ""},
                             {"Bruno", "Castaldi"}});
        db_->WriteDefaultAlias("\n[DBDEMOS]\nDRIVER=SQLITE\nPATH=" + db_->Dir() +
                               "/untouched.db\n");
        StartUp();
        QCOMPARE(login_.shown, 0);  // the alias takes no user name
        QVERIFY(DataModule1->Table1->Active());
        QCOMPARE(Edit(0)->LineEdit()->text(), QString("Lidia"));
        QCOMPARE(Edit(1)->LineEdit()->text(), QString("Ferrante"));
        QCOMPARE(Edit(2)->LineEdit()->text(), QString("lidia@example.org"));
        // A box without the focus shows its text from the start.
        QCOMPARE(Edit(2)->LineEdit()->cursorPosition(), 0);
        QCOMPARE(Application->MainForm(), static_cast<TForm*>(FRMnorvela));
        QCOMPARE(Application->Modules().size(), std::size_t(3));

        // The order-entry module is there with every table closed, and its
        // database was never opened.
        for (TComponent* c : CustomerData->Components())
            if (auto* t = dynamic_cast<TTable*>(c)) QVERIFY2(!t->Active(), t->Name().c_str());
        QVERIFY(!std::filesystem::exists(db_->Dir() + "/untouched.db"));
    }

    void windowLayout() {
        db_->CreateContacts({{"Lidia", "Ferrante"}});
        db_->WriteDefaultAlias();
        StartUp();
        ShowWindow();
        QWidget* w = FRMnorvela->Widget()->window();
        QCOMPARE(w->windowTitle(), QString(" NORVELA -"));
        const char* captions[] = {"Nome", "Cognome", "e-mail", "Telefono", "Telefonino", "Fax"};
        TLabel* labels[] = {FRMnorvela->Label1, FRMnorvela->Label2, FRMnorvela->Label3,
                            FRMnorvela->Label4, FRMnorvela->Label5, FRMnorvela->Label6};
        // The rows are 24 pixels apart: the first label stands at 8 and the last, with i at 5, at
        // 8 + 120 = 128, its box beside it at the same height.
        for (int i = 0; i < 6; ++i) {
            auto* label = qobject_cast<QLabel*>(labels[i]->Widget());
            // The cast gives null for a widget of another kind, so it is checked before use.
            QVERIFY(label);
            QCOMPARE(label->text(), QString(captions[i]));
            QCOMPARE(label->geometry().topLeft(), QPoint(8, 8 + 24 * i));
            QCOMPARE(Edit(i)->Widget()->geometry(), QRect(72, 8 + 24 * i, 137, 21));
        }
        QCOMPARE(FRMnorvela->DBNavigator1->Widget()->geometry(), QRect(8, 160, 200, 33));
        QCOMPARE(FRMnorvela->DBNavigator1->Widget()->focusPolicy(), Qt::NoFocus);
    }

    void firstFocusTabCycleAndLengthLimit() {
        db_->CreateContacts({{"Lidia", "Ferrante"}});
        db_->WriteDefaultAlias();
        StartUp();
        ShowWindow();
        QLineEdit* first = Edit(0)->LineEdit();
        // Focus arrives through the event loop, so the comparison is tried again until it holds or
        // time runs out.
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(first));
        QCOMPARE(first->selectedText(), QString("Lidia"));
        // Tab goes round the six boxes and never to the navigator.
        for (int i = 1; i <= 6; ++i) {
            // The sixth Tab leads back to the first box, as 6 % 6 is 0. A Backtab from there then
            // has to reach the last one, number 5.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(Edit(i % 6)->LineEdit()));
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(Edit(5)->LineEdit()));
        // NOME is 30 characters wide: typing stops there.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // Tab has brought the focus back to the first box with its text selected, so the first key
        // replaces "Lidia". Of the 40 typed, 30 are left.
        QTest::keyClicks(first, QString(40, QChar('x')));
        QCOMPARE(first->text(), QString(30, QChar('x')));
    }

    void missingTableShowsTheErrorThenAClosedWindow() {
        // Another table makes this a proper database that lacks only the one the program wants.
        db_->Exec("CREATE TABLE OTHER (ID INTEGER PRIMARY KEY)");
        db_->WriteDefaultAlias();
        // Must be in place before StartUp, because the error box waits for its answer while the
        // modules are being made.
        test::ModalDriver driver("OK");
        StartUp();  // road 2: the error box, then start-up goes on
        QCOMPARE(driver.Count(), 1);
        QCOMPARE(driver.Last().caption, QString("Norvela"));
        QVERIFY2(driver.Last().text.contains("TBLNORVELA"), qPrintable(driver.Last().text));
        QVERIFY(DataModule1 != nullptr);
        QVERIFY(DataModule1->Database1 && !DataModule1->Table1->Active());
        QVERIFY(CustomerData != nullptr);
        ShowWindow();
        for (int i = 0; i < 6; ++i) {
            QCOMPARE(Edit(i)->LineEdit()->text(), QString());
            QVERIFY(!Edit(i)->AcceptsTyping());
        }
        // The same refusal seen from the keyboard: typed keys must leave no text in the box.
        QTest::keyClicks(Edit(0)->LineEdit(), "abc");
        QCOMPARE(Edit(0)->LineEdit()->text(), QString());
        for (int b = 0; b < kNavigateButtonCount; ++b)
            QVERIFY(!FRMnorvela->DBNavigator1->Button(static_cast<TNavigateBtn>(b))->isEnabled());
    }

    void cancelledLoginEndsStartUp() {
        db_->CreateContacts();
        db_->WriteDefaultAlias("USER NAME=alias-user\n");
        login_.confirm = false;
        Application->SetTitle("Norvela");
        Application->CreateForm(FRMnorvela);
        try {
            Application->CreateForm(DataModule1);
            QFAIL("start-up went on");
        } catch (const EDatabaseError& e) {
            QCOMPARE(std::string(e.ClassName()), std::string("EDatabaseError"));
            QCOMPARE(e.Message(), std::string("Cannot connect to database 'DBnorvela'"));
            // The fatal box names the class, this executable and an offset,
            // and its own full-stop rule adds the full stop.
            QString text = QString::fromStdString(FatalErrorTextFor(e));
            QRegularExpression first(
                "^Exception EDatabaseError in module window\\.program at [0-9A-F]{8}\\.\n");
            QVERIFY2(first.match(text).hasMatch(), qPrintable(text));
            QVERIFY(text.endsWith("\nCannot connect to database 'DBnorvela'."));
        }
        QCOMPARE(login_.shown, 1);
        QCOMPARE(login_.database, std::string("DBnorvela"));
        QCOMPARE(login_.user, std::string("SYSDBA"));
        QVERIFY(DataModule1 == nullptr);
        QCOMPARE(Application->Modules().size(), std::size_t(1));
        QVERIFY(!FRMnorvela->Visible());
    }
};

// Unlike a guiless test this one needs a QApplication, since it makes real widgets.
QTEST_MAIN(TestProgram)
#include "tst_program.moc"
