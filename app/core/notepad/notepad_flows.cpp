/*
 * Runs opening, saving, clearing and policy switching as straight sequences against the token,
 * each ending in a message or a returned value. openNotepad picks the secret from the policy the
 * token reports, reads or recovers the content and hands it over by value. The other flows clear
 * the changed mark, replace the notepad or flip the mode only after the token has accepted the
 * work. They share the session's ReaderConnection, whose error text is fetched before
 * readerDisconnect, and progress is closed before a result is shown. Clearing and policy switching
 * go through confirmWithSecret and then use the connection without opening it themselves.
 */
#include "core/notepad/notepad_flows.h"

#include "core/notepad/notepad_storage.h"
#include "core/notepad/progress_scope.h"
#include "core/passwords/pas_modes.h"
#include "core/session/app_session.h"
#include "core/session/token_check.h"
#include "core/ui/messages.h"
#include "core/ui/notepad_navigation.h"

using reader_connection::ReaderConnection;

namespace {

// Tokens up to this version keep no notepad storage between sessions: it is
// created each time the notepad is opened.
constexpr int kLastVersionWithoutStorage = 3;

// Put in front of opening failures only; the trailing space matters because the reason is appended
// directly.
const QString kProcessingError = QStringLiteral("Ошибка обработки блокнота! ");

QString damagedText() {
    return QStringLiteral(
        "Данные блокнота повреждены! Работа с блокнотом возможна после его очистки!\r\nУдалить "
        "все данные блокнота?");
}

QString recoveredText(int copy) {
    return QStringLiteral(
               "Заголовок хранилища Блокнота на носителе был повреждён. Восстановлено "
               "содержимое копии %1.\r\nСохраните Блокнот на носитель, чтобы записать "
               "исправленный заголовок.")
        .arg(copy);
}

QString storageTooSmallText(const NoteInf& info) {
    return QStringLiteral("Хранилище Блокнота на носителе слишком мало (%1 байт).")
        .arg(info.empty() ? 0 : info[0]);
}

// The shortfall is computed here: a block of 9000 bytes against a copy area of 8000 reports 1000
// bytes missing.
QString tooLargeText(qsizetype blockLength, int copySize) {
    return QStringLiteral(
               "Блокнот не помещается на носитель: в сжатом виде он занимает %1 байт, а места "
               "для него %2 байт (не хватает %3 байт). Удалите часть записей или таблиц и "
               "сохраните Блокнот снова.")
        .arg(blockLength)
        .arg(copySize)
        .arg(blockLength - copySize);
}

// The token's text for the last failure, taken before the token is released.
QString releaseWithError(ReaderConnection& connection) {
    const QString text = connection.readerGetError();
    connection.readerDisconnect();
    return text;
}

// Returns the empty result so that callers can fail in one statement. When the text comes from
// releaseWithError, that argument is evaluated first, so the token is already released while the
// error is on the screen.
std::optional<Notepad> openFailure(ScreenContext& context, const QString& text) {
    showError(context, kProcessingError + text);
    return std::nullopt;
}

// Reads the notepad, recovering a damaged header when one copy area is
// sound. The connection stays open.
int readOrRecover(ScreenContext& context, ReaderConnection& connection, const NoteInf& info,
                  Notepad& notepad, int& recoveredCopy) {
    // The scope ends with this function, before openNotepad shows any of its messages.
    ProgressScope progress(context);
    const int code = ReadNote(notepad, connection, info);
    // Recovery is tried only when the header names an active copy but its checksum does not match.
    // Damage behind a matching checksum lies elsewhere, so kDamaged is returned as it is and leads
    // to the offer to clear.
    if (code != notepad_code::kDamaged || notepad.header.activeCopy == 0 ||
        notepad.header.checkCrc()) {
        return code;
    }
    return RecoverNote(notepad, connection, info, recoveredCopy);
}

// The warning before a change of the whole notepad, then the secret that
// allows it; false when the user declines either.
bool confirmWithSecret(ScreenContext& context, AppSession& session, const QString& warning,
                       PasMode secret) {
    // The order rests on &&: the secret is not asked for unless the warning was accepted.
    return confirm(context, texts::kWarning,
                   warning + QStringLiteral("\r\nНажмите 'ОК' для подтверждения действия.")) &&
           showPinValidate(context, session, secret, false);
}

}  // namespace

