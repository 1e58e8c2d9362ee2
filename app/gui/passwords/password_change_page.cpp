/*
 * Shows three password fields and an OK button, with texts chosen by the mode. Enter in the last
 * field and the button both lead to okPressed, which checks the input, shows the errors and only
 * then runs the action given by the opener. The page closes as accepted only when that action
 * reports success.
 */
#include "gui/passwords/password_change_page.h"

#include "gui/widgets/fields.h"

#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kMaxCurrentLength = 255;
constexpr int kMaxNewLength = 127;

}  // namespace

PasswordChangePage::PasswordChangePage(PasChangeMode mode, PasswordChangeAction action,
                                       QWidget* parent)
    : OurPage(getSettingsTitle(mode), parent), mode_(mode), action_(std::move(action)) {
    const PasChangeTexts texts = pasChangeTexts(mode);
    const QString newHint = QStringLiteral("Новый ") + texts.newSecret;
    current_ = new PasswordField(texts.firstField, texts.firstField, kMaxCurrentLength, this);
    fresh_ = new PasswordField(newHint, newHint, kMaxNewLength, this);
    repeat_ = new PasswordField(QStringLiteral("Повторите ввод"), newHint, kMaxNewLength, this);
    ok_ = new QPushButton(QStringLiteral("OK"), this);
    // Otherwise Enter in the first two fields could press OK as well as move the focus.
    ok_->setAutoDefault(false);
    ok_->setMinimumSize(120, 36);

    auto* form = new QVBoxLayout;
    form->setSpacing(14);
    for (PasswordField* field : {current_, fresh_, repeat_}) form->addWidget(field);
    form->addSpacing(8);
    form->addWidget(ok_, 0, Qt::AlignLeft);
    auto* centred = new QHBoxLayout;
    // Stretches of 1, 3 and 1 give the form about three fifths of the width, roughly 360 of 600
    // pixels.
    centred->addStretch(1);
    centred->addLayout(form, 3);
    centred->addStretch(1);
    body()->addLayout(centred);
    body()->addStretch();

    // Enter moves on to the next field; in the last one it sends the form.
    connect(current_, &PasswordField::returnPressed, fresh_, [this] { fresh_->setFocus(); });
    connect(fresh_, &PasswordField::returnPressed, repeat_, [this] { repeat_->setFocus(); });
    connect(repeat_, &PasswordField::returnPressed, this, &PasswordChangePage::okPressed);
    connect(ok_, &QPushButton::clicked, this, &PasswordChangePage::okPressed);
    current_->setFocus();
}

void PasswordChangePage::okPressed() {
    const PasChangeCheck check =
        checkPasswordChange(mode_, current_->text(), fresh_->text(), repeat_->text());
    // All three are updated even when the check passes, so messages from an earlier press don't
    // linger with outdated results.
    current_->showError(check.current);
    fresh_->showError(check.fresh);
    repeat_->showError(check.repeat);
    if (!check.passed()) return;
    // On failure the page stays open with the text still in the fields, ready for another try.
    if (action_(mode_, current_->text(), fresh_->text())) accept();
}
