#include "core/notepad/notepad_block.h"

#include "core/notepad/secret_wipe.h"

#include <bzlib.h>

#include <new>

namespace {

constexpr int kBlockSize100k = 9;
// Every level of the image is at most 65,535 bytes long, so no image that
// parses can be longer than this much; the margin keeps trailing bytes that
// the parser ignores.
constexpr qsizetype kMaxImage = 1024 * 1024;

}  // namespace

QByteArray makeStorageBlock(const QByteArray& image) {
    // bzip2's bound for the worst case: 1% more than the input plus 600 bytes.
    auto capacity = static_cast<unsigned int>(image.size() + image.size() / 100 + 600);
    QByteArray block(kStorageBlockPrefix + static_cast<qsizetype>(capacity), '\0');
    const int rc = BZ2_bzBuffToBuffCompress(
        block.data() + kStorageBlockPrefix, &capacity, const_cast<char*>(image.constData()),
        static_cast<unsigned int>(image.size()), kBlockSize100k, 0, 0);
    // With the bound above the only way to fail is running out of memory.
    if (rc != BZ_OK) throw std::bad_alloc();
    block.resize(kStorageBlockPrefix + static_cast<qsizetype>(capacity));
    block[0] = static_cast<char>(kStorageBlockMarker);
    block[1] = static_cast<char>((capacity >> 8) & 0xFF);
    block[2] = static_cast<char>(capacity & 0xFF);
    return block;
}

std::optional<int> storageBlockDataLength(QByteArrayView area) {
    if (area.size() < kStorageBlockPrefix || static_cast<quint8>(area[0]) != kStorageBlockMarker)
        return std::nullopt;
    return (static_cast<quint8>(area[1]) << 8) | static_cast<quint8>(area[2]);
}

std::optional<QByteArray> unpackStorageBlock(QByteArrayView block) {
    const auto length = storageBlockDataLength(block);
    if (!length || kStorageBlockPrefix + *length > block.size()) return std::nullopt;
    bz_stream stream{};
    if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK) return std::nullopt;
    stream.next_in = const_cast<char*>(block.constData() + kStorageBlockPrefix);
    stream.avail_in = static_cast<unsigned int>(*length);
    QByteArray image;
    int rc = BZ_OK;
    while (rc == BZ_OK) {
        const qsizetype done = image.size();
        if (done >= kMaxImage) break;
        const qsizetype room = std::min<qsizetype>(64 * 1024, kMaxImage - done);
        // Grown by hand so that every byte of the image stays in one buffer
        // that is wiped, never in a released copy.
        QByteArray grown(done + room, '\0');
        std::copy(image.cbegin(), image.cend(), grown.begin());
        wipe(image);
        image = std::move(grown);
        stream.next_out = image.data() + done;
        stream.avail_out = static_cast<unsigned int>(room);
        rc = BZ2_bzDecompress(&stream);
        image.resize(done + room - static_cast<qsizetype>(stream.avail_out));
        // Out of input before the end of the stream: cut short.
        if (rc == BZ_OK && stream.avail_in == 0 && stream.avail_out != 0) break;
    }
    BZ2_bzDecompressEnd(&stream);
    if (rc != BZ_STREAM_END) {
        wipe(image);
        return std::nullopt;
    }
    return image;
}
