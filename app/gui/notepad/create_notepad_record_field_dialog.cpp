/*
 * Asks for the name and type of a new field in a modal dialog. ask() runs the dialog and builds a
 * field from its two widgets only after it was accepted. Enter in the name box accepts at once,
 * and the focus starts there, so the proposed name can be taken or typed over without the mouse.
 */
#include "gui/notepad/create_notepad_record_field_dialog.h"

#include "gui/notepad/notepad_widgets.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

CreateNotepadRecordFieldDialog::CreateNotepadRecordFieldDialog(int number, QWidget* parent)
    : FormDialog(QStringLiteral("Выберите имя и тип создаваемого поля"), Placement::TopCentre,
                 parent) {
    auto* caption = new QLabel(QStringLiteral("Имя поля"), this);
    // A `number` of 3 proposes "Поле №3".
    name_ = new QLineEdit(QStringLiteral("Поле №%1").arg(number), this);
    name_->setMinimumHeight(34);
    caption->setBuddy(name_);
    type_ = makeTypeChooser(NotepadColumnType::TypeText, this);
    auto* row = new QHBoxLayout;
    row->addWidget(name_, 1);
    row->addWidget(type_);
    form()->addWidget(caption);
    form()->addLayout(row);
    connect(name_, &QLineEdit::returnPressed, this, &QDialog::accept);
    // Typing replaces the proposed name.
    name_->selectAll();
    name_->setFocus();
}

std::optional<NotepadRecordField> CreateNotepadRecordFieldDialog::ask(int number, QWidget* parent) {
    CreateNotepadRecordFieldDialog dialog(number, parent);
    // Only an accepted dialog is read.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.field();
}

NotepadRecordField CreateNotepadRecordFieldDialog::field() const {
    return {name_->text(), QString(), chosenType(type_)};
}
