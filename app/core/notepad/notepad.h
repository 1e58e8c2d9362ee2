// The notepad in memory: tables of records of typed fields, with the byte
// image they are stored as on the token and the 30-byte storage header that
// says which of the two copy areas holds the current block.
//
// Image (all lengths 16 bits, big-endian, counting bytes; texts UTF-8):
//   notepad  F2 N  tables...
//   table    F3 T  K name  records...
//   record   F5 R  (F field)...
//   field    type A name B value          (type 1, 2 or 3)
// Parsing never throws: every malformed input, short buffers and bad UTF-8
// included, resets the object and reports failure.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QString>

#include <optional>
#include <vector>

enum class NotepadColumnType { TypeText, TypeURL, TypeSecret };

// 1, 2 or 3: the code in the image and in the JSON form.
int columnTypeCode(NotepadColumnType type);
std::optional<NotepadColumnType> columnTypeFromCode(int code);
// "Текст", "Ссылка" or "Скрытое": what the type choosers and the workbook show.
QString toString(NotepadColumnType type);
// The exact text form back; anything else (other case included) is nullopt.
std::optional<NotepadColumnType> columnTypeFromText(const QString& text);

enum class NotepadPolicyMode { ModePolicyPIN, ModePolicyNote };
// The token reports 1 for the PIN; any other number means a password of its own.
NotepadPolicyMode policyModeFromNumber(int policy);

enum class NotepadRecordMode { ModeRecCreate, ModeRecEdit };

// One field of a record. Its texts may be secrets: a field wipes its own
// copies of them when it goes.
struct NotepadRecordField {
    QString name;
    QString value;
    NotepadColumnType type = NotepadColumnType::TypeText;

    NotepadRecordField() = default;
    NotepadRecordField(QString name, QString value, NotepadColumnType type)
        : name(std::move(name)), value(std::move(value)), type(type) {}
    NotepadRecordField(const NotepadRecordField&) = default;
    NotepadRecordField(NotepadRecordField&&) noexcept = default;
    NotepadRecordField& operator=(const NotepadRecordField&) = default;
    NotepadRecordField& operator=(NotepadRecordField&&) noexcept = default;
    ~NotepadRecordField();

    bool operator==(const NotepadRecordField& other) const {
        return name == other.name && value == other.value && type == other.type;
    }

    bool isNotEmpty() const { return !name.isEmpty() || !value.isEmpty(); }

    // The field item, without the length its record puts in front of it.
    QByteArray toArrayInt() const;
    // Parses exactly the bytes of one field item: their length, or 0.
    int fromArrayInt(QByteArrayView item);

    // {"field_name": ..., "field_value": ..., "field_type": 1|2|3}
    QJsonObject toJson() const;
    // nullopt when a key is missing or of the wrong kind, or the type is not 1, 2 or 3.
    static std::optional<NotepadRecordField> fromJson(const QJsonObject& json);
};

struct NotepadRecord {
    // The first field is the record's title.
    std::vector<NotepadRecordField> fields;

    bool operator==(const NotepadRecord&) const = default;
    bool isEmpty() const;

    QByteArray toArrayInt() const;
    // Parses from the item's start to the end of the buffer: the bytes
    // consumed, or 0.
    int fromArrayInt(QByteArrayView bytes);
};

struct NotepadTable {
    QString name;
    std::vector<NotepadRecord> records;

    bool operator==(const NotepadTable&) const = default;
    bool isEmpty() const { return records.empty(); }

    QByteArray toArrayInt() const;
    int fromArrayInt(QByteArrayView bytes);
};

inline constexpr int kNotepadHeaderSize = 30;

struct NotepadHeader {
    int activeCopy = 0;  // 0 never written, 1 or 2 the copy area holding the current block
    quint16 firstCopyOffset = 0;
    quint16 secondCopyOffset = 0;
    quint32 crc = 0;

    // Bytes 0 to 8 of the storage; bytes missing from a short read count as 0.
    void fromArray(QByteArrayView bytes);
    bool checkCrc() const;
    // The 30 header bytes; also stores the computed checksum in `crc`.
    QByteArray toArrayInt();
};

// How a cell of the exported workbook looks. Every style uses the font
// "Calibri" and wraps its text.
struct NotepadCellStyle {
    bool bold = false;
    bool italic = false;
    bool centred = false;
    quint32 fontColor = 0;  // ARGB; 0 keeps the font's own colour
    QString fontName = QStringLiteral("Calibri");
    bool wrap = true;
};

struct Notepad {
    NotepadHeader header;
    std::vector<NotepadTable> tables;
    bool isChanged = false;
    NotepadPolicyMode policyMode = NotepadPolicyMode::ModePolicyPIN;
    int cardVer = 0;
    int copySize = 0;
    NotepadCellStyle valueStyle;
    NotepadCellStyle titleStyle{.bold = true, .centred = true, .fontColor = 0xFF0000FF};
    NotepadCellStyle nameStyle{.bold = true};
    NotepadCellStyle typeStyle{.italic = true};

    bool isEmpty() const { return tables.empty(); }

    QByteArray toArrayInt() const;
    // True, or false after emptying `tables`. Bytes after the notepad item
    // are ignored.
    bool fromArrayInt(QByteArrayView bytes);
};

// Every length in the image is 16 bits wide. The description of the first
// part of the notepad that is too large to be stored (innermost first: a
// field, a record, a table, the whole notepad), naming its table and record;
// nullopt when the notepad can be stored.
std::optional<QString> describeOversize(const Notepad& notepad);
