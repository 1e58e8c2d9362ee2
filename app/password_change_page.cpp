/*
 * Runs a change of one of the token's secrets, from the choice of operation to the token's reply.
 * The selection page opens the form in the mode of the pressed button, and that mode then picks
 * the wording, the checks and the reader command. Pressing OK checks the three fields first, and
 * only a form without messages reaches the action callback. PasswordChangeButPress connects, sends
 * one command, disconnects and then shows the reply. A true result closes the form, while false
 * leaves it open with its text for another try.
 */
#include "password_change_page.h"

#include "card_utils.h"
#include "screen_context.h"

#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Entry limits handed to the password fields. The new secret and its repeat share one limit; with
// different limits a long value could be cut in one field and never match the other.
constexpr int kMaxCurrentLength = 255;
constexpr int kMaxNewLength = 127;

}  // namespace

// The last mode leaves the switch by `break` and gets its texts from the return below it, so the
// function returns on every path. With no `default`, a compiler can warn when a new mode is
// missing here. In the unblock modes the first field asks for the PUK and the new secret is a
// different one: unblockPIN pairs "PUK" with "ПИН".
PasChangeTexts pasChangeTexts(PasChangeMode mode) {
    const QString pin = QStringLiteral("ПИН");
    const QString puk = QStringLiteral("PUK");
    const QString clear = QStringLiteral("Пароль очистки");
    const QString note = QStringLiteral("Пароль Блокнота");
    switch (mode) {
        case PasChangeMode::changePIN:
            return {QStringLiteral("Сменить ПИН"), pin, pin,
                    QStringLiteral("Новый ПИН успешно установлен!")};
        case PasChangeMode::unblockPIN:
            return {QStringLiteral("Разблокировать ПИН"), puk, pin,
                    QStringLiteral("ПИН разблокирован и новое значение успешно установлено!")};
        case PasChangeMode::changePUK:
            return {QStringLiteral("Сменить PUK"), puk, puk,
                    QStringLiteral("Новый PUK успешно установлен!")};
        case PasChangeMode::changeClear:
            return {clear, clear, clear, QStringLiteral("Пароль очистки успешно установлен!")};
        case PasChangeMode::changePasNote:
            return {QStringLiteral("Сменить пароль Блокнота"), note, note,
                    QStringLiteral("Пароль Блокнота успешно установлен!")};
        case PasChangeMode::unblockPasNote:
            break;
    }
    return {QStringLiteral("Разблокировать пароль Блокнота"), puk, note,
            QStringLiteral("Пароль Блокнота разблокирован и новое значение успешно установлено!")};
}

QString getSettingsTitle(PasChangeMode mode) {
    return pasChangeTexts(mode).title;
}

// Fills each field's message independently, so several can appear at once. With an empty new value
// and "12" as the repeat, the new field asks for input and the repeat reports a mismatch; with
// both empty, each asks for input. Length and equality with the current secret are not checked
// here.
PasChangeCheck checkPasswordChange(PasChangeMode mode, const QString& current, const QString& fresh,
                                   const QString& repeat) {
    const PasChangeTexts texts = pasChangeTexts(mode);
    PasChangeCheck check;
    if (current.isEmpty()) check.current = QStringLiteral("Необходимо ввести ") + texts.firstField;
    if (fresh.isEmpty()) check.fresh = QStringLiteral("Необходимо ввести новый ") + texts.newSecret;
    if (repeat.isEmpty()) {
        check.repeat = QStringLiteral("Необходимо повторно ввести новый ") + texts.newSecret;
    } else if (repeat != fresh) {
        // The message runs the secret's name into "не совпадают" as it always has.
        check.repeat = QStringLiteral("Введённые значения нового ") + texts.newSecret +
                       QStringLiteral("не совпадают");
    }
    return check;
}

namespace {

// Returns the reader's reply, where the caller takes 0 as success. For the two unblock modes
// `current` carries the PUK, in line with the first field's label.
int sendChange(reader_connection::ReaderConnection& connection, PasChangeMode mode,
               const QString& current, const QString& fresh) {
    switch (mode) {
        case PasChangeMode::changePIN:
            return connection.readerChangePin(current, fresh);
        case PasChangeMode::unblockPIN:
            return connection.readerUnblockPin(current, fresh);
        case PasChangeMode::changePUK:
            return connection.readerChangePuk(current, fresh);
        case PasChangeMode::changeClear:
            return connection.readerChangeClearPas(current, fresh);
        case PasChangeMode::changePasNote:
            return connection.readerChangeNotePas(current, fresh);
        case PasChangeMode::unblockPasNote:
            break;
    }
    return connection.readerUnblockNotePas(current, fresh);
}

}  // namespace

