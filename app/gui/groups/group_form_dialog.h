// The frame both group dialogs share: a heading, the form, and "Отмена" and
// "ОК" under it; plus the one-line text field they use besides the pass
// phrase field.
#pragma once

#include "core/groups/group_action.h"
#include "gui/widgets/windows.h"

class ErrorLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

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

class GroupFormDialog : public OurDialog {
  public:
    GroupFormDialog(const QString& title, QWidget* parent);

    QPushButton* okButton() const { return ok_; }
    QPushButton* cancelButton() const { return cancel_; }

  protected:
    // Where the fields go, between the heading and the buttons.
    QVBoxLayout* form() const { return form_; }
    // "ОК" and Enter where it sends the form.
    virtual void okPressed() = 0;
    // Closes the dialog as the token action ended, or keeps it open.
    void finish(GroupDialogOutcome outcome);

  private:
    QVBoxLayout* form_;
    QPushButton* cancel_;
    QPushButton* ok_;
};
