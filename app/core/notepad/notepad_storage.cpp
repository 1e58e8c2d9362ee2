/*
 * Stores the notepad on the token as a header followed by two copy areas of equal size, with the
 * header naming the active one. Reading goes from the header to the active block, which is
 * unpacked and parsed; writing fills the other area first and rewrites the header last. The
 * offsets and copySize in the notepad must be set, by ReadNote, InitNote or RecoverNote, before a
 * block can be placed. RecoverNote works without the stored header, and the DublNote pair moves a
 * packed block without parsing it. Results are 0 or a code.
 */
#include "core/notepad/notepad_storage.h"

#include "core/notepad/notepad_block.h"
#include "core/notepad/secret_wipe.h"

#include <algorithm>

using reader_connection::Bytes;
using reader_connection::ReaderConnection;

namespace {

// The first read of a copy area: covers any block of up to 253 compressed bytes.
constexpr int kFirstRead = 256;

int storageSize(const NoteInf& info) {
    return info.empty() ? 0 : info[0];
}

// Offsets and copy size of a storage of `size` bytes, in header form.
NotepadHeader layoutFor(int size, int activeCopy) {
    // The division drops an odd byte: if 101 bytes remain after the header, each copy gets 50 and
    // the last byte stays unused. The second copy starts where the first ends, which lets
    // copySizeOf get the size back from the offsets.
    const int copySize = (size - kNotepadHeaderSize) / 2;
    NotepadHeader header;
    header.activeCopy = activeCopy;
    header.firstCopyOffset = kNotepadHeaderSize;
    header.secondCopyOffset = static_cast<quint16>(kNotepadHeaderSize + copySize);
    return header;
}

int copyOffset(const NotepadHeader& header, int copy) {
    return copy == 1 ? header.firstCopyOffset : header.secondCopyOffset;
}

int copySizeOf(const NotepadHeader& header) {
    return header.secondCopyOffset - header.firstCopyOffset;
}

Bytes toBytes(const QByteArray& bytes) {
    return Bytes(bytes.cbegin(), bytes.cend());
}

// Reads the storage block at `offset` into `block`, exactly its L + 3 bytes:
// first 256 bytes, then the rest. 101 when a read brings nothing, 1001 when
// the bytes are not a block that fits a copy area of `copySize`.
int readBlock(ReaderConnection& connection, int offset, int copySize, Bytes& block) {
    block = connection.readerReadNote(offset, kFirstRead);
    if (block.empty()) return notepad_code::kNoData;
    const auto length = storageBlockDataLength(
        QByteArrayView(reinterpret_cast<const char*>(block.data()), block.size()));
    // The length is checked before it is used for a second read, so a damaged one cannot ask for
    // more than the area. With a copy size of 50, a length of 47 passes (47 + 3) and 48 is
    // refused.
    if (!length || *length + kStorageBlockPrefix > copySize) {
        wipe(block);
        return notepad_code::kDamaged;
    }
    const auto wanted = static_cast<size_t>(*length + kStorageBlockPrefix);
    if (block.size() < wanted) {
        // Continues where the first read stopped: for a length of 300, 303 bytes are wanted, and
        // after 256 of them this asks for 47 at offset + 256.
        Bytes rest = connection.readerReadNote(offset + static_cast<int>(block.size()),
                                               static_cast<int>(wanted - block.size()));
        if (rest.empty()) {
            wipe(block);
            return notepad_code::kNoData;
        }
        block.insert(block.end(), rest.begin(), rest.end());
        wipe(rest);
    }
    // Bytes of the area after the block are none of the notepad's business.
    if (block.size() > wanted) {
        // Shrinking a vector leaves the old bytes in its buffer, so they are overwritten before
        // the resize.
        std::fill(block.begin() + static_cast<std::ptrdiff_t>(wanted), block.end(), 0);
        block.resize(wanted);
    }
    return 0;
}

// Reads the block at `offset` and parses it into `tables`.
int readContent(ReaderConnection& connection, int offset, int copySize,
                std::vector<NotepadTable>& tables) {
    Bytes block;
    const int read = readBlock(connection, offset, copySize, block);
    if (read != 0) return read;
    auto image = unpackStorageBlock(
        QByteArrayView(reinterpret_cast<const char*>(block.data()), block.size()));
    wipe(block);
    if (!image) return notepad_code::kDamaged;
    // Parsing goes into a separate notepad, so the caller's tables change only when the whole
    // image was read.
    Notepad parsed;
    const bool ok = parsed.fromArrayInt(*image);
    wipe(*image);
    if (!ok) return notepad_code::kDamaged;
    tables = std::move(parsed.tables);
    return 0;
}

}  // namespace

