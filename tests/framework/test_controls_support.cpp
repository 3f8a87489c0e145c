// Test support for the data-aware controls: fixture and modal-box driver.
#include "tests/framework/test_controls_support.h"

#include "data/session.h"
#include "framework/controls/navbutton.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QtTest>

namespace nv::test {

// Builds a window of data-aware edits and a navigator over a small test table, and answers modal
// boxes that come up meanwhile. The fixture's constructor fills the table and links database,
// table and source; Build then adds the controls, and Open is a separate step that neither of them
// takes. Tests act through Focus and Click and read the button states with Enabling. BoxAnswerer
// works beside this from a 20 ms timer, which also fires inside a modal box's loop.
BoxAnswerer::BoxAnswerer() {
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start(20);
}

BoxAnswerer::~BoxAnswerer() { timer_.stop(); }

// Holds one answer: a second call before a dialog appears replaces the first. Message boxes do not
// use it up.
void BoxAnswerer::AnswerNext(std::function<void(QWidget*)> answer) { answer_ = std::move(answer); }

void BoxAnswerer::Poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible()) return;
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        errors << box->text();
        // Noted before the box is closed, while the state at the time of the error can still be
        // seen.
        mouseHeldAtErrors << (QWidget::mouseGrabber() != nullptr);
        box->done(QMessageBox::Ok);
        return;
    }
    dialogs << modal->windowTitle();
    // Taken out before it is called, so that it serves one dialog and may itself set the next
    // answer. A moved-from function has no definite state, hence the explicit reset.
    std::function<void(QWidget*)> answer = std::move(answer_);
    answer_ = nullptr;
    if (answer)
        answer(modal);
    else if (auto* dialog = qobject_cast<QDialog*>(modal))
        dialog->reject();
}

// Columns are full SQL definitions and row values go into the statement as they are, so text
// values must come with their quotes. A row may have fewer values than there are columns, but not
// more.
ControlsFixture::ControlsFixture(const std::vector<std::string>& columns,
                                 const std::vector<std::vector<std::string>>& rows,
                                 const std::string& aliasExtra) {
    std::string create = "CREATE TABLE TBLNORVELA (ID INTEGER PRIMARY KEY";
    for (const std::string& c : columns) create += ", " + c;
    create += ")";
    db.Exec(create);
    for (const auto& row : rows) {
        std::string names;
        std::string values;
        for (std::size_t i = 0; i < row.size(); ++i) {
            // Takes the part before the first space: "NOME VARCHAR(30)" gives NOME.
            const std::string name = columns[i].substr(0, columns[i].find(' '));
            names += (i ? ", " : "") + name;
            values += (i ? ", " : "") + row[i];
        }
        db.Exec("INSERT INTO TBLNORVELA (" + names + ") VALUES (" + values + ")");
    }
    db.WriteDefaultAlias(aliasExtra);
    ResetSession();

    database = std::make_unique<TDatabase>(nullptr);
    database->SetName("Database1");
    database->SetAliasName("nvo");
    database->SetDatabaseName("DBnorvela");
    database->SetLoginPrompt(false);
    table = std::make_unique<TTable>(nullptr);
    table->SetName("Table1");
    table->SetDatabaseName("DBnorvela");
    table->SetTableName("TBLNORVELA");
    source = std::make_unique<TDataSource>(nullptr);
    source->SetName("DataSource1");
    source->SetDataSet(table.get());
}

std::unique_ptr<ControlsFixture> ControlsFixture::Contacts(
    const std::vector<std::pair<std::string, std::string>>& names, const std::string& aliasExtra) {
    std::vector<std::vector<std::string>> rows;
    // The quotes are added without escaping, so an apostrophe in a name has to be doubled by the
    // caller. The other four columns get no value.
    for (const auto& [first, last] : names) rows.push_back({"'" + first + "'", "'" + last + "'"});
    auto fixture = std::make_unique<ControlsFixture>(
        std::vector<std::string>{"NOME VARCHAR(30)", "COGNOME VARCHAR(30)", "EMAIL VARCHAR(60)",
                                 "TELEFONO VARCHAR(20)", "TELEFONINO VARCHAR(20)", "FAX VARCHAR(20)"},
        rows, aliasExtra);
    fixture->Build({"NOME", "COGNOME", "EMAIL", "TELEFONO", "TELEFONINO", "FAX"});
    return fixture;
}

// Users go before what they use. If the window went first, Qt would delete the child widgets while
// the controls still refer to them; the table is closed before its database goes.
ControlsFixture::~ControlsFixture() {
    navigator.reset();
    boxes.clear();
    window.reset();
    source.reset();
    if (table) table->Close();
    table.reset();
    database.reset();
    ResetSession();
}

void ControlsFixture::Build(const std::vector<std::string>& fields) {
    window = std::make_unique<QWidget>();
    window->setWindowTitle(QStringLiteral("controls"));
    window->resize(226, 214);
    int top = 8;
    for (const std::string& field : fields) {
        auto box = std::make_unique<TDBEdit>(nullptr);
        box->SetName("DBEdit" + std::to_string(boxes.size() + 1));
        box->Widget()->setParent(window.get());
        box->SetBounds(72, top, 137, 21);
        box->SetDataField(field);
        box->SetDataSource(source.get());
        boxes.push_back(std::move(box));
        // Boxes are 21 high and 24 apart. Six fields start at 8 to 128 and leave top at 152, so
        // the navigator lies from 160 to 193, inside the height of 214.
        top += 24;
    }
    navigator = std::make_unique<TDBNavigator>(nullptr);
    navigator->SetName("DBNavigator1");
    navigator->Widget()->setParent(window.get());
    navigator->SetBounds(8, top + 8, 200, 33);
    navigator->SetDataSource(source.get());
    window->show();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
}

void ControlsFixture::Open() {
    database->Open();
    table->Open();
}

QWidget* ControlsFixture::BoxWidget(int index) const { return boxes[index]->Widget(); }

// Gives one character for each button in the order of the enum, so a result starting "10" means
// the first is enabled and the second is not.
QString ControlsFixture::Enabling() const {
    QString result;
    for (int i = 0; i < kNavigateButtonCount; ++i)
        result += navigator->Button(static_cast<TNavigateBtn>(i))->isEnabled() ? '1' : '0';
    return result;
}

void ControlsFixture::Click(TNavigateBtn button) {
    QTest::mouseClick(navigator->Button(button), Qt::LeftButton);
}

void ControlsFixture::Focus(int index) {
    // Enter the box anew, as Tab does, even when it has the focus already.
    if (QApplication::focusWidget() == BoxWidget(index)) BoxWidget(index)->clearFocus();
    // On a widget that already has the focus, setFocus would send no focus-in event; that is why
    // it is cleared above.
    BoxWidget(index)->setFocus(Qt::TabFocusReason);
    QCOMPARE(QApplication::focusWidget(), BoxWidget(index));
}

}  // namespace nv::test
