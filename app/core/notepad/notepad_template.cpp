/*
 * Keeps the template for new notepad records in QSettings as a list of compact JSON texts, one per
 * field. Saving turns each field into JSON and replaces the whole list; loading parses the texts
 * back in the same order and gives up on the first one it cannot accept. With nothing stored,
 * loading falls back to the built-in fields.
 */
#include "core/notepad/notepad_template.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <QSettings>
#include <QStringList>

namespace {

const char kNameKey[] = "field_name";
const char kValueKey[] = "field_value";
const char kTypeKey[] = "field_type";

}  // namespace

NotepadRecord builtInRecordTemplate() {
    NotepadRecord record;
    record.fields = {
        {QStringLiteral("Название"), QString(), NotepadColumnType::TypeText},
        {QStringLiteral("Комментарий"), QString(), NotepadColumnType::TypeText},
        {QStringLiteral("Ссылка"), QString(), NotepadColumnType::TypeURL},
        {QStringLiteral("Скрытая информация"), QString(), NotepadColumnType::TypeSecret},
    };
    return record;
}

QJsonObject NotepadRecordField::toJson() const {
    return {{kNameKey, name}, {kValueKey, value}, {kTypeKey, columnTypeCode(type)}};
}

// Strict on purpose: an absent key yields an undefined value, which fails the type tests just as a
// wrong type does. Empty names and values pass.
std::optional<NotepadRecordField> NotepadRecordField::fromJson(const QJsonObject& json) {
    const QJsonValue name = json.value(kNameKey);
    const QJsonValue value = json.value(kValueKey);
    const QJsonValue code = json.value(kTypeKey);
    if (!name.isString() || !value.isString() || !code.isDouble()) return std::nullopt;
    const double number = code.toDouble();
    // Compared as a double before the cast, so a code of 1.5 is refused instead of being cut to 1.
    // The dereference in the return relies on the code being 1, 2 or 3 here.
    if (number != 1 && number != 2 && number != 3) return std::nullopt;
    return NotepadRecordField(name.toString(), value.toString(),
                              *columnTypeFromCode(static_cast<int>(number)));
}

std::optional<NotepadRecord> getDefaultRecord() {
    const QStringList stored = QSettings().value(kDefNoteRecordKey).toStringList();
    // An empty list reads the same as a missing key, so a template saved without fields comes back
    // as the built-in one.
    if (stored.isEmpty()) return builtInRecordTemplate();
    NotepadRecord record;
    for (const QString& text : stored) {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
        if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
        auto field = NotepadRecordField::fromJson(document.object());
        if (!field) return std::nullopt;
        record.fields.push_back(std::move(*field));
    }
    return record;
}

void setDefaultRecord(const NotepadRecord& record) {
    QStringList stored;
    for (const NotepadRecordField& field : record.fields) {
        stored << QString::fromUtf8(QJsonDocument(field.toJson()).toJson(QJsonDocument::Compact));
    }
    QSettings store;
    store.setValue(kDefNoteRecordKey, stored);
    // Writes the change out at once instead of leaving it to a later automatic sync.
    store.sync();
}
