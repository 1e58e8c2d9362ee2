// Moving the notepad between the token and memory. The storage on the token
// is S bytes: the 30-byte header, then two copy areas of (S - 30) / 2 bytes.
// A save writes the area that is not current and then the header, so the
// header write is the moment the new content becomes current; a save cut
// short anywhere leaves the previous content readable.
//
// Every function here works on the connection it is given and leaves
// connecting, the PIN and disconnecting to its caller.
#pragma once

#include "core/notepad/notepad.h"

#include <cardbridge/cardbridge.h>
#include <reader_connection/reader_connection.h>

#include <cstdint>
#include <vector>

// Result codes besides 0 and the token's own, which are passed through.
namespace notepad_code {
// The notepad information is empty, or a read returned no bytes.
inline constexpr int kNoData = CARDBRIDGE_ERR_UNEXPECTED;
// Header checksum wrong, block marker wrong, block length past its area, or
// the block does not decompress or parse.
inline constexpr int kDamaged = 1001;
// The storage block is larger than a copy area; nothing was written.
inline constexpr int kTooLarge = 1002;
// The target token's storage cannot take the block (duplication).
inline constexpr int kTargetTooSmall = 1003;
// A part of the notepad exceeds the image's 16-bit lengths
// (describeOversize names it); nothing was written.
inline constexpr int kOversize = 1004;
// The storage is 30 bytes or smaller.
inline constexpr int kStorageTooSmall = -1;
}  // namespace notepad_code

// What readerGetNoteInf answers: S and the policy number; empty on failure.
using NoteInf = std::vector<int32_t>;

// The policy the notepad information reports: 1 is the PIN, anything else
// (a missing number included) the notepad password.
NotepadPolicyMode policyModeOf(const NoteInf& info);

// Sets up the offsets and copy size of a storage that was never written;
// nothing is written to the token.
int InitNote(Notepad& notepad, const NoteInf& info);

// Reads the header and the current block into `notepad` (tables, header,
// copy size, policy, token version). The tables are emptied first, so a
// failed reading leaves none.
int ReadNote(Notepad& notepad, reader_connection::ReaderConnection& connection,
             const NoteInf& info);

// Saves the notepad into the copy area that is not current, then switches
// the header to it. A notepad whose storage was never set up (copySize 0)
// asks the token for its size first. The current area is taken from the header on the token
// when that header is sound, so a save never overwrites the current block
// even when the memory's idea of it is stale (another program saved, or a
// header write went through although its answer was lost). With
// `blockLength`, the length of the storage block it built (also on 1002).
int WriteNote(Notepad& notepad, reader_connection::ReaderConnection& connection,
              qsizetype* blockLength = nullptr);

// For a header whose checksum is wrong: looks at both copy areas (their
// places follow from S). When exactly one holds a block that decompresses
// and parses, `notepad` takes its content, marked changed and with a header
// naming that area, so the next save writes the other area and a sound
// header; `recoveredCopy` is then 1 or 2 and the result 0. Otherwise 1001
// (none, or both and so ambiguous), or the failure of a read.
int RecoverNote(Notepad& notepad, reader_connection::ReaderConnection& connection,
                const NoteInf& info, int& recoveredCopy);

// Duplication, on the source token with its PIN presented: fills `block`
// with the current storage block exactly as stored (not decompressed). 0 and
// an empty block when the source holds no notepad.
int DublNoteGet(std::vector<uint8_t>& block, reader_connection::ReaderConnection& connection);

// Duplication, on the target token with its PIN presented: stores a block
// from DublNoteGet in copy area 1 and makes it current, whatever the target
// held before. 1003 when the target's copy area is too small (nothing
// written); 102 for an empty block.
int DublNoteSet(const std::vector<uint8_t>& block, reader_connection::ReaderConnection& connection);
