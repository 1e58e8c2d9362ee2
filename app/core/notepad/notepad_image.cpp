// The notepad image: serialising each level behind its prefix, and parsing
// it back strictly, level by level.
#include "core/notepad/notepad.h"

#include "core/notepad/secret_wipe.h"

#include <QStringDecoder>

#include <array>

namespace {

// Each level starts with its own marker, and its parser rejects any other first byte.
constexpr quint8 kNotepadMarker = 0xF2;
constexpr quint8 kTableMarker = 0xF3;
constexpr quint8 kRecordMarker = 0xF5;
// The largest value a two-byte length can hold.
constexpr qsizetype kMaxLength = 0xFFFF;

// Writes the high byte first: 300 becomes 0x01, 0x2C. Longer values lose their upper bits (65536
// would be written as 0), so sizes have to be held to kMaxLength beforehand, which is what
// describeOversize measures.
void appendLength(QByteArray& out, qsizetype length) {
    out.append(static_cast<char>((length >> 8) & 0xFF));
    out.append(static_cast<char>(length & 0xFF));
}

// A marker and the low 16 bits of the body's length in front of the body.
QByteArray prefixed(quint8 marker, const QByteArray& body) {
    QByteArray out;
    // Three bytes for the marker and the two-byte length.
    out.reserve(body.size() + 3);
    out.append(static_cast<char>(marker));
    appendLength(out, body.size());
    out.append(body);
    return out;
}

// The marker, the length of what follows, `head` and the children's items
// (each behind its own length when `lengths`). Every intermediate buffer
// is wiped: the items hold the notepad's values.
template <class Item>
QByteArray itemsBehind(quint8 marker, QByteArray head, const std::vector<Item>& items,
                       bool lengths) {
    QByteArray body = std::move(head);
    for (const Item& child : items) {
        QByteArray bytes = child.toArrayInt();
        // Needed for fields, which do not state their total size. Records and tables carry it in
        // their own prefix, so they are packed back to back.
        if (lengths) appendLength(body, bytes.size());
        body.append(bytes);
        wipe(bytes);
    }
    // The result still holds the values. At inner levels the loop above wipes it in the parent's
    // call; the outermost result belongs to the caller.
    QByteArray out = prefixed(marker, body);
    wipe(body);
    return out;
}

QByteArray utf8(const QString& text) {
    return text.toUtf8();
}

int byteAt(QByteArrayView bytes, qsizetype at) {
    // Without the cast a signed char would turn 0xF2 into -14, and the marker comparisons would
    // fail.
    return static_cast<quint8>(bytes[at]);
}

// Reads two bytes without a bounds check, so callers first make sure that at + 1 lies inside the
// view.
qsizetype lengthAt(QByteArrayView bytes, qsizetype at) {
    return (byteAt(bytes, at) << 8) | byteAt(bytes, at + 1);
}

// Strict UTF-8: a malformed sequence is a failure, and a leading byte order
// mark is kept as the character it is.
std::optional<QString> decodeText(QByteArrayView bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    // Converting to QString is what runs the decoder, so hasError has to be asked after this line.
    // Stateless makes a sequence cut off at the end an error instead of waiting for more input.
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        wipe(text);
        return std::nullopt;
    }
    return text;
}

// Parses the items of one level from `at` to `end`; each must consume bytes.
template <class Item>
bool parseItems(QByteArrayView bytes, qsizetype at, qsizetype end, std::vector<Item>& items) {
    while (at < end) {
        Item item;
        const int used = item.fromArrayInt(bytes.sliced(at));
        // Zero is the items' failure signal; stopping on it also keeps the loop from standing
        // still.
        if (used == 0) return false;
        items.push_back(std::move(item));
        at += used;
    }
    return at == end;
}

}  // namespace

// ---- Types ----

int columnTypeCode(NotepadColumnType type) {
    // Codes are the enum values plus one, so the order of the enumerators is part of the stored
    // format.
    return static_cast<int>(type) + 1;
}

std::optional<NotepadColumnType> columnTypeFromCode(int code) {
    if (code < 1 || code > 3) return std::nullopt;
    return static_cast<NotepadColumnType>(code - 1);
}

// Its results are also what columnTypeFromText compares with, so changing a label changes which
// texts are recognised.
QString toString(NotepadColumnType type) {
    switch (type) {
        case NotepadColumnType::TypeText:
            return QStringLiteral("Текст");
        case NotepadColumnType::TypeURL:
            return QStringLiteral("Ссылка");
        case NotepadColumnType::TypeSecret:
            break;
    }
    return QStringLiteral("Скрытое");
}

