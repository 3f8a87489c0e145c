// Tests of the navigator on a real SQLite contact table: its buttons and
// their enabling, the actions, the delete question and the repeat of Next;
// what assistive technology sees of it, the Press action and the keys; the
// glyphs' contrast and sharpness measured on pictures of the bar.
#include "fixtures/controlsfixture.h"
#include "framework/app/application.h"
#include "framework/controls/cancelmode.h"
#include "framework/controls/glyph.h"
#include "framework/controls/navbutton.h"
#include "framework/dbcontrols/dbnavigator.h"
#include "framework/dialogs/confirmdialog.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

#include <algorithm>
#include <cmath>

using namespace nv;
using nv::test::ControlsFixture;

namespace {

// The rows come back in alphabetical order, which lets later tests name the row they expect after
// a move. People(3) gives Anna, Bruno and Carla, each with the surname Rossi. The table holds six
// names and the loop has no bound check, so count must lie between 0 and 6.
std::vector<std::pair<std::string, std::string>> People(int count) {
    static const char* names[] = {"Anna", "Bruno", "Carla", "Dario", "Elena", "Fabio"};
    std::vector<std::pair<std::string, std::string>> rows;
    for (int i = 0; i < count; ++i) rows.push_back({names[i], "Rossi"});
    return rows;
}

// The first box shows NOME of the current record, so its text tells a test where the cursor
// stands. It is empty on a freshly inserted row.
QString FirstName(ControlsFixture& f) { return f.Box(0)->LineEdit()->text(); }

// The bar as the screen shows it, at the device pixel ratio given.
QImage Picture(TDBNavigator& navigator, double ratio) {
    QWidget* bar = navigator.Widget();
    // The image is sized in device pixels. A bar 200 x 33 becomes 400 x 66 at 2x, and at 1.5x the
    // height of 49.5 rounds to 50.
    QImage image((QSizeF(bar->size()) * ratio).toSize(), QImage::Format_RGB32);
    // This has to come before the rendering: the painter then works in the bar's own units and
    // scales them up, so the glyphs are drawn at the real resolution. Without it the bar would
    // fill only a corner of a larger image.
    image.setDevicePixelRatio(ratio);
    // A fresh QImage holds undefined pixels. Magenta makes any spot the bar leaves unpainted plain
    // to see in a saved picture.
    image.fill(Qt::magenta);
    bar->render(&image);
    return image;
}

// The relative luminance of a pixel, and the contrast ratio of two.
double Luminance(QRgb rgb) {
    auto channel = [](int v) {
        const double c = v / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) +
           0.0722 * channel(qBlue(rgb));
}

// The order of the arguments does not matter, since the lighter pixel always goes on top. Equal
// pixels give 1 and black against white gives 21, the largest value possible. The 0.05 also keeps
// the division away from zero for black.
double Contrast(QRgb a, QRgb b) {
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// What a button's glyph looks like on a picture of the bar: the contrast of
// its ink on the face around it, and how many pixels are in that ink (at
// least nine tenths of that contrast).
struct GlyphLook {
    double contrast = 0;
    int inked = 0;
};

GlyphLook LookOf(const QImage& picture, const QRect& button) {
    const double ratio = picture.devicePixelRatio();
    // The glyph's 11 x 11 box in the middle of the button, one pixel more
    // on each side; the face is taken just above it.
    const QRect box(button.x() + (button.width() - 11) / 2 - 1,
                    button.y() + (button.height() - 11) / 2 - 1, 13, 13);
    const QRect device(QPoint(int(box.x() * ratio), int(box.y() * ratio)), box.size() * ratio);
    const QRgb face = picture.pixel(device.center().x(), device.top() - int(3 * ratio));
    std::vector<double> contrasts;
    for (int y = device.top(); y <= device.bottom(); ++y)
        for (int x = device.left(); x <= device.right(); ++x)
            contrasts.push_back(Contrast(picture.pixel(x, y), face));
    GlyphLook look;
    look.contrast = *std::max_element(contrasts.begin(), contrasts.end());
    for (double c : contrasts) look.inked += c >= 0.9 * look.contrast ? 1 : 0;
    return look;
}

// A QPalette made from a single button colour derives its other roles from it: black button text
// on this light grey, white on the dark one below.
QPalette Light() { return QPalette(QColor(239, 239, 239)); }
QPalette Dark() { return QPalette(QColor(53, 53, 53)); }

}  // namespace

// Qt Test calls the private slots in the order of their declaration. Apart from the shared
// TApplication the tests keep no state in this object: each builds its own fixture and table, so
// they can be run singly or reordered.
class TestDBNavigator : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the first test, not before each one, so the application object exists
    // before any fixture is built. Its counterpart below runs once after the last test.
    void initTestCase() { app_ = std::make_unique<TApplication>(); }
    void cleanupTestCase() { app_.reset(); }

