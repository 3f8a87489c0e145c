// Tests of the data-bound edit box on a real SQLite contact table: what it
// shows, which keys start an edit, writing on focus loss and before a move,
// Esc, the length limit, refused characters and failed writes.
#include "core/exception.h"
#include "fixtures/controlsfixture.h"
#include "framework/app/application.h"
#include "framework/dbcontrols/dbedit.h"

#include <QAccessible>
#include <QAccessibleEditableTextInterface>
#include <QAccessibleTextInterface>
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QtTest>

#include <array>
#include <functional>

using namespace nv;
using nv::test::ControlsFixture;

namespace {

// Types each character as one key press carrying its text (an emoji is one
// character, not two UTF-16 halves).
void TypeText(QWidget* widget, const QString& text) {
    // toUcs4 yields one element per code point, so "Ana 😀👍" makes six presses, the last two each
    // carrying a text of two UTF-16 units.
    for (char32_t ch : text.toUcs4()) {
        const QString one = QString::fromUcs4(&ch, 1);
        Qt::Key key = Qt::Key_unknown;
        // Qt names letter keys by their upper-case code, so 'a' and 'A' both become Key_A. The
        // test for ASCII comes first, which keeps code points too large for a QChar out of the
        // conversion; characters such as 'ë' go as Key_unknown and count only through their text.
        if (ch < 128 && QChar(ch).isLetterOrNumber()) key = Qt::Key(QChar(ch).toUpper().unicode());
        if (ch == ' ') key = Qt::Key_Space;
        QTest::sendKeyEvent(QTest::Press, widget, key, one, Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, widget, key, one, Qt::NoModifier);
    }
}

QLineEdit* Line(ControlsFixture& f, int index) { return f.Box(index)->LineEdit(); }

// The box as assistive technology sees it.
QAccessibleInterface* Accessible(ControlsFixture& f, int index) {
    return QAccessible::queryAccessibleInterface(f.BoxWidget(index));
}

// "editable", "read-only", or both or neither, as the box's state says.
QString Readable(ControlsFixture& f, int index) {
    const QAccessible::State state = Accessible(f, index)->state();
    QStringList flags;
    if (state.editable) flags << "editable";
    if (state.readOnly) flags << "read-only";
    return flags.join(' ');
}

// Counts the paints of the first two boxes while an operation runs and the
// window catches up with it.
class PaintCount : public QObject {
public:
    // The fixture needs at least two boxes already built, and must outlive the counting, because
    // the plain widget pointers are kept.
    explicit PaintCount(ControlsFixture& f) : boxes_{f.BoxWidget(0), f.BoxWidget(1)} {
        for (QWidget* box : boxes_) box->installEventFilter(this);
    }
    // Returns the two counts as text, so "1 0" means that the first box painted once and the
    // second not at all. A comparison that fails then shows both numbers together.
    QString During(const std::function<void()>& op) {
        // Paints still pending from earlier steps are let out before the counts are cleared, or
        // they would be charged to the operation.
        QCoreApplication::processEvents();
        paints_ = {0, 0};
        op();
        // Qt delays and merges update requests, so the paints the operation asked for arrive only
        // when events are processed.
        QCoreApplication::processEvents();
        return QString("%1 %2").arg(paints_[0]).arg(paints_[1]);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The filter sits on two boxes only, so whatever is not the first is the second.
        if (event->type() == QEvent::Paint) ++paints_[watched == boxes_[0] ? 0 : 1];
        // The event goes on to the box, which paints as usual while it is counted.
        return false;
    }

private:
    std::array<QWidget*, 2> boxes_;
    std::array<int, 2> paints_{};
};

// NOME and an integer column NUM, for refused characters and failed writes.
std::unique_ptr<ControlsFixture> NamesAndNumbers() {
    // The values are SQL literals: text carries its own quotes, numbers do not. The table is
    // returned open on its first row, so tests start with "Anna" and "7" in the boxes.
    auto f = std::make_unique<ControlsFixture>(
        std::vector<std::string>{"NOME VARCHAR(30)", "NUM INTEGER"},
        std::vector<std::vector<std::string>>{{"'Anna'", "7"}, {"'Marco'", "8"}});
    f->Build({"NOME", "NUM"});
    f->Open();
    return f;
}

}  // namespace

class TestDBEdit : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this before the first test and cleanupTestCase after the last, so the one
    // application object outlives the fixtures, which are local to the tests.
    void initTestCase() { app_ = std::make_unique<TApplication>(); }
    void cleanupTestCase() { app_.reset(); }

    void closedTableShowsNothingAndRefusesTyping();
    void showsTheCurrentRecord();
    void missingColumnNamedWithTheBox();
    void keyboardEntrySelectsAllMouseEntryPlacesCaret();
    void typingThenEscKeepsEditState();
    void typingIntoEmptyTableInserts();
    void typingThenTabWritesThenCancelRestores();
    void typingThenNextPostsAndKeepsFocus_data();
    void typingThenNextPostsAndKeepsFocus();
    void editingKeysStartEditing_data();
    void editingKeysStartEditing();
    void inputMethodTextStartsEditing();
    void failedEditStartDropsTheKey();
    void lengthLimitInCharacters_data();
    void lengthLimitInCharacters();
    void lengthLimitTakenAgainWhenTableReopens();
    void textOverTheLimitIsNeverCut_data();
    void textOverTheLimitIsNeverCut();
    void refusedCharacterIsDropped();
    void failedWriteOnFocusLossKeepsUserInBox();
    void failedWriteBeforeMoveStopsTheMove();
    void missingRequiredValueFocusesItsBox();
    void paintedInWindowColoursWhetherOrNotTyping();
    void eachBoxPaintsOnceForWhatChanged();
    void readsEditableWheneverTypingEdits();
    void assistiveEditsAsTyping_data();
    void assistiveEditsAsTyping();
    void wordsOfTheText_data();
    void wordsOfTheText();

