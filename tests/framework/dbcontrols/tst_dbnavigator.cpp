// Tests of the navigator on a real SQLite contact table: its buttons and
// their enabling, the actions, the delete question and the repeat of Next.
#include "fixtures/controlsfixture.h"
#include "framework/app/application.h"
#include "framework/controls/cancelmode.h"
#include "framework/controls/navbutton.h"
#include "framework/dbcontrols/dbnavigator.h"
#include "framework/dialogs/confirmdialog.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

using namespace nv;
using nv::test::ControlsFixture;

namespace {

std::vector<std::pair<std::string, std::string>> People(int count) {
    static const char* names[] = {"Anna", "Bruno", "Carla", "Dario", "Elena", "Fabio"};
    std::vector<std::pair<std::string, std::string>> rows;
    for (int i = 0; i < count; ++i) rows.push_back({names[i], "Rossi"});
    return rows;
}

QString FirstName(ControlsFixture& f) { return f.Box(0)->LineEdit()->text(); }

}  // namespace

class TestDBNavigator : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { app_ = std::make_unique<TApplication>(); }
    void cleanupTestCase() { app_.reset(); }

    void tenButtonsNeverFocusedNoTooltips();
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
    static const char* glyphs[] = {"DBN_FIRST", "DBN_PRIOR",  "DBN_NEXT", "DBN_LAST",
                                   "DBN_INSERT", "DBN_DELETE", "DBN_EDIT", "DBN_POST",
                                   "DBN_CANCEL", "DBN_REFRESH"};
    QVERIFY(!f->navigator->TabStop());
    QCOMPARE(f->navigator->Widget()->focusPolicy(), Qt::NoFocus);
    for (int i = 0; i < kNavigateButtonCount; ++i) {
        TNavButton* button = f->Button(static_cast<TNavigateBtn>(i));
        QCOMPARE(button->geometry(), QRect(20 * i, 0, 20, 33));
        QCOMPARE(button->focusPolicy(), Qt::NoFocus);
        QVERIFY(button->toolTip().isEmpty());
        const QPixmap glyph(QStringLiteral(":/glyphs/") + glyphs[i]);
        QVERIFY2(!glyph.isNull(), glyphs[i]);
        QCOMPARE(glyph.width() % 2, 0);  // the normal and the greyed picture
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

void TestDBNavigator::disabledWhileUnboundOrClosed() {
    auto f = ControlsFixture::Contacts(People(2));
    TDBNavigator unbound(nullptr);
    for (int i = 0; i < kNavigateButtonCount; ++i)
        QVERIFY(!unbound.Button(static_cast<TNavigateBtn>(i))->isEnabled());
    QCOMPARE(f->Enabling(), QStringLiteral("0000000000"));
    f->Open();
    QCOMPARE(f->Enabling(), QStringLiteral("0011111001"));
    f->table->Close();
    QCOMPARE(f->Enabling(), QStringLiteral("0000000000"));
    // A click on a disabled button does nothing.
    f->Click(TNavigateBtn::nbInsert);
    QCOMPARE(f->table->State(), TDataSetState::dsInactive);
}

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
    QTest::newRow("empty, edit inserts") << 0 << false << "0000101001" << edit << "0000100111";
    QTest::newRow("single") << 1 << false << "0011111001" << next << "1100111001";
    QTest::newRow("single, edit") << 1 << false << "0011111001" << edit << "0011110111";
    QTest::newRow("several") << 3 << false << "0011111001" << next << "1111111001";
    QTest::newRow("several, last") << 3 << false << "0011111001" << last << "1100111001";
    QTest::newRow("read-only single") << 1 << true << "0011000000" << next << "1100000000";
    QTest::newRow("read-only several") << 3 << true << "0011000000" << last << "1100000000";
    QTest::newRow("read-only back") << 3 << true << "0011000000" << prior << "0011000000";
    QTest::newRow("read-only empty") << 0 << true << "0000000000" << none << "0000000000";
}