    void tenButtonsNeverFocusedNoTooltips();
    void assistiveTechnologySeesANamedToolBar();
    void pressRunsWhatAClickRuns();
    // A slot ending in _data is not a test itself. Qt Test calls it first to fill the table, then
    // runs the slot of the same name once for each row.
    void keysPressTheirButtons_data();
    void keysPressTheirButtons();
    void glyphsStandOutInEveryPalette_data();
    void glyphsStandOutInEveryPalette();
    void glyphsAreDrawnForTheScreen();
    void disabledWhileUnboundOrClosed();
    void enabling_data();
    void enabling();
    void insertThenNextAddsNoRow();
    void deleteConfirmation_data();
    void deleteConfirmation();
    void deleteDuringEditDropsUnwrittenText();
    void holdingNextRepeatsUntilTheEnd();
    void releaseOverNextMovesOnceMore();
    void cancelModeStopsTheRepeat();
    void failingRepeatLetsGoBeforeTheReport();

private:
    std::unique_ptr<TApplication> app_;
};

void TestDBNavigator::tenButtonsNeverFocusedNoTooltips() {
    auto f = ControlsFixture::Contacts(People(2));
    f->Open();
    static const char* glyphs[] = {"DBN_FIRST",  "DBN_PRIOR",  "DBN_NEXT", "DBN_LAST",
                                   "DBN_INSERT", "DBN_DELETE", "DBN_EDIT", "DBN_POST",
                                   "DBN_CANCEL", "DBN_REFRESH"};
    QVERIFY(!f->navigator->TabStop());
    QCOMPARE(f->navigator->Widget()->focusPolicy(), Qt::NoFocus);
    for (int i = 0; i < kNavigateButtonCount; ++i) {
        TNavButton* button = f->Button(static_cast<TNavigateBtn>(i));
        QCOMPARE(button->geometry(), QRect(20 * i, 0, 20, 33));
        QCOMPARE(button->focusPolicy(), Qt::NoFocus);
        QVERIFY(button->toolTip().isEmpty());
        const TGlyph glyph = TGlyph::FromResource(QStringLiteral(":/glyphs/") + glyphs[i]);
        QVERIFY2(!glyph.IsNull(), glyphs[i]);
        QCOMPARE(glyph.PictureSize(), QSizeF(11, 11));
    }
    f->Focus(0);
    f->Click(TNavigateBtn::nbNext);
    QCOMPARE(QApplication::focusWidget(), f->BoxWidget(0));
    // Tab from the last box wraps past the navigator.
    f->Focus(5);
    QTest::keyClick(f->BoxWidget(5), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), f->BoxWidget(0));

    // Fewer visible buttons share the bar.
    PropertyValue visible;
    visible.kind = PropertyValue::Kind::Set;
    visible.items = {"nbPrior", "nbNext"};
    QVERIFY(f->navigator->SetProperty("VisibleButtons", visible));
    QVERIFY(!f->Button(TNavigateBtn::nbFirst)->isVisible());
    QCOMPARE(f->Button(TNavigateBtn::nbPrior)->geometry(), QRect(0, 0, 100, 33));
    QCOMPARE(f->Button(TNavigateBtn::nbNext)->geometry(), QRect(100, 0, 100, 33));
}

