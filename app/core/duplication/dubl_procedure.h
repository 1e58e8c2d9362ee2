// Copying a main token onto a second token: directly (duplication, both
// tokens at hand one after the other) or through an encrypted backup file in
// three runs (a request on the backup token, the file made on the main token,
// the file written onto the backup token). The backup travels through a
// temporary group that the main token creates and invites the backup token
// into; it is deleted again on both tokens.
//
// Each procedure works on a connection of its own on the session's plug-in
// host and leaves the application's connection alone. Each asks the user to
// attach only the token in question, shows the progress screen while it
// works, and on every failure closes the progress screen, releases its
// connection and removes the decrypted content before passing the failure on.
#pragma once

#include <reader_connection/reader_connection.h>

#include <QString>

#include <stdexcept>

class AppSession;
class ScreenContext;

// The temporary group of a backup.
inline const QString ReserveGroupName = QStringLiteral("^@_tvtu_evctj_mjxidea!_");

// Work folder files: the backup file being made, and the decrypted content
// during a restore (owner-only, removed as soon as it has been read).
inline const QString kBackupFileName = QStringLiteral("/quorvin.backup");
inline const QString kBackupContentFileName = QStringLiteral("/quorvin.backup.decr");

inline const QString kBadBackupFileText = QStringLiteral("Некорректный файл с резервной копией");

// A procedure's failure; what() is the text for the user (UTF-8). Failures of
// the file system or the channel that have no text of their own pass on as
// the exceptions they are.
class DublFailure : public std::runtime_error {
  public:
    explicit DublFailure(const QString& text);
};

// Asks the user to attach the token (`prompt`, "ОК" or "Отмена") and
// connects, at most 20 times; true once connected. The connection then sends
// the version 5 wherever an operation carries one.
bool ConnectForDubl(ScreenContext& context, reader_connection::ReaderConnection& connection,
                    const QString& prompt);

// Backup run 1, on the backup token: the backup request text.
QString CreateDublRequest(ScreenContext& context, AppSession& session, const QString& pasPhr,
                          const QString& pin);

struct DublSource {
    // Duplication: the duplication data. Backup: the path of the backup file
    // in the work folder.
    QString first;
    // Duplication: the notepad block (empty when the token has none).
    reader_connection::Bytes notepad;
    // Backup: the invitation text that closes the backup file.
    QString invitation;
};

// On the main token: reads what is to be copied. Duplication (`dubl`) needs
// neither the pass phrase nor the request. A backup writes the encrypted file
// into the work folder; a failed one may leave it there.
DublSource AcceptDublRequest(ScreenContext& context, AppSession& session, const QString& pasPhr,
                             const QString& request, const QString& puk, const QString& pin,
                             bool dubl);

// On the duplicate or the backup token: writes the copy, after clearing a
// token older than version 18. Duplication takes `data` and the notepad block
// in `bytes`; a backup takes the file's encrypted part in `bytes` and the
// invitation text of its end.
void PerformDubl(ScreenContext& context, AppSession& session, const QString& pasPhr,
                 const QString& invitation, const QString& data,
                 const reader_connection::Bytes& bytes, const QString& puk, const QString& pin,
                 bool dubl);

// A restore that was cut short (the process ended) may have left the
// decrypted content in the work folder: removed at start-up.
void removeLeftOverBackupContent();