std::optional<Notepad> openNotepad(ScreenContext& context, AppSession& session) {
    ReaderConnection& connection = session.readerConnection();
    // No PIN is asked yet, because which secret is needed becomes known only from the policy read
    // below.
    if (!checkAndReconnectReader(context, session, {.askPin = false})) {
        connection.readerDisconnect();
        return std::nullopt;
    }
    // Has to precede readerGetNoteInf, which describes the storage. With version 4 or later the &&
    // skips the creation.
    if (connection.current_card_ver <= kLastVersionWithoutStorage &&
        connection.readerCreateNote() != 0) {
        return openFailure(context, releaseWithError(connection));
    }
    const NoteInf info = connection.readerGetNoteInf();
    if (info.empty()) return openFailure(context, releaseWithError(connection));
    const bool notePin = policyModeOf(info) == NotepadPolicyMode::ModePolicyNote;
    // The secret is checked on the open connection first. Only if that fails is the connection
    // dropped and set up again, this time with askPin left at its default and the kind of secret
    // chosen by the policy.
    if (!verifyPin(connection, notePin)) {
        connection.readerDisconnect();
        if (!checkAndReconnectReader(context, session, {.is_note_pin = notePin})) {
            connection.readerDisconnect();
            return std::nullopt;
        }
    }

    Notepad notepad;
    int recoveredCopy = 0;
    const int code = readOrRecover(context, connection, info, notepad, recoveredCopy);
    if (code == 0) {
        // Released before the recovery warning, so the token is not held while the user reads it.
        connection.readerDisconnect();
        if (recoveredCopy != 0) {
            context.showMessage({texts::kWarning, recoveredText(recoveredCopy), texts::kOk, {}});
        }
        return notepad;
    }
    // This text is built from the storage information, so the token is not asked for an error; the
    // other codes below do take its last error.
    if (code == notepad_code::kStorageTooSmall) {
        connection.readerDisconnect();
        return openFailure(context, storageTooSmallText(info));
    }
    if (code != notepad_code::kDamaged) return openFailure(context, releaseWithError(connection));

    // The connection stays open during the question, because readerClearNote needs it if the user
    // agrees.
    if (!confirm(context, texts::kError, damagedText())) {
        connection.readerDisconnect();
        return std::nullopt;
    }
    ProgressScope progress(context);
    if (connection.readerClearNote() != 0) {
        const QString text = releaseWithError(connection);
        progress.close();
        return openFailure(context, text);
    }
    // Reads the cleared storage into the same object so that it is set up for later saving; the
    // information fetched before the clearing is used again.
    const int reread = ReadNote(notepad, connection, info);
    connection.readerDisconnect();
    if (reread != 0) return std::nullopt;
    return notepad;
}

void NotepadOpen(ScreenContext& context, AppSession& session, NotepadNavigation& navigation) {
    if (auto notepad = openNotepad(context, session)) {
        navigation.showNotepadPage(std::move(*notepad));
    }
}

bool SaveNotepad(ScreenContext& context, AppSession& session, Notepad& notepad) {
    // Checked before the token is touched, so an oversized notepad costs no connection and no PIN
    // prompt.
    if (const auto problem = describeOversize(notepad)) {
        showError(context, *problem);
        return false;
    }
    ReaderConnection& connection = session.readerConnection();
    // The policy is taken from the notepad in memory, not read from the token again.
    const bool notePin = notepad.policyMode == NotepadPolicyMode::ModePolicyNote;
    if (!checkAndReconnectReader(context, session,
                                 {.cachedReader = true, .is_note_pin = notePin})) {
        connection.readerDisconnect();
        return false;
    }
    ProgressScope progress(context);
    qsizetype blockLength = 0;
    const int result = WriteNote(notepad, connection, &blockLength);
    // The text has to be settled before readerDisconnect. kTooLarge gets its own text, with the
    // length WriteNote reported through blockLength; other failures use the token's error.
    const QString failure = result == notepad_code::kTooLarge
                                ? tooLargeText(blockLength, notepad.copySize)
                            : result != 0 ? connection.readerGetError()
                                          : QString();
    connection.readerDisconnect();
    progress.close();
    if (result != 0) {
        showError(context, failure);
        return false;
    }
    // Reached only after a successful write, so a failed save leaves the notepad marked as it was.
    notepad.isChanged = false;
    showNotice(context, QStringLiteral("Блокнот сохранён на носителе"));
    return true;
}

bool callClearNote(ScreenContext& context, AppSession& session, Notepad& notepad) {
    if (!confirmWithSecret(context, session,
                           QStringLiteral("Внимание! Все данные блокнота будут удалены!"),
                           PasMode::ModeClear)) {
        return false;
    }
    ReaderConnection& connection = session.readerConnection();
    ProgressScope progress(context);
    if (connection.readerClearNote() != 0) {
        const QString text = releaseWithError(connection);
        progress.close();
        showError(context, text);
        return false;
    }
    // The cleared storage reads as never written: this sets up the offsets
    // and the copy size, whatever its result.
    Notepad cleared;
    ReadNote(cleared, connection, connection.readerGetNoteInf());
    connection.readerDisconnect();
    progress.close();
    // Assigned only now, so a refused or failed clearing leaves the caller's notepad as it was.
    notepad = std::move(cleared);
    showNotice(context, QStringLiteral("Все данные из Блокнота удалены"));
    return true;
}

bool ChangeNotepadPolicyButPress(ScreenContext& context, AppSession& session,
                                 NotepadPolicyMode& policyMode) {
    if (!confirmWithSecret(context, session,
                           QStringLiteral("Внимание! Будет изменена политика доступа к Блокноту!"),
                           PasMode::ModePUK)) {
        return false;
    }
    ReaderConnection& connection = session.readerConnection();
    ProgressScope progress(context);
    // The call takes no target policy, which is why the caller's mode is flipped afterwards
    // instead of being set to a requested value.
    const int result = connection.readerChangeNotePolicy();
    const QString failure = result != 0 ? connection.readerGetError() : QString();
    connection.readerDisconnect();
    progress.close();
    if (result != 0) {
        showError(context, failure);
        return false;
    }
    // The notice below depends on the new value: ModePolicyPIN becomes ModePolicyNote and is
    // reported as "включён".
    policyMode = policyMode == NotepadPolicyMode::ModePolicyPIN ? NotepadPolicyMode::ModePolicyNote
                                                                : NotepadPolicyMode::ModePolicyPIN;
    showNotice(context,
               QStringLiteral("Доступ к Блокноту по дополнительному паролю ") +
                   (policyMode == NotepadPolicyMode::ModePolicyNote ? QStringLiteral("включён")
                                                                    : QStringLiteral("выключен")));
    return true;
}
