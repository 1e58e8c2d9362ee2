// A host with the fake plug-in registered and a fresh connection on it.
#pragma once

#include <reader_connection/reader_connection.h>

#include <QString>
#include <QStringList>

#include <chrono>
#include <ostream>

#include "fake_plugin.h"

// Readable texts in failure messages.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& texts, std::ostream* os) {
    *os << '[' << texts.join(", ").toStdString() << ']';
}
namespace reader_connection {
inline void PrintTo(const SecretText& text, std::ostream* os) {
    *os << '"' << text.toUtf8() << '"';
}
}  // namespace reader_connection

namespace reader_connection_test {

inline const QString kSerial = "0123456789ABCD";
inline const QString kOtherSerial = "FEDCBA98765432";

struct Rig {
    Rig() {
        host.registerPlugin(&registerFakePlugin);
        fake = lastFakePlugin();
        connection.connect_failure_pause = std::chrono::milliseconds(0);
    }

    reader_connection::PluginHost host;
    FakePlugin* fake = nullptr;
    reader_connection::ReaderConnection connection{host};
};

}  // namespace reader_connection_test
