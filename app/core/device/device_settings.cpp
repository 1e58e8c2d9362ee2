/*
 * Runs the two irreversible token actions through one shared sequence: warning, secret, operation,
 * disconnect, message. Each action supplies its texts, the mode whose secret is asked for and a
 * callback that returns 0 on success. A refusal at either of the first two steps ends the sequence
 * before the callback is reached.
 */
#include "core/device/device_settings.h"

#include "core/passwords/pas_modes.h"
#include "core/session/app_session.h"
#include "core/session/token_check.h"
#include "core/ui/messages.h"

#include <functional>

using reader_connection::ReaderConnection;

namespace {

// Confirms `warning`, has the token accept the secret of `mode` (kept
// verified: no disconnect), runs `operation` and reports its outcome.
bool warnedOperation(ScreenContext& context, AppSession& session, const QString& warning,
                     PasMode mode, const std::function<int(ReaderConnection&)>& operation,
                     const QString& success) {
    if (!confirm(context, texts::kWarning, warning)) return false;
    if (!showPinValidate(context, session, mode, false)) return false;
    // This is the session's own connection, not a new one, because the operation relies on the
    // secret just verified on it.
    ReaderConnection& connection = session.readerConnection();
    if (operation(connection) != 0) {
        // The error text is fetched before the disconnect, while the connection is still in the
        // state the failed operation left.
        const QString error = connection.readerGetError();
        connection.readerDisconnect();
        showError(context, error);
        return false;
    }
    connection.readerDisconnect();
    showNotice(context, success);
    return true;
}

}  // namespace

bool ChangeDSButPress(ScreenContext& context, AppSession& session) {
    return warnedOperation(
        context, session,
        QStringLiteral("Внимание! Ключ ДС будет сменён. Расшифрование ранее зашифрованных "
                       "сообщений с помощью режима ДС будет невозможно!\r\nНажмите 'ОК' для "
                       "подтверждения действия."),
        PasMode::ModePUK, [](ReaderConnection& connection) { return connection.readerGenDSKey(); },
        QStringLiteral("Ключ ДС сменён"));
}

bool ClearDeviceButPress(ScreenContext& context, AppSession& session) {
    return warnedOperation(
        context, session,
        QStringLiteral("Внимание! Все ключи и группы будут удалены. Расшифрование ранее "
                       "зашифрованных сообщений с помощью данного экземпляра ТАЛУН будет "
                       "невозможно!\r\nНажмите 'ОК' для подтверждения действия."),
        PasMode::ModeClear,
        [&session](ReaderConnection& connection) {
            // Reached only after the warning and the secret have been accepted, so a cancelled
            // action leaves the cached groups as they were.
            ClearGroupList(session.groupList());
            return connection.readerCleanCard();
        },
        QStringLiteral("Все данные с ТАЛУН удалены"));
}
