// CreateNotepadRecordFieldDialog: the name and type of a new field.
#pragma once

#include "core/notepad/notepad.h"
#include "gui/widgets/form_dialog.h"

#include <optional>

class QComboBox;
class QLineEdit;

class CreateNotepadRecordFieldDialog : public FormDialog {
  public:
    // `number`: the number the new field will have.
    CreateNotepadRecordFieldDialog(int number, QWidget* parent);

    // The new field (its value empty), or nullopt when the user cancelled.
    static std::optional<NotepadRecordField> ask(int number, QWidget* parent);

    QLineEdit* nameField() const { return name_; }
    QComboBox* typeChooser() const { return type_; }
    NotepadRecordField field() const;

  protected:
    void okPressed() override { accept(); }

  private:
    QLineEdit* name_;
    QComboBox* type_;
};
