/*
 * Creates, restricts and removes the work folder under the platform's cache directory. getAppDir
 * and deleteAppDir both build the path through workFolderPath, so they act on the same place.
 */
#include "core/settings/work_folder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

constexpr char kWorkFolderName[] = "quorvin";
// On Unix Qt reports the current user's rights in the User bits next to the Owner bits. Both sets
// are listed, or a folder with mode 0700 would seem to have extra rights.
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
    // An existing folder is changed only if it grants more than kOwnerOnly: 0755 is cut to 0700,
    // while 0700 is left alone.
    if (!info.exists()) {
        const QString parent = info.absolutePath();
        // Created with its mode at once, so no other user ever gets a look in.
        if (!QDir().mkpath(parent) || !QDir(parent).mkdir(kWorkFolderName, kOwnerOnly)) {
            throw WorkFolderError(
                QStringLiteral("не удалось создать папку %1").arg(path).toStdString());
        }
    } else if ((info.permissions() & ~kOwnerOnly) != 0 &&
               !QFile::setPermissions(path, kOwnerOnly)) {
        throw WorkFolderError(
            QStringLiteral("не удалось закрыть доступ к папке %1").arg(path).toStdString());
    }
    return path;
}

void deleteAppDir() {
    const QString path = workFolderPath();
    // The link test must come first, because isDir follows links.
    const QFileInfo info(path);
    // A link is removed itself; what it points to is not ours.
    if (info.isSymLink()) {
        QFile::remove(path);
    } else if (info.isDir()) {
        QDir(path).removeRecursively();
    }
}
