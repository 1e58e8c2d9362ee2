/*
 * Wraps a token action in the check, progress screen, cache update and disconnect. The connection
 * is released on each returning path, and an action's error is shown only after that.
 */
#include "core/groups/group_action.h"

#include "core/groups/load_group_list.h"
#include "core/session/app_session.h"
#include "core/session/token_check.h"
#include "core/ui/messages.h"

GroupDialogOutcome runGroupAction(
    ScreenContext& context, AppSession& session,
    const std::function<int(reader_connection::ReaderConnection&)>& action,
    const std::function<void(GroupList&)>& patch) {
    reader_connection::ReaderConnection& connection = session.readerConnection();
    GroupList& groupList = session.groupList();
    // Taken before the check, which may empty the list; a list already empty doesn't count as
    // emptied, so a success is then patched in.
    const bool hadGroups = !groupList.isEmpty();
    if (!checkAndReconnectReader(context, session)) {
        connection.readerDisconnect();
        return GroupDialogOutcome::StayOpen;
    }
    const bool emptied = hadGroups && groupList.isEmpty();
    context.openProgress({});
    const int result = action(connection);
    // Read before the list is read again, which would replace the plug-in's
    // last error.
    const QString error = result == 0 ? QString() : connection.readerGetError();
    context.closeProgress();
    // The fresh read replaces the patch, as applying both could enter the same change twice.
    if (emptied) {
        readGroupList(context, session);
    } else if (result == 0) {
        patch(groupList);
    }
    connection.readerDisconnect();
    if (result != 0) {
        showError(context, error);
        return GroupDialogOutcome::Rejected;
    }
    return GroupDialogOutcome::Accepted;
}
