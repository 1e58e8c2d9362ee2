#include "core/duplication/dubl_procedure.h"

#include "core/duplication/backup_content.h"
#include "core/duplication/wiped_on_exit.h"
#include "core/files/file_procedure.h"
#include "core/notepad/notepad_storage.h"
#include "core/notepad/progress_scope.h"
#include "core/session/app_session.h"
#include "core/settings/work_folder.h"
#include "core/ui/messages.h"

#include <cardbridge/cardbridge.h>

#include <QFile>

using reader_connection::Bytes;
using reader_connection::ReaderConnection;

namespace {

constexpr int kConnectAttempts = 20;
// What the procedures' connections send wherever an operation carries the
// token's version: they never read the real one at connect.
constexpr int kDublCardVer = 5;
// Tokens from this version on take the copy without being cleared first.
constexpr int kFirstVersionNotCleared = 18;
constexpr int kGroupMode = 3;
// The whole content in one piece, encrypted on the host.
constexpr int kBackupFileFlag = CARDBRIDGE_FILE_HOST | CARDBRIDGE_FILE_FIRST | CARDBRIDGE_FILE_LAST;

const QString kBackupTokenPrompt = QStringLiteral(
    "Подключите только резервное устройство ТАЛУН, на которое будет записываться резервная "
    "копия. Другие ТАЛУН надо отключить.");
const QString kMainTokenDublPrompt = QStringLiteral(
    "Подключите только основное устройство ТАЛУН, с которого будет делаться дублирование. "
    "Другие ТАЛУН надо отключить.");
const QString kMainTokenBackupPrompt = QStringLiteral(
    "Подключите только основное устройство ТАЛУН, с которого будет делаться резервная копия. "
    "Другие ТАЛУН надо отключить.");
const QString kDuplicatePrompt = QStringLiteral(
    "Подключите только устройство ТАЛУН, которое будет дублем основного. Другие ТАЛУН надо "
    "отключить.");
const QString kEraseWarning =
    QStringLiteral("\r\nВнимание! Вся предыдущая информация с данного ТАЛУН будет удалена!");
const QString kConnectFailed = QStringLiteral("Не удалось подключиться к ТАЛУН.\r\n");

const QString kRequestFailed = QStringLiteral("Не удалось сформировать запрос на резервирование! ");
const QString kNotDone = QStringLiteral("Операция не выполнена! ");
const QString kDublDataFailed = QStringLiteral("Не удалось сформировать дублируемую информацию! ");
const QString kBackupDataFailed = QStringLiteral("Не удалось сформировать резервную информацию! ");
const QString kBackupWriteFailed = QStringLiteral("Не удалось записать резервную информацию! ");

[[noreturn]] void fail(const QString& text) {
    throw DublFailure(text);
}

// The failure text followed by the plug-in's words for what went wrong.
[[noreturn]] void failWithError(const QString& text, ReaderConnection& connection) {
    fail(text + connection.readerGetError());
}

// The failure text followed by a result code.
[[noreturn]] void failWithCode(const QString& text, int code) {
    fail(text + QStringLiteral("(%1)").arg(code));
}

// A procedure's connection: its own, on the application's plug-in host, with
// the initial values (only the pause after a failed connect follows the
// application's connection); released however the procedure ends.
class DublConnection {
  public:
    explicit DublConnection(AppSession& session) : connection_(session.pluginHost()) {
        connection_.connect_failure_pause = session.readerConnection().connect_failure_pause;
    }
    ~DublConnection() { connection_.readerDisconnect(); }
    DublConnection(const DublConnection&) = delete;
    DublConnection& operator=(const DublConnection&) = delete;

    ReaderConnection& operator*() { return connection_; }
    ReaderConnection* operator->() { return &connection_; }

