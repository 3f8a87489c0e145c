// TDBFind: the find keys of a form bound to a data source. Ctrl+F opens the
// "Find" dialog; F3 and Shift+F3 look for the next and the prior record
// holding the text last looked for, without the dialog. Each search is the
// dataset's Find, an ordinary move with the automatic post before it. It
// runs in steps; between them the program repaints, takes no input, and Esc
// stops the search. Nothing happens while the dataset is closed or empty.
// Lives as a child of the form's window.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace nv {

class TDataSet;
class TDataSource;

class TDBFind : public QObject {
public:
    // source answers the data source at the time of a key (the form's
    // references are bound after it is made); nameFields name the record
    // reached in the dialog's result line.
    TDBFind(QWidget* window, std::function<TDataSource*()> source,
            std::vector<std::string> nameFields);
    ~TDBFind() override;

    // Ctrl+F: the dialog, with the last text.
    void ShowDialog();
    // F3 (forward) and Shift+F3: the next or prior match of the last text;
    // a beep when there is none.
    void FindAgain(bool forward);
    const QString& LastText() const { return last_; }

private:
    // The dataset while it is open and holds records, else null.
    TDataSet* Target() const;
    // Runs one search: the result line's text, or empty when it failed
    // (reported) or did not run.
    QString Search(const QString& text, bool forward);
    // How the result line names the record reached.
    QString NameOfCurrent(TDataSet& dataSet) const;

    QPointer<QWidget> window_;
    std::function<TDataSource*()> source_;
    std::vector<std::string> nameFields_;
    QString last_;
    bool running_ = false;
};

}  // namespace nv
