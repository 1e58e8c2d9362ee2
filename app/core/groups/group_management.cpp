/*
 * Runs the group screen: a fixed table describes the tiles, and press looks up the tile, refuses
 * it if it needs a group and there is none, and otherwise opens the matching dialog. The list is a
 * reference to a cache that can change while a dialog is open, so the selected position is brought
 * back into range both before and after it.
 */
#include "core/groups/group_management.h"

#include "core/groups/group_change.h"
#include "core/groups/group_invite.h"
#include "core/ui/groups_navigation.h"
#include "core/ui/messages.h"

#include <algorithm>

const std::vector<GroupTileInfo>& groupTiles() {
    // Built once, on the first call. Each GroupTile value needs a row here, since press relies on
    // its lookup finding one.
    static const std::vector<GroupTileInfo> tiles = {
        {GroupTile::createGroup, QStringLiteral("Создать\r\nгруппу"), false, true},
        {GroupTile::renameGroup, QStringLiteral("Переименовать\r\nгруппу"), true, true},
        {GroupTile::changePasGroup, QStringLiteral("Сменить\r\nпарольную фразу"), true, false},
        {GroupTile::deleteGroup, QStringLiteral("Удалить\r\nгруппу"), true, true},
        {GroupTile::createRequest, QStringLiteral("Создать\r\nзапрос"), false, false},
        {GroupTile::acceptInvite, QStringLiteral("Принять\r\nприглашение"), false, true},
        {GroupTile::acceptRequest, QStringLiteral("Принять запрос/\r\nСоздать приглашение"), true,
         false},
    };
    return tiles;
}

GroupManagement::GroupManagement(ScreenContext& context, GroupsNavigation& navigation,
                                 const GroupList& groupList)
    : context_(context), navigation_(navigation), groupList_(groupList) {}

std::optional<int> GroupManagement::selected() const {
    // selected_ is never negative, so this one test also covers the empty list, where 0 >= 0 gives
    // no selection.
    if (selected_ >= groupList_.size()) return std::nullopt;
    return selected_;
}

void GroupManagement::select(int position) {
    if (position >= 0 && position < groupList_.size()) selected_ = position;
}

void GroupManagement::keepSelectionInList() {
    // The inner max keeps the upper bound at 0 for an empty list, as clamp needs low <= high. With
    // three lines and 2 selected, deleting the last leaves size 2 and the selection becomes 1.
    selected_ = std::clamp(selected_, 0, std::max(0, static_cast<int>(groupList_.size()) - 1));
}

bool GroupManagement::press(GroupTile tile) {
    const auto entry = std::find_if(groupTiles().begin(), groupTiles().end(),
                                    [tile](const GroupTileInfo& s) { return s.tile == tile; });
    keepSelectionInList();
    if (entry->needsGroup && groupList_.isEmpty()) {
        showError(context_, QStringLiteral("Необходимо выбрать группу"));
        return false;
    }
    // QList shares its data until one side is modified, so this snapshot costs little when the
    // dialog changes nothing.
    const GroupList before = groupList_;
    switch (tile) {
        case GroupTile::createGroup:
            navigation_.showGroupChangeDialog(GroupChangeMode::createGroup, 0);
            break;
        case GroupTile::renameGroup:
            navigation_.showGroupChangeDialog(GroupChangeMode::renameGroup, selected_);
            break;
        case GroupTile::changePasGroup:
            navigation_.showGroupChangeDialog(GroupChangeMode::changePasGroup, selected_);
            break;
        case GroupTile::deleteGroup:
            navigation_.showGroupChangeDialog(GroupChangeMode::deleteGroup, selected_);
            break;
        case GroupTile::createRequest:
            navigation_.showGroupInviteDialog(GroupInviteMode::createRequest, 0);
            break;
        case GroupTile::acceptInvite:
            navigation_.showGroupInviteDialog(GroupInviteMode::acceptInvite, 0);
            break;
        case GroupTile::acceptRequest:
            navigation_.showGroupInviteDialog(GroupInviteMode::acceptRequest, selected_);
            break;
    }
    keepSelectionInList();
    // A dialog's token check may have read the list anew.
    return entry->redrawsList || groupList_ != before;
}
