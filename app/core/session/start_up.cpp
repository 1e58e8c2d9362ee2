/*
 * Runs the start sequence on the session's connection: initialise, search until one token answers,
 * connect, warn about a factory PUK, then ask for the PIN. Each stage that fails ends the start
 * with its own StartOutcome. The progress window is open from the first step and is closed on
 * every return path before the PIN dialog.
 */
#include "core/session/start_up.h"

#include "core/passwords/pas_modes.h"
#include "core/session/app_session.h"
#include "core/session/token_check.h"
#include "core/ui/passwords_navigation.h"
#include "core/ui/screen_context.h"
#include "core/ui/texts.h"

#include <cardbridge/cardbridge.h>

#include <optional>

StartOutcome startAppl(ScreenContext& context, PasswordsNavigation& navigation, AppSession& session,
                       const ReaderProbe& probe, QString* cause) {
    reader_connection::ReaderConnection& connection = session.readerConnection();
    context.openProgress(
        {.text = QStringLiteral("Подключение..."), .determinate = false, .cancellable = false});
    // A failure here is not acted on at once: the search still runs, and the status is looked at
    // after the loop.
    int status = connection.readerInit();
    while (!connection.readerCheckOneTalun()) {
        // Two tokens need no look at the readers.
        const std::optional<ReaderSnapshot> snapshot =
            probe && connection.result != CARDBRIDGE_ERR_MANY_TOKENS ? std::optional(probe())
                                                                     : std::nullopt;
        // Without a snapshot startCause can still judge by the result code alone. When it finds no
        // cause, the user is asked, and OK repeats the search with a new snapshot.
        if (const auto found = startCause(connection.result, snapshot ? &*snapshot : nullptr)) {
            context.closeProgress();
            if (cause) *cause = causeText(*found);
            return StartOutcome::Unavailable;
        }
        const QString answer = context.showMessage(
            {texts::kNotice, QStringLiteral("Подключите ровно одно устройство ТАЛУН и нажмите ОК"),
             texts::kOk, texts::kCancel});
        if (answer != kAnswerOk) {
            context.closeProgress();
            return StartOutcome::Declined;
        }
    }
    // Skipped after a failed initialisation, whose status then leads to ConnectFailed below.
    if (status == 0) status = connection.readerConnect();
    ClearGroupList(session.groupList());
    const bool factoryPuk = connection.readerGetDefPUKFlag();
    context.closeProgress();
    if (status != 0) return StartOutcome::ConnectFailed;

    if (factoryPuk) {
        const QString answer = context.showMessage(
            {texts::kNotice, QStringLiteral("Установлено значение PUK по умолчанию! Смените PUK!"),
             QStringLiteral("Сменить PUK"), texts::kCancel});
        // The outcome of the PUK change is not examined; the PIN dialog follows either way.
        if (answer == kAnswerOk) navigation.showPasswordChange(PasChangeMode::changePUK);
    }
    return showPinValidate(context, session, PasMode::ModePIN) ? StartOutcome::Started
                                                               : StartOutcome::PinRefused;
}
