/*
 * Turns a GroupChange into a form and runs it: the change decides which fields or question appear,
 * checks the input and carries out the action. On OK, okPressed reads the fields, shows the errors
 * from validate, and calls changeGroup only if there are none; finish then closes the dialog or
 * keeps it open.
 */
#include "gui/groups/group_dialog.h"

#include "core/session/app_session.h"
#include "gui/widgets/fields.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

// The base class is initialised first, so the title is read from `change` before it is moved into
// change_; the body must use change_ from then on.
GroupDialog::GroupDialog(GroupChange change, ScreenContext& context, AppSession& session,
                         QWidget* parent)
    : GroupFormDialog(change.title(), parent),
      change_(std::move(change)),
      context_(context),
      session_(session) {
    if (change_.nameShown()) {
        name_ = new GroupTextField(change_.nameLabel(), change_.nameLabel(), kGroupFieldMaxLength,
                                   this);
        name_->setObjectName(QStringLiteral("GroupNameField"));
        form()->addWidget(name_);
    }
    if (change_.pasPhrShown()) {
        pasPhr_ = new PasswordField(change_.pasPhrLabel(), change_.pasPhrLabel(),
                                    kGroupFieldMaxLength, this);
        pasPhr_->setObjectName(QStringLiteral("GroupPasPhrField"));
        form()->addWidget(pasPhr_);
        connect(pasPhr_, &PasswordField::returnPressed, this, [this] { okPressed(); });
    }
    if (!change_.question().isEmpty()) {
        question_ = new QLabel(change_.question(), this);
        question_->setWordWrap(true);
        question_->setTextFormat(Qt::PlainText);
        form()->addWidget(question_);
    }
    if (name_) {
        // Enter sends the form where the change says so, otherwise moves to the pass phrase; with
        // neither, it does nothing here.
        connect(name_->edit(), &QLineEdit::returnPressed, this, [this] {
            if (change_.nameEnterSends()) {
                okPressed();
            } else if (pasPhr_) {
                pasPhr_->setFocus();
            }
        });
        name_->setFocus();
    } else if (pasPhr_) {
        pasPhr_->setFocus();
    } else {
        // Nothing to type: Enter confirms.
        okButton()->setDefault(true);
        okButton()->setFocus();
    }
}

// A field not shown is passed on as a null string, both to validate and to changeGroup.
void GroupDialog::okPressed() {
    const QString name = name_ ? name_->text() : QString();
    const QString pasPhr = pasPhr_ ? pasPhr_->text() : QString();
    const GroupFieldErrors errors = change_.validate(name, pasPhr);
    if (name_) name_->showError(errors.name);
    if (pasPhr_) pasPhr_->showError(errors.pasPhr);
    if (errors.passed()) {
        finish(change_.changeGroup(context_, session_, name, pasPhr));
    } else if (!errors.name.isEmpty()) {
        name_->setFocus();
    } else {
        // Reached when validation failed without a name error. Here, as in the branch above, the
        // field is used without a null test, so validate must report errors only for fields that
        // are shown.
        pasPhr_->setFocus();
    }
}

bool showGroupChangeDialog(ScreenContext& context, AppSession& session, GroupChangeMode mode,
                           int position, QWidget* parent) {
    // The change is built from the session's list at this moment, so `position` must refer to that
    // same list.
    GroupDialog dialog(GroupChange(mode, session.groupList(), position), context, session, parent);
    return dialog.exec() == QDialog::Accepted;
}