bool PasswordChangeButPress(ScreenContext& context, reader_connection::ReaderConnection& connection,
                            PasChangeMode mode, const QString& current, const QString& fresh) {
    // The PIN prompt is switched off because the form already holds the secret that authorises the
    // operation.
    if (!checkAndReconnectReader(context, connection, {.askPin = false})) {
        connection.readerDisconnect();
        return false;
    }
    const int reply = sendChange(connection, mode, current, fresh);
    // Disconnecting comes before either message, so the reader is not held while the user reads
    // it.
    connection.readerDisconnect();
    const QString ok = QStringLiteral("ОК");
    if (reply != 0) {
        context.showMessage(
            {QStringLiteral("Ошибка"), connection.readerGetError(), ok, std::nullopt});
        return false;
    }
    context.showMessage(
        {QStringLiteral("Сообщение"), pasChangeTexts(mode).success, ok, std::nullopt});
    return true;
}

// ---- PasswordChangePage ----

PasswordChangePage::PasswordChangePage(PasChangeMode mode, PasswordChangeAction action,
                                       QWidget* parent)
    : OurPage(getSettingsTitle(mode), parent), mode_(mode), action_(std::move(action)) {
    const PasChangeTexts texts = pasChangeTexts(mode);
    const QString newHint = QStringLiteral("Новый ") + texts.newSecret;
    current_ = new PasswordField(texts.firstField, texts.firstField, kMaxCurrentLength, this);
    fresh_ = new PasswordField(newHint, newHint, kMaxNewLength, this);
    repeat_ = new PasswordField(QStringLiteral("Повторите ввод"), newHint, kMaxNewLength, this);
    ok_ = new QPushButton(QStringLiteral("OK"), this);
    // Push buttons in a Qt dialog are auto-default, so Enter in a field could also press this one.
    // That would send the form from the first field, where Enter should only move the focus on.
    ok_->setAutoDefault(false);
    ok_->setMinimumSize(120, 36);

    auto* form = new QVBoxLayout;
    form->setSpacing(14);
    for (PasswordField* field : {current_, fresh_, repeat_}) form->addWidget(field);
    form->addSpacing(8);
    form->addWidget(ok_, 0, Qt::AlignLeft);
    auto* centred = new QHBoxLayout;
    centred->addStretch(1);
    // Stretch factors 1, 3 and 1 give the form about three fifths of the width: of 1000 units,
    // roughly 600 for the form and 200 on each side.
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
    // The action may show a message and let events through while it runs; the flag stops a second
    // OK or Enter from sending the same change again.
    if (busy_) return;
    const PasChangeCheck check =
        checkPasswordChange(mode_, current_->text(), fresh_->text(), repeat_->text());
    // All three are set on each attempt, because an empty text also removes a message left by the
    // previous one.
    current_->showError(check.current);
    fresh_->showError(check.fresh);
    repeat_->showError(check.repeat);
    if (!check.passed()) return;
    busy_ = true;
    const bool changed = action_(mode_, current_->text(), fresh_->text());
    busy_ = false;
    if (changed) accept();
}

// ---- PasswordChangeSelectPage ----

PasswordChangeSelectPage::PasswordChangeSelectPage(PasswordChangeAction action, QWidget* parent)
    : OurPage(QStringLiteral("Управление паролями"), parent), action_(std::move(action)) {
    // Ties a button's text to its handler and grid cell, so a new operation needs one more row in
    // the table. The two notebook password modes have no card here.
    struct Card {
        QString text;
        void (PasswordChangeSelectPage::*press)();
        int row, column;
    };
    const Card cards[] = {
        {QStringLiteral("Сменить ПИН"), &PasswordChangeSelectPage::ChangePINButPress, 0, 0},
        {QStringLiteral("Разблокировать ПИН"), &PasswordChangeSelectPage::UnblockPINButPress, 0, 1},
        {QStringLiteral("Сменить PUK"), &PasswordChangeSelectPage::ChangePUKButPress, 1, 0},
        {QStringLiteral("Сменить пароль очистки"),
         &PasswordChangeSelectPage::ChangeClearPasButPress, 1, 1},
    };
    auto* grid = new QGridLayout;
    grid->setSpacing(16);
    for (const Card& card : cards) {
        auto* button = new QPushButton(card.text, this);
        button->setMinimumHeight(110);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        QFont font = button->font();
        font.setPixelSize(18);
        font.setWeight(QFont::Medium);
        button->setFont(font);
        connect(button, &QPushButton::clicked, this, card.press);
        grid->addWidget(button, card.row, card.column);
    }
    // Equal stretches above and below keep the grid in the middle of the page's height.
    body()->addStretch();
    body()->addLayout(grid);
    body()->addStretch();
}

// `exec` blocks until the form closes, so the page can live on the stack. It receives a copy of
// the action, which leaves this page able to open further forms.
void PasswordChangeSelectPage::openChange(PasChangeMode mode) {
    PasswordChangePage page(mode, action_, this);
    page.exec();
}
