// Our texts write their line breaks as "\r\n"; labels want "\n".
#pragma once

#include <QString>

inline QString displayText(const QString& text) {
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return shown;
}
