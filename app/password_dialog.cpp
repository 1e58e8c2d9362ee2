/*
 * Asks for one secret and has it verified by the token before the dialog closes as accepted.
 * showPinValidate wraps the reader work in a callback and hands it to the screen context, while
 * the dialog knows only an attempt function that takes the typed text. Each OK checks the entry,
 * runs the attempt and acts on its outcome: close, clear the field or keep the text. The user can
 * therefore retry in the same window until the secret is accepted or the dialog is left.
 */
#include "password_dialog.h"

#include "card_utils.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kMaxEntryLength = 255;
constexpr int kSecretBlocked = 108;

int sendSecret(reader_connection::ReaderConnection& connection, PasMode mode,
               const QString& value) {
    switch (mode) {
        case PasMode::ModePIN:
            return connection.readerVerifyPin(value);
        case PasMode::ModePUK:
            return connection.readerVerifyPUK(value);
        case PasMode::ModeClear:
            return connection.readerVerifyClear(value);
        case PasMode::ModePasNote:
            break;
    }
    return connection.readerVerifyNotePas(value);
}

// Turns a reader reply into what the dialog does next. Reply 0 gives Accepted, 108 gives
// ClearText, and another value such as 5 shows the reader's error and gives KeepText, so the user
// can correct the entry.
EntryOutcome verifyEntry(ScreenContext& context, reader_connection::ReaderConnection& connection,
                         PasMode mode, bool shouldDisconnect, const QString& value) {
    const QString error = QStringLiteral("Ошибка");
    const QString ok = QStringLiteral("ОК");
    if (!checkAndReconnectReader(context, connection, {.askPin = false})) {
        context.showMessage(
            {error, QStringLiteral("Ошибка соединения с устроством"), ok, std::nullopt});
        return EntryOutcome::ClearText;
    }
    const int reply = sendSecret(connection, mode, value);
    // Applies to failed replies as well as good ones. With false the connection stays open for the
    // caller's next command.
    if (shouldDisconnect) connection.readerDisconnect();
    // Must come before the general test for non-zero replies, which would also catch this value
    // and keep the text.
    if (reply == kSecretBlocked) {
        context.showMessage({error, QStringLiteral("ПИН заблокирован!"), ok, std::nullopt});
        return EntryOutcome::ClearText;
    }
    if (reply != 0) {
        context.showMessage({error, connection.readerGetError(), ok, std::nullopt});
        return EntryOutcome::KeepText;
    }
    return EntryOutcome::Accepted;
}

}  // namespace

QString pasModeTitle(PasMode mode) {
    switch (mode) {
        case PasMode::ModePIN:
            return QStringLiteral("ПИН код");
        case PasMode::ModePUK:
            return QStringLiteral("PUK код");
        case PasMode::ModeClear:
            return QStringLiteral("Пароль очистки");
        case PasMode::ModePasNote:
            break;
    }
    return QStringLiteral("Пароль Блокнота");
}

// An empty result means the entry may be sent. Only emptiness is tested, so a single space passes
// and the token decides.
QString validatePasswordEntry(PasMode mode, const QString& value) {
    if (value.isEmpty()) return QStringLiteral("Необходимо ввести ") + pasModeTitle(mode);
    return {};
}

bool PasswordDialog::showPinValidate(ScreenContext& context,
                                     reader_connection::ReaderConnection& connection,
                                     PasMode pasMode, bool shouldDisconnect) {
    // The callback captures parameters by reference, so it must not be kept or called after this
    // function returns.
    return context.showPasswordEntry(pasMode, [&](const QString& value) {
        return verifyEntry(context, connection, pasMode, shouldDisconnect, value);
    });
}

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
    // Only the PIN and the notebook password get this link; the PUK and clear password dialogs go
    // straight to the buttons.
    if (mode == PasMode::ModePIN || mode == PasMode::ModePasNote) {
        forgot_ = new LinkButton(mode == PasMode::ModePIN
                                     ? QStringLiteral("Забыли или заблокировали ПИН?")
                                     : QStringLiteral("Забыли или заблокировали пароль?"),
                                 this);
        forgot_->setAutoDefault(false);
        connect(forgot_, &QPushButton::clicked, this, &PasswordDialog::forgotPressed);
        column->addWidget(forgot_, 0, Qt::AlignLeft);
    }

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    cancel_ = new QPushButton(QStringLiteral("Отмена"), this);
    cancel_->setObjectName(QStringLiteral("Cancel_but"));
    // Neither button may be auto-default: Enter in the field already calls okPressed through
    // returnPressed, and a dialog's default button would react to the same key.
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
    setTabOrder(field_->edit(), field_->eyeButton());
    field_->setFocus();
}

void PasswordDialog::okPressed() {
    // Ignores a repeated OK or Enter while an attempt is running, since its messages may let
    // events through. Without this one entry could be sent twice, which matters for secrets that
    // can become blocked.
    if (busy_) return;
    const QString value = field_->text();
    const QString error = validatePasswordEntry(mode_, value);
    // Called for a valid entry too, as the empty text hides an earlier message.
    field_->showError(error);
    if (!error.isEmpty()) return;
    busy_ = true;
    const EntryOutcome outcome = attempt_(value);
    busy_ = false;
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
    // Reached only when the dialog stays open, so the user can type again at once.
    field_->setFocus();
}
