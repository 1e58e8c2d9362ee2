/*
 * Joins the token procedures into whole runs and wraps those runs as screen actions. The runs
 * throw on failure and, apart from the procedures' own prompts, show nothing; the actions catch
 * the exception, show its text and return whether the screen may close. Direct duplication passes
 * the data from one token to the next in memory, while a backup goes through a request, an
 * encrypted file and a restore, each started separately with input carried over by the user.
 */
#include "core/duplication/dubl_actions.h"

#include "core/duplication/dubl_procedure.h"
#include "core/duplication/wiped_on_exit.h"
#include "core/files/file_procedure.h"
#include "core/settings/work_folder.h"
#include "core/ui/messages.h"

#include <QFile>
#include <QSaveFile>

namespace {

// Runs `run` (true when the screen closes); a failure is shown under
// "Ошибка" with its text and keeps the screen open.
template <class Run>
bool reportingFailures(ScreenContext& context, Run run) {
    // DublFailure stores its text as UTF-8, which is why what() is decoded that way. Exceptions
    // not derived from std::exception pass through.
    try {
        return run();
    } catch (const std::exception& e) {
        showError(context, QString::fromUtf8(e.what()));
        return false;
    }
}

// Copies the backup file made in the work folder to `destination` as a whole:
// a file already there is replaced only once the copy is complete. The copy
// holds the token's keys, if encrypted: it is the owner's alone.
void keepBackupFile(const QString& made, const QString& destination) {
    QFile in(made);
    if (!in.open(QIODevice::ReadOnly)) throw DublFailure(in.errorString());
    const QByteArray bytes = in.readAll();
    // readAll returns whatever it got even when reading breaks off, so only the error state tells
    // a partial read from a complete one.
    if (in.error() != QFileDevice::NoError) throw DublFailure(in.errorString());
    QSaveFile out(destination);
    // The order matters: permissions are narrowed before the first byte is written, and commit
    // comes last. If an earlier step fails, the later ones are skipped and the uncommitted
    // temporary file is discarded, leaving the destination untouched.
    if (!out.open(QIODevice::WriteOnly) ||
        !out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        out.write(bytes) != bytes.size() || !out.commit()) {
        throw DublFailure(out.errorString());
    }
}

}  // namespace

void duplicateToken(ScreenContext& context, AppSession& session, const DublCardInput& input) {
    // The final true selects direct duplication, which needs no pass phrase or request, hence the
    // empty arguments. In this mode source.first holds the duplication data itself as hex text,
    // not a file path.
    DublSource source =
        AcceptDublRequest(context, session, {}, {}, input.mainPuk, input.mainPin, true);
    // Both guards are declared after source, so they are destroyed before it, also when
    // PerformDubl throws.
    const WipedOnExit wipedData(source.first);
    const WipedOnExit wipedNotepad(source.notepad);
    if (source.first.isEmpty()) {
        throw DublFailure(QStringLiteral("Ошибка формирования информации для дублирования."));
    }
    // AcceptDublRequest has released its connection by now; PerformDubl opens another and asks the
    // user to connect the duplicate.
    PerformDubl(context, session, {}, {}, source.first, source.notepad, input.dublPuk,
                input.dublPin, true);
}

QString makeBackupRequest(ScreenContext& context, AppSession& session,
                          const DublDialogInput& input) {
    // The PIN is that of the backup token, which makes the request; the PUK and request fields are
    // not used in this run.
    QString request = CreateDublRequest(context, session, input.pasPhr, input.pin);
    if (request.isEmpty()) {
        throw DublFailure(QStringLiteral("Не удалось сформировать запрос на резервирование!"));
    }
    return request;
}

bool makeBackupFile(ScreenContext& context, AppSession& session, const DublDialogInput& input,
                    const std::function<std::optional<QString>()>& destination) {
    // Whatever an earlier run left there goes; the procedure makes it anew.
    deleteAppDir();
    try {
        // With false as the last argument, source.first is the path of the encrypted file in the
        // work folder.
        const DublSource source = AcceptDublRequest(context, session, input.pasPhr, input.request,
                                                    input.puk, input.pin, false);
        if (source.invitation.isEmpty()) {
            throw DublFailure(QStringLiteral("Ошибка формирования информации для резервирования."));
        }
        if (source.first.isEmpty()) {
            throw DublFailure(QStringLiteral("Не удалось сохранить резервную информацию!"));
        }
        // Asked only once the file exists, so the user picks no destination for a run that fails
        // earlier.
        const std::optional<QString> chosen = destination();
        if (chosen) keepBackupFile(source.first, *chosen);
        // The work copy goes whether or not a destination was chosen. If keepBackupFile throws,
        // this line is skipped and the handler below removes the folder instead.
        QFile::remove(source.first);
        return chosen.has_value();
    } catch (...) {
        deleteAppDir();
        // Rethrows the same exception, so the caller still sees the original failure and its text.
        throw;
    }
}