void TestDBNavigator::assistiveTechnologySeesANamedToolBar() {
    auto f = ControlsFixture::Contacts(People(2));
    f->Open();
    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(f->navigator->Widget());
    QVERIFY(bar);
    QCOMPARE(bar->role(), QAccessible::ToolBar);
    QCOMPARE(bar->text(QAccessible::Name), QStringLiteral("Navigator"));
    QVERIFY(!bar->text(QAccessible::Description).isEmpty());
    // The ten buttons, then the notification that tells a screen reader
    // what a button did, hidden between its messages.
    QCOMPARE(bar->childCount(), kNavigateButtonCount + 1);
    QCOMPARE(bar->child(kNavigateButtonCount)->role(), QAccessible::Notification);
    QVERIFY(bar->child(kNavigateButtonCount)->state().invisible);
    static const char* names[] = {"First",  "Prior", "Next", "Last",   "Insert",
                                  "Delete", "Edit",  "Post", "Cancel", "Refresh"};
    static const char* keys[] = {"Ctrl+Shift+PgUp", "Ctrl+PgUp", "Ctrl+PgDown", "Ctrl+Shift+PgDown",
                                 "Ctrl++",          "Ctrl+-",    "F2",          "Ctrl+Return",
                                 "Shift+Esc",       "F5"};
    QStringList descriptions;
    for (int i = 0; i < kNavigateButtonCount; ++i) {
        QAccessibleInterface* button = bar->child(i);
        QCOMPARE(button->object(), f->Button(static_cast<TNavigateBtn>(i)));
        QCOMPARE(button->role(), QAccessible::Button);
        QCOMPARE(button->text(QAccessible::Name), QString::fromLatin1(names[i]));
        descriptions << button->text(QAccessible::Description);
        QVERIFY(!button->state().focusable);
        QCOMPARE(button->state().disabled, !f->Button(static_cast<TNavigateBtn>(i))->isEnabled());
        QAccessibleActionInterface* actions = button->actionInterface();
        QVERIFY(actions);
        // Press also on a disabled button, which refuses it.
        QCOMPARE(actions->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
        QCOMPARE(
            actions->keyBindingsForAction(QAccessibleActionInterface::pressAction()),
            QStringList{
                QKeySequence(QString::fromLatin1(keys[i])).toString(QKeySequence::NativeText)});
    }
    descriptions.removeDuplicates();
    QCOMPARE(descriptions.size(), kNavigateButtonCount);
    QVERIFY(!descriptions.contains(QString()));
}

void TestDBNavigator::pressRunsWhatAClickRuns() {
    auto f = ControlsFixture::Contacts(People(3));
    f->Open();
    f->Focus(2);
    TNavButton* next = f->Button(TNavigateBtn::nbNext);
    QVERIFY(next->Press());
    QCOMPARE(FirstName(*f), QStringLiteral("Bruno"));
    QCOMPARE(QApplication::focusWidget(), f->BoxWidget(2));
    // The enabling holds: First after Last, then nothing more at the end.
    QVERIFY(f->Button(TNavigateBtn::nbLast)->Press());
    QVERIFY(!next->Press());
    QVERIFY(!f->Button(TNavigateBtn::nbPost)->Press());
    QCOMPARE(FirstName(*f), QStringLiteral("Carla"));
    QCOMPARE(f->table->State(), TDataSetState::dsBrowse);

    // Assistive technology's Press answers at once and acts from the main
    // loop; a disabled button refuses it.
    QAccessibleActionInterface* prior =
        QAccessible::queryAccessibleInterface(f->Button(TNavigateBtn::nbPrior))->actionInterface();
    prior->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(FirstName(*f), QStringLiteral("Carla"));
    QTRY_COMPARE(FirstName(*f), QStringLiteral("Bruno"));
    QAccessible::queryAccessibleInterface(f->Button(TNavigateBtn::nbCancel))
        ->actionInterface()
        ->doAction(QAccessibleActionInterface::pressAction());
    QTest::qWait(50);
    QCOMPARE(f->table->State(), TDataSetState::dsBrowse);

    // Delete asks first, as a click does; while its question is up no other
    // button can be pressed, as none can be clicked.
    bool pressedUnderTheQuestion = true;
    f->modals.AnswerNext([&](QWidget* modal) {
        pressedUnderTheQuestion = f->Button(TNavigateBtn::nbFirst)->Press();
        static_cast<QDialog*>(modal)->accept();
    });
    QVERIFY(f->Button(TNavigateBtn::nbDelete)->Press());
    QCOMPARE(f->modals.dialogs, QStringList{QStringLiteral("Confirm")});
    QVERIFY(!pressedUnderTheQuestion);
    QCOMPARE(f->Query("SELECT NOME FROM TBLNORVELA ORDER BY NOME"),
             (std::vector<std::string>{"Anna", "Carla"}));
    QCOMPARE(f->window->focusWidget(), f->BoxWidget(2));

    // A button the bar does not show cannot be pressed.
    PropertyValue visible;
    visible.kind = PropertyValue::Kind::Set;
    visible.items = {"nbNext"};
    QVERIFY(f->navigator->SetProperty("VisibleButtons", visible));
    QVERIFY(!f->Button(TNavigateBtn::nbFirst)->Press());
    QVERIFY(f->modals.errors.isEmpty());
}

void TestDBNavigator::keysPressTheirButtons_data() {
    QTest::addColumn<int>("start");      // the row shown before the key
    QTest::addColumn<QString>("typed");  // into the box before the key
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("shown");  // NOME, then the box's own text
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("stored");  // NOME,COGNOME of the rows
    const int ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier, keypad = Qt::KeypadModifier;
    const int browse = int(TDataSetState::dsBrowse), edit = int(TDataSetState::dsEdit);
    const int insert = int(TDataSetState::dsInsert);
    const QString rows = "Anna,Rossi Bruno,Rossi Carla,Rossi";
    QTest::newRow("Ctrl+PgDown: Next")
        << 0 << "" << int(Qt::Key_PageDown) << ctrl << "Bruno Rossi" << browse << rows;
    QTest::newRow("Ctrl+PgUp: Prior")
        << 1 << "" << int(Qt::Key_PageUp) << ctrl << "Anna Rossi" << browse << rows;
    QTest::newRow("Ctrl+PgUp at the start")
        << 0 << "" << int(Qt::Key_PageUp) << ctrl << "Anna Rossi" << browse << rows;
    QTest::newRow("Ctrl+Shift+PgDown: Last")
        << 0 << "" << int(Qt::Key_PageDown) << ctrl + shift << "Carla Rossi" << browse << rows;
    QTest::newRow("Ctrl+Shift+PgUp: First")
        << 2 << "" << int(Qt::Key_PageUp) << ctrl + shift << "Anna Rossi" << browse << rows;
    QTest::newRow("Ctrl+PgDown posts first")
        << 0 << "Verdi" << int(Qt::Key_PageDown) << ctrl << "Bruno Rossi" << browse
        << "Anna,Verdi Bruno,Rossi Carla,Rossi";
    QTest::newRow("Ctrl++: Insert")
        << 0 << "" << int(Qt::Key_Plus) << ctrl << " " << insert << rows;
    QTest::newRow("keypad Ctrl++: Insert")
        << 0 << "" << int(Qt::Key_Plus) << ctrl + keypad << " " << insert << rows;
    QTest::newRow("Ctrl+-: Delete") << 1 << "" << int(Qt::Key_Minus) << ctrl << "Carla Rossi"
                                    << browse << "Anna,Rossi Carla,Rossi";
    QTest::newRow("F2: Edit") << 0 << "" << int(Qt::Key_F2) << 0 << "Anna Rossi" << edit << rows;
    QTest::newRow("Ctrl+Return: Post")
        << 0 << "Verdi" << int(Qt::Key_Return) << ctrl << "Anna Verdi" << browse
        << "Anna,Verdi Bruno,Rossi Carla,Rossi";
    QTest::newRow("keypad Ctrl+Enter: Post")
        << 0 << "Verdi" << int(Qt::Key_Enter) << ctrl + keypad << "Anna Verdi" << browse
        << "Anna,Verdi Bruno,Rossi Carla,Rossi";
    QTest::newRow("Ctrl+Return in browse")
        << 0 << "" << int(Qt::Key_Return) << ctrl << "Anna Rossi" << browse << rows;
    QTest::newRow("Shift+Esc: Cancel")
        << 0 << "Verdi" << int(Qt::Key_Escape) << shift << "Anna Rossi" << browse << rows;
    QTest::newRow("F5: Refresh") << 0 << "" << int(Qt::Key_F5) << 0 << "Anna Bianchi" << browse
                                 << "Anna,Bianchi Bruno,Rossi Carla,Rossi";
}

void TestDBNavigator::keysPressTheirButtons() {
    QFETCH(int, start);
    QFETCH(QString, typed);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, shown);
    QFETCH(int, state);
    QFETCH(QString, stored);
    auto f = ControlsFixture::Contacts(People(3));
    f->Open();
    for (int i = 0; i < start; ++i) f->table->Next();
    // From the surname box, with or without a change typed into it.
    f->Focus(1);
    if (!typed.isEmpty()) QTest::keyClicks(f->BoxWidget(1), typed);
    if (key == Qt::Key_F5)
        f->db.Exec("UPDATE TBLNORVELA SET COGNOME = 'Bianchi' WHERE NOME = 'Anna'");
    f->modals.AnswerNext([](QWidget* modal) { static_cast<QDialog*>(modal)->accept(); });
    QTest::keyClick(f->BoxWidget(1), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(FirstName(*f) + ' ' + f->Box(1)->LineEdit()->text(), shown);
    QCOMPARE(int(f->table->State()), state);
    QCOMPARE(f->window->focusWidget(), f->BoxWidget(1));
    QString rows;
    for (const std::string& row :
         f->Query("SELECT NOME || ',' || COGNOME FROM TBLNORVELA ORDER BY NOME"))
        rows += (rows.isEmpty() ? "" : " ") + QString::fromStdString(row);
    QCOMPARE(rows, stored);
    QCOMPARE(f->modals.dialogs,
             key == Qt::Key_Minus ? QStringList{QStringLiteral("Confirm")} : QStringList());
    QVERIFY(f->modals.errors.isEmpty());
}

void TestDBNavigator::glyphsStandOutInEveryPalette_data() {
    QTest::addColumn<QPalette>("palette");
    QTest::addColumn<double>("ratio");
    QTest::newRow("light 1x") << Light() << 1.0;
    QTest::newRow("light 2x") << Light() << 2.0;
    QTest::newRow("dark 1x") << Dark() << 1.0;
    QTest::newRow("dark 2x") << Dark() << 2.0;
    // A theme whose button text hardly stands out from the face.
    QPalette faint = Dark();
    // Grey 90 on grey 53 has a contrast of only about 1.78:1, well under the 4.5 asked of an
    // enabled button. Ink taken straight from this role would fail the test.
    faint.setColor(QPalette::ButtonText, QColor(90, 90, 90));
    QTest::newRow("faint button text") << faint << 1.0;
}

void TestDBNavigator::glyphsStandOutInEveryPalette() {
    QFETCH(QPalette, palette);
    QFETCH(double, ratio);
    const QPalette before = QApplication::palette();
    QApplication::setPalette(palette);
    auto f = ControlsFixture::Contacts(People(2));
    f->Open();  // First, Prior, Post and Cancel disabled
    const QImage picture = Picture(*f->navigator, ratio);
    QApplication::setPalette(before);
    if (qEnvironmentVariableIsSet("NV_KEEP_PICTURES"))
        picture.save(QStringLiteral("%1/navigator-%2.png")
                         .arg(qEnvironmentVariable("NV_KEEP_PICTURES"), QTest::currentDataTag())
                         .replace(' ', '-'));
    double faintestEnabled = 21;
    for (int i = 0; i < kNavigateButtonCount; ++i) {
        TNavButton* button = f->Button(static_cast<TNavigateBtn>(i));
        const GlyphLook look = LookOf(picture, button->geometry());
        const QByteArray what = button->accessibleName().toLatin1() + ": " +
                                QByteArray::number(look.contrast, 'f', 2) + ":1, " +
                                QByteArray::number(look.inked) + " pixels";
        qDebug("%s", what.constData());
        // A glyph is drawn, not a speck: whole pixels in its ink.
        QVERIFY2(look.inked >= 6 * ratio * ratio, what);
        if (button->isEnabled()) {
            QVERIFY2(look.contrast >= 4.5, what);
            faintestEnabled = std::min(faintestEnabled, look.contrast);
        }
    }
    for (int i = 0; i < kNavigateButtonCount; ++i) {
        TNavButton* button = f->Button(static_cast<TNavigateBtn>(i));
        if (button->isEnabled()) continue;
        // Plainly fainter than every enabled one, yet visible.
        const GlyphLook look = LookOf(picture, button->geometry());
        const QByteArray what =
            button->accessibleName().toLatin1() + ": " + QByteArray::number(look.contrast, 'f', 2);
        QVERIFY2(look.contrast >= 1.5, what);
        QVERIFY2(look.contrast <= faintestEnabled / 2, what);
    }
}

void TestDBNavigator::glyphsAreDrawnForTheScreen() {
    auto f = ControlsFixture::Contacts(People(2));
    f->Open();
    const int plus = int(TNavigateBtn::nbInsert), minus = int(TNavigateBtn::nbDelete);
    for (double ratio : {1.0, 1.5, 2.0, 3.0}) {
        const QImage picture = Picture(*f->navigator, ratio);
        for (int i = 0; i < kNavigateButtonCount; ++i) {
            TNavButton* button = f->Button(static_cast<TNavigateBtn>(i));
            const QRect box(QPoint(int((button->x() + 3) * ratio), int(10 * ratio)),
                            QSize(14, 14) * ratio);
            const QRgb face = picture.pixel(box.center().x(), box.top() - 2);
            QRgb ink = face;
            for (int y = box.top(); y <= box.bottom(); ++y)
                for (int x = box.left(); x <= box.right(); ++x)
                    if (Contrast(picture.pixel(x, y), face) > Contrast(ink, face))
                        ink = picture.pixel(x, y);
            // The upright edges of plus and minus fall on whole pixels at
            // every scale: no pixel of a shade between the face and the ink.
            int shaded = 0;
            // At 2x a glyph is drawn anew, not the 1x picture with its
            // pixels doubled, in which every 2 x 2 block has one colour.
            int mixedBlocks = 0;
            for (int y = box.top(); y <= box.bottom(); ++y)
                for (int x = box.left(); x <= box.right(); ++x) {
                    const QRgb p = picture.pixel(x, y);
                    if (Contrast(p, face) > 1.1 && Contrast(p, ink) > 1.1) ++shaded;
                    if (ratio == 2 && x % 2 == 0 && y % 2 == 0 &&
                        (picture.pixel(x + 1, y) != p || picture.pixel(x, y + 1) != p ||
                         picture.pixel(x + 1, y + 1) != p))
                        ++mixedBlocks;
                }
            const QByteArray what = button->accessibleName().toLatin1() + " at " +
                                    QByteArray::number(ratio) + "x: " + QByteArray::number(shaded) +
                                    " shaded, " + QByteArray::number(mixedBlocks) + " mixed blocks";
            if (i == plus || i == minus)
                QVERIFY2(shaded == 0, what);
            else if (ratio == 2)
                QVERIFY2(mixedBlocks >= 4, what);
        }
    }
}

// Covers three ways of having no open data: a navigator never bound to any, one bound to a table
// not yet opened, and one whose table has been closed again.
void TestDBNavigator::disabledWhileUnboundOrClosed() {
    auto f = ControlsFixture::Contacts(People(2));
    TDBNavigator unbound(nullptr);
    for (int i = 0; i < kNavigateButtonCount; ++i)
        QVERIFY(!unbound.Button(static_cast<TNavigateBtn>(i))->isEnabled());
    QCOMPARE(f->Enabling(), QStringLiteral("0000000000"));
    f->Open();
    // The digits run from First to Refresh. On the first of two rows First and Prior are off, as
    // are Post and Cancel, since nothing is being edited.
    QCOMPARE(f->Enabling(), QStringLiteral("0011111001"));
    f->table->Close();
    QCOMPARE(f->Enabling(), QStringLiteral("0000000000"));
    // A click on a disabled button does nothing.
    f->Click(TNavigateBtn::nbInsert);
    QCOMPARE(f->table->State(), TDataSetState::dsInactive);
}

// Next and Last go out only when a move has run into the end, not on reaching the last row. With a
// single row they are therefore enabled after opening, and one press of Next turns 0011111001 into
// 1100111001.
void TestDBNavigator::enabling_data() {
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<QString>("opened");  // First … Refresh, 1 enabled
    QTest::addColumn<int>("press");       // then this button, -1 none
    QTest::addColumn<QString>("after");
    const int none = -1;
    const int next = int(TNavigateBtn::nbNext);
    const int prior = int(TNavigateBtn::nbPrior);
    const int edit = int(TNavigateBtn::nbEdit);
    const int last = int(TNavigateBtn::nbLast);
    QTest::newRow("empty") << 0 << false << "0000101001" << none << "0000101001";
    // Edit on an empty table has no row to change and starts a new one, so Post and Cancel light
    // up while Delete stays off.
    QTest::newRow("empty, edit inserts") << 0 << false << "0000101001" << edit << "0000100111";
    QTest::newRow("single") << 1 << false << "0011111001" << next << "1100111001";
    QTest::newRow("single, edit") << 1 << false << "0011111001" << edit << "0011110111";
    QTest::newRow("several") << 3 << false << "0011111001" << next << "1111111001";
    QTest::newRow("several, last") << 3 << false << "0011111001" << last << "1100111001";
    // Read-only data leaves just the moves. Refresh goes out together with the buttons that write.
    QTest::newRow("read-only single") << 1 << true << "0011000000" << next << "1100000000";
    QTest::newRow("read-only several") << 3 << true << "0011000000" << last << "1100000000";
    // Prior is disabled on the first row, so clicking it has to leave the enabling as it was.
    QTest::newRow("read-only back") << 3 << true << "0011000000" << prior << "0011000000";
    QTest::newRow("read-only empty") << 0 << true << "0000000000" << none << "0000000000";
}

void TestDBNavigator::enabling() {
    QFETCH(int, rows);
    QFETCH(bool, readOnly);
    QFETCH(QString, opened);
    QFETCH(int, press);
    QFETCH(QString, after);
    // The text is handed to the fixture as an extra setting of the connection, so the enabling
    // under test follows from how the data were opened.
    auto f = ControlsFixture::Contacts(People(rows), readOnly ? "OPEN MODE=READ ONLY\n" : "");
    f->Open();
    QCOMPARE(f->Enabling(), opened);
    if (press >= 0) f->Click(static_cast<TNavigateBtn>(press));
    QCOMPARE(f->Enabling(), after);
    QVERIFY(f->modals.errors.isEmpty());
}

// A new row in which nothing was typed is dropped when the cursor moves on, not posted as a blank
// record. The count in the database stays at 2, and no error is reported.
void TestDBNavigator::insertThenNextAddsNoRow() {
    auto f = ControlsFixture::Contacts(People(2));
    f->Open();
    f->Click(TNavigateBtn::nbInsert);
    QCOMPARE(f->table->State(), TDataSetState::dsInsert);
    QCOMPARE(FirstName(*f), QString());
    f->Click(TNavigateBtn::nbNext);
    QCOMPARE(f->table->State(), TDataSetState::dsBrowse);
    QCOMPARE(f->Query("SELECT COUNT(*) FROM TBLNORVELA"), std::vector<std::string>{"2"});
    QVERIFY(f->modals.errors.isEmpty());
}

void TestDBNavigator::deleteConfirmation_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("deleted");
    QTest::newRow("OK") << "ok" << true;
    QTest::newRow("Enter") << "enter" << true;
    QTest::newRow("Cancel") << "cancel" << false;
    QTest::newRow("Esc") << "esc" << false;
    QTest::newRow("Shift+Esc") << "shift+esc" << false;
    QTest::newRow("Return on Cancel") << "tab return" << false;
    QTest::newRow("Ctrl+Return, then Esc") << "ctrl+return" << false;
    QTest::newRow("Ctrl+Enter, then Esc") << "ctrl+enter" << false;
    QTest::newRow("Shift+Return, then Esc") << "shift+return" << false;
    QTest::newRow("close box") << "close" << false;
    QTest::newRow("no question") << "" << true;
}

