// CreateNotepadTableDialog: the name of a new table.
#pragma once

#include "gui/notepad/notepad_widgets.h"

class ErrorLabel;
class QLineEdit;

class CreateNotepadTableDialog : public NotepadFormDialog {
  public:
    explicit CreateNotepadTableDialog(QWidget* parent);

    // The name entered, or an empty text when the user cancelled.
    static QString ask(QWidget* parent);

    QLineEdit* nameField() const { return name_; }
    QString error() const;

  protected:
    void okPressed() override;

  private:
    QLineEdit* name_;
    ErrorLabel* error_;
};
