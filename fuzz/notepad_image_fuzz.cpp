// Arbitrary bytes as a notepad image and as a storage block read from a
// token: parsing fails cleanly or gives a notepad that serialises back to
// exactly the bytes it came from (one from a storage block also through a
// block of its own), and a block unpacks within its bound.
#include "core/notepad/notepad.h"
#include "core/notepad/notepad_block.h"

#include <cstddef>
#include <cstdint>

namespace {

void check(bool condition) {
    if (!condition) __builtin_trap();
}

// `repack`: also through a storage block of its own, which is slow enough
// (bzip2's large blocks) to be kept to images that came in one.
void parseImage(QByteArrayView bytes, bool repack) {
    Notepad notepad;
    if (!notepad.fromArrayInt(bytes)) {
        check(notepad.tables.empty());
        return;
    }
    // Strict parsing leaves nothing to chance: the image comes back whole,
    // and what fits the image's lengths is never reported as too large.
    const QByteArray again = notepad.toArrayInt();
    check(again.size() <= bytes.size() && bytes.first(again.size()) == again);
    check(!describeOversize(notepad));
    if (!repack) return;
    // Packed for the token and unpacked, the image is the same.
    const auto unpacked = unpackStorageBlock(makeStorageBlock(again));
    check(unpacked && *unpacked == again);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView bytes(data, static_cast<qsizetype>(size));
    parseImage(bytes, false);
    if (const auto image = unpackStorageBlock(bytes)) parseImage(*image, true);
    NotepadHeader header;
    header.fromArray(bytes);
    if (size >= 9 && header.checkCrc()) {
        NotepadHeader copy = header;
        check(copy.toArrayInt().first(9) == bytes.first(9));
    }
    return 0;
}
