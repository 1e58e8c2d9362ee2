/*
 * Converts texts to and from UTF-8, wiping the temporary Qt buffer once its content is copied.
 */
#include <reader_connection/secret_text.h>

#include <QByteArray>

namespace reader_connection {

std::string secretUtf8(QStringView text) {
    QByteArray bytes = text.toUtf8();
    std::string utf8(bytes.constData(), static_cast<size_t>(bytes.size()));
    channel::wipe(bytes.data(), static_cast<size_t>(bytes.size()));
    return utf8;
}

SecretText::SecretText(const char* text) {
    QString converted = QString::fromUtf8(text);
    units_.assign(converted.cbegin(), converted.cend());
    // The size counts UTF-16 units, so four units wipe eight bytes.
    channel::wipe(converted.data(), static_cast<size_t>(converted.size()) * sizeof(QChar));
}

}  // namespace reader_connection
