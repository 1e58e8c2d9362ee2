// The entry dialog for the PIN and the token's other secrets.
#pragma once

#include "core/passwords/pas_modes.h"
#include "core/ui/screen_context.h"
#include "gui/widgets/form_dialog.h"

class LinkButton;
class PasswordField;

// Hands every valid entry to `attempt` and stays open until one is accepted
// or the user cancels. In PIN and notepad modes a link offers help for a
// forgotten or blocked secret (forgotPressed).
class PasswordDialog : public FormDialog {
    Q_OBJECT
  public:
    PasswordDialog(PasMode mode, EntryAttempt attempt, QWidget* parent);

    PasMode mode() const { return mode_; }
    PasswordField* field() const { return field_; }
    LinkButton* forgotLink() const { return forgot_; }

  signals:
    void forgotPressed();

  protected:
    void okPressed() override;

  private:
    PasMode mode_;
    EntryAttempt attempt_;
    PasswordField* field_;
    LinkButton* forgot_ = nullptr;
};
