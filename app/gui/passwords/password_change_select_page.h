// "Управление паролями": four large buttons, each opening the change form in
// its mode.
#pragma once

#include "core/passwords/password_change.h"
#include "gui/widgets/windows.h"

class PasswordChangeSelectPage : public OurPage {
  public:
    PasswordChangeSelectPage(PasswordChangeAction action, QWidget* parent);

    void ChangePINButPress() { openChange(PasChangeMode::changePIN); }
    void UnblockPINButPress() { openChange(PasChangeMode::unblockPIN); }
    void ChangePUKButPress() { openChange(PasChangeMode::changePUK); }
    void ChangeClearPasButPress() { openChange(PasChangeMode::changeClear); }

  private:
    void openChange(PasChangeMode mode);
    PasswordChangeAction action_;
};
