// The error report: the two full-stop rules and the fatal text, where an
// exception was raised, the error box of the main loop and of
// EAbort, the mouse capture let go first, and the show command.
#include "core/exception.h"
#include "fixtures/modaldriver.h"
#include "framework/app/application.h"
#include "framework/app/qtapplication.h"
#include "framework/controls/cancelmode.h"
#include "framework/dialogs/errorbox.h"

#include <QPushButton>
#include <QtTest>

using namespace nv;
using namespace nv::test;

namespace {

// A widget whose handler throws what the test sets, and that notes the
// cancel-mode event.
class Thrower : public QWidget {
public:
    // Runs on each throw event once it is set; while it is empty, the event does nothing special.
    std::function<void()> action;
    // Stays true once set, so a test needs a new Thrower to look for a second cancellation.
    bool cancelled = false;

protected:
    // When the action throws, the exception leaves this handler before the base class sees the
    // event, and reaches whoever dispatched it.
    bool event(QEvent* e) override {
        if (e->type() == CancelModeEvent) cancelled = true;
        if (e->type() == QEvent::User + 50 && action) action();
        return QWidget::event(e);
    }
};

// Has to keep the same number as the test in Thrower::event. Values from QEvent::User upwards are
// left by Qt to applications.
const QEvent::Type kThrowEvent = static_cast<QEvent::Type>(QEvent::User + 50);

// Must stay a function of its own: a later test compares the raise address with the address of
// this function. Inlined, the throw would sit in the caller's code, and the distance would mean
// nothing.
__attribute__((noinline)) void RaiseHere() { throw Exception("raised in the test program"); }

}  // namespace