void TestDBNavigator::deleteConfirmation() {
    QFETCH(QString, answer);
    QFETCH(bool, deleted);
    auto f = ControlsFixture::Contacts(People(2));
    f->Open();
    if (answer.isEmpty()) {
        PropertyValue no;
        no.kind = PropertyValue::Kind::Boolean;
        QVERIFY(f->navigator->SetProperty("ConfirmDelete", no));
        f->Click(TNavigateBtn::nbDelete);
        QVERIFY(f->modals.dialogs.isEmpty());
        QCOMPARE(f->Query("SELECT COUNT(*) FROM TBLNORVELA"), std::vector<std::string>{"1"});
        return;
    }
    QString title, text;
    bool okDefault = false, okFocused = false, centred = false;
    f->modals.AnswerNext([&](QWidget* modal) {
        auto* dialog = qobject_cast<TConfirmDialog*>(modal);
        QVERIFY(dialog);
        title = dialog->windowTitle();
        text = dialog->findChild<QLabel*>(QStringLiteral("message"))->text();
        okDefault = dialog->OkButton()->isDefault();
        okFocused = dialog->focusWidget() == dialog->OkButton();
        const QPoint middle = dialog->screen()->geometry().center();
        centred = (dialog->frameGeometry().center() - middle).manhattanLength() <= 2;
        if (answer == "ok")
            QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
        else if (answer == "enter")
            QTest::keyClick(dialog->focusWidget(), Qt::Key_Return);
        else if (answer == "cancel")
            QTest::mouseClick(dialog->CancelButton(), Qt::LeftButton);
        else if (answer == "esc")
            QTest::keyClick(dialog->focusWidget(), Qt::Key_Escape);
        else if (answer == "shift+esc")
            QTest::keyClick(dialog->focusWidget(), Qt::Key_Escape, Qt::ShiftModifier);
        else if (answer == "tab return") {
            QTest::keyClick(dialog->focusWidget(), Qt::Key_Tab);
            QCOMPARE(dialog->focusWidget(), dialog->CancelButton());
            QTest::keyClick(dialog->focusWidget(), Qt::Key_Return);
        } else if (answer == "ctrl+return" || answer == "ctrl+enter" || answer == "shift+return") {
            // The Post key and its like answer nothing: the question stays.
            const bool enter = answer == "ctrl+enter";
            QTest::keyClick(dialog->focusWidget(), enter ? Qt::Key_Enter : Qt::Key_Return,
                            answer == "shift+return" ? Qt::ShiftModifier
                            : enter                  ? Qt::ControlModifier | Qt::KeypadModifier
                                                     : Qt::ControlModifier);
            QVERIFY(dialog->isVisible());
            QTest::keyClick(dialog->focusWidget(), Qt::Key_Escape);
        } else
            dialog->close();
    });
    f->Click(TNavigateBtn::nbDelete);
    QCOMPARE(f->modals.dialogs, QStringList{QStringLiteral("Confirm")});
    QCOMPARE(title, QStringLiteral("Confirm"));
    QCOMPARE(text, QStringLiteral("Delete record?"));
    QVERIFY(okDefault);
    QVERIFY(okFocused);
    QVERIFY(centred);
    QCOMPARE(f->Query("SELECT COUNT(*) FROM TBLNORVELA"),
             std::vector<std::string>{deleted ? "1" : "2"});
    QCOMPARE(FirstName(*f), deleted ? QStringLiteral("Bruno") : QStringLiteral("Anna"));
    QVERIFY(f->modals.errors.isEmpty());
}

