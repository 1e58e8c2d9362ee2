/*
 * Fills the session's group cache from the token. GetGroupList covers the whole visit, from
 * connection check to disconnect, and reuses a cache that has entries; readGroupList does the
 * reading and expects an open connection.
 */
#include "core/groups/load_group_list.h"

#include "core/session/app_session.h"
#include "core/session/token_check.h"
#include "core/ui/messages.h"

bool GetGroupList(ScreenContext& context, AppSession& session) {
    bool loaded = false;
    if (!checkAndReconnectReader(context, session)) {
        showError(context, QStringLiteral("Не удалось соединиться с устройством ТАЛУН и считать "
                                          "список групп. \r\nПопробуйте перезапустить "
                                          "приложение."));
    } else {
        // An empty cache is read again on each call, since it can't be told apart from one not
        // loaded.
        loaded = !session.groupList().isEmpty() || readGroupList(context, session);
    }
    session.readerConnection().readerDisconnect();
    return loaded;
}

bool readGroupList(ScreenContext& context, AppSession& session) {
    reader_connection::ReaderConnection& connection = session.readerConnection();
    GroupList& groupList = session.groupList();
    const QStringList entries = connection.readerGetGroupList();
    // Cleared even when the read failed, so stale entries don't pass for a loaded list.
    ClearGroupList(groupList);
    for (const QString& entry : entries) groupList.append(GroupRecord::fromTokenEntry(entry));
    if (!entries.isEmpty()) return true;
    // "OK" is the plug-in's text for success: the token has no groups.
    const QString error = connection.readerGetError();
    if (error == QStringLiteral("OK")) return true;
    showError(context, QStringLiteral("Не удалось считать список групп. \r\n") + error);
    return false;
}
