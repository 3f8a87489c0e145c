// Tests of the find keys on a real SQLite contact table: the dialog's
// search and what its result line says, Esc stopping a search between its
// steps (the record stays), F3 and Shift+F3 going on from the record reached,
// and no dialog at all on an empty or closed table.
#include "fixtures/controlsfixture.h"
#include "framework/dbcontrols/dbfind.h"
#include "framework/dialogs/finddialog.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace nv;
using nv::test::ControlsFixture;

namespace {

// Forty contacts; the 20th and the 40th are the Zanetti.
std::vector<std::pair<std::string, std::string>> Forty() {
    std::vector<std::pair<std::string, std::string>> rows;
    for (int i = 1; i <= 40; ++i)
        rows.push_back({"N" + std::to_string(i), i % 20 == 0 ? "Zanetti" : "Rossi"});
    return rows;
}

QString FirstName(ControlsFixture& f) { return f.Box(0)->LineEdit()->text(); }

}  // namespace

class TestDbFind : public QObject {
    Q_OBJECT

private slots:
    void dialogSearchesAndEscStops() {
        auto f = ControlsFixture::Contacts(Forty());
        f->Open();
        f->table->SetFindStep(1);  // a step per row: Esc lands between them
        TDBFind find(f->window.get(), [&] { return f->source.get(); }, {"COGNOME", "NOME"});
        QStringList results, names;
        // The answerer's polls during a search keep the dialog up.
        std::function<void(QWidget*)> keep = [&](QWidget*) { f->modals.AnswerNext(keep); };
        f->modals.AnswerNext([&](QWidget* modal) {
            f->modals.AnswerNext(keep);
            auto* dialog = dynamic_cast<TFindDialog*>(modal);
            QVERIFY(dialog);
            QCOMPARE(dialog->windowTitle(), QString("Find"));
            QCOMPARE(dialog->TextBox()->accessibleName(), QString("Find"));
            auto search = [&] {
                dialog->FindButton()->click();
                results << dialog->ResultLine()->text();
                names << FirstName(*f);
            };
            dialog->TextBox()->setText("ZANETTI");
            QCoreApplication::postEvent(dialog->TextBox(),
                                        new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, {}));
            search();
            QVERIFY(dialog->isVisible());  // the Esc stopped the search, not the dialog
            search();
            dialog->TextBox()->setText("nobody");
            search();
            f->modals.AnswerNext(nullptr);
            dialog->reject();
        });
        find.ShowDialog();
        QCOMPARE(results, QStringList({"Stopped", "Zanetti N20", "Not found"}));
        QCOMPARE(names, QStringList({"N1", "N20", "N20"}));
        QCOMPARE(find.LastText(), QString("nobody"));
        QVERIFY(f->modals.errors.isEmpty());

        // F3 and Shift+F3 go on with the last text from the record reached.
        f->modals.AnswerNext([](QWidget* modal) {
            auto* dialog = dynamic_cast<TFindDialog*>(modal);
            dialog->TextBox()->setText("zanetti");
            dialog->FindButton()->click();
            dialog->reject();
        });
        find.ShowDialog();
        QCOMPARE(FirstName(*f), QString("N40"));
        find.FindAgain(true);
        QCOMPARE(FirstName(*f), QString("N20"));  // round the end
        find.FindAgain(false);
        QCOMPARE(FirstName(*f), QString("N40"));  // round the start
    }

    void nothingOnAnEmptyOrClosedTable() {
        auto f = ControlsFixture::Contacts({});
        f->Open();
        TDBFind find(f->window.get(), [&] { return f->source.get(); }, {"COGNOME", "NOME"});
        find.ShowDialog();
        f->table->Close();
        find.ShowDialog();
        find.FindAgain(true);
        QVERIFY(f->modals.dialogs.isEmpty());
    }
};

QTEST_MAIN(TestDbFind)
#include "tst_dbfind.moc"