private:
    std::unique_ptr<TApplication> app_;
};

void TestDBEdit::closedTableShowsNothingAndRefusesTyping() {
    auto f = ControlsFixture::Contacts({{"Anna", "Rossi"}});
    f->Focus(0);
    // The table has not been opened yet, so neither a character nor an editing key may change the
    // box or the table's state.
    TypeText(f->BoxWidget(0), "abc");
    QTest::keyClick(f->BoxWidget(0), Qt::Key_Backspace);
    QCOMPARE(Line(*f, 0)->text(), QString());
    QVERIFY(!f->Box(0)->AcceptsTyping());
    QCOMPARE(f->table->State(), TDataSetState::dsInactive);

    // Open, then close again: the boxes are emptied.
    f->Open();
    QCOMPARE(Line(*f, 1)->text(), QStringLiteral("Rossi"));
    f->table->Close();
    QCOMPARE(Line(*f, 1)->text(), QString());
    QVERIFY(f->modals.errors.isEmpty());
}

void TestDBEdit::showsTheCurrentRecord() {
    auto f = NamesAndNumbers();
    QCOMPARE(Line(*f, 0)->text(), QStringLiteral("Anna"));
    QCOMPARE(Line(*f, 1)->text(), QStringLiteral("7"));
    QVERIFY(Line(*f, 0)->alignment() & Qt::AlignLeft);
    QVERIFY(Line(*f, 1)->alignment() & Qt::AlignRight);  // from the integer field
    f->Click(TNavigateBtn::nbNext);
    QCOMPARE(Line(*f, 0)->text(), QStringLiteral("Marco"));
    QCOMPARE(Line(*f, 1)->text(), QStringLiteral("8"));
}

void TestDBEdit::missingColumnNamedWithTheBox() {
    ControlsFixture f({"NOME VARCHAR(30)"}, {{"'Anna'"}});
    f.Build({"NOME", "NOPE"});
    QString message;
    // Opening is expected to throw. If it did not, the message would stay empty and the comparison
    // below would fail.
    try {
        f.Open();
    } catch (const Exception& e) {
        message = QString::fromStdString(e.Message());
    }
    // The box at index 1 is named DBEdit2, and its name goes before the field error so that the
    // user can tell which box is bound wrongly.
    QCOMPARE(message, QStringLiteral("DBEdit2: Field 'NOPE' not found"));
    QCOMPARE(Line(f, 1)->text(), QString());
    QVERIFY(!f.Box(1)->AcceptsTyping());
}

void TestDBEdit::keyboardEntrySelectsAllMouseEntryPlacesCaret() {
    auto f = ControlsFixture::Contacts({{"Anna", "Rossi"}});
    f->Open();
    f->Focus(0);
    QCOMPARE(Line(*f, 0)->selectedText(), QStringLiteral("Anna"));
    QTest::keyClick(f->BoxWidget(0), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), f->BoxWidget(1));
    QCOMPARE(Line(*f, 1)->selectedText(), QStringLiteral("Rossi"));

    // The click lands near the left edge, within the four letters of "Anna", so the caret must
    // stand before the end and the selection made by keyboard entry must not appear.
    QTest::mouseClick(f->BoxWidget(0), Qt::LeftButton, {}, QPoint(6, 10));
    QCOMPARE(QApplication::focusWidget(), f->BoxWidget(0));
    QVERIFY(!Line(*f, 0)->hasSelectedText());
    QVERIFY(Line(*f, 0)->cursorPosition() < 4);
}

