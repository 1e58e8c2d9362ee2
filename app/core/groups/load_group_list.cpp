#include "core/groups/load_group_list.h"

#include "core/session/app_session.h"
#include "core/session/token_check.h"
#include "core/ui/messages.h"

void GetGroupList(ScreenContext& context, AppSession& session) {
    reader_connection::ReaderConnection& connection = session.readerConnection();
    GroupList& groupList = session.groupList();
    if (!checkAndReconnectReader(context, session)) {
        showError(context, QStringLiteral("Не удалось соединиться с устройством ТАЛУН и считать "
                                          "список групп. \r\nПопробуйте перезапустить "
                                          "приложение."));
    } else if (groupList.isEmpty()) {
        const QStringList entries = connection.readerGetGroupList();
        ClearGroupList(groupList);
        if (entries.isEmpty()) {
            // "OK" is the plug-in's text for success: the token has no groups.
            const QString error = connection.readerGetError();
            if (error != QStringLiteral("OK")) {
                showError(context, QStringLiteral("Не удалось считать список групп. \r\n") + error);
            }
        }
        for (const QString& entry : entries) groupList.append(GroupRecord::fromTokenEntry(entry));
    }
    connection.readerDisconnect();
}
