// How the group screen opens its dialogs without knowing their widgets.
#pragma once

enum class GroupChangeMode : int;
enum class GroupInviteMode : int;

class GroupsNavigation {
  public:
    virtual ~GroupsNavigation() = default;

    // The dialog that creates, renames, re-keys or deletes the group at
    // `position` of the cached list; true when it closed with "OK".
    virtual bool showGroupChangeDialog(GroupChangeMode mode, int position) = 0;
    // The dialog of a step of joining a group; `position` names the group in
    // acceptRequest. True when it closed with "OK".
    virtual bool showGroupInviteDialog(GroupInviteMode mode, int position) = 0;
};
