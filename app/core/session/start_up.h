// Bringing the token up from the start screen.
#pragma once

#include "core/session/reader_causes.h"

#include <QString>

class AppSession;
class PasswordsNavigation;
class ScreenContext;

enum class StartOutcome {
    Declined,       // the user would not attach exactly one token
    ConnectFailed,  // initialisation or connection failed
    Unavailable,    // no token to be reached, for a cause the user can fix
    PinRefused,     // the PIN dialog was cancelled
    Started,        // connected and the PIN accepted: on to the main window
};

// Initialisation, exactly one token, connection, the factory-PUK warning and
// the PIN dialog. The cached group list is emptied on the way. A search
// for the token that fails for a cause (startCause: the service, no reader,
// no token, a token held by another program) ends the start at once with
// Unavailable and the cause's text in `*cause`; `probe`, when given, lets
// the readers tell the last three apart.
StartOutcome startAppl(ScreenContext& context, PasswordsNavigation& navigation, AppSession& session,
                       const ReaderProbe& probe = {}, QString* cause = nullptr);

inline const QString kStartStatus =
    QStringLiteral("Подключите устройство ТАЛУН и нажмите кнопку 'Старт'");
inline const QString kConnectFailedStatus = QStringLiteral(
    "Не удалось подключиться к ТАЛУН. \r\nПереподключите устройство ТАЛУН и нажмите кнопку "
    "'Старт'");
