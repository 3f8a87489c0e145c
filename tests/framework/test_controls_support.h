// Test support for the data-aware controls: a contact table on a temporary
// SQLite database with a data source, a window holding one edit box per
// column and a navigator, and a driver that answers the modal boxes (error
// boxes, the delete question) that the controls open. Owned by each test.
#pragma once

#include "data/database.h"
#include "data/datasource.h"
#include "data/table.h"
#include "framework/dbcontrols/dbedit.h"
#include "framework/dbcontrols/dbnavigator.h"
#include "tests/support/tempdb.h"

#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace nv::test {

// Answers every modal box that appears: error boxes are noted and closed with
// OK; other dialogs get the answer set for them (by default: rejected).
class BoxAnswerer {
public:
    BoxAnswerer();
    ~BoxAnswerer();
    // What to do with the next modal dialog that is not an error box.
    void AnswerNext(std::function<void(QWidget*)> answer);
    // Texts of the error boxes closed so far.
    QStringList errors;
    // For each error box: whether some widget held the mouse while it was up.
    QList<bool> mouseHeldAtErrors;
    // Titles of the other dialogs seen so far.
    QStringList dialogs;

private:
    void Poll();
    QTimer timer_;
    std::function<void(QWidget*)> answer_;
};

class ControlsFixture {
public:
    // columns: the SQL column list of TBLNORVELA, e.g. "NOME VARCHAR(30)".
    // rows: values for those columns, in SQL literal form ("'Anna'", "NULL").
    ControlsFixture(const std::vector<std::string>& columns,
                    const std::vector<std::vector<std::string>>& rows,
                    const std::string& aliasExtra = {});
    // The six columns of the contact table, the given first names and surnames.
    static std::unique_ptr<ControlsFixture> Contacts(
        const std::vector<std::pair<std::string, std::string>>& names,
        const std::string& aliasExtra = {});
    ~ControlsFixture();

    // One box per field name, then the navigator; the window is shown and
    // active. The table is not opened.
    void Build(const std::vector<std::string>& fields);
    void Open();

    TDBEdit* Box(int index) const { return boxes[index].get(); }
    QWidget* BoxWidget(int index) const;
    TNavButton* Button(TNavigateBtn button) const { return navigator->Button(button); }
    // Enabled state of the ten buttons as a string of ten 0/1 characters.
    QString Enabling() const;
    void Click(TNavigateBtn button);
    void Focus(int index);
    // First column of a query on the database file.
    std::vector<std::string> Query(const std::string& sql) { return db.Query(sql); }

    TempDb db;
    std::unique_ptr<TDatabase> database;
    std::unique_ptr<TTable> table;
    std::unique_ptr<TDataSource> source;
    std::unique_ptr<QWidget> window;
    std::vector<std::unique_ptr<TDBEdit>> boxes;
    std::unique_ptr<TDBNavigator> navigator;
    BoxAnswerer modals;
};

}  // namespace nv::test