void TestDBNavigator::enabling() {
    QFETCH(int, rows);
    QFETCH(bool, readOnly);
    QFETCH(QString, opened);
    QFETCH(int, press);
    QFETCH(QString, after);
    auto f = ControlsFixture::Contacts(People(rows), readOnly ? "OPEN MODE=READ ONLY\n" : "");
    f->Open();
    QCOMPARE(f->Enabling(), opened);
    if (press >= 0) f->Click(static_cast<TNavigateBtn>(press));
    QCOMPARE(f->Enabling(), after);
    QVERIFY(f->modals.errors.isEmpty());
}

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
        else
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
    QTest::keyClicks(f.BoxWidget(1), QStringLiteral("99999999999"));
    QCOMPARE(f.table->State(), TDataSetState::dsEdit);
    f.modals.AnswerNext([](QWidget* modal) { static_cast<QDialog*>(modal)->accept(); });
    f.Click(TNavigateBtn::nbDelete);
    QCOMPARE(f.modals.dialogs.size(), 1);
    QVERIFY2(f.modals.errors.isEmpty(), qPrintable(f.modals.errors.join("|")));
    QCOMPARE(f.table->State(), TDataSetState::dsBrowse);
    QCOMPARE(f.Query("SELECT NOME FROM TBLNORVELA"), std::vector<std::string>{"Bruno"});
    QCOMPARE(FirstName(f), QStringLiteral("Bruno"));
    QCOMPARE(f.Box(1)->LineEdit()->text(), QStringLiteral("2"));
}

void TestDBNavigator::holdingNextRepeatsUntilTheEnd() {
    auto f = ControlsFixture::Contacts(People(5));
    f->Open();
    QStringList shown;
    QObject::connect(f->Box(0)->LineEdit(), &QLineEdit::textChanged,
                     [&](const QString& text) { shown << text; });
    TNavButton* next = f->Button(TNavigateBtn::nbNext);
    QTest::mousePress(next, Qt::LeftButton);
    QCOMPARE(FirstName(*f), QStringLiteral("Anna"));  // the press itself moves nothing
    QVERIFY(next->Repeating());
    QCOMPARE(QWidget::mouseGrabber(), next);
    QTRY_COMPARE_WITH_TIMEOUT(FirstName(*f), QStringLiteral("Elena"), 10000);
    QTRY_VERIFY(!next->isEnabled());
    QVERIFY(!f->Button(TNavigateBtn::nbLast)->isEnabled());
    QVERIFY(!next->Repeating());
    QVERIFY(!next->Held());
    QCOMPARE(QWidget::mouseGrabber(), nullptr);
    QTest::qWait(300);
    QTest::mouseRelease(next, Qt::LeftButton);
    QCOMPARE(FirstName(*f), QStringLiteral("Elena"));
    QCOMPARE(shown, (QStringList{"Bruno", "Carla", "Dario", "Elena"}));
    QVERIFY(f->modals.errors.isEmpty());
}

void TestDBNavigator::releaseOverNextMovesOnceMore() {
    auto f = ControlsFixture::Contacts(People(6));
    f->Open();
    int moves = 0;
    QObject::connect(f->Box(0)->LineEdit(), &QLineEdit::textChanged, [&] { ++moves; });
    TNavButton* next = f->Button(TNavigateBtn::nbNext);
    QTest::mousePress(next, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(moves >= 1, 10000);
    QTest::mouseRelease(next, Qt::LeftButton);
    const int afterRelease = moves;
    QVERIFY(!next->Repeating());
    QTest::qWait(500);
    QCOMPARE(moves, afterRelease);
    QVERIFY(afterRelease >= 2);  // the repeats, and the click of the release
    QCOMPARE(QWidget::mouseGrabber(), nullptr);

    // Dragged off the button before the release: no click.
    QTest::mousePress(next, Qt::LeftButton);
    QTest::mouseMove(next, QPoint(-30, 10));
    QVERIFY(!next->isDown());
    QTest::mouseRelease(next, Qt::LeftButton, {}, QPoint(-30, 10));
    QCOMPARE(moves, afterRelease);
}

void TestDBNavigator::cancelModeStopsTheRepeat() {
    auto f = ControlsFixture::Contacts(People(5));
    f->Open();
    TNavButton* next = f->Button(TNavigateBtn::nbNext);
    QTest::mousePress(next, Qt::LeftButton);
    QCOMPARE(QWidget::mouseGrabber(), next);
    QEvent cancel(CancelModeEvent);
    QApplication::sendEvent(QWidget::mouseGrabber(), &cancel);
    QVERIFY(!next->Repeating());
    QVERIFY(!next->Held());
    QCOMPARE(QWidget::mouseGrabber(), nullptr);
    QTest::qWait(600);
    QTest::mouseRelease(next, Qt::LeftButton);
    QCOMPARE(FirstName(*f), QStringLiteral("Anna"));
}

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
    QCOMPARE(f.modals.mouseHeldAtErrors, QList<bool>{false});
    QVERIFY(!next->Repeating());
    QVERIFY(!next->Held());
    QTest::qWait(300);
    QCOMPARE(f.modals.errors.size(), 1);
    QTest::mouseRelease(next, Qt::LeftButton);
    QCOMPARE(f.table->State(), TDataSetState::dsEdit);
    QCOMPARE(FirstName(f), QStringLiteral("Anna"));
}

QTEST_MAIN(TestDBNavigator)
#include "tst_dbnavigator.moc"
