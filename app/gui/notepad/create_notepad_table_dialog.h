// CreateNotepadTableDialog: the name of a new table.
#pragma once

#include "gui/widgets/form_dialog.h"

class ErrorLabel;
class QLineEdit;

class CreateNotepadTableDialog : public FormDialog {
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
