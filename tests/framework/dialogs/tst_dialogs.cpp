// The login prompt and the table-password dialog: captions and texts, the
// focus rules, which ways of closing confirm, and the enabling rules.
#include "data/session.h"
#include "fixtures/modaldriver.h"
#include "framework/app/qtapplication.h"
#include "framework/dialogs/logindialog.h"
#include "framework/dialogs/passworddialog.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace nv;
using namespace nv::test;

namespace {

// Runs the login prompt and the table-password dialog and checks what they show and hand back. A
// ModalDriver is set up before the call that blocks; its timer fires inside the dialog's own event
// loop and runs the inspect lambda, if one is set, which reads or types into widgets found by
// object name. Values needed later are copied into locals of the test and compared once the call
// has returned. With "-" as the button the lambda itself has to close the dialog; otherwise the
// driver clicks the named button or closes the box.
template <class T>
T* Child(QWidget* box, const char* name) {
    // A wrong object name ends the whole test program here, because qFatal aborts; callers can
    // therefore use the result without a null check.
    T* child = box->findChild<T*>(QString::fromLatin1(name));
    if (!child) qFatal("no child %s", name);
    return child;
}

// The texts come in the order in which findChildren yields the labels. The login test compares the
// whole list, so an added or reordered label makes it fail.
QStringList LabelTexts(QWidget* box) {
    QStringList texts;
    for (QLabel* label : box->findChildren<QLabel*>()) texts << label->text();
    return texts;
}

}  // namespace

class TestDialogs : public QObject {
    Q_OBJECT

private slots:
    void loginPromptShowsTheDatabaseAndUser() {
        ModalDriver driver(QStringLiteral("-"));
        QStringList labels;
        QString user, okText, cancelText;
        bool okDefault = false, masked = false, fixed = false;
        int userMax = 0, passwordMax = 0;
        QWidget* focus = nullptr;
        QWidget* passwordBox = nullptr;
        driver.SetInspect([&](QWidget* box) {
            labels = LabelTexts(box);
            auto* userEdit = Child<QLineEdit>(box, "UserName");
            auto* password = Child<QLineEdit>(box, "Password");
            user = userEdit->text();
            userMax = userEdit->maxLength();
            passwordMax = password->maxLength();
            masked = password->echoMode() == QLineEdit::Password;
            auto* ok = Child<QPushButton>(box, "OKButton");
            okText = ok->text();
            okDefault = ok->isDefault();
            cancelText = Child<QPushButton>(box, "CancelButton")->text();
            fixed = box->minimumSize() == box->maximumSize();
            focus = box->focusWidget();
            passwordBox = password;
            QTest::keyClick(box, Qt::Key_Escape);
        });
        TLoginDialog login;
        std::string name = "SYSDBA", password;
        QVERIFY(!login.Login("DBnorvela", name, password));
        QCOMPARE(driver.Count(), 1);
        QCOMPARE(driver.Last().caption, QString("Database Login"));
        QCOMPARE(labels, (QStringList{"Database:", "DBnorvela", "&User Name:", "&Password:"}));
        QCOMPARE(user, QString("SYSDBA"));
        QCOMPARE(userMax, 31);
        QCOMPARE(passwordMax, 31);
        QVERIFY(masked);
        QCOMPARE(okText, QString("&OK"));
        QVERIFY(okDefault);
        QCOMPARE(cancelText, QString("Cancel"));
        QVERIFY(fixed);
        QCOMPARE(focus, passwordBox);           // a user name is given: the password first
        QCOMPARE(name, std::string("SYSDBA"));  // cancelled: nothing handed back
    }

    // The name passed in decides where the focus starts: it is empty here, while the test above
    // passes SYSDBA and finds the focus in the password box.
    void loginFocusIsInUserNameWhenNoneGiven() {
        ModalDriver driver(QStringLiteral("Cancel"));
        QWidget* focus = nullptr;
        QWidget* userBox = nullptr;
        driver.SetInspect([&](QWidget* box) {
            focus = box->focusWidget();
            userBox = Child<QLineEdit>(box, "UserName");
        });
        TLoginDialog login;
        std::string name, password;
        QVERIFY(!login.Login("DBnorvela", name, password));
        QCOMPARE(focus, userBox);
    }

