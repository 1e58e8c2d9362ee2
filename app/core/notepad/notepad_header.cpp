// The 30-byte storage header: which copy area is current, where the two
// areas start, and a CRC-32 (the one of zlib and PNG) over those five bytes.
#include "core/notepad/notepad.h"

#include <zlib.h>

namespace {

// Offsets are stored high byte first: 0x1234 becomes 0x12, 0x34. Writing and checking both use
// this function, so the checksum covers the same bytes in both directions.
QByteArray checkedBytes(const NotepadHeader& header) {
    QByteArray out(5, '\0');
    out[0] = static_cast<char>(header.activeCopy & 0xFF);
    out[1] = static_cast<char>(header.firstCopyOffset >> 8);
    out[2] = static_cast<char>(header.firstCopyOffset & 0xFF);
    out[3] = static_cast<char>(header.secondCopyOffset >> 8);
    out[4] = static_cast<char>(header.secondCopyOffset & 0xFF);
    return out;
}

quint32 checksum(const QByteArray& bytes) {
    // The inner call with Z_NULL yields zlib's starting value.
    return static_cast<quint32>(crc32(crc32(0L, Z_NULL, 0),
                                      reinterpret_cast<const Bytef*>(bytes.constData()),
                                      static_cast<uInt>(bytes.size())));
}

}  // namespace

// Bytes past the end of the input read as zero instead of being accessed. Nothing is validated
// here; the caller has to ask checkCrc.
void NotepadHeader::fromArray(QByteArrayView bytes) {
    const auto at = [&](qsizetype i) -> quint32 {
        return i < bytes.size() ? static_cast<quint8>(bytes[i]) : 0;
    };
    activeCopy = static_cast<int>(at(0));
    firstCopyOffset = static_cast<quint16>((at(1) << 8) | at(2));
    secondCopyOffset = static_cast<quint16>((at(3) << 8) | at(4));
    crc = (at(5) << 24) | (at(6) << 16) | (at(7) << 8) | at(8);
}

bool NotepadHeader::checkCrc() const {
    return checksum(checkedBytes(*this)) == crc;
}

// Also updates crc, so the object matches what is written. Five checked bytes and four of
// checksum, high byte first, are padded with zeros to kNotepadHeaderSize.
QByteArray NotepadHeader::toArrayInt() {
    QByteArray out = checkedBytes(*this);
    crc = checksum(out);
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(static_cast<char>((crc >> shift) & 0xFF));
    out.append(QByteArray(kNotepadHeaderSize - out.size(), '\0'));
    return out;
}