void TestDBEdit::typingThenEscKeepsEditState() {
    auto f = ControlsFixture::Contacts({{"Anna", "Rossi"}, {"Marco", "Bianchi"}});
    f->Open();
    f->Focus(1);
    // Entering the box selected "Rossi", so the first letter replaces the whole name instead of
    // being added to it.
    TypeText(f->BoxWidget(1), "Verdi");
    QCOMPARE(Line(*f, 1)->text(), QStringLiteral("Verdi"));
    QCOMPARE(f->table->State(), TDataSetState::dsEdit);
    QVERIFY(f->Box(1)->Modified());

    // Enter neither posts nor moves the focus.
    QTest::keyClick(f->BoxWidget(1), Qt::Key_Return);
    QCOMPARE(f->table->State(), TDataSetState::dsEdit);
    QCOMPARE(QApplication::focusWidget(), f->BoxWidget(1));

    // Esc takes back the text of this box only. The table stays in its edit, which is why Post and
    // Cancel remain enabled.
    QTest::keyClick(f->BoxWidget(1), Qt::Key_Escape);
    QCOMPARE(Line(*f, 1)->text(), QStringLiteral("Rossi"));
    QCOMPARE(Line(*f, 1)->selectedText(), QStringLiteral("Rossi"));
    QVERIFY(!f->Box(1)->Modified());
    QCOMPARE(f->table->State(), TDataSetState::dsEdit);
    QVERIFY(f->Button(TNavigateBtn::nbPost)->isEnabled());
    QVERIFY(f->Button(TNavigateBtn::nbCancel)->isEnabled());

    // Leaving the row ends the edit. Since Esc had restored the text, the query below still finds
    // "Rossi" in the first row.
    f->Click(TNavigateBtn::nbNext);
    QCOMPARE(f->table->State(), TDataSetState::dsBrowse);
    QCOMPARE(Line(*f, 1)->text(), QStringLiteral("Bianchi"));
    QCOMPARE(f->Query("SELECT COGNOME FROM TBLNORVELA ORDER BY ID"),
             (std::vector<std::string>{"Rossi", "Bianchi"}));
    QVERIFY(f->modals.errors.isEmpty());
}

void TestDBEdit::typingIntoEmptyTableInserts() {
    auto f = ControlsFixture::Contacts({});
    f->Open();
    f->Focus(0);
    // With no record to edit, the first character starts an insert instead, hence dsInsert and not
    // dsEdit.
    TypeText(f->BoxWidget(0), "Zeno");
    QCOMPARE(f->table->State(), TDataSetState::dsInsert);
    QCOMPARE(Line(*f, 0)->text(), QStringLiteral("Zeno"));
    QCOMPARE(f->Enabling(), QStringLiteral("0000100111"));  // Delete stays disabled
    f->Click(TNavigateBtn::nbCancel);
    QCOMPARE(f->table->State(), TDataSetState::dsBrowse);
    QCOMPARE(Line(*f, 0)->text(), QString());
    // The record existed only in the table's insert, so cancelling leaves no row behind in the
    // database.
    QCOMPARE(f->Query("SELECT COUNT(*) FROM TBLNORVELA"), std::vector<std::string>{"0"});
}

void TestDBEdit::typingThenTabWritesThenCancelRestores() {
    auto f = ControlsFixture::Contacts({{"Anna", "Rossi"}});
    f->Open();
    f->Focus(0);
    TypeText(f->BoxWidget(0), "Zoë");
    // Losing the focus writes the box's text into the field but does not post it: the field holds
    // "Zoë" while the database row still says "Anna". The box is no longer modified, as its text
    // and the field agree again.
    QTest::keyClick(f->BoxWidget(0), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), f->BoxWidget(1));
    QCOMPARE(f->table->State(), TDataSetState::dsEdit);
    QCOMPARE(f->table->FieldByName("NOME")->AsString(), std::string("Zoë"));
    QVERIFY(!f->Box(0)->Modified());
    QCOMPARE(f->Query("SELECT NOME FROM TBLNORVELA"), std::vector<std::string>{"Anna"});
    // The box entered during the edit takes typing too.
    TypeText(f->BoxWidget(1), "Neri");
    QCOMPARE(Line(*f, 1)->text(), QStringLiteral("Neri"));
    QVERIFY(f->Box(1)->Modified());

    // Cancel has to undo two kinds of change: "Zoë", already written to the field, and "Neri",
    // still only in the box. Both boxes go back to the stored record and stop taking typing.
    f->Click(TNavigateBtn::nbCancel);
    QCOMPARE(f->table->State(), TDataSetState::dsBrowse);
    QCOMPARE(Line(*f, 0)->text(), QStringLiteral("Anna"));
    QCOMPARE(Line(*f, 1)->text(), QStringLiteral("Rossi"));
    QVERIFY(!f->Box(0)->AcceptsTyping());
    QVERIFY(!f->Box(1)->AcceptsTyping());
}

// Each text must reach the database unchanged. The rows go from plain ASCII to characters that
// take two UTF-16 units each.
void TestDBEdit::typingThenNextPostsAndKeepsFocus_data() {
    QTest::addColumn<QString>("typed");
    QTest::newRow("latin") << QStringLiteral("Verdi");
    QTest::newRow("accents") << QStringLiteral("Müller-Åström");
    QTest::newRow("cjk") << QStringLiteral("山田");
    QTest::newRow("emoji") << QStringLiteral("Ana 😀👍");
}

void TestDBEdit::typingThenNextPostsAndKeepsFocus() {
    QFETCH(QString, typed);
    auto f = ControlsFixture::Contacts({{"Anna", "Rossi"}, {"Marco", "Bianchi"}});
    f->Open();
    f->Focus(1);
    TypeText(f->BoxWidget(1), typed);
    // The focus is in the box when the move is asked for and is still there afterwards, so the
    // write cannot be left to a focus change: the text is written and posted as part of the move,
    // and the box then shows the next record.
    f->Click(TNavigateBtn::nbNext);
    QVERIFY(f->modals.errors.isEmpty());
    QCOMPARE(f->table->State(), TDataSetState::dsBrowse);
    QCOMPARE(QApplication::focusWidget(), f->BoxWidget(1));
    QCOMPARE(Line(*f, 1)->text(), QStringLiteral("Bianchi"));
    // toStdString gives UTF-8, so the comparison is made on the bytes of the stored text.
    QCOMPARE(f->Query("SELECT COGNOME FROM TBLNORVELA ORDER BY ID"),
             (std::vector<std::string>{typed.toStdString(), "Bianchi"}));
}