std::optional<NotepadColumnType> columnTypeFromText(const QString& text) {
    for (const auto type :
         {NotepadColumnType::TypeText, NotepadColumnType::TypeURL, NotepadColumnType::TypeSecret}) {
        // The match is exact: different case or surrounding spaces give nullopt.
        if (text == toString(type)) return type;
    }
    return std::nullopt;
}

NotepadPolicyMode policyModeFromNumber(int policy) {
    // Any number other than 1 selects the notepad password, including values not known here.
    return policy == 1 ? NotepadPolicyMode::ModePolicyPIN : NotepadPolicyMode::ModePolicyNote;
}

// ---- Field ----

NotepadRecordField::~NotepadRecordField() {
    // Because of this, clearing a vector of fields or records, as the parsers do on failure, also
    // wipes the values in it.
    wipe(name);
    wipe(value);
}

QByteArray NotepadRecordField::toArrayInt() const {
    QByteArray nameBytes = utf8(name);
    QByteArray valueBytes = utf8(value);
    QByteArray out;
    // Five bytes of overhead: one for the type and two for each length. Name "ab" and value "xyz"
    // give 5 + 2 + 3 = 10 bytes.
    out.reserve(5 + nameBytes.size() + valueBytes.size());
    out.append(static_cast<char>(columnTypeCode(type)));
    appendLength(out, nameBytes.size());
    out.append(nameBytes);
    appendLength(out, valueBytes.size());
    out.append(valueBytes);
    wipe(nameBytes);
    wipe(valueBytes);
    return out;
}

// Expects exactly one item, with the record's length already stripped. Returns its size, or 0 on
// failure, when the old name and value are wiped as well.
int NotepadRecordField::fromArrayInt(QByteArrayView item) {
    const auto fail = [this] {
        wipe(name);
        wipe(value);
        return 0;
    };
    const qsizetype size = item.size();
    // Three bytes cover the type and the name's length, which are read next.
    if (size < 3) return fail();
    const auto parsedType = columnTypeFromCode(byteAt(item, 0));
    if (!parsedType) return fail();
    const qsizetype nameEnd = 3 + lengthAt(item, 1);
    if (nameEnd + 2 > size) return fail();
    const qsizetype valueEnd = nameEnd + 2 + lengthAt(item, nameEnd);
    // The lengths must use up the item exactly, so trailing bytes are refused. In the ten-byte
    // example nameEnd is 3 + 2 = 5 and valueEnd is 5 + 2 + 3 = 10.
    if (valueEnd != size) return fail();
    auto parsedName = decodeText(item.sliced(3, nameEnd - 3));
    auto parsedValue = decodeText(item.sliced(nameEnd + 2, valueEnd - nameEnd - 2));
    // The members are assigned only when both texts decode; if one fails, the other has to be
    // wiped here.
    if (!parsedName || !parsedValue) {
        if (parsedName) wipe(*parsedName);
        if (parsedValue) wipe(*parsedValue);
        return fail();
    }
    name = std::move(*parsedName);
    value = std::move(*parsedValue);
    type = *parsedType;
    return static_cast<int>(size);
}

// ---- Record ----

bool NotepadRecord::isEmpty() const {
    // A record without fields counts as empty too.
    for (const NotepadRecordField& field : fields) {
        if (field.isNotEmpty()) return false;
    }
    return true;
}

QByteArray NotepadRecord::toArrayInt() const {
    // A field item has no length of its own: the record puts one in front.
    return itemsBehind(kRecordMarker, {}, fields, true);
}

// Returns the bytes used, prefix included, which may be fewer than were passed because sibling
// records can follow. A body of length 0 is a valid record without fields.
int NotepadRecord::fromArrayInt(QByteArrayView bytes) {
    fields.clear();
    const auto fail = [this] {
        fields.clear();
        return 0;
    };
    if (bytes.size() < 3 || byteAt(bytes, 0) != kRecordMarker) return fail();
    const qsizetype end = 3 + lengthAt(bytes, 1);
    if (end > bytes.size()) return fail();
    qsizetype at = 3;
    while (at < end) {
        // Both checks are against the record's own end, not the view's, so a field cannot reach
        // into the next record.
        if (at + 2 > end) return fail();
        const qsizetype itemLength = lengthAt(bytes, at);
        if (at + 2 + itemLength > end) return fail();
        NotepadRecordField field;
        if (field.fromArrayInt(bytes.sliced(at + 2, itemLength)) == 0) return fail();
        fields.push_back(std::move(field));
        at += 2 + itemLength;
    }
    return static_cast<int>(end);
}

// ---- Table ----

