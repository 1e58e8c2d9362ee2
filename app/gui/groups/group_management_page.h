// "Управление группами": the token's groups and the tiles that create,
// rename, re-key and delete them and run the steps of joining one.
#pragma once

#include "core/groups/group_management.h"
#include "core/ui/groups_navigation.h"
#include "gui/widgets/windows.h"

#include <map>

class AppSession;
class GroupListView;
class QPushButton;
class ScreenContext;

class GroupManagementPage : public OurPage, public GroupsNavigation {
  public:
    GroupManagementPage(ScreenContext& context, AppSession& session, QWidget* parent);

    GroupListView* list() const { return list_; }
    QPushButton* tileButton(GroupTile tile) const { return tiles_.at(tile); }
    const GroupManagement& management() const { return management_; }

    bool showGroupChangeDialog(GroupChangeMode mode, int position) override;
    bool showGroupInviteDialog(GroupInviteMode mode, int position) override;

  private:
    void showList();

    ScreenContext& context_;
    AppSession& session_;
    GroupManagement management_;
    GroupListView* list_;
    std::map<GroupTile, QPushButton*> tiles_;
};
