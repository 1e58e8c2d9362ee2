// The cached group list of the token in use.
#pragma once

#include <QList>
#include <QString>

struct GroupRecord {
    QString name;
    bool isAdmin = false;

    // The token reports each group as a marker character and the name; the
    // marker 1 means this token administers the group.
    static GroupRecord fromTokenEntry(const QString& entry);

    bool operator==(const GroupRecord&) const = default;
};

// One list for the whole application, held by the session and emptied and
// refilled in place, so that every screen holding it sees the changes. Empty
// also means "not loaded".
using GroupList = QList<GroupRecord>;

void ClearGroupList(GroupList& groupList);