NotepadPolicyMode policyModeOf(const NoteInf& info) {
    return policyModeFromNumber(info.size() < 2 ? 0 : info[1]);
}

int InitNote(Notepad& notepad, const NoteInf& info) {
    if (info.empty()) return notepad_code::kNoData;
    const int size = storageSize(info);
    if (size <= kNotepadHeaderSize) return notepad_code::kStorageTooSmall;
    // Nothing is written to the token here: the layout is worked out from the storage size and
    // kept in memory, and the active copy stays as it was.
    const NotepadHeader layout = layoutFor(size, notepad.header.activeCopy);
    notepad.header.firstCopyOffset = layout.firstCopyOffset;
    notepad.header.secondCopyOffset = layout.secondCopyOffset;
    notepad.copySize = copySizeOf(layout);
    notepad.policyMode = policyModeOf(info);
    return 0;
}

int ReadNote(Notepad& notepad, ReaderConnection& connection, const NoteInf& info) {
    // Cleared before the first thing that can fail, so that after an error no tables of an earlier
    // reading remain.
    notepad.tables.clear();
    if (info.empty()) return notepad_code::kNoData;
    const Bytes raw = connection.readerReadNote(0, kNotepadHeaderSize);
    if (raw.empty()) return notepad_code::kNoData;
    notepad.header.fromArray(QByteArrayView(reinterpret_cast<const char*>(raw.data()), raw.size()));
    notepad.cardVer = connection.GetCardVer();
    notepad.policyMode = policyModeOf(info);
    // An active copy of 0 marks a storage never written to. This comes before the checksum test,
    // so such a storage gives an empty notepad and not kDamaged.
    if (notepad.header.activeCopy == 0) return InitNote(notepad, info);
    if (!notepad.header.checkCrc()) return notepad_code::kDamaged;
    notepad.copySize = copySizeOf(notepad.header);
    const int offset = copyOffset(notepad.header, notepad.header.activeCopy == 1 ? 1 : 2);
    return readContent(connection, offset, notepad.copySize, notepad.tables);
}

int WriteNote(Notepad& notepad, ReaderConnection& connection, qsizetype* blockLength) {
    if (describeOversize(notepad)) return notepad_code::kOversize;
    if (notepad.copySize <= 0) {
        // Set up only when the reading after a clear found the token's
        // verification gone; the storage is then the never-written one.
        const int setUp = InitNote(notepad, connection.readerGetNoteInf());
        if (setUp != 0) return setUp;
    }
    QByteArray image = notepad.toArrayInt();
    QByteArray block = makeStorageBlock(image);
    wipe(image);
    // Set before the size test, so the caller learns the length also when the answer is kTooLarge.
    if (blockLength) *blockLength = block.size();
    if (block.size() > notepad.copySize) {
        wipe(block);
        return notepad_code::kTooLarge;
    }

    int current = notepad.header.activeCopy;
    const Bytes raw = connection.readerReadNote(0, kNotepadHeaderSize);
    if (raw.empty()) {
        wipe(block);
        return notepad_code::kNoData;
    }
    NotepadHeader onToken;
    onToken.fromArray(QByteArrayView(reinterpret_cast<const char*>(raw.data()), raw.size()));
    const bool sameLayout = onToken.firstCopyOffset == notepad.header.firstCopyOffset &&
                            onToken.secondCopyOffset == notepad.header.secondCopyOffset;
    // The token's header is read again because its active copy may differ from the one remembered.
    // If memory says 1 and the token says 2, the write must go to 1, or it would overwrite the
    // copy in use. A header with a bad checksum or other offsets is not followed; the remembered
    // copy then counts, as after RecoverNote.
    if (onToken.activeCopy == 0 || (onToken.checkCrc() && sameLayout)) {
        current = onToken.activeCopy;
    }

    // 1 gives 2, 2 gives 1, and the 0 of a never-written storage gives 1.
    const int next = current == 1 ? 2 : 1;
    Bytes data = toBytes(block);
    wipe(block);
    const int written =
        connection.readerWriteNote(copyOffset(notepad.header, next), std::move(data));
    // Stopping here leaves the header on the token as it was, still naming the previous copy.
    if (written != 0) return written;

    NotepadHeader header = notepad.header;
    header.activeCopy = next;
    const int switched = connection.readerWriteNote(0, toBytes(header.toArrayInt()));
    // The switch is made on a local header and kept only when the token took it, so a failed write
    // does not change which copy memory holds as active.
    if (switched == 0) notepad.header = header;
    return switched;
}

