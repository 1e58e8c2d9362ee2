/*
 * Splits token entries into marker and name, and empties the cached list.
 */
#include "core/groups/group_list.h"

GroupRecord GroupRecord::fromTokenEntry(const QString& entry) {
    if (entry.isEmpty()) return {};
    return {entry.mid(1), entry.front().unicode() == 1};
}

void ClearGroupList(GroupList& groupList) {
    groupList.clear();
}
