/*
 * Builds the form for one invite step from a GroupInvite, which decides the fields, the first
 * focus and the checks. okPressed gathers the text, shows an error under each field concerned and
 * moves the focus to the first of them in form order. Without errors it calls createInvite and
 * lets finish act on the outcome.
 */
#include "gui/groups/group_invite_dialog.h"

#include "core/session/app_session.h"
#include "gui/widgets/fields.h"

#include <QLineEdit>
#include <QVBoxLayout>

// The title is taken before the move, as the base class is initialised first; below, only invite_
// still holds the step.
GroupInviteDialog::GroupInviteDialog(GroupInvite invite, ScreenContext& context,
                                     AppSession& session, QWidget* parent)
    : GroupFormDialog(invite.title(), parent),
      invite_(std::move(invite)),
      context_(context),
      session_(session) {
    // Enter only moves on to the next field; "ОК" alone sends the form.
    QLineEdit* previous = nullptr;
    // Adds a field and links the previous one's Enter to it. With all three shown, Enter goes from
    // name to pass phrase to data and has no link after that. The outer lambda may capture
    // `previous` by reference because it runs only inside this constructor; the inner one outlives
    // it and so copies the pointer.
    auto chain = [&](QWidget* field, QLineEdit* edit) {
        form()->addWidget(field);
        if (previous) {
            connect(previous, &QLineEdit::returnPressed, field, [field] { field->setFocus(); });
        }
        previous = edit;
    };
    if (invite_.nameShown()) {
        name_ = new GroupTextField(kGroupNameLabel, invite_.nameHint(), kGroupFieldMaxLength, this);
        name_->setObjectName(QStringLiteral("GroupNameField"));
        chain(name_, name_->edit());
    }
    if (invite_.pasPhrShown()) {
        pasPhr_ =
            new PasswordField(kGroupPasPhrLabel, kGroupPasPhrLabel, kGroupFieldMaxLength, this);
        pasPhr_->setObjectName(QStringLiteral("GroupPasPhrField"));
        chain(pasPhr_, pasPhr_->edit());
    }
    if (invite_.dataShown()) {
        data_ =
            new GroupTextField(invite_.dataLabel(), invite_.dataLabel(), kGroupDataMaxLength, this);
        data_->setObjectName(QStringLiteral("GroupDataField"));
        chain(data_, data_->edit());
    }
    // The focus must name a field created above, since the pointers of the others are still null.
    switch (invite_.initialFocus()) {
        case GroupField::Name:
            name_->setFocus();
            break;
        case GroupField::PasPhr:
            pasPhr_->setFocus();
            break;
        case GroupField::Data:
            data_->setFocus();
            break;
    }
}

void GroupInviteDialog::okPressed() {
    // Fields the step does not show count as null strings, so validate and createInvite take the
    // same arguments in every mode.
    const QString name = name_ ? name_->text() : QString();
    const QString pasPhr = pasPhr_ ? pasPhr_->text() : QString();
    const QString data = data_ ? data_->text() : QString();
    const GroupFieldErrors errors = invite_.validate(name, pasPhr, data);
    if (name_) name_->showError(errors.name);
    if (pasPhr_) pasPhr_->showError(errors.pasPhr);
    if (data_) data_->showError(errors.data);
    if (errors.passed()) {
        finish(invite_.createInvite(context_, session_, name, pasPhr, data));
    } else if (!errors.name.isEmpty()) {
        name_->setFocus();
    } else if (!errors.pasPhr.isEmpty()) {
        pasPhr_->setFocus();
    } else {
        // With name and pass phrase ruled out, the failure must lie in the data, which requires
        // that field to be shown.
        data_->setFocus();
    }
}

bool showGroupInviteDialog(ScreenContext& context, AppSession& session, GroupInviteMode mode,
                           int position, QWidget* parent) {
    // `position` is resolved against the session's list as it stands when the dialog opens.
    GroupInviteDialog dialog(GroupInvite(mode, session.groupList(), position), context, session,
                             parent);
    return dialog.exec() == QDialog::Accepted;
}