void TestDBNavigator::deleteDuringEditDropsUnwrittenText() {
    // The question takes the activation from the window: the box, marked
    // with a value its field would refuse, writes nothing.
    ControlsFixture f({"NOME VARCHAR(30)", "NUM INTEGER"}, {{"'Anna'", "1"}, {"'Bruno'", "2"}});
    f.Build({"NOME", "NUM"});
    f.Open();
    f.Focus(1);
    // The number is above 2147483647, the largest value of a 32-bit integer field. Any attempt to
    // write the box would therefore raise an error, and the empty error list below proves that
    // none was made.
    QTest::keyClicks(f.BoxWidget(1), QStringLiteral("99999999999"));
    QCOMPARE(f.table->State(), TDataSetState::dsEdit);
    f.modals.AnswerNext([](QWidget* modal) { static_cast<QDialog*>(modal)->accept(); });
    f.Click(TNavigateBtn::nbDelete);
    QCOMPARE(f.modals.dialogs.size(), 1);
    QVERIFY2(f.modals.errors.isEmpty(), qPrintable(f.modals.errors.join("|")));
    QCOMPARE(f.table->State(), TDataSetState::dsBrowse);
    QCOMPARE(f.Query("SELECT NOME FROM TBLNORVELA"), std::vector<std::string>{"Bruno"});
    QCOMPARE(FirstName(f), QStringLiteral("Bruno"));
    // The box shows the value of the new current row, so nothing of the typed number has survived
    // the deletion.
    QCOMPARE(f.Box(1)->LineEdit()->text(), QStringLiteral("2"));
}

