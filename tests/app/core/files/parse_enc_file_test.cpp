// The encrypted file's header: the worked examples byte for byte, the size
// rule, and how a reader tells "not our header" from "a broken header".
#include "core/files/parse_enc_file.h"

#include <gtest/gtest.h>

#include <variant>

namespace {

// Twelve bytes. With the marker 0x67 and the two-byte area length after them, the fixed part of a
// header is 15 bytes, the number used throughout these tests.
const QByteArray kSignature = QByteArray::fromHex("791629FC") + "QUORVINX";

QByteArray hex(const char* digits) {
    return QByteArray::fromHex(digits);
}

TEST(app_file_header, ShortNameExampleIs24Bytes) {
    const QByteArray header = MakeFileHeader(QStringLiteral("a.txt"));
    // The area is the tag 0x41, a two-byte name length, the name and zero padding: 3 + 5 = 8
    // bytes, and 15 + 8 = 23 needs one zero to reach 24, so L = 9.
    EXPECT_EQ(header, kSignature + hex("670009410005612E74787400"));
}

TEST(app_file_header, ReportDocxExampleIs32Bytes) {
    const QByteArray header = MakeFileHeader(QStringLiteral("report.docx"));
    ASSERT_EQ(header.size(), 32);
    EXPECT_EQ(header.left(12), kSignature);
    // The entry takes 3 + 11 = 14 bytes and 15 + 14 = 29, so three zeros bring the header to 32
    // and count towards L.
    EXPECT_EQ(header.mid(12, 3), hex("670011"));  // L = 17
    EXPECT_EQ(header.mid(15, 3), hex("41000B"));
    EXPECT_EQ(header.mid(18, 11), QByteArray("report.docx"));
    EXPECT_EQ(header.right(3), QByteArray(3, '\0'));
}

TEST(app_file_header, SizeRuleKeepsTheWholeHeaderAMultipleOfEight) {
    for (int nameLength = 0; nameLength <= 40; ++nameLength) {
        const QString name(nameLength, QLatin1Char('n'));
        // getDataTotalSize counts the entry without padding, so the difference from the area's
        // length is the padding, from 0 to 7 bytes. An empty name still has its 3-byte entry head:
        // 15 + 3 = 18 grows to 24 with 6 zeros.
        const FileHeaderData data{name, 0};
        const QByteArray header = MakeFileHeader(name);
        const int areaLength = static_cast<int>(header.size()) - 15;
        EXPECT_EQ(header.size() % 8, 0) << nameLength;
        EXPECT_GE(areaLength - data.getDataTotalSize(), 0) << nameLength;
        EXPECT_LT(areaLength - data.getDataTotalSize(), 8) << nameLength;
    }
    // 15 + 9 is already a multiple of 8: no padding at all.
    EXPECT_EQ(MakeFileHeader(QStringLiteral("ab.txt")).size(), 24);
}

TEST(app_file_header, WithoutANameTheAreaIsOneZeroByte) {
    EXPECT_EQ(FileHeaderData{}.getDataTotalSize(), 0);
    // With no entry the fixed 15 bytes still need one more to reach 16, so the padding rule alone
    // gives L = 1.
    EXPECT_EQ(MakeFileHeader(std::nullopt), kSignature + hex("67000100"));
}

TEST(app_file_header, DataSizeCountsUtf8Bytes) {
    // Five Cyrillic letters of 2 bytes and four ASCII characters make 14; counting characters
    // would give 9 and a wrong length field.
    EXPECT_EQ((FileHeaderData{QStringLiteral("Отчёт.pdf"), 0}.getDataTotalSize()), 14 + 3);
}

TEST(app_file_header, DataForAnotherPrefixLengthPadsForThatPrefix) {
    // Prefix 1: 1 + 2 + 8 = 11, so L = 8 + 5 = 13.
    EXPECT_EQ(MakeFileHeaderData(QStringLiteral("a.txt"), 1),
              hex("000D410005612E747874") + QByteArray(5, '\0'));
}

TEST(app_file_header, RoundTripsNames) {
    for (const QString& name : {QStringLiteral("a.txt"), QStringLiteral("report.docx"), QString(),
                                QStringLiteral("Отчёт за 2024 год.xlsx"),
                                QStringLiteral("\uFEFFbom.txt"), QString(200, QChar(0x4E2D))}) {
        // The name of 200 three-byte characters makes a header of 624 bytes: these functions keep
        // long names whole, and the limit for file systems is applied elsewhere. The leading
        // U+FEFF must also survive decoding and not be dropped as a byte order mark.
        const QByteArray header = MakeFileHeader(name);
        const auto parsed = ParseFileHeader(header + QByteArray("encrypted data"));
        ASSERT_TRUE(parsed) << name.toStdString();
        EXPECT_EQ(parsed->fileName, name);
        EXPECT_EQ(parsed->dataLength + 15, header.size());
    }
}

TEST(app_file_header, ANameTooLongForTheLengthFieldIsRefused) {
    // The length fields have two bytes and hold at most 65535; a longer name must throw and not
    // wrap round to a short length.
    EXPECT_THROW(MakeFileHeader(QString(70000, QLatin1Char('x'))), FileHeaderError);
}

// The three outcomes of parsing: an empty result for NotAHeader, a thrown FileHeaderError for
// Broken, and the parsed data otherwise.
struct NotAHeader {};
struct Broken {};
using Expected = std::variant<NotAHeader, Broken, FileHeaderData>;

struct ParseCase {
    const char* what;
    QByteArray bytes;
    Expected expected;
};

// The digits start with the two-byte length, so a case can state a length that disagrees with the
// area it supplies.
QByteArray withArea(const char* lengthAndArea) {
    return kSignature + QByteArray(1, 0x67) + hex(lengthAndArea);
}

TEST(app_parse_file_header, Cases) {
    const QByteArray good = MakeFileHeader(QStringLiteral("a.txt"));
    QByteArray wrongFirst = good;
    wrongFirst[0] = 0x78;
    QByteArray wrongLastSignature = good;
    wrongLastSignature[11] = 'Y';
    QByteArray wrongMarker = good;
    wrongMarker[12] = 0x68;

    // Bytes that end before the stated area does, or a name that is not UTF-8, count as broken. An
    // entry that runs past its area only means that the header is not ours. A zero tag ends the
    // entries, and an unknown tag is stepped over by its length: 4 bytes for 0x42, 5 for the name
    // and one zero make the 10 of that case.
    const ParseCase cases[] = {
        {"empty", QByteArray(), NotAHeader{}},
        {"14 bytes", good.left(14), NotAHeader{}},
        {"first signature byte differs", wrongFirst, NotAHeader{}},
        {"signature text differs", wrongLastSignature, NotAHeader{}},
        {"marker differs", wrongMarker, NotAHeader{}},
        {"plain data", QByteArray(64, 'z'), NotAHeader{}},
        {"area longer than the data",
         withArea("0011"
                  "41000B"),
         Broken{}},
        {"area cut by one byte", good.left(good.size() - 1), Broken{}},
        {"name not UTF-8",
         withArea("0006"
                  "410002C328"
                  "00"),
         Broken{}},
        {"area starts with zero",
         withArea("0003"
                  "000000"),
         FileHeaderData{std::nullopt, 3}},
        {"empty area", withArea("0000"), FileHeaderData{std::nullopt, 0}},
        {"name length past the area",
         withArea("0005"
                  "4100056100"),
         NotAHeader{}},
        {"entry head past the area",
         withArea("0002"
                  "4100"),
         NotAHeader{}},
        {"other tags are skipped",
         withArea("000A"
                  "42000178"
                  "4100026869"
                  "00"),
         FileHeaderData{QStringLiteral("hi"), 10}},
        {"entries fill the area exactly",
         withArea("0005"
                  "4100026869"),
         FileHeaderData{QStringLiteral("hi"), 5}},
        {"unknown tag past the area",
         withArea("0004"
                  "42000278"),
         NotAHeader{}},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Handled first, because the plain call below would let the exception escape and end the
        // whole table.
        if (std::holds_alternative<Broken>(c.expected)) {
            EXPECT_THROW(ParseFileHeader(c.bytes), FileHeaderError);
            continue;
        }
        const auto parsed = ParseFileHeader(c.bytes);
        if (std::holds_alternative<NotAHeader>(c.expected)) {
            EXPECT_FALSE(parsed);
            continue;
        }
        const auto& want = std::get<FileHeaderData>(c.expected);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->fileName, want.fileName);
        // The length is the one stated in the header, padding included, since callers use it to
        // find where the data starts.
        EXPECT_EQ(parsed->dataLength, want.dataLength);
    }
}

}  // namespace