void TestDBEdit::editingKeysStartEditing_data() {
    // A key with its modifiers, or a request to the box (cut, paste, undo).
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("after");
    // Each row gives either a key with its modifiers or a request; rows with a request leave the
    // key at 0. The expected text is empty for deleting and cutting because the whole name is
    // selected at that point.
    const int none = int(Qt::NoModifier);
    QTest::newRow("backspace") << int(Qt::Key_Backspace) << none << QString() << QString();
    QTest::newRow("delete") << int(Qt::Key_Delete) << none << QString() << QString();
    QTest::newRow("ctrl+x") << int(Qt::Key_X) << int(Qt::ControlModifier) << QString() << QString();
    QTest::newRow("ctrl+v") << int(Qt::Key_V) << int(Qt::ControlModifier) << QString()
                            << QStringLiteral("Zed");
    QTest::newRow("shift+insert") << int(Qt::Key_Insert) << int(Qt::ShiftModifier) << QString()
                                  << QStringLiteral("Zed");
    QTest::newRow("cut request") << 0 << none << QStringLiteral("cut") << QString();
    QTest::newRow("paste request") << 0 << none << QStringLiteral("paste") << QStringLiteral("Zed");
}

void TestDBEdit::editingKeysStartEditing() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, request);
    QFETCH(QString, after);
    // A request is looked at first, so the key of 0 in those rows is never sent. The same action
    // is used on the editable and on the read-only table.
    auto press = [&](ControlsFixture& f) {
        if (request == "cut")
            f.Box(0)->CutToClipboard();
        else if (request == "paste")
            f.Box(0)->PasteFromClipboard();
        else
            QTest::keyClick(f.BoxWidget(0), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    };
    auto f = ControlsFixture::Contacts({{"Anna", "Rossi"}});
    f->Open();
    // Filled again for each row, so that the pasting rows do not depend on what an earlier row
    // left on the clipboard.
    QGuiApplication::clipboard()->setText(QStringLiteral("Zed"));
    f->Focus(0);  // all of "Anna" selected
    QCOMPARE(f->table->State(), TDataSetState::dsBrowse);
    press(*f);
    QCOMPARE(f->table->State(), TDataSetState::dsEdit);
    QCOMPARE(Line(*f, 0)->text(), after);
    QVERIFY(f->Box(0)->Modified());

    // The same on a table that cannot be modified does nothing.
    auto ro = ControlsFixture::Contacts({{"Anna", "Rossi"}}, "OPEN MODE=READ ONLY\n");
    // Same data, but opened read only: the action must neither change the text nor start an edit,
    // and it must do so without an error.
    ro->Open();
    ro->Focus(0);
    press(*ro);
    QCOMPARE(ro->table->State(), TDataSetState::dsBrowse);
    QCOMPARE(Line(*ro, 0)->text(), QStringLiteral("Anna"));
    QVERIFY(ro->modals.errors.isEmpty());
}

void TestDBEdit::inputMethodTextStartsEditing() {
    auto f = NamesAndNumbers();
    f->Focus(0);
    // The first argument is text still being composed. It alone must start the edit, before any
    // character is committed.
    QInputMethodEvent compose(QStringLiteral("ya"), {});
    QApplication::sendEvent(f->BoxWidget(0), &compose);
    QCOMPARE(f->table->State(), TDataSetState::dsEdit);
    // An event with an empty composition and a commit string ends composing and inserts the final
    // text, here over the selected "Anna".
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("山田"));
    QApplication::sendEvent(f->BoxWidget(0), &commit);
    QCOMPARE(Line(*f, 0)->text(), QStringLiteral("山田"));
    QVERIFY(f->Box(0)->Modified());

    // Text the field refuses is dropped.
    f->Focus(1);
    // NUM is an integer column, so the character is refused even though the edit is already under
    // way, and the selected "7" is not deleted to make room for it.
    QInputMethodEvent refused;
    refused.setCommitString(QStringLiteral("五"));
    QApplication::sendEvent(f->BoxWidget(1), &refused);
    QCOMPARE(Line(*f, 1)->text(), QStringLiteral("7"));
}

void TestDBEdit::failedEditStartDropsTheKey() {
    auto f = ControlsFixture::Contacts({{"Anna", "Rossi"}, {"Marco", "Bianchi"}});
    f->Open();
    // Another program deletes the current row: the edit cannot read it again.
    f->db.Exec("DELETE FROM TBLNORVELA WHERE NOME = 'Anna'");
    f->Focus(0);
    TypeText(f->BoxWidget(0), "x");
    // Waits with the event loop running, as the error may be reported after the key event has
    // returned. The key itself is lost: the text, the state and the modified mark stay as before.
    QTRY_COMPARE(f->modals.errors.size(), 1);
    QCOMPARE(f->table->State(), TDataSetState::dsBrowse);
    QCOMPARE(Line(*f, 0)->text(), QStringLiteral("Anna"));
    QVERIFY(!f->Box(0)->Modified());
    QTRY_COMPARE(QApplication::focusWidget(), f->BoxWidget(0));
}

