// TPasswordDialog: a group "Password" with the box and Add / Remove /
// Remove all, then OK (default) and Cancel. Add and Remove need text in the
// box; OK needs text in the box or a password added since the dialog opened.
#include "framework/dialogs/passworddialog.h"

#include "data/session.h"
#include "dialogframe.h"

#include <QDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace nv {

bool TPasswordDialog::AskPassword(TSession& session) {
    QDialog dialog(nullptr, FixedDialogFlags());
    dialog.setObjectName(QStringLiteral("PasswordDialog"));
    dialog.setWindowTitle(QStringLiteral("Enter password"));
    dialog.setWindowModality(Qt::ApplicationModal);

    auto* group = new QGroupBox(QStringLiteral("Password"), &dialog);
    group->setObjectName(QStringLiteral("GroupBox"));
    auto* edit = new QLineEdit(group);
    edit->setObjectName(QStringLiteral("Password"));
    edit->setEchoMode(QLineEdit::Password);
    edit->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));  // "*"
    auto* add = new QPushButton(QStringLiteral("&Add"), group);
    add->setObjectName(QStringLiteral("AddButton"));
    add->setAutoDefault(false);
    auto* remove = new QPushButton(QStringLiteral("&Remove"), group);
    remove->setObjectName(QStringLiteral("RemoveButton"));
    remove->setAutoDefault(false);
    auto* removeAll = new QPushButton(QStringLiteral("Re&move all"), group);
    removeAll->setObjectName(QStringLiteral("RemoveAllButton"));
    removeAll->setAutoDefault(false);
    auto* grid = new QGridLayout(group);
    grid->addWidget(edit, 0, 0, 1, 3);
    grid->addWidget(add, 1, 0);
    grid->addWidget(remove, 1, 1);
    grid->addWidget(removeAll, 1, 2);

    auto* ok = new QPushButton(QStringLiteral("&OK"), &dialog);
    ok->setObjectName(QStringLiteral("OKButton"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), &dialog);
    cancel->setObjectName(QStringLiteral("CancelButton"));
    cancel->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(group);
    layout->addLayout(buttons);

    bool added = false;
    auto update = [&] {
        const bool hasText = !edit->text().isEmpty();
        add->setEnabled(hasText);
        remove->setEnabled(hasText);
        ok->setEnabled(hasText || added);
    };
    auto wipe = [edit] {
        edit->setText(QString(edit->text().size(), QLatin1Char(' ')));
        edit->clear();
    };
    QObject::connect(edit, &QLineEdit::textChanged, &dialog, update);
    QObject::connect(add, &QPushButton::clicked, &dialog, [&] {
        session.AddPassword(edit->text().toStdString());
        added = true;
        wipe();
        edit->setFocus();
    });
    QObject::connect(remove, &QPushButton::clicked, &dialog, [&] {
        session.RemovePassword(edit->text().toStdString());
        wipe();
        edit->setFocus();
    });
    QObject::connect(removeAll, &QPushButton::clicked, &dialog,
                     [&] { session.RemoveAllPasswords(); });
    QObject::connect(ok, &QPushButton::clicked, &dialog, [&] {
        if (!edit->text().isEmpty()) session.AddPassword(edit->text().toStdString());
        dialog.accept();
    });
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    update();

    FixSize(dialog);
    CentreOnScreen(dialog, nullptr);
    edit->setFocus(Qt::OtherFocusReason);
    const bool confirmed = dialog.exec() == QDialog::Accepted;
    wipe();
    return confirmed;
}

}  // namespace nv