class TestErrorBox : public QObject {
    Q_OBJECT

private slots:
    void errorBoxAddsFullStopAfterCodesAbove46_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("full stop") << "Done."
                                   << "Done.";
        QTest::newRow("exclamation") << "Stop!"
                                     << "Stop!";
        QTest::newRow("apostrophe") << "Cannot connect to database 'DBnorvela'"
                                    << "Cannot connect to database 'DBnorvela'";
        QTest::newRow("parenthesis") << "failed (error $001F)"
                                     << "failed (error $001F)";
        QTest::newRow("comma, hyphen, space") << "a -"
                                              << "a -";
        QTest::newRow("question mark") << "Why?"
                                       << "Why?.";
        QTest::newRow("colon") << "Reason:"
                               << "Reason:.";
        QTest::newRow("apostrophe inside, letter at end") << "Field 'COGNOME' must have a value"
                                                          << "Field 'COGNOME' must have a value.";
        QTest::newRow("letter at end") << "Key violation"
                                       << "Key violation.";
        QTest::newRow("digit") << "error 12"
                               << "error 12.";
        QTest::newRow("non-ASCII") << "Perché"
                                   << "Perché.";
        QTest::newRow("empty") << ""
                               << "";
    }
    void errorBoxAddsFullStopAfterCodesAbove46() {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(QString::fromStdString(ErrorBoxText(message.toStdString())), shown);
    }

    void fatalTextFollowsItsOwnRule_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("secondLine");
        QTest::newRow("full stop") << "Done."
                                   << "Done.";
        QTest::newRow("exclamation") << "Stop!"
                                     << "Stop!.";
        QTest::newRow("question mark") << "Why?"
                                       << "Why?.";
        QTest::newRow("apostrophe") << "Cannot connect to database 'DBnorvela'"
                                    << "Cannot connect to database 'DBnorvela'.";
        QTest::newRow("parenthesis") << "(x)"
                                     << "(x).";
        QTest::newRow("non-ASCII") << "é"
                                   << "é.";
        QTest::newRow("empty") << ""
                               << "";
    }
    void fatalTextFollowsItsOwnRule() {
        QFETCH(QString, message);
        QFETCH(QString, secondLine);
        const std::string text =
            FatalErrorText("EDatabaseError", "norvela", 0x1A2B, message.toStdString());
        QCOMPARE(QString::fromStdString(text),
                 "Exception EDatabaseError in module norvela at 00001A2B.\n" + secondLine);
    }

    void fatalTextIsCutAt1023() {
        const std::string longMessage(2000, 'x');
        const std::string text = FatalErrorText("Exception", "norvela", 0xABCDEF, longMessage);
        QCOMPARE(text.size(), std::size_t(1023));
        // Searching backwards from position 0 can match just at the start, so this is a test for a
        // prefix.
        QVERIFY(text.rfind("Exception Exception in module norvela at 00ABCDEF.\nxxx", 0) == 0);
        // A cut never splits a character.
        std::string accents;
        // The letter takes two bytes, so 600 of them make 1200 and the text has to be cut.
        for (int i = 0; i < 600; ++i) accents += "\xC3\xA9";
        const std::string cut = FatalErrorText("E", "m", 0, accents);
        QVERIFY(cut.size() <= 1023);
        // Half a character would decode to the replacement character and encode back to other
        // bytes, so an equal round trip proves that the text ends on a whole one.
        QVERIFY(QString::fromUtf8(cut.c_str()).toUtf8().toStdString() == cut);
    }

    // The offset is from the start of the module that raised: the test
    // program itself, in eight upper-case hex digits.
    void fatalTextNamesTheRaisingModule() {
        try {
            RaiseHere();
        } catch (const Exception& e) {
            const QString text = QString::fromStdString(FatalErrorTextFor(e));
            const QRegularExpression first(
                "^Exception Exception in module framework\\.dialogs\\.errorbox at "
                "([0-9A-F]{8})\\.\n"
                "raised in the test program\\.$");
            const auto match = first.match(text);
            QVERIFY2(match.hasMatch(), qPrintable(text));
            std::string file;
            std::uintptr_t offset = 0;
            CodeLocation(reinterpret_cast<const void*>(&RaiseHere), file, offset);
            QCOMPARE(QString::fromStdString(file), QString("framework.dialogs.errorbox"));
            // The raise address lies near the function that raised.
            const std::uintptr_t raised = match.captured(1).toULongLong(nullptr, 16);
            QVERIFY(raised > offset && raised - offset < 256);
        }
        QCOMPARE(
            QString::fromStdString(FatalErrorTextFor("plain")),
            QString(
                "Exception Exception in module framework.dialogs.errorbox at 00000000.\nplain."));
    }

    // In the main loop, an exception from an event handler gets the error box, with
    // the title as caption, and the loop goes on.
    void exceptionInHandlerGetsErrorBoxAndLoopGoesOn() {
        TApplication app;
        app.SetTitle("Norvela");
        ModalDriver driver;
        Thrower w;
        int handled = 0;
        // One handler covers three kinds: the program's own exception, a standard one, and Abort,
        // which must show no box. Three events therefore give two boxes.
        w.action = [&] {
            ++handled;
            if (handled == 1) throw Exception("Table1: Cannot modify a read-only dataset");
            if (handled == 2) throw std::runtime_error("plain std failure");
            Abort();
        };
        for (int i = 1; i <= 3; ++i) {
            // The event is posted, not sent, so that it is delivered by the event loop; Qt's queue
            // takes ownership of it.
            QCoreApplication::postEvent(&w, new QEvent(kThrowEvent));
            QTRY_COMPARE(handled, i);
            // The count goes up before the throw, so it says nothing about the box. The next event
            // waits until no box is up.
            QTRY_VERIFY(!QApplication::activeModalWidget());
        }
        QCOMPARE(driver.Count(), 2);
        QCOMPARE(driver.All()[0].caption, QString("Norvela"));
        QCOMPARE(driver.All()[0].text, QString("Table1: Cannot modify a read-only dataset."));
        QCOMPARE(driver.All()[0].className, QString("QMessageBox"));
        QCOMPARE(driver.All()[1].text, QString("plain std failure."));
        // The loop still dispatches.
        bool later = false;
        QTimer::singleShot(0, [&] { later = true; });
        QTRY_VERIFY(later);
    }

    void errorBoxHasOneOkButtonAndRestoresTheActiveWindow() {
        TApplication app;
        app.SetTitle("Norvela");
        QWidget window;
        window.setWindowTitle("main");
        window.show();
        window.activateWindow();
        // The window has to be active beforehand, or finding it active at the end would not show
        // that it was restored.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        ModalDriver driver;
        bool otherDisabled = false;
        int buttons = 0;
        QWidget* parent = nullptr;
        driver.SetInspect([&](QWidget* box) {
            // Either way of blocking the other window is accepted: disabling it, or an
            // application-modal box.
            otherDisabled = !window.isEnabled() || box->windowModality() == Qt::ApplicationModal;
            buttons = static_cast<int>(box->findChildren<QPushButton*>().size());
            parent = box->parentWidget();
        });
        app.ShowException(Exception("Oops"));
        QCOMPARE(driver.Count(), 1);
        QVERIFY(otherDisabled);
        QCOMPARE(buttons, 1);
        QCOMPARE(parent, nullptr);  // no main window shows: the box stands alone
        // Activation can reach Qt from the window system a little later, so this check is repeated
        // until it holds or times out.
        QTRY_COMPARE(QApplication::activeWindow(), &window);
    }

    void eabortShowsNothing() {
        TApplication app;
        ModalDriver driver;
        app.ShowException(EAbort(""));
        app.ShowException(EAbort("even with a message"));
        // The driver polls at 20 ms intervals, so 60 ms leave it time to notice a box that comes
        // up late.
        QTest::qWait(60);
        QCOMPARE(driver.Count(), 0);
    }

    // The window holding the mouse, by a grab or as the control held down,
    // hears the cancel-mode event and lets go before the box appears (also
    // for EAbort).
    void mouseCaptureIsCancelledFirst_data() {
        QTest::addColumn<bool>("grab");
        QTest::newRow("grab") << true;
        QTest::newRow("held down") << false;
    }
    void mouseCaptureIsCancelledFirst() {
        QFETCH(bool, grab);
        TApplication app;
        ModalDriver driver;
        Thrower holder;
        holder.show();
        // A widget has to be visible before it can grab the mouse.
        QVERIFY(QTest::qWaitForWindowExposed(&holder));
        if (grab)
            holder.grabMouse();
        else
            SetMouseHolder(&holder);
        // EAbort brings up no box, so the release seen below comes from the error report itself
        // and not from a modal window opening.
        app.ShowException(EAbort(""));
        QVERIFY(holder.cancelled);
        QVERIFY(!QWidget::mouseGrabber());
        QVERIFY(!MouseHolder());
    }

    void showCommandFromLauncher_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("command");
        QTest::newRow("none") << QString() << int(TShowCommand::Normal);
        QTest::newRow("1 normal") << "1" << int(TShowCommand::Normal);
        QTest::newRow("3 maximized") << "3" << int(TShowCommand::Maximized);
        QTest::newRow("7 minimized") << "7" << int(TShowCommand::Minimized);
        QTest::newRow("other") << "5" << int(TShowCommand::Normal);
        // The whole text has to be a number; reading just the leading digit would give Maximized.
        QTest::newRow("not a number") << "3x" << int(TShowCommand::Normal);
    }
    void showCommandFromLauncher() {
        QFETCH(QString, value);
        QFETCH(int, command);
        const QByteArray bytes = value.toUtf8();
        // A null QString stands for a value that is not set and is passed as a null pointer. The
        // local byte array keeps the text alive during the call.
        QCOMPARE(int(ShowCommandFromText(value.isNull() ? nullptr : bytes.constData())), command);
    }
};

int main(int argc, char** argv) {
    TQtApplication app(argc, argv);
    TestErrorBox test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_errorbox.moc"
