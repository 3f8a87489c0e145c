// TFindDialog: the modal "Find" dialog of the contact window: one text box
// labelled "Find", the buttons "Find next" (the default) and "Close" (also
// Esc and the close box), and a line that tells what the last search found.
// Made and destroyed by whoever asks (Run).
#pragma once

#include <QDialog>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace nv {

class TFindDialog : public QDialog {
public:
    // Searches for the text and answers what the result line shows (the
    // record reached, "Not found"); an empty answer leaves the line as it is.
    using Search = std::function<QString(const QString& text)>;

    // Transient for parent, so that the program keeps one taskbar entry;
    // the box starts with text, all of it selected.
    TFindDialog(QWidget* parent, const QString& text, Search search);
    ~TFindDialog() override;

    QString Text() const;
    QLineEdit* TextBox() const { return box_; }
    QPushButton* FindButton() const { return find_; }
    QLabel* ResultLine() const { return result_; }

    // Shows the dialog centred on the screen and waits until it is closed;
    // answers the text last searched for (text when none was).
    static QString Run(QWidget* parent, const QString& text, Search search);

private:
    void FindNext();
    void ShowResult(const QString& result);

    Search search_;
    QString searched_;
    QLineEdit* box_ = nullptr;
    QPushButton* find_ = nullptr;
    QPushButton* close_ = nullptr;
    QLabel* result_ = nullptr;
};

}  // namespace nv
