// What the duplication page and the backup dialog do with their input: the
// procedures run in order, their outcome shown to the user. The whole runs
// (duplicate, request, backup file, restore) are also here without the
// messages, for the command-line client.
#pragma once

#include "core/duplication/backup_content.h"

#include <QString>

#include <functional>
#include <optional>

class AppSession;
class ScreenContext;

inline const QString kDublDoneText = QStringLiteral("Дублирование ТАЛУН успешно завершено");
inline const QString kRestoreDoneText = QStringLiteral("Резервирование ТАЛУН успешно завершено");

// The three backup runs, in order.
enum class DublMode { createRequest, acceptRequest, acceptDubl };

// The backup dialog's fields. PIN and PUK are those of the token the run
// works on; the pass phrase is the same in all three runs.
struct DublDialogInput {
    QString pin;
    QString puk;
    QString pasPhr;
    QString request;
};

// The duplication page's fields.
struct DublCardInput {
    QString mainPuk;
    QString mainPin;
    QString dublPuk;
    QString dublPin;
};

// ---- Whole runs; each throws DublFailure (or a file or channel failure) ----

// Reads the main token and writes it onto the duplicate.
void duplicateToken(ScreenContext& context, AppSession& session, const DublCardInput& input);

// Backup run 1: the request text.
QString makeBackupRequest(ScreenContext& context, AppSession& session,
                          const DublDialogInput& input);

// Backup run 2: the backup file made in a fresh work folder and copied to
// where `destination` says. False when no destination was chosen; the token's
// part is done then, the file is not kept. The work folder is gone after a
// failure.
bool makeBackupFile(ScreenContext& context, AppSession& session, const DublDialogInput& input,
                    const std::function<std::optional<QString>()>& destination);

// Backup run 3: the backup file at `path` written onto the backup token.
void restoreBackupFile(ScreenContext& context, AppSession& session, const DublDialogInput& input,
                       const QString& path);

// A backup file as picked by the user: its encrypted part and the
// invitation at its end. kBadBackupFileText for a file that cannot be one.
BackupFileParts readBackupFile(const QString& path);

// ---- Screen actions: true when the page or dialog closes ----

// "OK" on the duplication page.
bool DublCardButPress(ScreenContext& context, AppSession& session, const DublCardInput& input);

bool callCreateDublRequest(ScreenContext& context, AppSession& session,
                           const DublDialogInput& input);
bool callAcceptDublRequest(ScreenContext& context, AppSession& session,
                           const DublDialogInput& input);
bool callPerformDubl(ScreenContext& context, AppSession& session, const DublDialogInput& input);

// The backup dialog's "ОК" once its fields passed their checks.
bool processDubl(ScreenContext& context, AppSession& session, DublMode mode,
                 const DublDialogInput& input);
