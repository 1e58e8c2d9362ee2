// The group dialog's logic: creating, renaming, re-keying and deleting a
// group of the token, with the cached list kept in step.
#pragma once

#include "core/groups/group_action.h"

enum class GroupChangeMode : int { createGroup, renameGroup, deleteGroup, changePasGroup };

class GroupChange {
  public:
    // Works on the group at `position` of `groupList` (unused when creating);
    // its name is taken now.
    GroupChange(GroupChangeMode mode, const GroupList& groupList, int position);

    GroupChangeMode mode() const { return mode_; }
    int position() const { return position_; }
    const QString& currentName() const { return currentName_; }

    // ---- What the dialog shows ----
    QString title() const;
    bool nameShown() const;
    bool pasPhrShown() const;
    QString nameLabel() const;
    QString pasPhrLabel() const;
    // The delete confirmation, shown in place of fields; empty otherwise.
    QString question() const;
    // Enter in the name field sends the form (renaming) or moves on to the
    // pass phrase field (creating).
    bool nameEnterSends() const { return mode_ == GroupChangeMode::renameGroup; }

    // Only the fields shown are checked.
    GroupFieldErrors validate(const QString& name, const QString& pasPhr) const;

    // The dialog's "ОК" with a valid form: the token action, the cache
    // updated on success, a failure shown.
    GroupDialogOutcome changeGroup(ScreenContext& context, AppSession& session, const QString& name,
                                   const QString& pasPhr) const;

    // The token call alone, on a connected token: 0 or the plug-in's code.
    int send(reader_connection::ReaderConnection& connection, const QString& name,
             const QString& pasPhr) const;

  private:
    // A success in the cache; only the record the dialog was opened on is
    // touched.
    void patch(GroupList& groupList, const QString& name) const;

    GroupChangeMode mode_;
    int position_;
    QString currentName_;
};
