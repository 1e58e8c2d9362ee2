// The modal dialog that creates, renames, re-keys or deletes a group.
#pragma once

#include "core/groups/group_change.h"
#include "gui/groups/group_form_dialog.h"

class AppSession;
class PasswordField;
class QLabel;
class ScreenContext;

// Closes as accepted ("OK") after the token made the change, as rejected
// after "Отмена" or a refusal (shown first); a failed token check keeps it
// open with its input.
class GroupDialog : public GroupFormDialog {
  public:
    GroupDialog(GroupChange change, ScreenContext& context, AppSession& session, QWidget* parent);

    const GroupChange& change() const { return change_; }
    // Null where the mode shows no such field or text.
    GroupTextField* nameField() const { return name_; }
    PasswordField* pasPhrField() const { return pasPhr_; }
    QLabel* questionLabel() const { return question_; }

  protected:
    void okPressed() override;

  private:
    GroupChange change_;
    ScreenContext& context_;
    AppSession& session_;
    GroupTextField* name_ = nullptr;
    PasswordField* pasPhr_ = nullptr;
    QLabel* question_ = nullptr;
};

// Shows the dialog for the group at `position` of the session's list; true
// when it closed with "OK".
bool showGroupChangeDialog(ScreenContext& context, AppSession& session, GroupChangeMode mode,
                           int position, QWidget* parent);
