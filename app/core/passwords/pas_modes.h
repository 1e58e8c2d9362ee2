// The token's secrets as the screens name them: the entry modes of the
// password dialog and the change modes of the password page, with their
// texts and the checks of what the user typed.
#pragma once

#include <QString>

enum class PasMode : int { ModePIN, ModePUK, ModeClear, ModePasNote };

// The dialog's title for a mode: "ПИН код", "PUK код", ...
QString pasModeTitle(PasMode mode);
// The message under the field for an entry that may not be sent, or an
// empty text when it may.
QString validatePasswordEntry(PasMode mode, const QString& value);

enum class PasChangeMode : int {
    changePIN,
    unblockPIN,
    changePUK,
    changeClear,
    changePasNote,
    unblockPasNote
};

struct PasChangeTexts {
    QString title;       // of the page
    QString firstField;  // the current secret
    QString newSecret;   // X in "Новый X"
    QString success;     // shown after the token accepted the change
};
PasChangeTexts pasChangeTexts(PasChangeMode mode);
QString getSettingsTitle(PasChangeMode mode);

// Messages under the three fields; all empty when the form may be sent.
struct PasChangeCheck {
    QString current;
    QString fresh;
    QString repeat;
    bool passed() const { return current.isEmpty() && fresh.isEmpty() && repeat.isEmpty(); }
};
PasChangeCheck checkPasswordChange(PasChangeMode mode, const QString& current, const QString& fresh,
                                   const QString& repeat);
