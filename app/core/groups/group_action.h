// What the group dialogs share: their fields' limit and errors, how their
// "ОК" ends, and the way each runs its one token action.
#pragma once

#include "core/groups/group_list.h"

#include <functional>

class AppSession;
class ScreenContext;

namespace reader_connection {
class ReaderConnection;
}

// The longest group name and group pass phrase the dialogs take; a pass
// phrase longer than a joining user can type would lock them out.
inline constexpr int kGroupFieldMaxLength = 30;

enum class GroupField { Name, PasPhr, Data };

// Texts both dialogs use.
inline const QString kGroupNameLabel = QStringLiteral("Имя группы");
inline const QString kGroupPasPhrLabel = QStringLiteral("Парольная фраза группы");
inline const QString kGroupPasPhrMissing = QStringLiteral("Необходимо ввести парольную фразу");

// The errors under the fields; empty where a field is fine or not shown.
struct GroupFieldErrors {
    QString name;
    QString pasPhr;
    QString data;
    bool passed() const { return name.isEmpty() && pasPhr.isEmpty() && data.isEmpty(); }
};

// How a dialog's "ОК" ended: the token check failed and the dialog keeps its
// input, or it closes with "OK" (Accepted) or "Cancel" (Rejected).
enum class GroupDialogOutcome { StayOpen, Accepted, Rejected };

// One token action of a group dialog: the token check, the progress screen,
// `action` (0 on success, else a code whose text the plug-in gives), then
// the cache: `patch` applies a success in place. When the check emptied the
// cache on the way (the PIN was entered anew) the list is read from the
// token again instead, success or not, so that the screen never shows an
// empty or stale list. A failure is shown under "Ошибка".
GroupDialogOutcome runGroupAction(
    ScreenContext& context, AppSession& session,
    const std::function<int(reader_connection::ReaderConnection&)>& action,
    const std::function<void(GroupList&)>& patch);
