// The frame both group dialogs share, and the one-line text field they use
// besides the pass phrase field.
#pragma once

#include "core/groups/group_action.h"
#include "gui/widgets/form_dialog.h"

class ErrorLabel;
class QLineEdit;

// A one-line entry with its label above and an error line below.
class GroupTextField : public QWidget {
  public:
    GroupTextField(const QString& label, const QString& hint, int maxLength, QWidget* parent);

    QLineEdit* edit() const { return edit_; }
    QString text() const;
    void showError(const QString& text);
    QString error() const;

  private:
    QLineEdit* edit_;
    ErrorLabel* error_;
};

class GroupFormDialog : public FormDialog {
  public:
    GroupFormDialog(const QString& title, QWidget* parent);

  protected:
    // Closes the dialog as the token action ended, or keeps it open.
    void finish(GroupDialogOutcome outcome);
};