void TestDBNavigator::holdingNextRepeatsUntilTheEnd() {
    auto f = ControlsFixture::Contacts(People(5));
    f->Open();
    QStringList shown;
    // Collects every name that passes through the box. The comparison at the end shows that the
    // repeat skipped no row and showed none twice.
    QObject::connect(f->Box(0)->LineEdit(), &QLineEdit::textChanged,
                     [&](const QString& text) { shown << text; });
    TNavButton* next = f->Button(TNavigateBtn::nbNext);
    QTest::mousePress(next, Qt::LeftButton);
    QCOMPARE(FirstName(*f), QStringLiteral("Anna"));  // the press itself moves nothing
    QVERIFY(next->Repeating());
    QCOMPARE(MouseHolder(), next);
    // Waits up to ten seconds in place of Qt Test's default five, so a slow machine has time for
    // all four repeats.
    QTRY_COMPARE_WITH_TIMEOUT(FirstName(*f), QStringLiteral("Elena"), 10000);
    // Showing Elena does not yet disable the button. It takes one more repeat, which finds no
    // further row, so the state has to be waited for.
    QTRY_VERIFY(!next->isEnabled());
    QVERIFY(!f->Button(TNavigateBtn::nbLast)->isEnabled());
    QVERIFY(!next->Repeating());
    QVERIFY(!next->Held());
    // The mouse button is still down at this point. The button going out must end the hold by
    // itself, without waiting for a release.
    QCOMPARE(MouseHolder(), nullptr);
    // Time for a stray repeat to show itself before the late release, which must not count as a
    // click either.
    QTest::qWait(300);
    QTest::mouseRelease(next, Qt::LeftButton);
    QCOMPARE(FirstName(*f), QStringLiteral("Elena"));
    QCOMPARE(shown, (QStringList{"Bruno", "Carla", "Dario", "Elena"}));
    QVERIFY(f->modals.errors.isEmpty());
}

