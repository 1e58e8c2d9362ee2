/*
 * Gets the token ready before an operation and asks for the PIN when the token needs one.
 * checkAndReconnectReader first tries the connection that is already open, then loops through
 * reconnecting, the cached secret and finally the entry dialog. That dialog, opened by
 * showPinValidate, hands each typed value to verifyEntry, which calls checkAndReconnectReader
 * again with askPin off, so the nesting ends one level down. All of them work on the session's
 * ReaderConnection, which also answers whether a secret is cached.
 */
#include "core/session/token_check.h"

#include "core/passwords/pas_modes.h"
#include "core/session/app_session.h"
#include "core/ui/messages.h"

#include <cardbridge/cardbridge.h>

using reader_connection::ReaderConnection;

namespace {

constexpr int kMaxConnectAttempts = 50;

// No new secret is passed here. With useCached false the call asks whether the token still holds
// the verification; with true the connection tries its cached value.
int verifySecret(ReaderConnection& connection, bool notepad, bool useCached) {
    return notepad ? connection.readerVerifyNotePas(QString(), useCached)
                   : connection.readerVerifyPin(QString(), useCached);
}

bool secretCached(const ReaderConnection& connection, bool notepad) {
    return notepad ? connection.isPinNoteCached() : connection.isPinCached();
}

// Separates a refused secret from other failures. The wrong-secret codes form a range with both
// ends included, and a blocked token counts as a refusal too.
bool tokenRejected(int code) {
    return code == CARDBRIDGE_ERR_BLOCKED ||
           (code >= CARDBRIDGE_ERR_WRONG_SECRET && code <= CARDBRIDGE_ERR_WRONG_SECRET_LAST);
}

QString connectFailureText(int code) {
    if (code == CARDBRIDGE_ERR_MANY_TOKENS) {
        return QStringLiteral(
            "Подключено более одного устройства ТАЛУН. \r\nПодключите ровно одно устройство ТАЛУН "
            "и нажмите кнопку 'ОК'");
    }
    if (code == ReaderConnection::kOtherToken) {
        return QStringLiteral(
            "Не то устройство ТАЛУН. \r\nПодключите устройство ТАЛУН, с которым работали, и "
            "нажмите кнопку 'ОК'");
    }
    return QStringLiteral(
        "Не удалось соединиться с устройством Талун. \r\nПодключите устройство ТАЛУН и нажмите "
        "кнопку 'ОК'");
}

bool askToRetry(ScreenContext& context, const QString& text) {
    return confirm(context, texts::kError, text);
}

}  // namespace

bool checkAndReconnectReader(ScreenContext& context, AppSession& session,
                             ReaderCheckOptions options) {
    ReaderConnection& connection = session.readerConnection();
    const bool notepad = options.is_note_pin;
    if (connection.readerCheck() == 0) {
        if (!options.askPin) return true;
        // An empty value asks whether the token still holds the verification.
        if (verifySecret(connection, notepad, false) == 0) return true;
        // The link works but the verification is gone, so the loop below starts from a fresh
        // connection.
        connection.readerDisconnect();
    }
    // Rounds 0 to 49 each make one connect; when attempts reaches 50 the error is shown without
    // another try. Both continue statements pass through the increment, so pressing OK again and
    // again still ends.
    for (int attempts = 0;; ++attempts) {
        if (attempts == kMaxConnectAttempts) {
            showError(context,
                      QStringLiteral("Не удалось соединиться с устройством ТАЛУН. \r\nПревышено "
                                     "максимальное количество попыток присоединения. Попробуйте "
                                     "перезапустить приложение."));
            return false;
        }
        const int connected = connection.readerConnect({.cachedReader = options.cachedReader});
        if (connected != 0) {
            connection.readerDisconnect();
            if (askToRetry(context, connectFailureText(connected))) continue;
            return false;
        }
        if (!options.askPin) return true;
        if (secretCached(connection, notepad)) {
            const int verified = verifySecret(connection, notepad, true);
            if (verified == 0) return true;
            // A cached value the token refuses is never sent again: ask the user.
            if (!tokenRejected(verified)) {
                // This failure says nothing against the secret, so the user is asked to reattach
                // the device and not to retype the PIN.
                connection.readerDisconnect();
                if (askToRetry(context,
                               QStringLiteral("Не удалось соединиться с устройством ТАЛУН. "
                                              "\r\nПодключите устройство ТАЛУН и нажмите "
                                              "кнопку 'ОК'"))) {
                    continue;
                }
                return false;
            }
        }
        // verifyEntry checks and reopens the connection itself for every typed value. The last
        // argument, false, leaves it open after an accepted PIN, so the caller can go straight on
        // with its operation.
        connection.readerDisconnect();
        if (!showPinValidate(context, session, notepad ? PasMode::ModePasNote : PasMode::ModePIN,
                             false)) {
            return false;
        }
        // Another token, or another login, may be in use now.
        ClearGroupList(session.groupList());
        return true;
    }
}

bool verifyPin(ReaderConnection& connection, bool notepad) {
    // The cheaper question comes first: the cached value is sent only when the token no longer
    // holds the verification and a value is cached.
    if (verifySecret(connection, notepad, false) == 0) return true;
    return secretCached(connection, notepad) && verifySecret(connection, notepad, true) == 0;
}

// ---- PIN entry ----

namespace {

int sendSecret(ReaderConnection& connection, PasMode mode, const QString& value) {
    switch (mode) {
        case PasMode::ModePIN:
            return connection.readerVerifyPin(value);
        case PasMode::ModePUK:
            return connection.readerVerifyPUK(value);
        case PasMode::ModeClear:
            return connection.readerVerifyClear(value);
        case PasMode::ModePasNote:
            break;
    }
    // The notepad password is sent after the switch, so the function returns a reply on every
    // path.
    return connection.readerVerifyNotePas(value);
}

EntryOutcome verifyEntry(ScreenContext& context, AppSession& session, PasMode mode,
                         bool shouldDisconnect, const QString& value) {
    ReaderConnection& connection = session.readerConnection();
    // askPin must stay off here: with it on, an unverified token would open a second entry dialog
    // from inside this one.
    if (!checkAndReconnectReader(context, session, {.askPin = false})) {
        showError(context, QStringLiteral("Ошибка соединения с устройством"));
        return EntryOutcome::ClearText;
    }
    const int reply = sendSecret(connection, mode, value);
    // Released before the reply is judged, so a refused value frees the token just as an accepted
    // one does.
    if (shouldDisconnect) connection.readerDisconnect();
    if (reply == CARDBRIDGE_ERR_BLOCKED) {
        showError(context, QStringLiteral("ПИН заблокирован!"));
        return EntryOutcome::ClearText;
    }
    if (reply != 0) {
        showError(context, connection.readerGetError());
        return EntryOutcome::KeepText;
    }
    return EntryOutcome::Accepted;
}

}  // namespace

bool showPinValidate(ScreenContext& context, AppSession& session, PasMode pasMode,
                     bool shouldDisconnect) {
    return context.showPasswordEntry(pasMode, [&](const QString& value) {
        return verifyEntry(context, session, pasMode, shouldDisconnect, value);
    });
}
