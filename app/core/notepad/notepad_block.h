// The storage block a copy area holds: F1, the length L of the compressed
// data (16 bits, big-endian) and the notepad image as one bzip2 stream with
// the largest block size (900 kB).
#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

inline constexpr int kStorageBlockMarker = 0xF1;
inline constexpr int kStorageBlockPrefix = 3;

// The block for an image; its length field keeps the low 16 bits, so callers
// check the block against the copy area before writing it.
QByteArray makeStorageBlock(const QByteArray& image);

// L from the first three bytes of a copy area; nullopt when they are not the
// start of a block.
std::optional<int> storageBlockDataLength(QByteArrayView area);

// The image inside a whole block (bytes after its end are ignored); nullopt
// when the marker is wrong, the data is cut short, or it is not one complete
// bzip2 stream. A stream that would unpack to more than any notepad image
// can be (a bomb in a damaged block) counts as damaged too.
std::optional<QByteArray> unpackStorageBlock(QByteArrayView block);