void TestDBEdit::lengthLimitInCharacters_data() {
    QTest::addColumn<bool>("paste");
    QTest::addColumn<bool>("keepStart");  // caret after the stored "ab"
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    QTest::newRow("typed") << false << false << QStringLiteral("abcdefg")
                           << QStringLiteral("abcde");
    QTest::newRow("typed emoji") << false << false << QStringLiteral("😀😀😀😀😀😀")
                                 << QStringLiteral("😀😀😀😀😀");
    QTest::newRow("typed after text")
        << false << true << QStringLiteral("xyz1") << QStringLiteral("abxyz");
    QTest::newRow("pasted") << true << true << QStringLiteral("xyz123") << QStringLiteral("abxyz");
    QTest::newRow("pasted cjk") << true << false << QStringLiteral("山田太郎さん")
                                << QStringLiteral("山田太郎さ");
    QTest::newRow("pasted emoji") << true << true << QStringLiteral("😀😀😀😀")
                                  << QStringLiteral("ab😀😀😀");
    // Over the selected text, ending as that text did: what follows the
    // caret is all that stays of it.
    QTest::newRow("pasted over, same end")
        << true << false << QStringLiteral("xyz12ab") << QStringLiteral("xyz12");
}

void TestDBEdit::lengthLimitInCharacters() {
    QFETCH(bool, paste);
    QFETCH(bool, keepStart);
    QFETCH(QString, input);
    QFETCH(QString, expected);
    ControlsFixture f({"NOME VARCHAR(5)", "COGNOME VARCHAR(30)"}, {{"'ab'", "'x'"}});
    f.Build({"NOME", "COGNOME"});
    f.Open();
    f.Focus(0);
    // End drops the selection made on entry and puts the caret after "ab", leaving room for three
    // characters. Without it the input replaces "ab" and has room for five.
    if (keepStart) QTest::keyClick(f.BoxWidget(0), Qt::Key_End);
    if (paste) {
        QGuiApplication::clipboard()->setText(input);
        QTest::keyClick(f.BoxWidget(0), Qt::Key_V, Qt::ControlModifier);
    } else {
        TypeText(f.BoxWidget(0), input);
    }
    QCOMPARE(Line(f, 0)->text(), expected);
    // Leaving the box writes its text to the field, which must accept the shortened text without
    // an error.
    QTest::keyClick(f.BoxWidget(0), Qt::Key_Tab);
    QCOMPARE(QString::fromStdString(f.table->FieldByName("NOME")->AsString()), expected);
    QVERIFY(f.modals.errors.isEmpty());
}

void TestDBEdit::lengthLimitTakenAgainWhenTableReopens() {
    ControlsFixture f({"NOME VARCHAR(5)"}, {{"'ab'"}});
    f.db.Exec("CREATE TABLE SHORTNAMES (ID INTEGER PRIMARY KEY, NOME VARCHAR(3))");
    f.db.Exec("INSERT INTO SHORTNAMES (NOME) VALUES ('cd')");
    f.Build({"NOME"});
    f.Open();
    f.table->Close();
    // The name is changed while the table is closed. The new NOME has a width of 3, so typing
    // "vwxyz" over the selected "cd" must stop at "vwx"; a limit kept from the first table would
    // let all five through.
    f.table->SetTableName("SHORTNAMES");
    f.table->Open();
    f.Focus(0);
    TypeText(f.BoxWidget(0), "vwxyz");
    QCOMPARE(Line(f, 0)->text(), QStringLiteral("vwx"));
}

void TestDBEdit::textOverTheLimitIsNeverCut_data() {
    QTest::addColumn<int>(
        "box");  // 0: NOME VARCHAR(5) holding 8 characters, 1: NOTE TEXT holding 40,000
    QTest::addColumn<QString>("keys");   // at the end of the text
    QTest::addColumn<QString>("after");  // "same", "one less", "+" and what was added, or the text
    QTest::newRow("over the width, typed") << 0 << "x"
                                           << "same";
    QTest::newRow("over the width, pasted") << 0 << "paste"
                                            << "same";
    QTest::newRow("over the width, deleted") << 0 << "backspace"
                                             << "one less";
    QTest::newRow("over the width, all replaced") << 0 << "all, z"
                                                  << "z";
    QTest::newRow("no width, typed") << 1 << "x"
                                     << "+x";
    QTest::newRow("no width, deleted") << 1 << "backspace"
                                       << "one less";
}

