/*
 * Keeps a token connected and verified for code that is about to use it, and holds shared helpers
 * for big-endian bytes, the private work folder, stored settings and the cached group list. The
 * token check works in stages: it tries the open connection, then reconnects in a bounded loop,
 * then tries a cached secret and at last opens the password dialog. Success through the dialog
 * empties the global group list, so GetGroupList runs the check before it looks whether the list
 * needs loading. Settings go through short-lived QSettings objects, and a write is flushed before
 * the call returns.
 */
#include "card_utils.h"

#include "password_dialog.h"
#include "screen_context.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <algorithm>
#include <array>

using reader_connection::ReaderConnection;

// ---- The token check ----

namespace {

constexpr int kMaxConnectAttempts = 50;
constexpr int kSeveralTokens = 124;
constexpr int kSecretBlocked = 108;
constexpr int kWrongSecretFirst = 140;
constexpr int kWrongSecretLast = 155;

const QString kError = QStringLiteral("Ошибка");
const QString kOk = QStringLiteral("ОК");
const QString kCancel = QStringLiteral("Отмена");

int verifySecret(ReaderConnection& connection, bool notepad, bool useCached) {
    return notepad ? connection.readerVerifyNotePas(QString(), useCached)
                   : connection.readerVerifyPin(QString(), useCached);
}

bool secretCached(const ReaderConnection& connection, bool notepad) {
    return notepad ? connection.isPinNoteCached() : connection.isPinCached();
}

// Tells a refused secret from other trouble: 108 and 140 to 155 inclusive count as a refusal,
// while 139 or 156 do not. After a refusal the check goes on to the password dialog; after other
// codes it offers a reconnect.
bool tokenRejected(int code) {
    return code == kSecretBlocked || (code >= kWrongSecretFirst && code <= kWrongSecretLast);
}

QString connectFailureText(int code) {
    if (code == kSeveralTokens) {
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
    return context.showMessage({kError, text, kOk, kCancel}) == kAnswerOk;
}

}  // namespace

// The earliest stage that succeeds ends the check. With askPin false a live or new connection is
// enough; with it true the secret chosen by is_note_pin must verify too. cachedReader matters only
// once a reconnect is needed, since readerCheck does not receive it.
bool checkAndReconnectReader(ScreenContext& context, ReaderConnection& connection,
                             ReaderCheckOptions options) {
    const bool notepad = options.is_note_pin;
    if (connection.readerCheck() == 0) {
        if (!options.askPin) return true;
        // An empty value asks whether the token still holds the verification.
        if (verifySecret(connection, notepad, false) == 0) return true;
        // The loop begins with readerConnect, so a connection that is alive but not verified is
        // closed first.
        connection.readerDisconnect();
    }
    for (int attempts = 0;; ++attempts) {
        // attempts counts the rounds already used: 0 to 49 allow one connect each, and at 50 the
        // loop ends with a message that has only an OK button, as there is no retry left to
        // refuse.
        if (attempts == kMaxConnectAttempts) {
            context.showMessage(
                {kError,
                 QStringLiteral("Не удалось соединиться с устройством ТАЛУН. \r\nПревышено "
                                "максимальное количество попыток присоединения. Попробуйте "
                                "перезапустить приложение."),
                 kOk, std::nullopt});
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
                // Neither success nor refusal, for example code 139: the secret itself was not
                // turned down, so the user is offered a reconnect, which uses up one attempt,
                // instead of the password dialog.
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
        // Reached when no secret is cached or the token refused it. The dialog is handed a closed
        // connection, and nothing here reconnects after it.
        connection.readerDisconnect();
        if (!PasswordDialog::showPinValidate(
                context, connection, notepad ? PasMode::ModePasNote : PasMode::ModePIN, false)) {
            return false;
        }
        // Another token, or another login, may be in use now.
        ClearGroupList();
        return true;
    }
}

// Works on the connection as it stands and does not reconnect. The && keeps the cached secret from
// being tried when none is held. A refusal and any other failure both come back as false.
bool verifyPin(ReaderConnection& connection, bool notepad) {
    if (verifySecret(connection, notepad, false) == 0) return true;
    return secretCached(connection, notepad) && verifySecret(connection, notepad, true) == 0;
}

// ---- Byte arrays ----

QByteArray Int16ToArray(int value) {
    // The high byte comes first and bits above the lowest 16 are dropped: 0x1234 gives 12 34,
    // 0x12345 gives 23 45 and -1 gives FF FF.
    QByteArray bytes(2, '\0');
    bytes[0] = static_cast<char>((value >> 8) & 0xFF);
    bytes[1] = static_cast<char>(value & 0xFF);
    return bytes;
}

QByteArray Int32ToArray(quint32 value) {
    QByteArray bytes(4, '\0');
    // The shift runs through 24, 16, 8 and 0, so 0x01020304 becomes 01 02 03 04.
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((value >> (24 - 8 * i)) & 0xFF);
    return bytes;
}

int ArrayToInt16(const QByteArray& list) {
    if (list.size() < 2) throw std::out_of_range("ArrayToInt16: fewer than two bytes");
    // char may be signed, so without the casts a low byte of 80 would widen to a negative number
    // and swamp the high byte. With them 01 80 gives 256 + 128 = 384. The result lies within 0 to
    // 65535, so -1 sent through Int16ToArray comes back as 65535.
    return (static_cast<uint8_t>(list[0]) << 8) | static_cast<uint8_t>(list[1]);
}

void CopyArray(QByteArray& target, const QByteArray& source, qsizetype offset) {
    if (offset < 0) throw std::out_of_range("CopyArray: negative offset");
    if (offset >= target.size()) return;
    // The early return above keeps the second term positive. For a target of 4 bytes, a source of
    // 3 and offset 2, count is min(3, 2) = 2 and the last source byte is left out.
    const qsizetype count = std::min(source.size(), target.size() - offset);
    std::copy_n(source.constData(), count, target.data() + offset);
}

void AddArray(QByteArray& list, const QByteArray& source) {
    list.append(source);
}

// ---- The work folder ----

namespace {

constexpr char kWorkFolderName[] = "quorvin";
// Qt reports the current user's rights in the User bits besides the Owner bits. Both sets are
// listed so that the mask test in getAppDir does not take the user's own rights for surplus ones.
constexpr QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                          QFile::ReadUser | QFile::WriteUser | QFile::ExeUser;

QString workFolderPath() {
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + '/' + kWorkFolderName;
}

}  // namespace

QString getAppDir() {
    const QString path = workFolderPath();
    const QFileInfo info(path);
    if (info.exists() && !info.isDir()) {
        throw WorkFolderError(
            QStringLiteral("%1 существует и не является папкой").arg(path).toStdString());
    }
    if (!info.exists()) {
        // mkpath also succeeds when the parents exist already. The last folder needs its own
        // mkdir, because that is the call that takes the mode.
        const QString parent = info.absolutePath();
        // Created with its mode at once, so no other user ever gets a look in.
        if (!QDir().mkpath(parent) || !QDir(parent).mkdir(kWorkFolderName, kOwnerOnly)) {
            throw WorkFolderError(
                QStringLiteral("не удалось создать папку %1").arg(path).toStdString());
        }
    } else if ((info.permissions() & ~kOwnerOnly) != 0 &&
               !QFile::setPermissions(path, kOwnerOnly)) {
        // A folder with surplus rights, say 0750, is cut back to 0700 first; if that fails, the
        // path is not handed out.
        throw WorkFolderError(
            QStringLiteral("не удалось закрыть доступ к папке %1").arg(path).toStdString());
    }
    return path;
}

void deleteAppDir() {
    const QString path = workFolderPath();
    // isDir follows links, so the link test has to come first: otherwise a link to a folder would
    // have the target's contents deleted. A plain file under this name matches neither branch and
    // stays.
    const QFileInfo info(path);
    // A link is removed itself; what it points to is not ours.
    if (info.isSymLink()) {
        QFile::remove(path);
    } else if (info.isDir()) {
        QDir(path).removeRecursively();
    }
}

// ---- Settings ----

namespace {

// The search list of workModeFromStored. A mode missing here could still be written, but would be
// read back as ModeDS.
constexpr std::array<WorkMode, 4> kWorkModes = {WorkMode::ModeDS, WorkMode::ModeTT,
                                                WorkMode::ModeGR, WorkMode::ModeUnknown};

void storeValue(const char* key, const QVariant& value) {
    // A default QSettings takes its location from the organization and application names set on
    // QCoreApplication, so these must be set before the first read or write.
    QSettings store;
    store.setValue(key, value);
    store.sync();
}

}  // namespace

QString workModeToStored(WorkMode mode) {
    switch (mode) {
        case WorkMode::ModeDS:
            return QStringLiteral("WorkMode.ModeDS");
        case WorkMode::ModeTT:
            return QStringLiteral("WorkMode.ModeTT");
        case WorkMode::ModeGR:
            return QStringLiteral("WorkMode.ModeGR");
        case WorkMode::ModeUnknown:
            break;
    }
    return QStringLiteral("WorkMode.ModeUnknown");
}

WorkMode workModeFromStored(const QString& stored) {
    for (const WorkMode mode : kWorkModes) {
        // Comparing with the writer's own output keeps both directions in step.
        // "WorkMode.ModeUnknown" therefore reads back as ModeUnknown, not as the default.
        if (stored == workModeToStored(mode)) return mode;
    }
    return WorkMode::ModeDS;
}

ApplSettings getSavedSettings() {
    const QSettings store;
    ApplSettings settings;
    // The member's initial value serves as the fallback, so the defaults are defined in
    // ApplSettings alone.
    settings.askNullPasPhr = store.value(kAskNullPasPhrKey, settings.askNullPasPhr).toBool();
    settings.askRepeatPasPhr = store.value(kAskRepeatPasPhrKey, settings.askRepeatPasPhr).toBool();
    settings.darkTheme = store.value(kDarkThemeKey, settings.darkTheme).toBool();
    if (store.contains(kDefWorkModeKey)) {
        settings.defWorkMode = workModeFromStored(store.value(kDefWorkModeKey).toString());
    }
    settings.defDirPath = getSavedDefDirPath();
    return settings;
}

std::optional<bool> getSavedDarkTheme() {
    const QSettings store;
    if (!store.contains(kDarkThemeKey)) return std::nullopt;
    return store.value(kDarkThemeKey).toBool();
}

std::optional<QString> getSavedDefDirPath() {
    const QSettings store;
    if (!store.contains(kDefDirPathKey)) return std::nullopt;
    return store.value(kDefDirPathKey).toString();
}

void saveBoolSetting(const char* key, bool value) {
    storeValue(key, value);
}

void saveDefWorkMode(WorkMode mode) {
    storeValue(kDefWorkModeKey, workModeToStored(mode));
}

void saveDefDirPath(const QString& path) {
    storeValue(kDefDirPathKey, path);
}

// ---- Group list ----

QList<GroupRecord> groupList;

GroupRecord GroupRecord::fromTokenEntry(const QString& entry) {
    if (entry.isEmpty()) return {};
    return {entry.mid(1), entry.front().unicode() == 1};
}

void ClearGroupList() {
    groupList.clear();
}

void GetGroupList(ScreenContext& context, ReaderConnection& connection) {
    // The check may empty groupList after a login through the dialog, so the isEmpty test has to
    // follow it; the other way round, groups of a previous token could stay.
    if (!checkAndReconnectReader(context, connection)) {
        context.showMessage({kError,
                             QStringLiteral("Не удалось соединиться с устройством ТАЛУН и считать "
                                            "список групп. \r\nПопробуйте перезапустить "
                                            "приложение."),
                             kOk, std::nullopt});
    } else if (groupList.isEmpty()) {
        const QStringList entries = connection.readerGetGroupList();
        ClearGroupList();
        // An empty result can mean a failure or a token without groups, and only the error text
        // tells them apart. In both cases groupList stays empty, so the next call reads the token
        // again.
        if (entries.isEmpty()) {
            // "OK" is the plug-in's text for success: the token has no groups.
            const QString error = connection.readerGetError();
            if (error != QStringLiteral("OK")) {
                context.showMessage(
                    {kError, QStringLiteral("Не удалось считать список групп. \r\n") + error, kOk,
                     std::nullopt});
            }
        }
        for (const QString& entry : entries) groupList.append(GroupRecord::fromTokenEntry(entry));
    }
    // Runs on each path, also after a failed check or when the cached list was kept, so callers
    // must reconnect before their next token operation.
    connection.readerDisconnect();
}

// Not a plain cast of the enum: ModeUnknown would give 3, while here it shares index 0 with
// ModeDS.
int modeIndex(WorkMode mode) {
    switch (mode) {
        case WorkMode::ModeTT:
            return 1;
        case WorkMode::ModeGR:
            return 2;
        case WorkMode::ModeDS:
        case WorkMode::ModeUnknown:
            break;
    }
    return 0;
}
