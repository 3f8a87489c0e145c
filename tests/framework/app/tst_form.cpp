// Forms: the stored window settings (outer size and place, caption, font,
// colours, border), the place kept on the screen, scroll bars, Tab order
// with wrap-around, the focus on activation, the labels that name controls
// to assistive technology, the pixels-per-inch rule, and the main loop ended
// by closing the main window, with the launcher's show command.
#include "core/exception.h"
#include "fixtures/modaldriver.h"
#include "fixtures/testcontrol.h"
#include "fixtures/testmodules.h"
#include "framework/app/application.h"
#include "framework/app/form.h"
#include "framework/app/formwindow.h"
#include "framework/app/qtapplication.h"
#include "framework/controls/label.h"
#include "framework/app/classregistry.h"

#include <QAccessible>
#include <QLabel>

#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

using namespace nv;
using namespace nv::test;

namespace {

const char* kWindow =
    "Win : TTestForm {\n"
    "    Left = 454\n"
    "    Top = 120\n"
    "    Width = 234\n"
    "    Height = 241\n"
    "    AutoScroll = True\n"
    "    Caption = \" NORVELA -\"\n"
    "    Color = clBtnFace\n"
    "    Font.Charset = DEFAULT_CHARSET\n"
    "    Font.Color = clWindowText\n"
    "    Font.Height = -11\n"
    "    Font.Name = \"Sans Serif\"\n"
    "    Font.Style = []\n"
    "    OldCreateOrder = False\n"
    "    PixelsPerInch = 96\n"
    "    TextHeight = 13\n"
    "    Edit3 : TTestEdit { Left = 72  Top = 56  Width = 137  Height = 21  TabOrder = 2 }\n"
    "    Edit1 : TTestEdit { Left = 72  Top = 8   Width = 137  Height = 21  TabOrder = 0 }\n"
    "    Skip : TTestEdit { Left = 8  Top = 160  Width = 200  Height = 33  TabOrder = 3  TabStop = "
    "False }\n"
    "    Edit2 : TTestEdit { Left = 72  Top = 32  Width = 137  Height = 21  TabOrder = 1 }\n"
    "}\n";

// The description has to be set before app.CreateForm, which builds the form from it and hands the
// result back through the pointer. An exception from a bad description passes straight through to
// the caller. The first form made for an application acts as its main window.
TTestForm* CreateForm(TApplication& app, const std::string& text) {
    NextDescription() = text;
    TTestForm* form = nullptr;
    app.CreateForm(form);
    return form;
}

// The cast is unchecked: name must belong to a TTestEdit in the form's description.
QLineEdit* EditOf(TForm* form, const char* name) {
    return static_cast<TTestEdit*>(form->FindComponent(name))->Edit();
}

TFormWindow* WindowOf(TForm* form) { return static_cast<TFormWindow*>(form->Widget()); }

}  // namespace

