/*
 * Packs duplication data and a notepad block into one length-prefixed byte string, and takes such
 * a string or a whole backup file apart again. Parsing works from the front by the stored lengths,
 * while the file is split from its end, where the invitation has a fixed size. Malformed input
 * gives nullopt.
 */
#include "core/duplication/backup_content.h"

#include "core/common/byte_arrays.h"

using reader_connection::Bytes;

namespace {

constexpr qsizetype kLengthSize = 2;

// The result shares the vector's memory, so it must not outlive the vector or be used after it
// changes.
QByteArray viewOf(const Bytes& bytes) {
    return QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                   static_cast<qsizetype>(bytes.size()));
}

Bytes bytesOf(QByteArrayView bytes) {
    return Bytes(bytes.begin(), bytes.end());
}

// Written straight into the text, so the bytes leave no copy behind.
QString lowerHex(QByteArrayView bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    QString text(2 * bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (const char byte : bytes) {
        // Unsigned, so both table indexes stay within 0 to 15: 0xAF gives "af".
        const auto value = static_cast<uint8_t>(byte);
        *out++ = QLatin1Char(kDigits[value >> 4]);
        *out++ = QLatin1Char(kDigits[value & 0x0F]);
    }
    return text;
}

}  // namespace

std::optional<QByteArray> makeBackupContent(const QByteArray& dublData, const Bytes& notepad) {
    const auto notepadSize = static_cast<qsizetype>(notepad.size());
    // The largest part is 65535 bytes; 65536 would be stored as the length 00 00.
    if (dublData.size() >= kBackupPartLimit || notepadSize >= kBackupPartLimit) {
        return std::nullopt;
    }
    QByteArray content;
    // Reserving the exact total keeps the appends from reallocating and leaving partial copies of
    // the data in freed memory.
    content.reserve(2 * kLengthSize + dublData.size() + notepadSize);
    AddArray(content, Int16ToArray(static_cast<int>(dublData.size())));
    AddArray(content, dublData);
    AddArray(content, Int16ToArray(static_cast<int>(notepadSize)));
    AddArray(content, viewOf(notepad));
    return content;
}

std::optional<BackupContent> parseBackupContent(const QByteArray& content) {
    const qsizetype size = content.size();
    if (size < 2 * kLengthSize) return std::nullopt;
    const qsizetype dublSize = ArrayToInt16(content);
    // The second length must lie inside the content, or ArrayToInt16 below would throw on a short
    // slice.
    if (size < dublSize + 2 * kLengthSize) return std::nullopt;
    const qsizetype notepadSize = ArrayToInt16(content.mid(kLengthSize + dublSize, kLengthSize));
    // For 00 02 AA BB 00 01 CC the sum is 2 + 4 + 1 = 7, the full size; a trailing extra byte
    // would be refused.
    if (size != dublSize + 2 * kLengthSize + notepadSize) return std::nullopt;
    const QByteArrayView bytes(content);
    return BackupContent{lowerHex(bytes.sliced(kLengthSize, dublSize)),
                         bytesOf(bytes.sliced(2 * kLengthSize + dublSize))};
}

std::optional<BackupFileParts> splitBackupFile(const QByteArray& file) {
    if (file.size() < kBackupInvitationSize) return std::nullopt;
    const QByteArrayView bytes(file);
    // A 100-byte file gives 64 encrypted bytes; one of exactly 36 passes with an empty encrypted
    // part.
    const qsizetype encryptedSize = file.size() - kBackupInvitationSize;
    return BackupFileParts{bytesOf(bytes.first(encryptedSize)),
                           lowerHex(bytes.sliced(encryptedSize))};
}
