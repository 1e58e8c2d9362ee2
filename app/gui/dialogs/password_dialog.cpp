/*
 * Asks for one secret and keeps asking until an entry is accepted or the user gives up. okPressed
 * checks the entry by mode and only then hands it to the attempt callback, whose outcome closes
 * the dialog, empties the field or leaves the text for correction. The callback runs while the
 * dialog is still open.
 */
#include "gui/dialogs/password_dialog.h"

#include "gui/widgets/buttons.h"
#include "gui/widgets/fields.h"

#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kMaxEntryLength = 255;

}  // namespace

PasswordDialog::PasswordDialog(PasMode mode, EntryAttempt attempt, QWidget* parent)
    : FormDialog(pasModeTitle(mode), Placement::Centre, parent),
      mode_(mode),
      attempt_(std::move(attempt)) {
    cancelButton()->setObjectName(QStringLiteral("Cancel_but"));
    okButton()->setObjectName(QStringLiteral("OK_but"));
    field_ = new PasswordField({}, QStringLiteral("Введите ") + pasModeTitle(mode), kMaxEntryLength,
                               this);
    form()->addWidget(field_);
    // In the other modes forgot_ stays null, so users of forgotLink() must allow for that.
    if (mode == PasMode::ModePIN || mode == PasMode::ModePasNote) {
        forgot_ = new LinkButton(mode == PasMode::ModePIN
                                     ? QStringLiteral("Забыли или заблокировали ПИН?")
                                     : QStringLiteral("Забыли или заблокировали пароль?"),
                                 this);
        // Buttons in a dialog are auto-default, so the link could otherwise take the Enter key
        // meant for the entry.
        forgot_->setAutoDefault(false);
        connect(forgot_, &QPushButton::clicked, this, [this] {
            emit forgotPressed();
            // Back from the recovery pages the user types into the field
            // again, not into the link.
            field_->setFocus();
        });
        form()->addWidget(forgot_, 0, Qt::AlignLeft);
    }
    connect(field_, &PasswordField::returnPressed, this, &PasswordDialog::okPressed);
    field_->setFocus();
}

void PasswordDialog::okPressed() {
    const QString value = field_->text();
    const QString error = validatePasswordEntry(mode_, value);
    // Passed on even when empty, so that a valid entry replaces the message of an earlier one.
    field_->showError(error);
    if (!error.isEmpty()) return;
    const EntryOutcome outcome = attempt_(value);
    switch (outcome) {
        case EntryOutcome::Accepted:
            accept();
            return;
        case EntryOutcome::ClearText:
            field_->edit()->clear();
            break;
        case EntryOutcome::KeepText:
            break;
    }
    field_->setFocus();
}
