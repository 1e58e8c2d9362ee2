// The invitation dialog's logic: the three steps by which a token joins a
// group. The request and the invitation are the tokens' hex texts, passed on
// as the user pasted them and handed back on the clipboard.
#pragma once

#include "core/groups/group_action.h"

enum class GroupInviteMode : int { createRequest, acceptRequest, acceptInvite };

// The longest request or invitation the data field takes.
inline constexpr int kGroupDataMaxLength = 255;

class GroupInvite {
  public:
    // acceptRequest makes the invitation for the group at `position` of
    // `groupList`, whose name is taken now; the other modes ignore it.
    GroupInvite(GroupInviteMode mode, const GroupList& groupList, int position);

    GroupInviteMode mode() const { return mode_; }
    const QString& groupName() const { return groupName_; }

    // ---- What the dialog shows ----
    QString title() const;
    bool nameShown() const { return mode_ == GroupInviteMode::acceptInvite; }
    bool pasPhrShown() const { return mode_ != GroupInviteMode::acceptRequest; }
    bool dataShown() const { return mode_ != GroupInviteMode::createRequest; }
    QString nameHint() const { return QStringLiteral("Задайте имя группы"); }
    QString dataLabel() const;
    GroupField initialFocus() const;

    // Only the fields shown are checked.
    GroupFieldErrors validate(const QString& name, const QString& pasPhr,
                              const QString& data) const;

    // The dialog's "ОК" with a valid form. A request or an invitation goes
    // alone onto the clipboard and into a notice that tells where to send it;
    // an accepted invitation adds the group, not administered, to the cache.
    GroupDialogOutcome createInvite(ScreenContext& context, AppSession& session,
                                    const QString& name, const QString& pasPhr,
                                    const QString& data) const;

    // The token call alone, on a connected token: the request or invitation
    // text (empty on failure) and `result`, 0 or the plug-in's code.
    QString exchange(reader_connection::ReaderConnection& connection, const QString& name,
                     const QString& pasPhr, const QString& data, int& result) const;

    // The notice for a request or an invitation `text`.
    QString notice(const QString& text) const;

  private:
    GroupInviteMode mode_;
    QString groupName_;
};