void TestDBEdit::textOverTheLimitIsNeverCut() {
    QFETCH(int, box);
    QFETCH(QString, keys);
    QFETCH(QString, after);
    ControlsFixture f({"NOME VARCHAR(5)", "NOTE TEXT"},
                      {{"'abcdefgh'", "replace(hex(zeroblob(20000)), '0', 'h')"}});
    f.Build({"NOME", "NOTE"});
    f.Open();
    f.Focus(box);
    QWidget* widget = f.BoxWidget(box);
    const QString stored = Line(f, box)->text();
    QCOMPARE(stored.size(), box == 0 ? 8 : 40000);  // shown in full
    QTest::keyClick(widget, Qt::Key_End);
    if (keys == "x") {
        TypeText(widget, "x");
    } else if (keys == "paste") {
        QGuiApplication::clipboard()->setText("xy");
        QTest::keyClick(widget, Qt::Key_V, Qt::ControlModifier);
    } else if (keys == "backspace") {
        QTest::keyClick(widget, Qt::Key_Backspace);
    } else {
        QTest::keyClick(widget, Qt::Key_A, Qt::ControlModifier);
        TypeText(widget, "z");
    }
    const QString expected = after == "same"         ? stored
                             : after == "one less"   ? stored.chopped(1)
                             : after.startsWith('+') ? stored + after.mid(1)
                                                     : after;
    QCOMPARE(Line(f, box)->text(), expected);
    if (f.table->State() == TDataSetState::dsEdit) f.table->Post();
    const char* column = box == 0 ? "NOME" : "NOTE";
    QCOMPARE(
        QString::fromStdString(f.Query(std::string("SELECT ") + column + " FROM TBLNORVELA").at(0)),
        expected);
    QVERIFY(f.modals.errors.isEmpty());
}

void TestDBEdit::refusedCharacterIsDropped() {
    auto f = NamesAndNumbers();
    f->Focus(1);
    // The integer field refuses the letter before an edit begins, so the table stays in browse and
    // the selected "7" survives. The "5" that follows is accepted, replaces the "7" and starts the
    // edit.
    TypeText(f->BoxWidget(1), "a");
    QCOMPARE(Line(*f, 1)->text(), QStringLiteral("7"));
    QCOMPARE(f->table->State(), TDataSetState::dsBrowse);  // no edit was started
    QVERIFY(!f->Box(1)->Modified());
    TypeText(f->BoxWidget(1), "5");
    QCOMPARE(Line(*f, 1)->text(), QStringLiteral("5"));
    QCOMPARE(f->table->State(), TDataSetState::dsEdit);
    TypeText(f->BoxWidget(1), "x");
    QCOMPARE(Line(*f, 1)->text(), QStringLiteral("5"));
    QVERIFY(f->modals.errors.isEmpty());
}

void TestDBEdit::failedWriteOnFocusLossKeepsUserInBox() {
    auto f = NamesAndNumbers();
    f->Focus(1);
    // Each digit is acceptable by itself, so the box takes them all; only the write fails, as the
    // number is above 2,147,483,647, the largest 32-bit integer.
    TypeText(f->BoxWidget(1), "99999999999");
    QTest::keyClick(f->BoxWidget(1), Qt::Key_Tab);
    QTRY_COMPARE(f->modals.errors.size(), 1);
    QTRY_COMPARE(QApplication::focusWidget(), f->BoxWidget(1));
    // The refused text is kept and selected, so the user can correct it by typing: the "42" below
    // replaces all eleven digits.
    QCOMPARE(Line(*f, 1)->selectedText(), QStringLiteral("99999999999"));
    QVERIFY(f->Box(1)->Modified());
    QCOMPARE(f->table->State(), TDataSetState::dsEdit);

    // Tried again on the next focus loss.
    TypeText(f->BoxWidget(1), "42");
    QTest::keyClick(f->BoxWidget(1), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), f->BoxWidget(0));
    QCOMPARE(f->table->FieldByName("NUM")->AsInteger(), 42);
    // Still the one error from the first attempt, so the second write went through quietly.
    QCOMPARE(f->modals.errors.size(), 1);
}

void TestDBEdit::failedWriteBeforeMoveStopsTheMove() {
    auto f = NamesAndNumbers();
    f->Focus(1);
    TypeText(f->BoxWidget(1), "99999999999");
    // The move first has to write the box. When that fails the table stays on the first record
    // with its edit open, and the rejected text is still there to be corrected.
    f->Click(TNavigateBtn::nbNext);
    QTRY_COMPARE(f->modals.errors.size(), 1);
    QCOMPARE(f->table->State(), TDataSetState::dsEdit);
    QCOMPARE(Line(*f, 0)->text(), QStringLiteral("Anna"));
    QCOMPARE(Line(*f, 1)->text(), QStringLiteral("99999999999"));
    QVERIFY(f->Box(1)->Modified());
    QTRY_COMPARE(QApplication::focusWidget(), f->BoxWidget(1));
    // Nothing was posted: both rows keep their numbers.
    QCOMPARE(f->Query("SELECT NUM FROM TBLNORVELA ORDER BY ID"),
             (std::vector<std::string>{"7", "8"}));
}

void TestDBEdit::missingRequiredValueFocusesItsBox() {
    ControlsFixture f({"NOME VARCHAR(30)", "COGNOME VARCHAR(30) NOT NULL"},
                      {{"'Anna'", "'Rossi'"}});
    f.Build({"NOME", "COGNOME"});
    f.Open();
    f.Focus(0);
    f.Click(TNavigateBtn::nbInsert);
    QCOMPARE(f.table->State(), TDataSetState::dsInsert);
    TypeText(f.BoxWidget(0), "Piero");
    f.Click(TNavigateBtn::nbPost);
    QTRY_COMPARE(f.modals.errors.size(), 1);
    QVERIFY2(f.modals.errors[0].startsWith("Field 'COGNOME' must have a value"),
             qPrintable(f.modals.errors[0]));
    QTRY_COMPARE(QApplication::focusWidget(), f.BoxWidget(1));
    QCOMPARE(f.table->State(), TDataSetState::dsInsert);
    QCOMPARE(f.table->FieldByName("NOME")->AsString(), std::string("Piero"));
}

