// The logic of the group management screen: the selected line and the
// action tiles, each opening a dialog through the navigation.
#pragma once

#include "core/groups/group_list.h"

#include <QString>

#include <optional>
#include <vector>

class GroupsNavigation;
class ScreenContext;

inline const QString kGroupManagementTitle = QStringLiteral("Управление группами");

// The tiles, in the screen's order.
enum class GroupTile {
    createGroup,
    renameGroup,
    changePasGroup,
    deleteGroup,
    createRequest,
    acceptInvite,
    acceptRequest,
};

struct GroupTileInfo {
    GroupTile tile;
    QString label;
    bool needsGroup;   // works on the selected group
    bool redrawsList;  // the dialog may change the list
};

// Every tile, in the screen's order.
const std::vector<GroupTileInfo>& groupTiles();

class GroupManagement {
  public:
    // Shows `groupList` as it is at each redraw (the session's cache).
    GroupManagement(ScreenContext& context, GroupsNavigation& navigation,
                    const GroupList& groupList);

    // The highlighted line; none while the list is empty.
    std::optional<int> selected() const;
    // A tap on a line of the list.
    void select(int position);

    // A tile's action. A tile that needs a group is refused with a message
    // while the list is empty, and never starts with a position outside it.
    // True when the list should be shown again.
    bool press(GroupTile tile);

  private:
    // After a deletion at the end the selection moves to the new last line.
    void keepSelectionInList();

    ScreenContext& context_;
    GroupsNavigation& navigation_;
    const GroupList& groupList_;
    int selected_ = 0;
};
