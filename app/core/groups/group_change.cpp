/*
 * Turns one of four group operations into dialog texts, input checks, a token call and a matching
 * edit of the cached list. The mode fixed at construction selects the behaviour: it decides which
 * fields are shown, validate checks just those, and changeGroup hands runGroupAction two
 * callbacks, send for the token and patch for the cache. The group's name and position are
 * captured up front, so send addresses the group by name while patch finds its record by position
 * and confirms it by that name.
 */
#include "core/groups/group_change.h"

#include <reader_connection/reader_connection.h>

GroupChange::GroupChange(GroupChangeMode mode, const GroupList& groupList, int position)
    : mode_(mode), position_(mode == GroupChangeMode::createGroup ? 0 : position) {
    // value() yields a default record for a position outside the list, so the name is then empty.
    if (mode != GroupChangeMode::createGroup) currentName_ = groupList.value(position).name;
}

QString GroupChange::title() const {
    switch (mode_) {
        case GroupChangeMode::createGroup:
            return QStringLiteral("Создать группу");
        case GroupChangeMode::renameGroup:
            return QStringLiteral("Переименовать группу");
        case GroupChangeMode::deleteGroup:
            return QStringLiteral("Удалить группу");
        case GroupChangeMode::changePasGroup:
            break;
    }
    return QStringLiteral("Сменить парольную фразу");
}

bool GroupChange::nameShown() const {
    return mode_ == GroupChangeMode::createGroup || mode_ == GroupChangeMode::renameGroup;
}

bool GroupChange::pasPhrShown() const {
    return mode_ == GroupChangeMode::createGroup || mode_ == GroupChangeMode::changePasGroup;
}

QString GroupChange::nameLabel() const {
    return mode_ == GroupChangeMode::renameGroup ? QStringLiteral("Новое имя группы")
                                                 : kGroupNameLabel;
}

QString GroupChange::pasPhrLabel() const {
    return mode_ == GroupChangeMode::changePasGroup ? QStringLiteral("Новая парольная фраза")
                                                    : kGroupPasPhrLabel;
}

QString GroupChange::question() const {
    if (mode_ != GroupChangeMode::deleteGroup) return {};
    return QStringLiteral("Вы действительно хотите удалить группу ") + currentName_ +
           QStringLiteral("?");
}

GroupFieldErrors GroupChange::validate(const QString& name, const QString& pasPhr) const {
    GroupFieldErrors errors;
    if (nameShown() && name.isEmpty())
        errors.name = QStringLiteral("Необходимо ввести ") + nameLabel();
    if (pasPhrShown() && pasPhr.isEmpty()) errors.pasPhr = kGroupPasPhrMissing;
    return errors;
}

GroupDialogOutcome GroupChange::changeGroup(ScreenContext& context, AppSession& session,
                                            const QString& name, const QString& pasPhr) const {
    return runGroupAction(
        context, session,
        [&](reader_connection::ReaderConnection& connection) {
            return send(connection, name, pasPhr);
        },
        [&](GroupList& groupList) { patch(groupList, name); });
}

int GroupChange::send(reader_connection::ReaderConnection& connection, const QString& name,
                      const QString& pasPhr) const {
    switch (mode_) {
        case GroupChangeMode::createGroup:
            return connection.readerCreateGroup(name, pasPhr);
        case GroupChangeMode::renameGroup:
            return connection.readerRenameGroup(currentName_, name);
        case GroupChangeMode::deleteGroup:
            return connection.readerDeleteGroup(currentName_);
        case GroupChangeMode::changePasGroup:
            break;
    }
    // changePasGroup leaves the switch by its break and ends up here, so there is a return on
    // every path.
    return connection.readerChangePasPhrGroup(currentName_, pasPhr);
}

void GroupChange::patch(GroupList& groupList, const QString& name) const {
    if (mode_ == GroupChangeMode::createGroup) {
        groupList.append({name, true});
        return;
    }
    // The list may have been reread since the dialog opened, so the position alone proves nothing.
    // If the dialog took B at position 1 of A, B and the list now holds just A, 1 >= 1 and the
    // cache stays as it is.
    if (position_ < 0 || position_ >= groupList.size() ||
        groupList[position_].name != currentName_) {
        return;
    }
    // A pass phrase change matches neither test, as the record holds no pass phrase.
    if (mode_ == GroupChangeMode::renameGroup) groupList[position_].name = name;
    if (mode_ == GroupChangeMode::deleteGroup) groupList.removeAt(position_);
}
