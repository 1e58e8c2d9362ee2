// How flows open the password screens without knowing their widgets.
#pragma once

enum class PasChangeMode : int;

class PasswordsNavigation {
  public:
    virtual ~PasswordsNavigation() = default;

    // The password change page; true when it closed after a successful change.
    virtual bool showPasswordChange(PasChangeMode mode) = 0;
};
