// The entry dialog for the PIN and the token's other secrets.
#pragma once

#include "our_widgets.h"
#include "screen_context.h"

#include <reader_connection/reader_connection.h>

enum class PasMode { ModePIN, ModePUK, ModeClear, ModePasNote };

// The dialog's title for a mode: "ПИН код", "PUK код", ...
QString pasModeTitle(PasMode mode);
// The message under the field for an entry that may not be sent, or an
// empty text when it may.
QString validatePasswordEntry(PasMode mode, const QString& value);

// Hands every valid entry to `attempt` and stays open until one is accepted
// or the user cancels. In PIN and notepad modes a link offers help for a
// forgotten or blocked secret (forgotPressed).
class PasswordDialog : public OurDialog {
    Q_OBJECT
  public:
    PasswordDialog(PasMode mode, EntryAttempt attempt, QWidget* parent);

    // Asks for the secret of `pasMode` until the token accepts it (true) or
    // the user cancels (false). A PIN accepted here is cached by the
    // connection. With shouldDisconnect the token is released after each try.
    static bool showPinValidate(ScreenContext& context,
                                reader_connection::ReaderConnection& connection,
                                PasMode pasMode = PasMode::ModePIN, bool shouldDisconnect = true);

    PasMode mode() const { return mode_; }
    PasswordField* field() const { return field_; }
    QPushButton* okButton() const { return ok_; }
    QPushButton* cancelButton() const { return cancel_; }
    LinkButton* forgotLink() const { return forgot_; }

  signals:
    void forgotPressed();

  private:
    void okPressed();
    PasMode mode_;
    EntryAttempt attempt_;
    PasswordField* field_;
    LinkButton* forgot_ = nullptr;
    QPushButton* cancel_;
    QPushButton* ok_;
    bool busy_ = false;
};
