// The notepad settings page without its widgets: which buttons it shows,
// the text of the policy button, and what each button does.
#pragma once

#include "core/notepad/notepad.h"

class AppSession;
class NotepadScreens;
class PasswordsNavigation;
class ScreenContext;

// Tokens from this version on have the notepad password and its policy.
inline constexpr int kFirstNotepadPasswordVersion = 6;

inline bool hasNotepadPassword(int cardVer) {
    return cardVer >= kFirstNotepadPasswordVersion;
}

// The first line of the message about a stored template that cannot be read.
inline QString damagedTemplateText() {
    return QStringLiteral("Сохранённый шаблон записи повреждён.");
}

class NotepadSettingsState {
  public:
    NotepadSettingsState(NotepadPolicyMode policyMode, int cardVer)
        : policyMode_(policyMode), cardVer_(cardVer) {}

    NotepadPolicyMode policyMode() const { return policyMode_; }
    // The policy button and the two notepad password buttons.
    bool showsPasswordButtons() const { return hasNotepadPassword(cardVer_); }
    QString policyButtonText() const;

    // Switches the policy on the token; the page's copy follows on success.
    bool ChangeNotepadPolicyButPress(ScreenContext& context, AppSession& session);
    bool ChangeNotepadPasButPress(PasswordsNavigation& navigation);
    bool UnblockNotepadPasButPress(PasswordsNavigation& navigation);
    // Opens the template editor on the stored template, or, when that cannot
    // be read, on the built-in one, after saying so.
    void ChangeNotepadRecSample(ScreenContext& context, NotepadScreens& screens);

  private:
    NotepadPolicyMode policyMode_;
    int cardVer_;
};
