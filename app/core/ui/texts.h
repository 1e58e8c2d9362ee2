// Texts that every screen shares: the titles of the message boxes and the
// captions of their buttons.
#pragma once

#include <QString>

namespace texts {
inline const QString kError = QStringLiteral("Ошибка");
inline const QString kNotice = QStringLiteral("Сообщение");
inline const QString kWarning = QStringLiteral("Предупреждение");
inline const QString kOk = QStringLiteral("ОК");
inline const QString kCancel = QStringLiteral("Отмена");
}  // namespace texts
