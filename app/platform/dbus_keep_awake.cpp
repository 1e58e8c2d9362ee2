/*
 * Holds at most one inhibit request per object: the cookie from the reply to Inhibit marks the
 * request as held and is what UnInhibit needs to end it.
 */
#include "platform/dbus_keep_awake.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QtDebug>

#include <utility>

namespace {

const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");
// A missing service must not hold a file operation up for long.
constexpr int kCallTimeoutMs = 1000;
// Every workspace has its own request; the missing service is told once.
bool warned = false;

// Blocks the calling thread for up to the timeout; a failure comes back as an error message, not
// an exception.
QDBusMessage call(QDBusConnection& bus, const QString& method, const QVariantList& arguments) {
    QDBusMessage message = QDBusMessage::createMethodCall(kService, kPath, kService, method);
    message.setArguments(arguments);
    return bus.call(message, QDBus::Block, kCallTimeoutMs);
}

}  // namespace

DBusKeepAwake::~DBusKeepAwake() {
    setAwake(false);
}

void DBusKeepAwake::setAwake(bool on) {
    // A second "on" would overwrite the first cookie, and an "off" with none would read an empty
    // optional. After a failed Inhibit the cookie stays empty, so the next "on" asks again.
    if (on == cookie_.has_value()) return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!on) {
        // The reply is ignored and the cookie dropped either way.
        call(bus, QStringLiteral("UnInhibit"), {*cookie_});
        cookie_.reset();
        return;
    }
    if (!bus.isConnected()) {
        if (!std::exchange(warned, true)) {
            qWarning("keep-awake: no session bus, the system may sleep during file operations");
        }
        return;
    }
    const QDBusMessage reply = call(bus, QStringLiteral("Inhibit"),
                                    {QStringLiteral("taluncipher"),
                                     QStringLiteral("Файл зашифровывается или расшифровывается")});
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
        // Even a cookie of 0 counts as held, since has_value() is what is tested.
        cookie_ = reply.arguments().constFirst().toUInt();
    } else if (!std::exchange(warned, true)) {
        qWarning("keep-awake: %s", qPrintable(reply.errorMessage()));
    }
}
