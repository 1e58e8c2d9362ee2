#include "gui/groups/group_form_dialog.h"

#include "core/ui/texts.h"
#include "gui/widgets/fields.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

GroupTextField::GroupTextField(const QString& label, const QString& hint, int maxLength,
                               QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* caption = new QLabel(label, this);
    edit_ = new QLineEdit(this);
    edit_->setMaxLength(maxLength);
    edit_->setPlaceholderText(hint);
    edit_->setMinimumHeight(34);
    caption->setBuddy(edit_);
    error_ = new ErrorLabel(this);
    column->addWidget(caption);
    column->addWidget(edit_);
    column->addWidget(error_);
    setFocusProxy(edit_);
}

QString GroupTextField::text() const {
    return edit_->text();
}

void GroupTextField::showError(const QString& text) {
    error_->showError(text);
}

QString GroupTextField::error() const {
    return error_->text();
}

GroupFormDialog::GroupFormDialog(const QString& title, QWidget* parent)
    : OurDialog(parent, Placement::TopCentre) {
    setWindowTitle(title);
    setMinimumWidth(440);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(14);
    auto* heading = new QLabel(title, this);
    QFont font = heading->font();
    font.setPixelSize(20);
    font.setWeight(QFont::Medium);
    heading->setFont(font);
    column->addWidget(heading);
    form_ = new QVBoxLayout;
    form_->setSpacing(12);
    column->addLayout(form_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    cancel_ = new QPushButton(texts::kCancel, this);
    ok_ = new QPushButton(texts::kOk, this);
    // Enter belongs to the fields, which decide what it does.
    cancel_->setAutoDefault(false);
    ok_->setAutoDefault(false);
    buttons->addWidget(cancel_);
    buttons->addWidget(ok_);
    column->addLayout(buttons);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(ok_, &QPushButton::clicked, this, [this] { okPressed(); });
}

void GroupFormDialog::finish(GroupDialogOutcome outcome) {
    switch (outcome) {
        case GroupDialogOutcome::StayOpen:
            return;
        case GroupDialogOutcome::Accepted:
            accept();
            return;
        case GroupDialogOutcome::Rejected:
            reject();
            return;
    }
}
