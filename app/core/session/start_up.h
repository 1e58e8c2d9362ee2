// Bringing the token up from the start screen.
#pragma once

#include <QString>

class AppSession;
class PasswordsNavigation;
class ScreenContext;

enum class StartOutcome {
    Declined,       // the user would not attach exactly one token
    ConnectFailed,  // initialisation or connection failed
    PinRefused,     // the PIN dialog was cancelled
    Started,        // connected and the PIN accepted: on to the main window
};

// Initialisation, exactly one token, connection, the factory-PUK warning and
// the PIN dialog. The cached group list is emptied on the way.
StartOutcome startAppl(ScreenContext& context, PasswordsNavigation& navigation,
                       AppSession& session);

inline const QString kStartStatus =
    QStringLiteral("Подключите устройство ТАЛУН и нажмите кнопку 'Старт'");
inline const QString kConnectFailedStatus = QStringLiteral(
    "Не удалось подключиться к ТАЛУН. \r\nПереподключите устройство ТАЛУН и нажмите кнопку "
    "'Старт'");
