// The notepad's bytes: the image with its worked examples and every way a
// parse can fail, the storage header and its checksum, the compressed block,
// the size limits of the 16-bit lengths, and the record template.
#include "core/notepad/notepad.h"
#include "core/notepad/notepad_block.h"
#include "core/notepad/notepad_template.h"

#include <QJsonDocument>
#include <QSettings>

#include <bzlib.h>
#include <gtest/gtest.h>

#include <initializer_list>

namespace {

// Checks the notepad's binary format layer by layer, from single fields up to the compressed block
// and the storage header, mostly against bytes written out by hand. A small set of builders nests
// length-prefixed items without using the code under test, so a mistake shared by writer and
// parser cannot hide. Each parse is tried on valid input, on input broken in one place and at the
// limits of its lengths. The template tests at the end work on the application's settings instead
// of bytes and clean their key before and after each run.
QByteArray hex(const char* text) {
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// Gives bytes in the same form as the expected strings, upper case with a space between bytes, so
// a failed comparison can be read directly.
QString spaced(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

// ---- An independent writer of images, for building malformed ones ----

QByteArray len16(qsizetype n) {
    // Lengths are stored high byte first: 18 becomes 00 12 and 300 becomes 01 2C. Only the low 16
    // bits are kept, so callers must stay at 65535 or below.
    QByteArray out;
    out.append(static_cast<char>((n >> 8) & 0xFF));
    out.append(static_cast<char>(n & 0xFF));
    return out;
}

// Notepad, table and record share this frame of one marker byte, a 16-bit length and the body. The
// length does not count the 3 bytes of the frame.
QByteArray item(int marker, const QByteArray& body) {
    return QByteArray(1, static_cast<char>(marker)) + len16(body.size()) + body;
}

// A field starts with its type code instead of a marker and carries no total length. Type 1, name
// "x" and value "y" give 7 bytes: 01 00 01 78 00 01 79.
QByteArray fieldItem(int type, const QByteArray& name, const QByteArray& value) {
    return QByteArray(1, static_cast<char>(type)) + len16(name.size()) + name +
           len16(value.size()) + value;
}

// Because a field does not state its own size, the record puts a 16-bit length before each one.
// The 7-byte field above makes a body of 9 bytes and a record of 12.
QByteArray recordItem(std::initializer_list<QByteArray> fields) {
    QByteArray body;
    for (const QByteArray& field : fields) body += len16(field.size()) + field;
    return item(0xF5, body);
}

// The name comes first with its own length. The records follow without an extra length, since each
// already has one in its frame.
QByteArray tableItem(const QByteArray& name, std::initializer_list<QByteArray> records) {
    QByteArray body = len16(name.size()) + name;
    for (const QByteArray& record : records) body += record;
    return item(0xF3, body);
}

QByteArray notepadItem(std::initializer_list<QByteArray> tables) {
    QByteArray body;
    for (const QByteArray& table : tables) body += table;
    return item(0xF2, body);
}

// The smallest notepad with something at each level. Several tests rely on its exact image of 21
// bytes.
Notepad exampleNotepad() {
    Notepad notepad;
    NotepadRecord record;
    record.fields.emplace_back(QStringLiteral("x"), QStringLiteral("y"),
                               NotepadColumnType::TypeText);
    notepad.tables.push_back({QStringLiteral("A"), {record}});
    return notepad;
}

// ---- Image ----

TEST(app_notepad_image, WorkedExamples) {
    // Read from the inside: the field takes 7 bytes, the record body 2 + 7 = 9 (00 09), the table
    // body 3 + 12 = 15 (00 0F) and the notepad body 3 + 15 = 18 (00 12).
    EXPECT_EQ(spaced(exampleNotepad().toArrayInt()),
              "F2 00 12 F3 00 0F 00 01 41 F5 00 09 00 07 01 00 01 78 00 01 79");
    EXPECT_EQ(spaced(Notepad().toArrayInt()), "F2 00 00");
    // An empty table still has a body of 2 bytes, because the length of its empty name is written.
    // An empty notepad or record has no body at all.
    EXPECT_EQ(spaced(NotepadTable().toArrayInt()), "F3 00 02 00 00");
    EXPECT_EQ(spaced(NotepadRecord().toArrayInt()), "F5 00 00");

    Notepad parsed;
    ASSERT_TRUE(parsed.fromArrayInt(exampleNotepad().toArrayInt()));
    EXPECT_EQ(parsed.tables, exampleNotepad().tables);
    // The same object is parsed into a second time, which shows that parsing replaces the earlier
    // tables and does not add to them.
    ASSERT_TRUE(parsed.fromArrayInt(hex("F2 00 00")));
    EXPECT_TRUE(parsed.tables.empty());
}

TEST(app_notepad_image, LengthsCountBytesAndEveryTextSurvives) {
    // Five Cyrillic letters take two bytes each in UTF-8, so the length is 10 (0A) and not 5.
    NotepadRecordField field(QStringLiteral("Текст"), QString(), NotepadColumnType::TypeSecret);
    EXPECT_EQ(spaced(field.toArrayInt().left(3)), "03 00 0A");

    Notepad notepad;
    // The texts are chosen to catch a decoder that tidies up: a leading byte order mark, a
    // character outside the 16-bit range, control characters and empty strings must all come back
    // as they went in.
    NotepadRecord record;
    record.fields = {
        {QStringLiteral("Логин"), QStringLiteral("пользователь"), NotepadColumnType::TypeText},
        {QStringLiteral("\uFEFFсайт"), QStringLiteral("https://пример.рф/?a=1&b=2"),
         NotepadColumnType::TypeURL},
        {QString(), QStringLiteral("😀 секрет\r\n\t"), NotepadColumnType::TypeSecret},
        {QStringLiteral("x"), QString(), NotepadColumnType::TypeText}};
    // Duplicate names everywhere are kept as they are.
    notepad.tables = {{QStringLiteral("Почта"), {record, record, NotepadRecord{}}},
                      {QStringLiteral("Почта"), {}},
                      {QString(), {}}};
    Notepad parsed;
    ASSERT_TRUE(parsed.fromArrayInt(notepad.toArrayInt()));
    EXPECT_EQ(parsed.tables, notepad.tables);
}

TEST(app_notepad_image, BytesAfterTheNotepadAreIgnored) {
    Notepad parsed;
    // The notepad's own length decides where it ends. The bytes added here even contain an empty
    // notepad, which must not be read as a second one.
    ASSERT_TRUE(parsed.fromArrayInt(exampleNotepad().toArrayInt() + hex("00 FF F2 00 00")));
    EXPECT_EQ(parsed.tables, exampleNotepad().tables);
}

TEST(app_notepad_image, EveryMalformedImageFailsAndLeavesNoTables) {
    // Valid parts from which the cases are built, so that a case is wrong only in the place its
    // label names.
    const QByteArray good = fieldItem(1, "x", "y");
    const QByteArray goodRecord = recordItem({good});
    const QByteArray goodTable = tableItem("A", {goodRecord});
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    // The cases go inwards from the buffer to the text encoding. A table needs at least 5 bytes,
    // namely marker, length and name length; the one in "table end below 5" has 4. In "value past
    // the field" the value claims 2 bytes while 1 is left.
    const Case cases[] = {
        {"empty buffer", {}},
        {"one byte", hex("F2")},
        {"two bytes", hex("F2 00")},
        {"wrong notepad marker", hex("F3 00 00")},
        {"notepad length past the buffer", hex("F2 00 01")},
        {"table cut short", hex("F2 00 02 F3 00")},
        {"wrong table marker", notepadItem({item(0xF4, hex("00 00"))})},
        {"table end below 5", notepadItem({item(0xF3, hex("00"))})},
        {"empty table item", notepadItem({item(0xF3, {})})},
        {"table name past the table", notepadItem({item(0xF3, hex("00 05 41 42"))})},
        {"table length past the notepad", hex("F2 00 05 F3 00 09 00 00 00")},
        {"table name not UTF-8", notepadItem({tableItem(hex("C3 28"), {})})},
        {"stray byte after the records",
         notepadItem({item(0xF3, hex("00 00") + goodRecord + hex("F5"))})},
        {"wrong record marker", notepadItem({tableItem("A", {item(0xF4, {})})})},
        {"record length past the table", notepadItem({item(0xF3, hex("00 00 F5 00 05 00"))})},
        {"field length cut short", notepadItem({tableItem("A", {item(0xF5, hex("00"))})})},
        {"field past the record", notepadItem({tableItem("A", {item(0xF5, len16(9) + good)})})},
        {"type code 0", notepadItem({tableItem("A", {recordItem({fieldItem(0, "x", "y")})})})},
        {"type code 4", notepadItem({tableItem("A", {recordItem({fieldItem(4, "x", "y")})})})},
        {"field of two bytes", notepadItem({tableItem("A", {recordItem({hex("01 00")})})})},
        {"field name past the field",
         notepadItem({tableItem("A", {recordItem({hex("01 00 05 41")})})})},
        {"value length missing",
         notepadItem({tableItem("A", {recordItem({hex("01 00 01 41 00")})})})},
        {"value past the field",
         notepadItem({tableItem("A", {recordItem({hex("01 00 00 00 02 41")})})})},
        {"trailing byte in a field",
         notepadItem({tableItem("A", {recordItem({good + hex("00")})})})},
        {"field name not UTF-8",
         notepadItem({tableItem("A", {recordItem({fieldItem(1, hex("FF"), "")})})})},
        {"overlong UTF-8",
         notepadItem({tableItem("A", {recordItem({fieldItem(1, "", hex("C0 AF"))})})})},
        {"encoded surrogate",
         notepadItem({tableItem("A", {recordItem({fieldItem(3, "", hex("ED A0 80"))})})})},
        {"truncated sequence",
         notepadItem({tableItem("A", {recordItem({fieldItem(2, "", hex("D0"))})})})},
        {"one bad table after a good one",
         notepadItem({goodTable, tableItem("B", {recordItem({fieldItem(4, "", "")})})})},
    };
    for (const Case& c : cases) {
        // The notepad starts out filled, so finding it empty afterwards proves that a failed parse
        // clears it. Old or half-read tables must not pass for the stored content.
        Notepad notepad = exampleNotepad();
        EXPECT_FALSE(notepad.fromArrayInt(c.bytes)) << c.what;
        EXPECT_TRUE(notepad.tables.empty()) << c.what;
    }
    // The same builders give a valid image when nothing is broken.
    Notepad notepad;
    // If the builders themselves were wrong, every case above would fail for that reason. This
    // image proves that they produce something the parser accepts.
    EXPECT_TRUE(notepad.fromArrayInt(notepadItem({goodTable, goodTable})));
    EXPECT_EQ(notepad.tables.size(), 2u);
}

TEST(app_notepad_image, FailedLevelsResetThemselves) {
    NotepadRecordField field(QStringLiteral("n"), QStringLiteral("v"), NotepadColumnType::TypeURL);
    // A field must fill its buffer exactly. It takes 7 of the 8 bytes here, so the result is 0 and
    // the old name and value are dropped.
    EXPECT_EQ(field.fromArrayInt(fieldItem(1, "x", "y") + hex("00")), 0);
    EXPECT_TRUE(field.name.isEmpty());
    EXPECT_TRUE(field.value.isEmpty());
    // Success returns the number of bytes used: 1 for the type, 2 + 1 for the name and 2 + 2 for
    // the value make 8.
    EXPECT_EQ(field.fromArrayInt(fieldItem(2, "x", "yz")), 8);
    EXPECT_EQ(field, NotepadRecordField("x", "yz", NotepadColumnType::TypeURL));

    NotepadTable table{QStringLiteral("old"), exampleNotepad().tables[0].records};
    // The type code 0 is found deep inside, in a field of a record, yet the failure travels up and
    // resets the whole table, its name included.
    EXPECT_EQ(table.fromArrayInt(tableItem("A", {recordItem({fieldItem(0, "", "")})})), 0);
    EXPECT_TRUE(table.name.isEmpty());
    EXPECT_TRUE(table.records.empty());
    // A record parses from its start to the end of the buffer and says how
    // much it took.
    NotepadRecord record;
    // Unlike a field, a record may have bytes behind it, because its frame says where it ends. It
    // reports 3 + 9 = 12 and leaves the last two for the caller.
    EXPECT_EQ(record.fromArrayInt(recordItem({fieldItem(1, "x", "y")}) + hex("AA BB")), 12);
    EXPECT_EQ(record.fromArrayInt({}), 0);
    // The body of one byte is too short even for a field's 16-bit length.
    EXPECT_EQ(record.fromArrayInt(hex("F5 00 01 00")), 0);
    EXPECT_TRUE(record.fields.empty());
}

TEST(app_notepad_image, EmptinessOfFieldsRecordsAndTables) {
    NotepadRecord record;
    EXPECT_TRUE(record.isEmpty());
    // Two blank fields still make an empty record: what counts is whether a field holds text, not
    // how many there are. A name without a value is already enough.
    record.fields = {{}, {}};
    EXPECT_TRUE(record.isEmpty());
    record.fields[1].name = QStringLiteral("n");
    EXPECT_FALSE(record.isEmpty());
    EXPECT_TRUE(NotepadTable().isEmpty());
    EXPECT_TRUE(Notepad().isEmpty());
    EXPECT_FALSE(exampleNotepad().isEmpty());
}

TEST(app_notepad_image, TypesAndPolicies) {
    EXPECT_EQ(columnTypeCode(NotepadColumnType::TypeText), 1);
    EXPECT_EQ(columnTypeCode(NotepadColumnType::TypeSecret), 3);
    EXPECT_EQ(columnTypeFromCode(2), NotepadColumnType::TypeURL);
    // The valid codes run from 1 to 3, and the values just outside are refused instead of being
    // mapped to a default type.
    EXPECT_EQ(columnTypeFromCode(0), std::nullopt);
    EXPECT_EQ(columnTypeFromCode(4), std::nullopt);
    EXPECT_EQ(toString(NotepadColumnType::TypeText), "Текст");
    EXPECT_EQ(toString(NotepadColumnType::TypeURL), "Ссылка");
    EXPECT_EQ(toString(NotepadColumnType::TypeSecret), "Скрытое");
    EXPECT_EQ(columnTypeFromText("Скрытое"), NotepadColumnType::TypeSecret);
    // The text must match exactly. A different case or a trailing space gives no type.
    EXPECT_EQ(columnTypeFromText("текст"), std::nullopt);
    EXPECT_EQ(columnTypeFromText("Текст "), std::nullopt);
    EXPECT_EQ(policyModeFromNumber(1), NotepadPolicyMode::ModePolicyPIN);
    EXPECT_EQ(policyModeFromNumber(2), NotepadPolicyMode::ModePolicyNote);
    // Zero is not refused but treated like 2, unlike the type codes above.
    EXPECT_EQ(policyModeFromNumber(0), NotepadPolicyMode::ModePolicyNote);
}

// ---- Size limits ----

Notepad oneValueOf(qsizetype length) {
    Notepad notepad;
    NotepadRecord record;
    record.fields.emplace_back(QString(), QString(length, QLatin1Char('v')),
                               NotepadColumnType::TypeText);
    notepad.tables.push_back({QString(), {record}});
    return notepad;
}

TEST(app_notepad_image, TheLargestNotepadFitsAndOneByteMoreIsRefused) {
    // One table "", one record, one field "" = 15 bytes around the value.
    const Notepad largest = oneValueOf(65535 - 15);
    EXPECT_EQ(describeOversize(largest), std::nullopt);
    const QByteArray image = largest.toArrayInt();
    EXPECT_EQ(image.size(), 65538);
    Notepad parsed;
    ASSERT_TRUE(parsed.fromArrayInt(image));
    EXPECT_EQ(parsed.tables, largest.tables);

    const auto refused = describeOversize(oneValueOf(65535 - 14));
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->startsWith("Блокнот слишком велик: его данные занимают 65536 байт"))
        << refused->toStdString();
}

TEST(app_notepad_image, OversizeNamesTheInnermostPart) {
    // One text of 40000 bytes fits any 16-bit length, while two exceed 65535. Where the two are
    // placed therefore decides which level overflows first.
    const QString big(40000, QLatin1Char('z'));
    // The first field holds the title, which the messages use to name the record. The big fields
    // follow it.
    auto record = [&](const QString& title, int fields) {
        NotepadRecord r;
        r.fields.emplace_back(QStringLiteral("Название"), title, NotepadColumnType::TypeText);
        for (int i = 0; i < fields; ++i)
            r.fields.emplace_back(QStringLiteral("Поле"), big, NotepadColumnType::TypeSecret);
        return r;
    };
    Notepad notepad;
    // Each table stays below the limit with about 40000 bytes, and only their sum in the notepad
    // is too large.
    notepad.tables = {{QStringLiteral("Почта"), {record(QStringLiteral("ящик"), 1)}},
                      {QStringLiteral("Банк"), {record(QStringLiteral("карта"), 1)}}};
    auto problem = describeOversize(notepad);
    ASSERT_TRUE(problem);
    EXPECT_TRUE(problem->startsWith("Блокнот слишком велик")) << problem->toStdString();

    // With both records in one table, the table overflows and the notepad around it does too. The
    // message has to name the table, the part the user can actually shorten.
    notepad.tables = {{QStringLiteral("Почта"),
                       {record(QStringLiteral("ящик"), 1), record(QStringLiteral("второй"), 1)}}};
    problem = describeOversize(notepad);
    ASSERT_TRUE(problem);
    EXPECT_TRUE(problem->startsWith("Таблица 'Почта' слишком велика")) << problem->toStdString();

    notepad.tables = {{QStringLiteral("Почта"), {record(QStringLiteral("ящик"), 2)}}};
    problem = describeOversize(notepad);
    ASSERT_TRUE(problem);
    EXPECT_TRUE(problem->startsWith("Запись 'ящик' в таблице 'Почта' слишком велика"))
        << problem->toStdString();

    // This value breaks the limit alone, and with it the record, the table and the notepad. The
    // innermost part is still the one reported.
    notepad.tables[0].records[0].fields[1].value = QString(70000, QLatin1Char('z'));
    problem = describeOversize(notepad);
    ASSERT_TRUE(problem);
    EXPECT_TRUE(problem->startsWith("Поле 'Поле' записи 'ящик' в таблице 'Почта' слишком велико"))
        << problem->toStdString();
}

// ---- Storage header ----

TEST(app_notepad_header, TheWorkedExamplesForEightKilobytes) {
    const int size = 8192;
    const int copySize = (size - 30) / 2;
    EXPECT_EQ(copySize, 4081);
    NotepadHeader header;
    header.firstCopyOffset = 30;
    // The second copy follows the first directly: 30 + 4081 = 4111, or 10 0F in the header. The
    // first offset, 30, appears as 00 1E.
    header.secondCopyOffset = static_cast<quint16>(30 + copySize);
    header.activeCopy = 1;
    // Writing the header also computes the checksum and leaves it in the crc member, so that
    // member is checked only after this call.
    QByteArray bytes = header.toArrayInt();
    EXPECT_EQ(bytes.size(), 30);
    EXPECT_EQ(spaced(bytes.left(9)), "01 00 1E 10 0F 37 87 5F 17");
    EXPECT_EQ(bytes.mid(9), QByteArray(21, '\0'));
    EXPECT_EQ(header.crc, 0x37875F17u);
    header.activeCopy = 2;
    EXPECT_EQ(spaced(header.toArrayInt().left(9)), "02 00 1E 10 0F 70 27 25 C7");

    NotepadHeader read;
    // Bytes beyond the 30 of the header are ignored, so a longer piece of the storage can be
    // passed in as it was read.
    read.fromArray(bytes + QByteArray(10, '\x55'));
    EXPECT_EQ(read.activeCopy, 1);
    EXPECT_EQ(read.firstCopyOffset, 30);
    EXPECT_EQ(read.secondCopyOffset, 0x100F);
    EXPECT_TRUE(read.checkCrc());
    // Bytes 0 to 4 are the checksummed fields and bytes 5 to 8 the checksum itself. Flipping one
    // bit in either part must be noticed.
    for (int byte = 0; byte < 9; ++byte) {
        QByteArray damaged = bytes;
        damaged[byte] = static_cast<char>(damaged[byte] ^ 0x10);
        read.fromArray(damaged);
        EXPECT_FALSE(read.checkCrc()) << byte;
    }
    // Bytes 9 to 29 are not checked.
    QByteArray padded = bytes;
    padded[20] = 'x';
    read.fromArray(padded);
    EXPECT_TRUE(read.checkCrc());
}

TEST(app_notepad_header, ShortAndZeroStorages) {
    NotepadHeader header;
    // With only two bytes the active copy can be read, and the second offset and the checksum stay
    // zero. The caller gets no error here, just a header whose checksum fails.
    header.fromArray(hex("02 00"));
    EXPECT_EQ(header.activeCopy, 2);
    EXPECT_EQ(header.secondCopyOffset, 0);
    EXPECT_EQ(header.crc, 0u);
    EXPECT_FALSE(header.checkCrc());
    header.fromArray(QByteArray(30, '\0'));
    // A storage of zeros thus fails the checksum as a damaged one does. What sets it apart is the
    // active copy number 0, so that has to be looked at as well.
    EXPECT_EQ(header.activeCopy, 0);
    EXPECT_FALSE(header.checkCrc());  // CRC-32 of five zero bytes is not 0
}

// ---- Storage block ----

TEST(app_notepad_block, OneBzip2StreamOfBlockSizeNine) {
    const QByteArray image = exampleNotepad().toArrayInt();
    // The block is the marker F1, a 16-bit length and one bzip2 stream. The length counts only the
    // stream, hence the 3 bytes of difference.
    const QByteArray block = makeStorageBlock(image);
    ASSERT_GT(block.size(), 3);
    EXPECT_EQ(static_cast<quint8>(block[0]), 0xF1);
    EXPECT_EQ(storageBlockDataLength(block), block.size() - 3);
    EXPECT_EQ(block.mid(3, 4), QByteArray("BZh9"));
    // Any standard decoder reads it back.
    QByteArray out(1024, '\0');
    // On entry this is the room in the buffer, and the library changes it to the number of bytes
    // written. 1024 is ample for an image of 21 bytes.
    auto outLength = static_cast<unsigned int>(out.size());
    ASSERT_EQ(
        BZ2_bzBuffToBuffDecompress(out.data(), &outLength, const_cast<char*>(block.constData()) + 3,
                                   static_cast<unsigned int>(block.size() - 3), 0, 0),
        BZ_OK);
    EXPECT_EQ(out.left(outLength), image);

    EXPECT_EQ(unpackStorageBlock(block), image);
    // The rest of the copy area after the block is ignored.
    EXPECT_EQ(unpackStorageBlock(block + QByteArray(100, '\x5A')), image);
}

TEST(app_notepad_block, DamagedBlocksUnpackToNothing) {
    const QByteArray block = makeStorageBlock(exampleNotepad().toArrayInt());
    QByteArray wrongMarker = block;
    wrongMarker[0] = '\xF0';
    QByteArray corrupt = block;
    // One flipped bit in the middle of the block. The marker and the length still look right, so
    // it is the decoder that must notice it.
    corrupt[block.size() / 2] = static_cast<char>(corrupt[block.size() / 2] ^ 0x40);
    QByteArray longer = block;
    // Byte 2 is the low half of the length. Raising it makes the block claim a byte that is not
    // there.
    longer[2] = static_cast<char>(longer[2] + 1);  // L one past the data
    QByteArray shorter = block;
    shorter[2] = static_cast<char>(shorter[2] - 1);  // the stream's end cut off
    // The last three are cut off before the length is complete, have a length of zero, and hold
    // only the four opening bytes of a stream. Each gives no value at all, so a caller cannot
    // mistake damage for an empty image.
    for (const QByteArray& damaged : {wrongMarker, corrupt, longer, shorter, block.left(2),
                                      hex("F1 00 00"), hex("F1 00 04 42 5A 68 39")}) {
        EXPECT_EQ(unpackStorageBlock(damaged), std::nullopt)
            << spaced(damaged.left(8)).toStdString();
    }
}

TEST(app_notepad_block, AStreamThatWouldUnpackPastAnyImageIsRefused) {
    // Zeros compress so well that 4 MiB end up in less than 1000 bytes, which would fit on a
    // token. An image never exceeds 65538 bytes, so unpacking can stop at a fixed bound instead of
    // using whatever memory the stream asks for.
    const QByteArray zeros(4 * 1024 * 1024, '\0');
    const QByteArray bomb = makeStorageBlock(zeros);
    EXPECT_LT(bomb.size(), 1000);
    EXPECT_EQ(unpackStorageBlock(bomb), std::nullopt);
}

// ---- Record template ----

class app_notepad_template : public testing::Test {
  protected:
    // The key lives in the application's settings, which outlast a test. Removing it before and
    // after keeps a leftover from deciding the result of this test or the next.
    void SetUp() override { QSettings().remove(kDefNoteRecordKey); }
    void TearDown() override { QSettings().remove(kDefNoteRecordKey); }
    // Writes the list directly and not through setDefaultRecord, so entries can be stored that the
    // setter would never produce.
    static void store(const QStringList& list) { QSettings().setValue(kDefNoteRecordKey, list); }
};

TEST_F(app_notepad_template, AbsentOrEmptyGivesTheBuiltInFields) {
    const NotepadRecord builtIn{{{"Название", "", NotepadColumnType::TypeText},
                                 {"Комментарий", "", NotepadColumnType::TypeText},
                                 {"Ссылка", "", NotepadColumnType::TypeURL},
                                 {"Скрытая информация", "", NotepadColumnType::TypeSecret}}};
    EXPECT_EQ(getDefaultRecord(), builtIn);
    // An empty list counts as no template. Otherwise a new record would start without a single
    // field.
    store({});
    EXPECT_EQ(getDefaultRecord(), builtIn);
}

TEST_F(app_notepad_template, StoredFieldsInOrderAndBackAgain) {
    // The second entry has its keys in another order, which must not matter. The order of the list
    // itself becomes the order of the fields.
    store({R"({"field_name":"Сайт","field_value":"","field_type":2})",
           R"({"field_type":3,"field_name":"Пароль","field_value":"x"})"});
    const NotepadRecord expected{
        {{"Сайт", "", NotepadColumnType::TypeURL}, {"Пароль", "x", NotepadColumnType::TypeSecret}}};
    EXPECT_EQ(getDefaultRecord(), expected);

    setDefaultRecord(NotepadRecord{{{"Имя", "", NotepadColumnType::TypeText}}});
    const QStringList stored = QSettings().value(kDefNoteRecordKey).toStringList();
    // The setting holds one JSON text for each field, so a record with one field gives a list of
    // one.
    ASSERT_EQ(stored.size(), 1);
    const QJsonObject json = QJsonDocument::fromJson(stored[0].toUtf8()).object();
    EXPECT_EQ(json.value("field_name").toString(), "Имя");
    EXPECT_EQ(json.value("field_value").toString(), "");
    EXPECT_EQ(json.value("field_type").toInt(), 1);
    // Exactly the three keys checked above are written, with the type as a number.
    EXPECT_EQ(json.size(), 3);
    EXPECT_EQ(getDefaultRecord(), (NotepadRecord{{{"Имя", "", NotepadColumnType::TypeText}}}));
}

TEST_F(app_notepad_template, AnyBadEntryFailsTheWholeTemplate) {
    // Types 0 and 4 are out of range, 1.5 is not whole and "1" is a string. The rest lack the
    // value key, are not JSON, or are an array where an object is needed.
    for (const char* bad : {R"({"field_name":"a","field_value":"","field_type":0})",
                            R"({"field_name":"a","field_value":"","field_type":4})",
                            R"({"field_name":"a","field_value":"","field_type":1.5})",
                            R"({"field_name":"a","field_value":"","field_type":"1"})",
                            R"({"field_name":"a","field_type":1})", R"(not json)", R"([1,2])"}) {
        // The good entry comes first, so getting no record shows that the fields already read are
        // discarded and that the built-in ones do not step in either.
        store({R"({"field_name":"ok","field_value":"","field_type":1})", bad});
        EXPECT_EQ(getDefaultRecord(), std::nullopt) << bad;
    }
}

}  // namespace