int RecoverNote(Notepad& notepad, ReaderConnection& connection, const NoteInf& info,
                int& recoveredCopy) {
    recoveredCopy = 0;
    if (info.empty()) return notepad_code::kNoData;
    const int size = storageSize(info);
    if (size <= kNotepadHeaderSize) return notepad_code::kStorageTooSmall;
    const NotepadHeader layout = layoutFor(size, 0);
    std::vector<NotepadTable> found;
    int sound = 0;
    for (const int copy : {1, 2}) {
        std::vector<NotepadTable> tables;
        const int read =
            readContent(connection, copyOffset(layout, copy), copySizeOf(layout), tables);
        // A damaged copy is passed over, but any other code ends the search: a failed read does
        // not tell whether the copy is sound.
        if (read == notepad_code::kDamaged) continue;
        if (read != 0) return read;
        ++sound;
        recoveredCopy = copy;
        found = std::move(tables);
    }
    // With two sound copies nothing here tells which is the current one, and with none there is
    // nothing to restore, so exactly one is required.
    if (sound != 1) {
        recoveredCopy = 0;
        return notepad_code::kDamaged;
    }
    notepad.tables = std::move(found);
    notepad.header = layoutFor(size, recoveredCopy);
    notepad.header.toArrayInt();  // a sound checksum in memory
    notepad.copySize = copySizeOf(layout);
    notepad.cardVer = connection.GetCardVer();
    notepad.policyMode = policyModeOf(info);
    // The token has not been written yet. The mark makes goBack offer to save, and WriteNote then
    // uses the area other than the recovered one.
    notepad.isChanged = true;
    return 0;
}

int DublNoteGet(std::vector<uint8_t>& block, ReaderConnection& connection) {
    block.clear();
    const Bytes raw = connection.readerReadNote(0, kNotepadHeaderSize);
    if (raw.empty()) return notepad_code::kNoData;
    NotepadHeader header;
    header.fromArray(QByteArrayView(reinterpret_cast<const char*>(raw.data()), raw.size()));
    // A never-written storage gives 0 with an empty block, which DublNoteSet refuses, so a caller
    // has to test for it in between.
    if (header.activeCopy == 0) return 0;
    if (!header.checkCrc()) return notepad_code::kDamaged;
    return readBlock(connection, copyOffset(header, header.activeCopy == 1 ? 1 : 2),
                     copySizeOf(header), block);
}

int DublNoteSet(const std::vector<uint8_t>& block, ReaderConnection& connection) {
    if (block.empty()) return CARDBRIDGE_ERR_BAD_ARGUMENT;
    const NoteInf info = connection.readerGetNoteInf();
    const int size = storageSize(info);
    if (info.empty() || size <= kNotepadHeaderSize) return notepad_code::kTargetTooSmall;
    NotepadHeader header = layoutFor(size, 1);
    // The block must fit the target's own copy size, which may differ from the source's: 60 bytes
    // do not fit areas of 50.
    if (copySizeOf(header) < static_cast<int>(block.size())) return notepad_code::kTargetTooSmall;
    const int written = connection.readerWriteNote(header.firstCopyOffset, block);
    if (written != 0) return written;
    // The target gets a new layout with copy 1 active, and this header is written only after the
    // block is in place.
    return connection.readerWriteNote(0, toBytes(header.toArrayInt()));
}