void TestDBEdit::paintedInWindowColoursWhetherOrNotTyping() {
    auto f = ControlsFixture::Contacts({{"Anna", "Rossi"}});
    f->Open();
    QWidget* box = f->BoxWidget(2);  // EMAIL: empty, so the middle shows the background
    const QColor base = box->palette().color(QPalette::Base);
    QVERIFY(!f->Box(2)->AcceptsTyping());
    QCOMPARE(box->grab().toImage().pixelColor(box->width() / 2, box->height() / 2), base);
    QCOMPARE(box->cursor().shape(), Qt::ArrowCursor);
    f->Click(TNavigateBtn::nbEdit);
    QVERIFY(f->Box(2)->AcceptsTyping());
    QCOMPARE(box->grab().toImage().pixelColor(box->width() / 2, box->height() / 2), base);
    QCOMPARE(box->cursor().shape(),
             Qt::IBeamCursor);  // the pointer shows it, with or without the focus
}

// A box paints when what it shows changed, once, however many steps the
// operation took; the others stay as they were.
void TestDBEdit::eachBoxPaintsOnceForWhatChanged() {
    auto f = ControlsFixture::Contacts({{"Anna", "Rossi"}, {"Bruno", "Rossi"}});
    PaintCount count(*f);
    QCOMPARE(count.During([&] { f->Open(); }), QString("1 1"));
    QCOMPARE(count.During([&] { f->table->Next(); }), QString("1 0"));  // the surname is the same
    // Both take typing now; only the box with the focus shows it (its caret).
    QCOMPARE(QApplication::focusWidget(), f->BoxWidget(0));
    QCOMPARE(count.During([&] { f->table->Edit(); }), QString("1 0"));
    QCOMPARE(count.During([&] { f->table->FieldByName("NOME")->SetAsString("Bruna"); }),
             QString("1 0"));
    // Posted, then moved: one paint of the name; the surname is the same.
    QCOMPARE(count.During([&] { f->table->Prior(); }), QString("1 0"));
    QCOMPARE(count.During([&] { f->table->Refresh(); }), QString("0 0"));
    QCOMPARE(f->Query("SELECT NOME FROM TBLNORVELA ORDER BY NOME"),
             (std::vector<std::string>{"Anna", "Bruna"}));
}

// Editable whenever typing would edit the box, the browse state included;
// read-only only where typing is refused for good. The widget's own
// read-only flag (set on every box without the focus) does not show.
void TestDBEdit::readsEditableWheneverTypingEdits() {
    auto f = ControlsFixture::Contacts({{"Anna", "Rossi"}});
    QCOMPARE(Readable(*f, 0), QStringLiteral("read-only"));  // closed
    f->Open();
    QCOMPARE(f->table->State(), TDataSetState::dsBrowse);
    QCOMPARE(Readable(*f, 0), QStringLiteral("editable"));
    QCOMPARE(Readable(*f, 1), QStringLiteral("editable"));
    QVERIFY(Line(*f, 1)->isReadOnly());
    QCOMPARE(Accessible(*f, 1)->role(), QAccessible::EditableText);
    QCOMPARE(Accessible(*f, 1)->text(QAccessible::Value), QStringLiteral("Rossi"));
    f->Click(TNavigateBtn::nbEdit);
    QCOMPARE(Readable(*f, 1), QStringLiteral("editable"));
    f->table->Close();
    QCOMPARE(Readable(*f, 1), QStringLiteral("read-only"));

    auto ro = ControlsFixture::Contacts({{"Anna", "Rossi"}}, "OPEN MODE=READ ONLY\n");
    ro->Open();
    QCOMPARE(Readable(*ro, 0), QStringLiteral("read-only"));
}

// Text put in through the accessible interface of the box without the
// focus (DBEdit2): in the end the table holds what typing would have left.
void TestDBEdit::assistiveEditsAsTyping_data() {
    QTest::addColumn<QString>("alias");
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("stored");  // after Post, or "-" where no edit starts
    QTest::newRow("insert") << ""
                            << "insert 1"
                            << "Bi"
                            << "RBiossi";
    QTest::newRow("replace") << ""
                             << "replace 0 5"
                             << "Neri"
                             << "Neri";
    QTest::newRow("delete") << ""
                            << "delete 1 5"
                            << ""
                            << "R";
    QTest::newRow("set as value") << ""
                                  << "value"
                                  << "Verdi"
                                  << "Verdi";
    QTest::newRow("over the limit") << ""
                                    << "value"
                                    << "Abcdefghij"
                                    << "Abcdefgh";
    QTest::newRow("offsets past the end") << ""
                                          << "replace 4 99"
                                          << "ina"
                                          << "Rossina";
    QTest::newRow("nothing deleted") << ""
                                     << "delete 2 2"
                                     << ""
                                     << "-";
    QTest::newRow("read-only table") << "OPEN MODE=READ ONLY\n"
                                     << "value"
                                     << "Verdi"
                                     << "-";
}

