// The token side of the password change form.
#pragma once

#include "core/passwords/pas_modes.h"

#include <functional>

class AppSession;
class ScreenContext;

// Connects without asking for the PIN, sends the mode's operation and shows
// the token's answer. True when the token accepted the change.
bool PasswordChangeButPress(ScreenContext& context, AppSession& session, PasChangeMode mode,
                            const QString& current, const QString& fresh);

// Carries a checked form to the token and reports the outcome to the user;
// true when the token accepted the change.
using PasswordChangeAction =
    std::function<bool(PasChangeMode mode, const QString& current, const QString& fresh)>;
