/*
 * Asks for the name of a new table and stays open until the name passes checkTableName() or the
 * user gives up. ask() runs the dialog and reads the name field after an accept, so a name it
 * returns from there has been checked.
 */
#include "gui/notepad/create_notepad_table_dialog.h"

#include "core/notepad/notepad_page_actions.h"
#include "gui/widgets/fields.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

CreateNotepadTableDialog::CreateNotepadTableDialog(QWidget* parent)
    : FormDialog(QStringLiteral("Введите имя создаваемой Таблицы"), Placement::TopCentre, parent) {
    auto* caption = new QLabel(QStringLiteral("Имя таблицы"), this);
    name_ = new QLineEdit(this);
    name_->setMinimumHeight(34);
    caption->setBuddy(name_);
    error_ = new ErrorLabel(this);
    form()->addWidget(caption);
    form()->addWidget(name_);
    form()->addWidget(error_);
    connect(name_, &QLineEdit::returnPressed, this, &CreateNotepadTableDialog::okPressed);
    name_->setFocus();
}

QString CreateNotepadTableDialog::ask(QWidget* parent) {
    CreateNotepadTableDialog dialog(parent);
    if (dialog.exec() != QDialog::Accepted) return {};
    return dialog.name_->text();
}

QString CreateNotepadTableDialog::error() const {
    return error_->text();
}

void CreateNotepadTableDialog::okPressed() {
    // The label also carries the verdict: the check's text is shown, then read back, and only an
    // empty one lets the dialog accept.
    error_->showError(checkTableName(name_->text()));
    if (error_->text().isEmpty()) accept();
}
