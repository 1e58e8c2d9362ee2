/*
 * Provides a captioned text field with its own error line, and a dialog base that turns the
 * outcome of an action into closing or staying open. Derived dialogs add fields to the form and
 * call finish after their action.
 */
#include "gui/groups/group_form_dialog.h"

#include "gui/widgets/fields.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

GroupTextField::GroupTextField(const QString& label, const QString& hint, int maxLength,
                               QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* caption = new QLabel(label, this);
    edit_ = new QLineEdit(this);
    // QLineEdit cuts typed or pasted text to this length, so text() cannot exceed it.
    edit_->setMaxLength(maxLength);
    edit_->setPlaceholderText(hint);
    edit_->setMinimumHeight(34);
    caption->setBuddy(edit_);
    error_ = new ErrorLabel(this);
    column->addWidget(caption);
    column->addWidget(edit_);
    column->addWidget(error_);
    // Lets the dialogs call setFocus() on the whole field and have the cursor land in its line
    // edit.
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
    : FormDialog(title, Placement::TopCentre, parent) {}

// StayOpen touches nothing, so the typed input remains; the other two end exec() with the matching
// dialog result.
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
