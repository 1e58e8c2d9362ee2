/*
 * Converts integers to bytes and back, high byte first, so 0x1234 becomes 12 34, and overwrites or
 * extends byte arrays in place.
 */
#include "core/common/byte_arrays.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

QByteArray Int16ToArray(int value) {
    QByteArray bytes(2, '\0');
    bytes[0] = static_cast<char>((value >> 8) & 0xFF);
    bytes[1] = static_cast<char>(value & 0xFF);
    return bytes;
}

QByteArray Int32ToArray(quint32 value) {
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((value >> (24 - 8 * i)) & 0xFF);
    return bytes;
}

// The casts to unsigned keep bytes from 0x80 up from turning negative: FF FE gives 65534.
int ArrayToInt16(const QByteArray& list) {
    if (list.size() < 2) throw std::out_of_range("ArrayToInt16: fewer than two bytes");
    return (static_cast<uint8_t>(list[0]) << 8) | static_cast<uint8_t>(list[1]);
}

void CopyArray(QByteArray& target, const QByteArray& source, qsizetype offset) {
    if (offset < 0) throw std::out_of_range("CopyArray: negative offset");
    if (offset >= target.size()) return;
    // The check above keeps the difference positive, so a long source is cut at the target's end.
    const qsizetype count = std::min(source.size(), target.size() - offset);
    std::copy_n(source.constData(), count, target.data() + offset);
}

void AddArray(QByteArray& list, const QByteArray& source) {
    list.append(source);
}