BackupFileParts readBackupFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw DublFailure(file.errorString());
    // A file picked by mistake may be huge: no more is read than a backup
    // file can be.
    const QByteArray bytes = file.read(kBackupFileLimit + 1);
    if (file.error() != QFileDevice::NoError) throw DublFailure(file.errorString());
    std::optional<BackupFileParts> parts;
    // The extra byte asked for above shows an oversized file: 1048576 bytes are still accepted,
    // 1048577 are not. Too large and too short both leave parts empty and end in the same message.
    if (bytes.size() <= kBackupFileLimit) parts = splitBackupFile(bytes);
    if (!parts) throw DublFailure(kBadBackupFileText);
    return std::move(*parts);
}

void restoreBackupFile(ScreenContext& context, AppSession& session, const DublDialogInput& input,
                       const QString& path) {
    // Read and split before PerformDubl starts, so a file of impossible size is refused before the
    // user is asked to connect a token that will be overwritten.
    const BackupFileParts parts = readBackupFile(path);
    // The encrypted bytes travel in the parameter that carries the notepad in direct duplication;
    // PerformDubl decrypts them into both parts, so the data argument stays empty.
    PerformDubl(context, session, input.pasPhr, parts.invitation, {}, parts.encrypted, input.puk,
                input.pin, false);
}

bool DublCardButPress(ScreenContext& context, AppSession& session, const DublCardInput& input) {
    return reportingFailures(context, [&] {
        duplicateToken(context, session, input);
        showNotice(context, kDublDoneText);
        return true;
    });
}

bool callCreateDublRequest(ScreenContext& context, AppSession& session,
                           const DublDialogInput& input) {
    return reportingFailures(context, [&] {
        const QString request = makeBackupRequest(context, session, input);
        // Copied before the notice appears, because its text says the data is already in the
        // clipboard.
        context.setClipboardText(request);
        showNotice(context,
                   QStringLiteral("Нижеприведенные данные необходимо ввести в форму при "
                                  "формировании файла для резервирования. Данные автоматически "
                                  "скопированы в буфер обмена. \r\n\r\nДанные для отправки:\r\n") +
                       request);
        return true;
    });
}

bool callAcceptDublRequest(ScreenContext& context, AppSession& session,
                           const DublDialogInput& input) {
    return reportingFailures(context, [&] {
        const bool kept = makeBackupFile(context, session, input, [&] {
            return context.saveFile(QStringLiteral("Сохранить резервную информацию в:"),
                                    QStringLiteral("quorvin.backup"), std::nullopt);
        });
        // Declining to choose a destination is reported as a cancellation, not an error, and the
        // false result keeps the dialog open for another try.
        if (!kept) showNotice(context, kActionCancelledText);
        return kept;
    });
}

bool callPerformDubl(ScreenContext& context, AppSession& session, const DublDialogInput& input) {
    return reportingFailures(context, [&] {
        const std::optional<QString> path =
            context.openFile(QStringLiteral("Выберите файл с данными для резервной копии"));
        // Thrown rather than returned, so a missing choice takes the same route as other failures:
        // an error message, with the dialog left open.
        if (!path) throw DublFailure(QStringLiteral("Не выбран файл с резервной копией"));
        restoreBackupFile(context, session, input, *path);
        showNotice(context, kRestoreDoneText);
        return true;
    });
}

bool processDubl(ScreenContext& context, AppSession& session, DublMode mode,
                 const DublDialogInput& input) {
    switch (mode) {
        case DublMode::createRequest:
            return callCreateDublRequest(context, session, input);
        case DublMode::acceptRequest:
            return callAcceptDublRequest(context, session, input);
        case DublMode::acceptDubl:
            // Leaves the switch for the restore call below, which also gives the function a return
            // value on every path.
            break;
    }
    return callPerformDubl(context, session, input);
}
