// The modal dialog of the three steps by which a token joins a group.
#pragma once

#include "core/groups/group_invite.h"
#include "gui/groups/group_form_dialog.h"

class AppSession;
class PasswordField;
class ScreenContext;

// Closes as accepted ("OK") after the token's part of the step succeeded and
// its notice was read, as rejected after "Отмена" or a refusal (shown
// first); a failed token check keeps it open with its input.
class GroupInviteDialog : public GroupFormDialog {
  public:
    GroupInviteDialog(GroupInvite invite, ScreenContext& context, AppSession& session,
                      QWidget* parent);

    const GroupInvite& invite() const { return invite_; }
    // Null where the mode shows no such field.
    GroupTextField* nameField() const { return name_; }
    PasswordField* pasPhrField() const { return pasPhr_; }
    GroupTextField* dataField() const { return data_; }

  protected:
    void okPressed() override;

  private:
    GroupInvite invite_;
    ScreenContext& context_;
    AppSession& session_;
    GroupTextField* name_ = nullptr;
    PasswordField* pasPhr_ = nullptr;
    GroupTextField* data_ = nullptr;
};

// Shows the dialog; `position` names the group in acceptRequest. True when
// it closed with "OK".
bool showGroupInviteDialog(ScreenContext& context, AppSession& session, GroupInviteMode mode,
                           int position, QWidget* parent);
