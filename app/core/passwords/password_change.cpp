/*
 * Carries a checked password form to the token: reconnects, sends the one operation that fits the
 * mode, disconnects and shows the outcome. The connection is the session's shared one, and both
 * the failed and the completed path disconnect it before returning.
 */
#include "core/passwords/password_change.h"

#include "core/session/app_session.h"
#include "core/session/token_check.h"
#include "core/ui/messages.h"

namespace {

// In the unblock modes `current` holds the PUK, as pasChangeTexts labels that field. A result of 0
// means success to the caller.
int sendChange(reader_connection::ReaderConnection& connection, PasChangeMode mode,
               const QString& current, const QString& fresh) {
    switch (mode) {
        case PasChangeMode::changePIN:
            return connection.readerChangePin(current, fresh);
        case PasChangeMode::unblockPIN:
            return connection.readerUnblockPin(current, fresh);
        case PasChangeMode::changePUK:
            return connection.readerChangePuk(current, fresh);
        case PasChangeMode::changeClear:
            return connection.readerChangeClearPas(current, fresh);
        case PasChangeMode::changePasNote:
            return connection.readerChangeNotePas(current, fresh);
        case PasChangeMode::unblockPasNote:
            break;
    }
    return connection.readerUnblockNotePas(current, fresh);
}

}  // namespace

bool PasswordChangeButPress(ScreenContext& context, AppSession& session, PasChangeMode mode,
                            const QString& current, const QString& fresh) {
    reader_connection::ReaderConnection& connection = session.readerConnection();
    // No message is shown here on failure; the caller just gets false.
    if (!checkAndReconnectReader(context, session, {.askPin = false})) {
        connection.readerDisconnect();
        return false;
    }
    const int reply = sendChange(connection, mode, current, fresh);
    // Comes before the result is looked at, so acceptance and refusal both leave the connection
    // closed.
    connection.readerDisconnect();
    if (reply != 0) {
        showError(context, connection.readerGetError());
        return false;
    }
    showNotice(context, pasChangeTexts(mode).success);
    return true;
}
