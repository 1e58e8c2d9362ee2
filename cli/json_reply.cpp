/*
 * Turns a value from the channel into the QJsonValue that the client prints, by visiting the
 * variant and choosing a branch from the static type it holds. Lists and maps recurse through
 * toJson, and map keys that are not strings go through keyText, which calls toJson again for the
 * key. No state is kept between calls.
 */
#include "json_reply.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace cli {
namespace {

// A key that is not a string is named by its JSON text.
QString keyText(const channel::EncodableValue& key) {
    // QJsonDocument holds only an array or an object at its top, so the key is wrapped in an array
    // and the two brackets are cut off again: the integer 5 becomes [5], then 5.
    QByteArray text = QJsonDocument(QJsonArray{toJson(key)}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(text.mid(1, text.size() - 2));
}

template <class T>
QJsonArray numbers(const std::vector<T>& v) {
    QJsonArray a;
    for (T x : v) a.append(static_cast<double>(x));
    return a;
}

}  // namespace

QJsonValue toJson(const channel::EncodableValue& value) {
    return std::visit(
        [](const auto& v) -> QJsonValue {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                return QJsonValue::Null;
            } else if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, int32_t> ||
                                 std::is_same_v<T, double>) {
                return QJsonValue(v);
            } else if constexpr (std::is_same_v<T, int64_t>) {
                return QJsonValue(static_cast<qint64>(v));
            } else if constexpr (std::is_same_v<T, std::string>) {
                return QString::fromStdString(v);
            } else if constexpr (std::is_same_v<T, std::vector<uint8_t>>) {
                QByteArray raw(reinterpret_cast<const char*>(v.data()),
                               static_cast<qsizetype>(v.size()));
                return QStringLiteral("x:") + QString::fromLatin1(raw.toHex().toUpper());
            } else if constexpr (std::is_same_v<T, channel::EncodableList>) {
                QJsonArray a;
                for (const auto& item : v) a.append(toJson(item));
                return a;
            } else if constexpr (std::is_same_v<T, channel::EncodableMap>) {
                QJsonObject o;
                for (const auto& [key, item] : v) {
                    const auto* name = std::get_if<std::string>(&key);
                    // insert replaces an entry of the same name, so the integer key 5 and the
                    // string key "5" share one entry and the later one stays.
                    o.insert(name ? QString::fromStdString(*name) : keyText(key), toJson(item));
                }
                return o;
            } else {
                return numbers(v);
            }
        },
        value.variant());
}

}  // namespace cli
