/*
 * Maps the entry and change modes to the Russian texts the screens show, and checks what was typed
 * against them. The functions keep no state and depend on their arguments alone. The change texts
 * sit in one table, pasChangeTexts, from which the page title, the field messages and the success
 * notice are drawn.
 */
#include "core/passwords/pas_modes.h"

QString pasModeTitle(PasMode mode) {
    switch (mode) {
        case PasMode::ModePIN:
            return QStringLiteral("ПИН код");
        case PasMode::ModePUK:
            return QStringLiteral("PUK код");
        case PasMode::ModeClear:
            return QStringLiteral("Пароль очистки");
        case PasMode::ModePasNote:
            // Leaves the switch for the return below, which thus also serves as the answer for a
            // value outside the enumeration.
            break;
    }
    return QStringLiteral("Пароль Блокнота");
}

// Only emptiness is tested; length and characters are not. An empty PIN gives "Необходимо ввести
// ПИН код".
QString validatePasswordEntry(PasMode mode, const QString& value) {
    if (value.isEmpty()) return QStringLiteral("Необходимо ввести ") + pasModeTitle(mode);
    return {};
}

// The braces fill title, firstField, newSecret and success in that order. The two secrets are the
// same in the change modes; in the unblock modes the first is the PUK and the second is the secret
// being set anew.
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

// The fields are judged independently, so several messages can appear at once: an empty `fresh`
// with a filled `repeat` marks both. With "1234" and "1235" only `repeat` gets a message.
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
