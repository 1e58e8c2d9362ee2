// Changing and unblocking the token's secrets: the selection page and the
// one change form behind every action.
#pragma once

#include "our_widgets.h"

#include <reader_connection/reader_connection.h>

#include <functional>

class ScreenContext;

enum class PasChangeMode {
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

// Carries a checked form to the token and reports the outcome to the user;
// true when the token accepted the change.
using PasswordChangeAction =
    std::function<bool(PasChangeMode mode, const QString& current, const QString& fresh)>;

// The token side of the change form: connects without asking for the PIN,
// sends the mode's operation and shows the token's answer. True when the
// token accepted the change.
bool PasswordChangeButPress(ScreenContext& context, reader_connection::ReaderConnection& connection,
                            PasChangeMode mode, const QString& current, const QString& fresh);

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
    bool busy_ = false;
};

// Four large buttons, each opening the change form in its mode.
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