void TestDBEdit::assistiveEditsAsTyping() {
    QFETCH(QString, alias);
    QFETCH(QString, request);
    QFETCH(QString, text);
    QFETCH(QString, stored);
    ControlsFixture f({"NOME VARCHAR(30)", "COGNOME VARCHAR(8)"}, {{"'Anna'", "'Rossi'"}},
                      alias.toStdString());
    f.Build({"NOME", "COGNOME"});
    f.Open();
    f.Focus(0);
    QAccessibleInterface* box = Accessible(f, 1);
    QAccessibleEditableTextInterface* editable = box->editableTextInterface();
    QVERIFY(editable);
    const QStringList words = request.split(' ');
    if (words[0] == "insert") editable->insertText(words[1].toInt(), text);
    if (words[0] == "replace") editable->replaceText(words[1].toInt(), words[2].toInt(), text);
    if (words[0] == "delete") editable->deleteText(words[1].toInt(), words[2].toInt());
    if (words[0] == "value") box->setText(QAccessible::Value, text);
    if (stored == "-") {
        QCOMPARE(f.table->State(), TDataSetState::dsBrowse);
        QCOMPARE(Line(f, 1)->text(), QStringLiteral("Rossi"));
        QVERIFY(!f.Box(1)->Modified());
        QVERIFY(f.modals.errors.isEmpty());
        return;
    }
    QCOMPARE(f.table->State(), TDataSetState::dsEdit);
    QCOMPARE(Line(f, 1)->text(), stored);
    QVERIFY(f.Box(1)->Modified());
    QCOMPARE(QApplication::focusWidget(), f.BoxWidget(0));  // the focus stays where it was
    f.Click(TNavigateBtn::nbPost);
    QCOMPARE(f.Query("SELECT COGNOME FROM TBLNORVELA"),
             std::vector<std::string>{stored.toStdString()});
    QVERIFY(f.modals.errors.isEmpty());
}

// The pieces a screen reader reads word by word: runs of letters and
// digits, of blanks, and of other characters; at, before and after an
// offset. A number's leading "+", "(" or blank is a piece of its own.
void TestDBEdit::wordsOfTheText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("where");  // at, before or after
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("expected");  // "<start> <end> <text>"
    const QString phone = QStringLiteral("+39 02 1234567");
    QTest::newRow("plus at 0") << phone << "at" << 0 << "0 1 +";
    QTest::newRow("digits at 2") << phone << "at" << 2 << "1 3 39";
    QTest::newRow("blank at 3") << phone << "at" << 3 << "3 4  ";
    QTest::newRow("before 0") << phone << "before" << 0 << "0 0 ";
    QTest::newRow("before 5") << phone << "before" << 5 << "3 4  ";
    QTest::newRow("before the end") << phone << "before" << 14 << "7 14 1234567";
    QTest::newRow("after 0") << phone << "after" << 0 << "1 3 39";
    QTest::newRow("after the last") << phone << "after" << 9 << "14 14 ";
    QTest::newRow("at the end") << phone << "at" << 14 << "14 14 ";
    QTest::newRow("past the end") << phone << "at" << 40 << "40 40 ";
    QTest::newRow("bracket") << QStringLiteral("(333) 555") << "at" << 0 << "0 1 (";
    QTest::newRow("brackets") << QStringLiteral("((333))") << "at" << 5 << "5 7 ))";
    QTest::newRow("blank first") << QStringLiteral("  011") << "at" << 1 << "0 2   ";
    QTest::newRow("accents") << QStringLiteral("Zoë Åström") << "at" << 2 << "0 3 Zoë";
    QTest::newRow("emoji halves") << QStringLiteral("a😀😀b") << "at" << 2 << "1 5 😀😀";
    QTest::newRow("empty") << QString() << "at" << 0 << "0 0 ";
}

void TestDBEdit::wordsOfTheText() {
    QFETCH(QString, text);
    QFETCH(QString, where);
    QFETCH(int, offset);
    QFETCH(QString, expected);
    ControlsFixture f({"NOME VARCHAR(30)"}, {{"'" + text.toStdString() + "'"}});
    f.Build({"NOME"});
    f.Open();
    QAccessibleTextInterface* box = Accessible(f, 0)->textInterface();
    QVERIFY(box);
    int start = -2;
    int end = -2;
    QString word;
    if (where == "at") word = box->textAtOffset(offset, QAccessible::WordBoundary, &start, &end);
    if (where == "before")
        word = box->textBeforeOffset(offset, QAccessible::WordBoundary, &start, &end);
    if (where == "after")
        word = box->textAfterOffset(offset, QAccessible::WordBoundary, &start, &end);
    QCOMPARE(QString("%1 %2 %3").arg(start).arg(end).arg(word), expected);
}

// Creates the QApplication that the widgets need before any slot runs, so it is there when
// initTestCase makes the TApplication.
QTEST_MAIN(TestDBEdit)
#include "tst_dbedit.moc"
