// The one change form behind every password action.
#pragma once

#include "core/passwords/password_change.h"
#include "gui/widgets/windows.h"

class PasswordField;
class QPushButton;

// The change form. It closes as accepted ("OK") after a successful change
// and as rejected when the user leaves it.
class PasswordChangePage : public OurPage {
  public:
    PasswordChangePage(PasChangeMode mode, PasswordChangeAction action, QWidget* parent);

    PasChangeMode mode() const { return mode_; }
    PasswordField* currentField() const { return current_; }
    PasswordField* freshField() const { return fresh_; }
    PasswordField* repeatField() const { return repeat_; }
    QPushButton* okButton() const { return ok_; }

  private:
    void okPressed();
    PasChangeMode mode_;
    PasswordChangeAction action_;
    PasswordField* current_;
    PasswordField* fresh_;
    PasswordField* repeat_;
    QPushButton* ok_;
};