QByteArray NotepadTable::toArrayInt() const {
    const QByteArray nameBytes = utf8(name);
    QByteArray head;
    appendLength(head, nameBytes.size());
    // The body starts with the name and its length; the records follow without a count and are
    // read until the body ends.
    return itemsBehind(kTableMarker, head + nameBytes, records, false);
}

int NotepadTable::fromArrayInt(QByteArrayView bytes) {
    records.clear();
    const auto fail = [this] {
        name.clear();
        records.clear();
        return 0;
    };
    if (bytes.size() < 3 || byteAt(bytes, 0) != kTableMarker) return fail();
    const qsizetype end = 3 + lengthAt(bytes, 1);
    // The body needs at least the two bytes of the name's length. Together with the second test
    // this keeps the read at offset 3 inside the view.
    if (end < 5 || end > bytes.size()) return fail();
    const qsizetype nameEnd = 5 + lengthAt(bytes, 3);
    if (nameEnd > end) return fail();
    const auto parsedName = decodeText(bytes.sliced(5, nameEnd - 5));
    if (!parsedName) return fail();
    name = *parsedName;
    // The view is cut at this table's end, so the last record cannot claim bytes of the next
    // table.
    if (!parseItems(bytes.first(end), nameEnd, end, records)) return fail();
    return static_cast<int>(end);
}

// ---- Notepad ----

QByteArray Notepad::toArrayInt() const {
    return itemsBehind(kNotepadMarker, {}, tables, false);
}

bool Notepad::fromArrayInt(QByteArrayView bytes) {
    tables.clear();
    if (bytes.size() < 3 || byteAt(bytes, 0) != kNotepadMarker) return false;
    // Bytes after the stated length are ignored, so the image may sit in a larger buffer.
    const qsizetype end = 3 + lengthAt(bytes, 1);
    if (end > bytes.size() || !parseItems(bytes.first(end), 3, end, tables)) {
        tables.clear();
        return false;
    }
    return true;
}

// ---- Size limits ----

namespace {

// The wording is feminine and fits a record or a table; the field and the notepad have their own
// sentences. The trailing space separates the advice the callers append.
QString tooLarge(const QString& what, qsizetype size) {
    return what + QStringLiteral(": её данные занимают %1 байт, а допустимо не более %2. ")
                      .arg(size)
                      .arg(kMaxLength);
}

}  // namespace

std::optional<QString> describeOversize(const Notepad& notepad) {
    // Sizes are measured on the serialised items, innermost first, so the
    // message names the smallest part that has to shrink.
    qsizetype notepadBody = 0;
    for (const NotepadTable& table : notepad.tables) {
        qsizetype tableBody = 2 + utf8(table.name).size();
        for (const NotepadRecord& record : table.records) {
            // Cut to 40 characters to keep the message readable when the first field is itself the
            // oversized one.
            const QString title =
                record.fields.empty() ? QString() : record.fields.front().value.left(40);
            qsizetype recordBody = 0;
            for (const NotepadRecordField& field : record.fields) {
                // Must match the layout NotepadRecordField::toArrayInt writes, or the limit would
                // be judged on the wrong size.
                const qsizetype item = 5 + utf8(field.name).size() + utf8(field.value).size();
                if (item > kMaxLength) {
                    return QStringLiteral("Поле '%1' записи '%2' в таблице '%3' слишком велико")
                               .arg(field.name, title, table.name) +
                           QStringLiteral(
                               ": его данные занимают %1 байт, а допустимо не более "
                               "%2. Сократите значение поля.")
                               .arg(item)
                               .arg(kMaxLength);
                }
                // Adds the length the record puts before each field. An item of 10 bytes counts 12
                // here, and a record holding just that field adds 3 + 12 = 15 to its table.
                recordBody += 2 + item;
            }
            if (recordBody > kMaxLength) {
                return tooLarge(QStringLiteral("Запись '%1' в таблице '%2' слишком велика")
                                    .arg(title, table.name),
                                recordBody) +
                       QStringLiteral("Сократите её поля или разделите запись на несколько.");
            }
            tableBody += 3 + recordBody;
        }
        if (tableBody > kMaxLength) {
            return tooLarge(QStringLiteral("Таблица '%1' слишком велика").arg(table.name),
                            tableBody) +
                   QStringLiteral("Перенесите часть записей в другую таблицу.");
        }
        notepadBody += 3 + tableBody;
    }
    if (notepadBody > kMaxLength) {
        return QStringLiteral(
                   "Блокнот слишком велик: его данные занимают %1 байт, а допустимо не более %2. "
                   "Удалите часть таблиц или записей.")
            .arg(notepadBody)
            .arg(kMaxLength);
    }
    return std::nullopt;
}
