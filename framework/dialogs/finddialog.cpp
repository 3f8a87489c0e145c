// TFindDialog: layout, buttons and centring of the find dialog, and the
// result line that a screen reader announces.
#include "framework/dialogs/finddialog.h"

#include "dialogframe.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace nv {

TFindDialog::TFindDialog(QWidget* parent, const QString& text, Search search)
    : QDialog(parent, FixedDialogFlags()), search_(std::move(search)), searched_(text) {
    setObjectName(QStringLiteral("FindDialog"));
    setWindowTitle(QStringLiteral("Find"));
    setModal(true);

    auto* label = new QLabel(QStringLiteral("&Find:"), this);
    label->setObjectName(QStringLiteral("FindLabel"));
    box_ = new QLineEdit(text, this);
    box_->setObjectName(QStringLiteral("FindText"));
    box_->setAccessibleName(QStringLiteral("Find"));
    box_->setMinimumWidth(box_->fontMetrics().averageCharWidth() * 28);
    label->setBuddy(box_);

    // Empty until the first search; then the record reached or "Not found".
    result_ = new QLabel(this);
    result_->setObjectName(QStringLiteral("Result"));
    result_->setTextFormat(Qt::PlainText);
    result_->setMinimumHeight(result_->fontMetrics().height());

    find_ = new QPushButton(QStringLiteral("Find next"), this);
    find_->setObjectName(QStringLiteral("FindNext"));
    find_->setDefault(true);
    close_ = new QPushButton(QStringLiteral("Close"), this);
    close_->setObjectName(QStringLiteral("Close"));
    close_->setAutoDefault(false);
    connect(find_, &QPushButton::clicked, this, [this] { FindNext(); });
    connect(close_, &QPushButton::clicked, this, &QDialog::reject);
    connect(box_, &QLineEdit::textChanged, this,
            [this](const QString& now) { find_->setEnabled(!now.isEmpty()); });
    find_->setEnabled(!text.isEmpty());

    auto* row = new QHBoxLayout;
    row->addWidget(label);
    row->addWidget(box_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(find_);
    buttons->addWidget(close_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(result_);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    box_->selectAll();
    box_->setFocus(Qt::OtherFocusReason);
}

TFindDialog::~TFindDialog() = default;

QString TFindDialog::Text() const { return box_->text(); }

void TFindDialog::FindNext() {
    const QString text = box_->text();
    if (text.isEmpty() || !search_) return;
    searched_ = text;
    find_->setEnabled(false);  // one search at a time
    const QString result = search_(text);
    find_->setEnabled(!box_->text().isEmpty());
    ShowResult(result);
}

void TFindDialog::ShowResult(const QString& result) {
    if (result.isEmpty()) return;
    result_->setText(result);
    // Read out as it changes: the line is named by its text, and told to
    // assistive technology as an alert of its own.
    result_->setAccessibleName(result);
    QAccessibleEvent named(result_, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&named);
    QAccessibleEvent alert(result_, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

QString TFindDialog::Run(QWidget* parent, const QString& text, Search search) {
    TFindDialog dialog(parent, text, std::move(search));
    FixSize(dialog);
    CentreOnScreen(dialog, parent ? parent->screen() : nullptr);
    dialog.exec();
    return dialog.searched_;
}

}  // namespace nv
