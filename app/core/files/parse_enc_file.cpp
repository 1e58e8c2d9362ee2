/*
 * Builds and parses the name header at the front of an encrypted file. MakeFileHeader puts
 * signature and marker before the block from MakeFileHeaderData, a big-endian length and an entry
 * area. ParseFileHeader checks the same prefix, then walks the entries, each a tag, a 16-bit
 * length and a value. Writer and parser share the constants below, so changing one alters both
 * what is written and which existing files are recognised.
 */
#include "core/files/parse_enc_file.h"

#include <QStringDecoder>

#include <array>
#include <cstdint>

namespace {

constexpr std::array<uint8_t, 12> kSignature = {0x79, 0x16, 0x29, 0xFC, 'Q', 'U',
                                                'O',  'R',  'V',  'I',  'N', 'X'};
constexpr uint8_t kHeaderMarker = 0x67;
constexpr uint8_t kFileNameTag = 0x41;
constexpr uint8_t kEndTag = 0;
constexpr int kEntryHeadLength = 3;  // tag and 16-bit value length
constexpr int kMaxField = 0xFFFF;

// QByteArray holds char, which may be signed: without the cast 0xFC could read as -4, fail the
// signature comparison and spoil the lengths built in readUint16.
uint8_t byteAt(const QByteArray& bytes, qsizetype index) {
    return static_cast<uint8_t>(bytes[index]);
}

int readUint16(const QByteArray& bytes, qsizetype index) {
    return (byteAt(bytes, index) << 8) | byteAt(bytes, index + 1);
}

void writeUint16(QByteArray& bytes, qsizetype index, int value) {
    bytes[index] = static_cast<char>((value >> 8) & 0xFF);
    bytes[index + 1] = static_cast<char>(value & 0xFF);
}

}  // namespace

int FileHeaderData::getDataTotalSize() const {
    if (!fileName) return 0;
    return static_cast<int>(fileName->toUtf8().size()) + kEntryHeadLength;
}

QByteArray MakeFileHeader(const std::optional<QString>& fileName) {
    QByteArray header(reinterpret_cast<const char*>(kSignature.data()), kSignature.size());
    header.append(static_cast<char>(kHeaderMarker));
    header.append(MakeFileHeaderData(fileName, kFileHeaderPrefixLength));
    return header;
}

QByteArray MakeFileHeaderData(const std::optional<QString>& fileName, int prefixLength) {
    const QByteArray name = fileName ? fileName->toUtf8() : QByteArray();
    const int total = FileHeaderData{fileName, 0}.getDataTotalSize();
    const int rest = (prefixLength + 2 + total) % 8;
    // Pads to the next multiple of 8. For "a.txt" the entry takes 5 + 3 = 8 bytes; 13 + 2 + 8 = 23
    // leaves 7, so the area is 9 and the header 24 bytes. Without a name the area is one zero
    // byte, 16 in all.
    const int areaLength = rest == 0 ? total : total + 8 - rest;
    // The 16-bit fields cannot describe more; a real file name never comes near.
    if (areaLength > kMaxField) throw FileHeaderError("Слишком длинное имя файла");

    // The zero fill doubles as the end tag, so parsing stops at the padding.
    QByteArray data(areaLength + 2, '\0');
    writeUint16(data, 0, areaLength);
    if (fileName) {
        data[2] = static_cast<char>(kFileNameTag);
        writeUint16(data, 3, static_cast<int>(name.size()));
        data.replace(5, name.size(), name);
    }
    return data;
}

std::optional<FileHeaderData> ParseFileHeader(const QByteArray& bytes) {
    const qsizetype areaStart = kFileHeaderPrefixLength + 2;
    if (bytes.size() < areaStart) return std::nullopt;
    for (size_t i = 0; i < kSignature.size(); ++i) {
        if (byteAt(bytes, static_cast<qsizetype>(i)) != kSignature[i]) return std::nullopt;
    }
    if (byteAt(bytes, kSignature.size()) != kHeaderMarker) return std::nullopt;

    FileHeaderData header;
    header.dataLength = readUint16(bytes, kFileHeaderPrefixLength);
    const int length = header.dataLength;
    // Must precede the loop, whose own checks compare only with the area length, not with the
    // bytes at hand.
    if (bytes.size() - areaStart < length) {
        throw FileHeaderError(QStringLiteral("Заголовок файла повреждён: область записей (%1 байт) "
                                             "длиннее оставшихся данных (%2 байт)")
                                  .arg(length)
                                  .arg(bytes.size() - areaStart)
                                  .toStdString());
    }

    int position = 0;
    while (position < length) {
        const uint8_t tag = byteAt(bytes, areaStart + position);
        if (tag == kEndTag) break;
        // An entry overrunning the area yields nullopt, not an exception.
        if (position + kEntryHeadLength > length) return std::nullopt;
        const int valueLength = readUint16(bytes, areaStart + position + 1);
        const int valueStart = position + kEntryHeadLength;
        if (valueStart + valueLength > length) return std::nullopt;
        if (tag == kFileNameTag) {
            // Keep a leading byte-order mark: it is part of the stored name.
            QStringDecoder decoder(
                QStringDecoder::Utf8,
                QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
            QString name = decoder.decode(bytes.mid(areaStart + valueStart, valueLength));
            if (decoder.hasError()) {
                throw FileHeaderError("Заголовок файла повреждён: имя файла не в кодировке UTF-8");
            }
            header.fileName = std::move(name);
        }
        // Entries with other tags are skipped by their length; if the name tag repeats, the last
        // one wins.
        position = valueStart + valueLength;
    }
    return header;
}