  private:
    ReaderConnection connection_;
};

void connectOrCancel(ScreenContext& context, ReaderConnection& connection, const QString& prompt) {
    if (!ConnectForDubl(context, connection, prompt)) fail(kActionCancelledText);
}

// A work folder file that holds secrets while it exists: removed when the
// scope ends, however it ends.
class TransientFile {
  public:
    explicit TransientFile(QString path) : path_(std::move(path)) { QFile::remove(path_); }
    ~TransientFile() { QFile::remove(path_); }
    TransientFile(const TransientFile&) = delete;
    TransientFile& operator=(const TransientFile&) = delete;

    const QString& path() const { return path_; }

  private:
    QString path_;
};

// The backup file in the work folder: the content encrypted with the reserve
// group, then the invitation. The plug-in creates the file owner-only.
QString writeBackupFile(ReaderConnection& connection, const QString& dublData, const Bytes& notepad,
                        const QString& invitation) {
    const QByteArray invitationBytes = QByteArray::fromHex(invitation.toLatin1());
    // Anything else would be read back as part of the encrypted content.
    if (invitationBytes.size() != kBackupInvitationSize) {
        fail(kBackupDataFailed + QStringLiteral("Приглашение имеет неверную длину (%1 байт)")
                                     .arg(invitationBytes.size()));
    }
    QByteArray data = QByteArray::fromHex(dublData.toLatin1());
    std::optional<QByteArray> content = makeBackupContent(data, notepad);
    wipe(data);
    if (!content)
        fail(kBackupDataFailed + QStringLiteral("Данные слишком велики для резервной копии"));
    Bytes plain(content->begin(), content->end());
    wipe(*content);

    const QString path = getAppDir() + kBackupFileName;
    // Made anew, so it gets the plug-in's owner-only mode.
    QFile::remove(path);
    if (connection.readerEncryptFile(std::move(plain), path, kGroupMode, QString(),
                                     ReserveGroupName, kBackupFileFlag) != 0) {
        failWithError(kBackupDataFailed, connection);
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append) ||
        file.write(invitationBytes) != invitationBytes.size() || !file.flush()) {
        fail(file.errorString());
    }
    return path;
}

// Backup run 3's own part: the file's content, decrypted with the group the
// invitation brings and checked before any of it is used.
BackupContent openBackup(ReaderConnection& connection, const QString& pasPhr,
                         const QString& invitation, const Bytes& encrypted) {
    // A group left behind by a run that was cut short.
    connection.readerDeleteGroup(ReserveGroupName);
    if (connection.readerAcceptInviteForGroup(ReserveGroupName, pasPhr, invitation) != 0) {
        failWithError(kBackupWriteFailed, connection);
    }
    QByteArray content;
    {
        const TransientFile decrypted(getAppDir() + kBackupContentFileName);
        if (connection.readerDecryptFile(encrypted, decrypted.path(), kGroupMode, QString(),
                                         ReserveGroupName, kBackupFileFlag) != 0) {
            failWithError(kBackupWriteFailed, connection);
        }
        QFile file(decrypted.path());
        if (!file.open(QIODevice::ReadOnly)) fail(file.errorString());
        content = file.readAll();
        if (file.error() != QFileDevice::NoError) {
            wipe(content);
            fail(file.errorString());
        }
    }
    std::optional<BackupContent> parsed = parseBackupContent(content);
    wipe(content);
    if (!parsed) fail(kBadBackupFileText);
    connection.readerDeleteGroup(ReserveGroupName);
    return std::move(*parsed);
}

}  // namespace

DublFailure::DublFailure(const QString& text) : std::runtime_error(text.toStdString()) {}

bool ConnectForDubl(ScreenContext& context, ReaderConnection& connection, const QString& prompt) {
    QString shown = prompt;
    for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
        if (!confirm(context, texts::kNotice, shown)) return false;
        connection.readerInit();
        if (connection.readerConnect({.skipGetSN = true}) == 0) {
            connection.current_card_ver = kDublCardVer;
            return true;
        }
        shown = kConnectFailed + prompt;
    }
    return false;
}