class TestForm : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the first test, because the class names in the descriptions have to be
    // registered by the time a form is read. TLabel is added here for the label test.
    void initTestCase() {
        RegisterTestControls();
        RegisterClass("TLabel", [](TComponent* owner) -> TComponent* { return new TLabel(owner); });
    }
    // Qt Test calls this after each test and each data row, failed ones too. The variable belongs
    // to the whole process, so without this a row that sets "3" would still be in force for tests
    // that never set it.
    void cleanup() { qunsetenv("NORVELA_SHOW_COMMAND"); }

    void storedWindowSettings() {
        TApplication app;
        TTestForm* form = CreateForm(app, kWindow);
        QWidget* w = form->Widget();
        QVERIFY(w->isWindow());
        QCOMPARE(w->windowTitle(), QString(" NORVELA -"));
        // Outer 234 x 241 less the assumed frame (no window manager here).
        QCOMPARE(w->size(), QSize(226, 214));
        QCOMPARE(w->pos(), QPoint(454, 120));
        QCOMPARE(w->font().pixelSize(), 11);
        QCOMPARE(w->font().styleHint(), QFont::SansSerif);
        QCOMPARE(EditOf(form, "Edit1")->font().pixelSize(), 11);  // controls use the window's font
        QCOMPARE(w->palette().color(QPalette::Window),
                 QApplication::palette().color(QPalette::Window));
        QCOMPARE(w->palette().color(QPalette::WindowText),
                 QApplication::palette().color(QPalette::WindowText));
        // The form is the parent of its controls, on the client canvas.
        QCOMPARE(EditOf(form, "Edit1")->parentWidget(), form->ClientWidget());
        QCOMPARE(EditOf(form, "Edit1")->geometry(), QRect(72, 8, 137, 21));
        const Qt::WindowFlags f = w->windowFlags();
        QVERIFY(f & Qt::WindowMinimizeButtonHint);
        QVERIFY(f & Qt::WindowMaximizeButtonHint);
        QVERIFY(f & Qt::WindowCloseButtonHint);
        QVERIFY(!w->isVisible());
    }

    // The limits come from the outer size: the largest left is 800 - 234 = 566 and the largest top
    // is 800 - 241 = 559. Each axis is limited by itself, so 700, 120 becomes 566, 120 with the
    // top untouched, and negative values become 0.
    void storedPlaceKeepsTheWindowWhole_data() {
        QTest::addColumn<QPoint>("stored");
        QTest::addColumn<QPoint>("shown");
        // The screen here is 800 x 800; the window's outer size 234 x 241.
        QTest::newRow("whole") << QPoint(454, 120) << QPoint(454, 120);
        QTest::newRow("touching the corner") << QPoint(566, 559) << QPoint(566, 559);
        QTest::newRow("beyond the right edge") << QPoint(700, 120) << QPoint(566, 120);
        QTest::newRow("beyond the bottom") << QPoint(454, 700) << QPoint(454, 559);
        QTest::newRow("above and left") << QPoint(-50, -10) << QPoint(0, 0);
        QTest::newRow("off the screen") << QPoint(5000, 5000) << QPoint(566, 559);
    }
    void storedPlaceKeepsTheWindowWhole() {
        QFETCH(QPoint, stored);
        QFETCH(QPoint, shown);
        // The expected places hold only for this screen size, so a platform with another screen
        // fails here with a clear cause.
        QCOMPARE(QGuiApplication::primaryScreen()->availableGeometry(), QRect(0, 0, 800, 800));
        TApplication app;
        std::string text = kWindow;
        // 10 and 9 are the lengths of the texts searched for, so the old number is replaced
        // together with its name.
        text.replace(text.find("Left = 454"), 10, "Left = " + std::to_string(stored.x()));
        text.replace(text.find("Top = 120"), 9, "Top = " + std::to_string(stored.y()));
        TTestForm* form = CreateForm(app, text);
        QCOMPARE(form->Widget()->pos(), shown);
        // The move must not shrink the window: 226 x 214 is still the outer 234 x 241 less 8 in
        // width and 27 in height.
        QCOMPARE(form->Widget()->size(), QSize(226, 214));
        // Only the widget is moved. The form's Left and Top keep the stored numbers, so 5000, 5000
        // still reads back as such while the window stands at 566, 559.
        QCOMPARE(QPoint(form->Left(), form->Top()), stored);
        QCOMPARE(EditOf(form, "Edit1")->geometry(), QRect(72, 8, 137, 21));
    }

    void labelsNameTheControlsOfTheirRows() {
        TApplication app;
        std::string text = kWindow;
        text.insert(text.rfind('}'),
                    "    Nome : TLabel { Left = 8  Top = 8  Caption = \"Nome\" }\n"
                    "    Ricerca : TLabel { Left = 8  Top = 32  Caption = \"R&D\" }\n"
                    "    Far : TLabel { Left = 8  Top = 60  Caption = \"far\" }\n"
                    "    Near : TLabel { Left = 40  Top = 60  Caption = \"near\" }\n"
                    "    Right : TLabel { Left = 212  Top = 8  Caption = \"right\" }\n"
                    "    Below : TLabel { Left = 8  Top = 200  Caption = \"below\" }\n");
        TTestForm* form = CreateForm(app, text);
        auto label = [&](const char* name) {
            return static_cast<TLabel*>(form->FindComponent(name));
        };
        auto nameOf = [](QWidget* w) {
            return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name);
        };
        auto labelledBy = [](QWidget* w) {
            QList<QObject*> by;
            for (const auto& [target, relation] :
                 QAccessible::queryAccessibleInterface(w)->relations(QAccessible::Label))
                by << target->object();
            return by;
        };
        QCOMPARE(label("Nome")->Labelled(), EditOf(form, "Edit1"));
        QCOMPARE(nameOf(EditOf(form, "Edit1")), QStringLiteral("Nome"));
        QCOMPARE(labelledBy(EditOf(form, "Edit1")), QList<QObject*>{label("Nome")->Widget()});
        // The nearer of two labels in a row; a label with nothing to its
        // right in its row names nothing.
        QCOMPARE(label("Near")->Labelled(), EditOf(form, "Edit3"));
        QCOMPARE(labelledBy(EditOf(form, "Edit3")), QList<QObject*>{label("Near")->Widget()});
        QCOMPARE(label("Far")->Labelled(), nullptr);
        QCOMPARE(label("Right")->Labelled(), nullptr);
        QCOMPARE(label("Below")->Labelled(), nullptr);
        QCOMPARE(nameOf(EditOf(form, "Edit2")), QStringLiteral("R&D"));

        // "&" is no accelerator: it shows, it is read, the label keeps the
        // caption's width, and Alt with the next letter does nothing.
        auto* ricerca = static_cast<QLabel*>(label("Ricerca")->Widget());
        QCOMPARE(nameOf(ricerca), QStringLiteral("R&D"));
        QCOMPARE(label("Ricerca")->Width(),
                 QFontMetrics(ricerca->font()).horizontalAdvance(QStringLiteral("R&D")));
        form->Show();
        QVERIFY(QTest::qWaitForWindowActive(form->Widget()));
        EditOf(form, "Edit1")->setFocus();
        QTest::keyClick(EditOf(form, "Edit1"), Qt::Key_D, Qt::AltModifier);
        QCOMPARE(QApplication::focusWidget(), EditOf(form, "Edit1"));
        QImage shown(ricerca->size(), QImage::Format_RGB32),
            typed(ricerca->size(), QImage::Format_RGB32);
        ricerca->render(&shown);
        QLabel plain(QStringLiteral("R&D"));
        plain.setTextFormat(Qt::PlainText);
        plain.setFont(ricerca->font());
        plain.setPalette(ricerca->palette());
        plain.setAutoFillBackground(true);
        plain.setBackgroundRole(QPalette::Window);
        plain.resize(ricerca->size());
        plain.render(&typed);
        QCOMPARE(shown, typed);
    }

    void borderSettings_data() {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<bool>("fixedSize");
        QTest::addColumn<bool>("maximizeButton");
        QTest::addColumn<bool>("closeButton");
        QTest::newRow("sizeable, no maximize")
            << "BorderIcons = [biSystemMenu, biMinimize]" << false << false << true;
        QTest::newRow("no system menu") << "BorderIcons = []" << false << false << false;
        QTest::newRow("single") << "BorderStyle = bsSingle" << true << true << true;
        QTest::newRow("dialog") << "BorderStyle = bsDialog" << true << false << true;
    }
    void borderSettings() {
        QFETCH(QString, settings);
        QFETCH(bool, fixedSize);
        QFETCH(bool, maximizeButton);
        QFETCH(bool, closeButton);
        TApplication app;
        TTestForm* form = CreateForm(app, "F : TTestForm {\n  Width = 234\n  Height = 241\n  " +
                                              settings.toStdString() + "\n}\n");
        QWidget* w = form->Widget();
        QCOMPARE(w->minimumSize() == w->maximumSize(), fixedSize);
        QCOMPARE(bool(w->windowFlags() & Qt::WindowMaximizeButtonHint), maximizeButton);
        QCOMPARE(bool(w->windowFlags() & Qt::WindowCloseButtonHint), closeButton);
    }

    void colourSettings_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QColor>("window");
        QTest::newRow("face") << "clBtnFace" << QApplication::palette().color(QPalette::Window);
        QTest::newRow("edit background")
            << "clWindow" << QApplication::palette().color(QPalette::Base);
        QTest::newRow("named") << "clNavy" << QColor(0, 0, 128);
        QTest::newRow("number, blue green red") << "$0000FF" << QColor(255, 0, 0);
    }
    void colourSettings() {
        QFETCH(QString, value);
        QFETCH(QColor, window);
        TApplication app;
        TTestForm* form =
            CreateForm(app, "F : TTestForm {\n  Color = " + value.toStdString() + "\n}\n");
        QCOMPARE(form->Widget()->palette().color(QPalette::Window), window);
    }

    void badSettingsFailWithTheLine_data() {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("message");
        QTest::newRow("position") << "Position = poSomewhere"
                                  << "Invalid value 'poSomewhere' for property Position";
        QTest::newRow("colour") << "Color = clPlaid"
                                << "Invalid value 'clPlaid' for property Color";
        QTest::newRow("icons") << "BorderIcons = [biSystemMenu, biFly]"
                               << "Invalid value 'biFly' for property BorderIcons";
        QTest::newRow("font height") << "Font.Height = \"big\""
                                     << "Invalid value 'big' for property Font.Height";
        QTest::newRow("unknown") << "Colour = clRed"
                                 << "unknown property 'Colour' of TTestForm";
    }
    void badSettingsFailWithTheLine() {
        QFETCH(QString, setting);
        QFETCH(QString, message);
        TApplication app;
        try {
            CreateForm(app, "F : TTestForm {\n  Width = 200\n  " + setting.toStdString() + "\n}\n");
            QFAIL("no exception");
        } catch (const Exception& e) {
            QCOMPARE(QString::fromStdString(e.Message()), "tests/form.desc, line 3: " + message);
        }
    }

    // Scroll bars appear while the client area is smaller than the
    // controls' right and bottom edges (209 x 193); controls stay put.
    void autoScrollShowsScrollBarsBelowTheControlsExtent() {
        TApplication app;
        TTestForm* form = CreateForm(app, kWindow);
        TFormWindow* w = WindowOf(form);
        QCOMPARE(w->Canvas()->minimumSize(), QSize(209, 193));
        form->Show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QScrollArea* area = w->ScrollArea();
        QTRY_VERIFY(!area->horizontalScrollBar()->isVisible() &&
                    !area->verticalScrollBar()->isVisible());
        w->resize(150, 120);
        QTRY_VERIFY(area->horizontalScrollBar()->isVisible() &&
                    area->verticalScrollBar()->isVisible());
        w->resize(400, 400);
        QTRY_VERIFY(!area->horizontalScrollBar()->isVisible() &&
                    !area->verticalScrollBar()->isVisible());
        QCOMPARE(EditOf(form, "Edit3")->geometry(), QRect(72, 56, 137, 21));
    }

    void noScrollBarsWithoutAutoScroll() {
        TApplication app;
        TTestForm* form =
            CreateForm(app,
                       "F : TTestForm {\n  Width = 100\n  Height = 100\n  AutoScroll = False\n"
                       "  E : TTestEdit { Left = 150  Top = 150  Width = 50  Height = 21 }\n}\n");
        form->Show();
        QVERIFY(QTest::qWaitForWindowExposed(form->Widget()));
        QTest::qWait(20);
        QVERIFY(!WindowOf(form)->ScrollArea()->horizontalScrollBar()->isVisible());
    }

    // The window's activation focuses the first control in TabOrder; Tab
    // and Shift+Tab cycle through the tab stops in TabOrder, wrapping.
    void tabCyclesThroughTabStopsInTabOrder() {
        TApplication app;
        TTestForm* form = CreateForm(app, kWindow);
        form->Show();
        QVERIFY(QTest::qWaitForWindowActive(form->Widget()));
        QLineEdit* e1 = EditOf(form, "Edit1");
        QLineEdit* e2 = EditOf(form, "Edit2");
        QLineEdit* e3 = EditOf(form, "Edit3");
        QTRY_COMPARE(QApplication::focusWidget(), e1);
        QTest::keyClick(e1, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), e2);
        QTest::keyClick(e2, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), e3);
        QTest::keyClick(e3,
                        Qt::Key_Tab);  // past the last: back to the first, never to the non-stop
        QCOMPARE(QApplication::focusWidget(), e1);
        QTest::keyClick(e1, Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), e3);
        QTest::keyClick(e3, Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), e2);
        // Qt's own chain follows TabOrder too.
        QWidget* next = e1->nextInFocusChain();
        while (next && !(next->focusPolicy() & Qt::TabFocus)) next = next->nextInFocusChain();
        QCOMPARE(next, e2);
    }

    void activeControlTakesTheFocusFirst() {
        TApplication app;
        std::string text = kWindow;
        // The line lands among the form's own settings, ahead of the controls. The name Edit2 is
        // thus read before that control exists and can be resolved only later.
        text.insert(text.find("    Edit3"), "    ActiveControl = Edit2\n");
        TTestForm* form = CreateForm(app, text);
        QCOMPARE(form->ActiveControl(), form->FindComponent("Edit2"));
        form->Show();
        QVERIFY(QTest::qWaitForWindowActive(form->Widget()));
        // Edit2 gets the focus although Edit1 comes first in TabOrder.
        QTRY_COMPARE(QApplication::focusWidget(), EditOf(form, "Edit2"));
    }

    // Another screen setting: font times dpi/96; controls times the new
    // height of "0" over 13 when it differs; outer size unchanged.
    void pixelsPerInchRuleScalesFontAndControls() {
        TApplication app;
        TTestForm* form = CreateForm(app, kWindow);
        form->ScaleForScreen(96);  // the design setting: nothing changes
        QCOMPARE(form->Widget()->font().pixelSize(), 11);
        form->ScaleForScreen(192);
        QCOMPARE(form->Widget()->font().pixelSize(), 22);
        QFont font = form->Widget()->font();
        const int h = QFontMetrics(font).height();
        auto* edit3 = static_cast<TControl*>(form->FindComponent("Edit3"));
        if (h != 13) {
            const auto s = [h](int v) { return static_cast<int>(std::lround(v * double(h) / 13)); };
            QCOMPARE(edit3->Left(), s(72));
            QCOMPARE(edit3->Top(), s(56));
            QCOMPARE(edit3->Width(), s(72 + 137) - s(72));
            QCOMPARE(edit3->Height(), s(56 + 21) - s(56));
            QCOMPARE(EditOf(form, "Edit3")->geometry(),
                     QRect(edit3->Left(), edit3->Top(), edit3->Width(), edit3->Height()));
        }
        QCOMPARE(form->Width(), 234);
        QCOMPARE(form->Height(), 241);
    }

    void scaledFalseKeepsTheDesign() {
        TApplication app;
        std::string text = kWindow;
        text.insert(text.find("    Edit3"), "    Scaled = False\n");
        TTestForm* form = CreateForm(app, text);
        // Without Scaled = False the font would grow by 144 / 96 = 1.5 and Edit3 could move; here
        // both must stay as designed.
        form->ScaleForScreen(144);
        QCOMPARE(form->Widget()->font().pixelSize(), 11);
        QCOMPARE(static_cast<TControl*>(form->FindComponent("Edit3"))->Left(), 72);
    }

    void closingTheMainWindowEndsTheLoop() {
        TApplication app;
        TTestForm* form = CreateForm(app, kWindow);
        TTestForm* second =
            CreateForm(app, "Other : TTestForm {\n  Width = 100\n  Height = 100\n}\n");
        bool runningInLoop = false;
        bool shown = false;
        QTimer::singleShot(0, [&] {
            runningInLoop = app.Running();
            shown = form->Widget()->isVisible();
            second->Show();
            second->Close();  // not the main window: only hidden
            QTimer::singleShot(0, [&] { form->Close(); });
        });
        app.Run();
        QVERIFY(runningInLoop);
        QVERIFY(shown);
        QVERIFY(app.Terminated());
        QVERIFY(!app.Running());
        QVERIFY(!form->Widget()->isVisible());
        QCOMPARE(app.Modules().size(), std::size_t(2));  // the modules live until shutdown
    }

    // Idle work runs when the queue has run empty, not over and over while
    // nothing happens; an exception from it is shown and the loop goes on.
    void idleWorkRunsWhenTheQueueEmpties() {
        TApplication app;
        CreateForm(app, kWindow);
        ModalDriver driver;
        int idles = 0;
        app.SetOnIdle([&] {
            if (++idles == 1) throw Exception("idle failure");
        });
        int idlesAfterQuiet = -1, idlesBeforeQuiet = -1;
        QTimer::singleShot(100, [&] {
            idlesBeforeQuiet = idles;
            driver.Stop();  // its polling timer would wake the loop
            QTimer::singleShot(300, [&] {
                idlesAfterQuiet = idles;
                app.Terminate();
            });
        });
        app.Run();
        QVERIFY(idlesBeforeQuiet >= 1);
        QCOMPARE(driver.Count(), 1);
        QCOMPARE(driver.Last().text, QString("idle failure."));
        // 300 ms of silence wake the loop a few times at most (the test's own
        // timer, a caret blink); a polling loop would run it thousands of times.
        QVERIFY2(idlesAfterQuiet - idlesBeforeQuiet < 50,
                 qPrintable(QString::number(idlesAfterQuiet - idlesBeforeQuiet)));
    }

    // With no form created there is no window whose closing could end the loop, so a Run that
    // waited would hang the test.
    void runWithoutMainWindowReturnsAtOnce() {
        TApplication app;
        app.Run();
        QVERIFY(!app.Running());
    }

    void showCommandSetsTheFirstState_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("state");
        QTest::newRow("default") << "" << int(Qt::WindowNoState);
        QTest::newRow("3: maximized") << "3" << int(Qt::WindowMaximized);
        QTest::newRow("7: minimized") << "7" << int(Qt::WindowMinimized);
        QTest::newRow("1: normal") << "1" << int(Qt::WindowNoState);
    }
    void showCommandSetsTheFirstState() {
        QFETCH(QString, command);
        QFETCH(int, state);
        // The default row leaves the variable unset instead of setting it to an empty text. It is
        // set before the application is created, so it is in place whenever it gets read.
        if (!command.isEmpty()) qputenv("NORVELA_SHOW_COMMAND", command.toUtf8());
        TApplication app;
        TTestForm* form = CreateForm(app, kWindow);
        int seen = -1;
        QRect editGeometry;
        QTimer::singleShot(50, [&] {
            // The mask drops other flags such as WindowActive; otherwise an active normal window
            // would not equal WindowNoState.
            seen = int(form->Widget()->windowState() & (Qt::WindowMaximized | Qt::WindowMinimized));
            // Taken while the loop runs, so the maximized row measures the control inside the
            // enlarged window.
            editGeometry = EditOf(form, "Edit1")->geometry();
            if (state == Qt::WindowMinimized) form->Widget()->showNormal();  // restored: normal
            app.Terminate();
        });
        app.Run();
        QCOMPARE(seen, state);
        QCOMPARE(editGeometry, QRect(72, 8, 137, 21));  // anchored top left, also maximized
        // Also covers the minimized row, where showNormal must have cleared the state.
        QCOMPARE(int(form->Widget()->windowState() & Qt::WindowMinimized), 0);
    }
};

// A hand-written main, so that the tests run under TQtApplication. It has to exist before any
// widget or palette is used and outlives the test object. The return value is zero only if no test
// failed.
int main(int argc, char** argv) {
    TQtApplication app(argc, argv);
    TestForm test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_form.moc"