    // Only OK confirms (by click or Enter); Cancel and the close box cancel.
    void onlyOkConfirms_data() {
        // The value is either the text of a button for the driver to click, or "enter" or "esc",
        // which the test turns into a key press itself. An empty text makes the driver close the
        // box.
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("OK button") << "&OK" << true;
        QTest::newRow("Enter") << "enter" << true;
        QTest::newRow("Cancel button") << "Cancel" << false;
        QTest::newRow("Esc") << "esc" << false;
        QTest::newRow("close box") << "" << false;
    }
    void onlyOkConfirms() {
        QFETCH(QString, how);
        QFETCH(bool, confirmed);
        const bool byKey = how == "enter" || how == "esc";
        ModalDriver driver(byKey ? QStringLiteral("-") : how);
        driver.SetInspect([&](QWidget* box) {
            auto* user = Child<QLineEdit>(box, "UserName");
            auto* password = Child<QLineEdit>(box, "Password");
            // The box opens with SYSDBA in it, so it is emptied first to make the result exactly
            // what is typed.
            user->clear();
            QTest::keyClicks(user, "Gianna");
            QTest::keyClicks(password, "s3cret ");
            // These two bytes are the UTF-8 form of one accented letter, inserted as text instead
            // of as a key press. The same bytes are expected back, with the space before them
            // kept.
            password->insert(QString::fromUtf8("\xC3\xA8"));
            if (how == "enter") QTest::keyClick(password, Qt::Key_Return);
            if (how == "esc") QTest::keyClick(password, Qt::Key_Escape);
        });
        TLoginDialog login;
        std::string name = "SYSDBA", password;
        // Both strings go in and come out. After a cancel they must hold what they held before,
        // although both boxes were edited.
        QCOMPARE(login.Login("DBnorvela", name, password), confirmed);
        if (confirmed) {
            QCOMPARE(name, std::string("Gianna"));
            QCOMPARE(password, std::string("s3cret \xC3\xA8"));
        } else {
            QCOMPARE(name, std::string("SYSDBA"));
            QVERIFY(password.empty());
        }
    }

    // Nothing is typed, and the password argument goes in as "stale". An empty result shows both
    // that OK overwrites the argument and that the old value was not put into the box.
    void emptyPasswordIsPassedOnEmpty() {
        ModalDriver driver(QStringLiteral("&OK"));
        TLoginDialog login;
        std::string name = "SYSDBA", password = "stale";
        QVERIFY(login.Login("DBnorvela", name, password));
        QCOMPARE(name, std::string("SYSDBA"));
        QVERIFY(password.empty());
    }

    void passwordDialogEnablingAndSessionPasswords() {
        TSession session;
        session.AddPassword("old");
        ModalDriver driver(QStringLiteral("-"));
        struct State {
            bool add, remove, ok;
        };
        std::vector<State> states;
        QString groupTitle;
        bool masked = false, okDefault = false, focusBack = false;
        std::vector<std::string> afterAdd, afterRemove, afterRemoveAll;
        driver.SetInspect([&](QWidget* box) {
            auto* edit = Child<QLineEdit>(box, "Password");
            auto* add = Child<QPushButton>(box, "AddButton");
            auto* remove = Child<QPushButton>(box, "RemoveButton");
            auto* removeAll = Child<QPushButton>(box, "RemoveAllButton");
            auto* ok = Child<QPushButton>(box, "OKButton");
            groupTitle = Child<QGroupBox>(box, "GroupBox")->title();
            masked = edit->echoMode() == QLineEdit::Password;
            okDefault = ok->isDefault();
            QCOMPARE(add->text(), QString("&Add"));
            QCOMPARE(remove->text(), QString("&Remove"));
            QCOMPARE(removeAll->text(), QString("Re&move all"));
            auto note = [&] {
                states.push_back({add->isEnabled(), remove->isEnabled(), ok->isEnabled()});
            };
            note();  // 0: empty box, nothing added
            QTest::keyClicks(edit, "p1");
            note();  // 1: text
            add->click();
            afterAdd = session.Passwords();
            focusBack = box->focusWidget() == edit && edit->text().isEmpty();
            note();  // 2: box empty, but a password was added
            QTest::keyClicks(edit, "old");
            remove->click();
            afterRemove = session.Passwords();
            removeAll->click();
            afterRemoveAll = session.Passwords();
            QTest::keyClicks(edit, "p2");
            ok->click();  // adds the box's text and confirms
        });
        TPasswordDialog dialog;
        QVERIFY(dialog.AskPassword(session));
        QCOMPARE(driver.Last().caption, QString("Enter password"));
        QCOMPARE(groupTitle, QString("Password"));
        QVERIFY(masked);
        QVERIFY(okDefault);
        QCOMPARE(states.size(), std::size_t(3));
        QVERIFY(!states[0].add && !states[0].remove && !states[0].ok);
        QVERIFY(states[1].add && states[1].remove && states[1].ok);
        QVERIFY(!states[2].add && !states[2].remove && states[2].ok);
        QVERIFY(focusBack);
        QCOMPARE(afterAdd, (std::vector<std::string>{"old", "p1"}));
        QCOMPARE(afterRemove, (std::vector<std::string>{"p1"}));
        QVERIFY(afterRemoveAll.empty());
        QCOMPARE(session.Passwords(), (std::vector<std::string>{"p2"}));
    }

    void passwordDialogCancelled_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("Cancel") << "Cancel";
        QTest::newRow("close box") << "";
    }
    void passwordDialogCancelled() {
        QFETCH(QString, how);
        TSession session;
        ModalDriver driver(how);
        driver.SetInspect(
            [](QWidget* box) { QTest::keyClicks(Child<QLineEdit>(box, "Password"), "typed"); });
        TPasswordDialog dialog;
        QVERIFY(!dialog.AskPassword(session));
        QVERIFY(session.Passwords().empty());
    }
};

// The application object has to exist before the tests create widgets. The exit code is QTest's
// result, which is zero when no test failed.
int main(int argc, char** argv) {
    TQtApplication app(argc, argv);
    TestDialogs test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_dialogs.moc"
