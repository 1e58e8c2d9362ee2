#include "gui/dialogs/password_dialog.h"

#include "gui/widgets/buttons.h"
#include "gui/widgets/fields.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kMaxEntryLength = 255;

}  // namespace

PasswordDialog::PasswordDialog(PasMode mode, EntryAttempt attempt, QWidget* parent)
    : OurDialog(parent, Placement::Centre), mode_(mode), attempt_(std::move(attempt)) {
    const QString title = pasModeTitle(mode);
    setWindowTitle(title);
    setMinimumWidth(420);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(12);
    auto* heading = new QLabel(title, this);
    QFont font = heading->font();
    font.setPixelSize(20);
    font.setWeight(QFont::Medium);
    heading->setFont(font);
    column->addWidget(heading);

    field_ = new PasswordField({}, QStringLiteral("Введите ") + title, kMaxEntryLength, this);
    column->addWidget(field_);
    if (mode == PasMode::ModePIN || mode == PasMode::ModePasNote) {
        forgot_ = new LinkButton(mode == PasMode::ModePIN
                                     ? QStringLiteral("Забыли или заблокировали ПИН?")
                                     : QStringLiteral("Забыли или заблокировали пароль?"),
                                 this);
        forgot_->setAutoDefault(false);
        connect(forgot_, &QPushButton::clicked, this, [this] {
            emit forgotPressed();
            // Back from the recovery pages the user types into the field
            // again, not into the link.
            field_->setFocus();
        });
        column->addWidget(forgot_, 0, Qt::AlignLeft);
    }

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    cancel_ = new QPushButton(QStringLiteral("Отмена"), this);
    cancel_->setObjectName(QStringLiteral("Cancel_but"));
    cancel_->setAutoDefault(false);
    ok_ = new QPushButton(QStringLiteral("ОК"), this);
    ok_->setObjectName(QStringLiteral("OK_but"));
    ok_->setAutoDefault(false);
    buttons->addWidget(cancel_);
    buttons->addWidget(ok_);
    column->addLayout(buttons);

    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(ok_, &QPushButton::clicked, this, &PasswordDialog::okPressed);
    connect(field_, &PasswordField::returnPressed, this, &PasswordDialog::okPressed);
    field_->setFocus();
}

void PasswordDialog::okPressed() {
    const QString value = field_->text();
    const QString error = validatePasswordEntry(mode_, value);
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