QString CreateDublRequest(ScreenContext& context, AppSession& session, const QString& pasPhr,
                          const QString& pin) {
    DublConnection connection(session);
    connectOrCancel(context, *connection, kBackupTokenPrompt);
    ProgressScope progress(context);
    if (connection->readerVerifyPin(pin) != 0) failWithError(kRequestFailed, *connection);
    QString request = connection->readerCreateRequestForGroup(pasPhr);
    if (request.isEmpty()) failWithError(kRequestFailed, *connection);
    return request;
}

DublSource AcceptDublRequest(ScreenContext& context, AppSession& session, const QString& pasPhr,
                             const QString& request, const QString& puk, const QString& pin,
                             bool dubl) {
    DublConnection connection(session);
    connectOrCancel(context, *connection, dubl ? kMainTokenDublPrompt : kMainTokenBackupPrompt);
    ProgressScope progress(context);
    if (connection->readerVerifyPin(pin) != 0) failWithError(kNotDone, *connection);
    // A group left behind by a run that was cut short.
    if (!dubl) connection->readerDeleteGroup(ReserveGroupName);
    DublSource source;
    QString data = connection->readerGetDublData(puk);
    const WipedOnExit wipedData(data);
    if (data.isEmpty()) failWithError(dubl ? kDublDataFailed : kBackupDataFailed, *connection);
    if (!dubl) {
        if (connection->readerCreateGroup(ReserveGroupName, pasPhr) != 0) {
            failWithError(kBackupDataFailed, *connection);
        }
        source.invitation = connection->readerCreateInviteForGroup(ReserveGroupName, request);
        if (source.invitation.isEmpty()) failWithError(kBackupDataFailed, *connection);
    }
    if (DublNoteGet(source.notepad, *connection) != 0) {
        failWithError(kBackupDataFailed, *connection);
    }
    if (dubl) {
        source.first = std::move(data);
        return source;
    }
    source.first = writeBackupFile(*connection, data, source.notepad, source.invitation);
    wipe(source.notepad);
    connection->readerDeleteGroup(ReserveGroupName);
    return source;
}

void PerformDubl(ScreenContext& context, AppSession& session, const QString& pasPhr,
                 const QString& invitation, const QString& data, const Bytes& bytes,
                 const QString& puk, const QString& pin, bool dubl) {
    DublConnection connection(session);
    connectOrCancel(context, *connection,
                    (dubl ? kDuplicatePrompt : kBackupTokenPrompt) + kEraseWarning);
    ProgressScope progress(context);
    if (connection->readerVerifyPin(pin) != 0) failWithError(kNotDone, *connection);
    BackupContent copy;
    const WipedOnExit wipedData(copy.dublData);
    const WipedOnExit wipedNotepad(copy.notepad);
    if (dubl) {
        copy = {data, bytes};
    } else {
        copy = openBackup(*connection, pasPhr, invitation, bytes);
    }
    if (connection->readerVerifyPUK(puk) != 0) {
        failWithError(QStringLiteral("Не удалось предъявить PUK резервного устройства! "),
                      *connection);
    }
    if (connection->readerGetCardVer() < kFirstVersionNotCleared) {
        if (const int code = connection->readerCleanCard(); code != 0) {
            failWithCode(QStringLiteral("Не удалось очистить карту! "), code);
        }
    }
    if (const int code = connection->readerSetDublData(puk, copy.dublData); code != 0) {
        failWithCode(dubl ? QStringLiteral("Не удалось записать дублируемую информацию! ")
                          : kBackupWriteFailed,
                     code);
    }
    // Without a notepad block the target's notepad stays as the steps above
    // left it.
    if (!copy.notepad.empty()) {
        if (connection->readerVerifyPin(pin) != 0) failWithError(kNotDone, *connection);
        if (const int code = DublNoteSet(copy.notepad, *connection); code != 0) {
            failWithCode(QStringLiteral("Не удалось скопировать Блокнот! "), code);
        }
    }
}

void removeLeftOverBackupContent() {
    try {
        QFile::remove(getAppDir() + kBackupContentFileName);
    } catch (const WorkFolderError&) {
        // No work folder, so nothing was left in it.
    }
}
