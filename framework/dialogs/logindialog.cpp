// TLoginDialog: a framed panel with the database name, a dividing line and
// the user name and password boxes, then OK (default) and Cancel (Esc).
// Only OK confirms.
#include "framework/dialogs/logindialog.h"

#include "dialogframe.h"

#include <QDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace nv {

bool TLoginDialog::Login(const std::string& databaseName, std::string& userName,
                         std::string& password) {
    QDialog dialog(nullptr, FixedDialogFlags());
    dialog.setObjectName(QStringLiteral("LoginDialog"));
    dialog.setWindowTitle(QStringLiteral("Database Login"));
    dialog.setWindowModality(Qt::ApplicationModal);

    auto* panel = new QFrame(&dialog);
    panel->setObjectName(QStringLiteral("Panel"));
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setFrameShadow(QFrame::Raised);
    auto* grid = new QGridLayout(panel);

    auto* databaseLabel = new QLabel(QStringLiteral("Database:"), panel);
    databaseLabel->setObjectName(QStringLiteral("DatabaseLabel"));
    auto* nameLabel = new QLabel(QString::fromStdString(databaseName), panel);
    nameLabel->setObjectName(QStringLiteral("DatabaseName"));
    nameLabel->setTextFormat(Qt::PlainText);
    databaseLabel->setBuddy(nameLabel);  // read out as "Database: <name>"
    grid->addWidget(databaseLabel, 0, 0);
    grid->addWidget(nameLabel, 0, 1);

    auto* line = new QFrame(panel);
    line->setObjectName(QStringLiteral("Bevel"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    grid->addWidget(line, 1, 0, 1, 2);

    auto* userLabel = new QLabel(QStringLiteral("&User Name:"), panel);
    userLabel->setObjectName(QStringLiteral("UserNameLabel"));
    auto* userEdit = new QLineEdit(panel);
    userEdit->setObjectName(QStringLiteral("UserName"));
    userEdit->setMaxLength(kMaxLength);
    userEdit->setText(QString::fromStdString(userName));
    userLabel->setBuddy(userEdit);
    grid->addWidget(userLabel, 2, 0);
    grid->addWidget(userEdit, 2, 1);

    auto* passwordLabel = new QLabel(QStringLiteral("&Password:"), panel);
    passwordLabel->setObjectName(QStringLiteral("PasswordLabel"));
    auto* passwordEdit = new QLineEdit(panel);
    passwordEdit->setObjectName(QStringLiteral("Password"));
    passwordEdit->setMaxLength(kMaxLength);
    passwordEdit->setEchoMode(QLineEdit::Password);
    passwordEdit->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));  // "*"
    passwordLabel->setBuddy(passwordEdit);
    grid->addWidget(passwordLabel, 3, 0);
    grid->addWidget(passwordEdit, 3, 1);

    auto* ok = new QPushButton(QStringLiteral("&OK"), &dialog);
    ok->setObjectName(QStringLiteral("OKButton"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), &dialog);
    cancel->setObjectName(QStringLiteral("CancelButton"));
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(panel);
    layout->addLayout(buttons);

    // Fixed border, centred on the screen.
    FixSize(dialog);
    CentreOnScreen(dialog, nullptr);
    QLineEdit* first = userEdit->text().isEmpty() ? userEdit : passwordEdit;
    first->setFocus(Qt::OtherFocusReason);

    const bool confirmed = dialog.exec() == QDialog::Accepted;
    if (confirmed) {
        userName = userEdit->text().toStdString();
        password = passwordEdit->text().toStdString();
    }
    // The typed password leaves no copy in the widget.
    passwordEdit->setText(QString(passwordEdit->text().size(), QLatin1Char(' ')));
    passwordEdit->clear();
    return confirmed;
}

}  // namespace nv