void TestDBNavigator::releaseOverNextMovesOnceMore() {
    // Six rows leave room for a few repeats and the click of the release before the end is
    // reached, where further moves would change nothing.
    auto f = ControlsFixture::Contacts(People(6));
    f->Open();
    int moves = 0;
    QObject::connect(f->Box(0)->LineEdit(), &QLineEdit::textChanged, [&] { ++moves; });
    TNavButton* next = f->Button(TNavigateBtn::nbNext);
    QTest::mousePress(next, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(moves >= 1, 10000);
    QTest::mouseRelease(next, Qt::LeftButton);
    // The release has already made its own move by now, so this number is final. The half second
    // that follows shows that no timer is still running.
    const int afterRelease = moves;
    QVERIFY(!next->Repeating());
    QTest::qWait(500);
    QCOMPARE(moves, afterRelease);
    QVERIFY(afterRelease >= 2);  // the repeats, and the click of the release
    QCOMPARE(MouseHolder(), nullptr);

    // Dragged off the button before the release: no click.
    QTest::mousePress(next, Qt::LeftButton);
    // The pointer is taken 30 units to the left of the button with the mouse still held, so the
    // button comes up before the release. The events follow each other at once, leaving no time
    // for a repeat in between.
    QTest::mouseMove(next, QPoint(-30, 10));
    QVERIFY(!next->isDown());
    QTest::mouseRelease(next, Qt::LeftButton, {}, QPoint(-30, 10));
    QCOMPARE(moves, afterRelease);
}

// Cancels the hold before the first repeat is due, so Anna on the screen at the end means that
// neither a repeat nor the later release moved the cursor.
void TestDBNavigator::cancelModeStopsTheRepeat() {
    auto f = ControlsFixture::Contacts(People(5));
    f->Open();
    TNavButton* next = f->Button(TNavigateBtn::nbNext);
    QTest::mousePress(next, Qt::LeftButton);
    QCOMPARE(MouseHolder(), next);
    QEvent cancel(CancelModeEvent);
    // The event goes to whatever widget holds the mouse, found through MouseHolder(), and not to
    // the button by name. This way the bookkeeping of the holder is tested along with the button's
    // answer.
    QApplication::sendEvent(MouseHolder(), &cancel);
    QVERIFY(!next->Repeating());
    QVERIFY(!next->Held());
    QCOMPARE(MouseHolder(), nullptr);
    QTest::qWait(600);
    QTest::mouseRelease(next, Qt::LeftButton);
    QCOMPARE(FirstName(*f), QStringLiteral("Anna"));
}

// Next has to post the changed row before it moves, and the typed number does not fit the field,
// so the first repeat fails. The hold must be over by the time the error is shown, or the repeat
// could go on beneath the report.
void TestDBNavigator::failingRepeatLetsGoBeforeTheReport() {
    ControlsFixture f({"NOME VARCHAR(30)", "NUM INTEGER"},
                      {{"'Anna'", "1"}, {"'Bruno'", "2"}, {"'Carla'", "3"}});
    f.Build({"NOME", "NUM"});
    f.Open();
    f.Focus(1);
    QTest::keyClicks(f.BoxWidget(1), QStringLiteral("99999999999"));
    TNavButton* next = f.Button(TNavigateBtn::nbNext);
    QTest::mousePress(next, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(f.modals.errors.size(), 1, 10000);
    // The fixture notes for each error whether the mouse was held at that moment. A single false
    // means one report, made after the button had let go.
    QCOMPARE(f.modals.mouseHeldAtErrors, QList<bool>{false});
    QVERIFY(!next->Repeating());
    QVERIFY(!next->Held());
    // A repeat that had survived the error would fail again in this time and add a second report.
    QTest::qWait(300);
    QCOMPARE(f.modals.errors.size(), 1);
    QTest::mouseRelease(next, Qt::LeftButton);
    // The failed post leaves the user where they were: on the same row, still editing, with the
    // chance to correct the number.
    QCOMPARE(f.table->State(), TDataSetState::dsEdit);
    QCOMPARE(FirstName(f), QStringLiteral("Anna"));
}

// Supplies main(), which creates the QApplication that the widgets need and then runs the slots of
// the class.
QTEST_MAIN(TestDBNavigator)
#include "tst_dbnavigator.moc"
