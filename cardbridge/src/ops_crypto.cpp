// Message and file-data encryption. Messages are always enciphered by the
// token. File data are enciphered by the token (token mode) or by the host
// cipher under a session key the token hands out (host mode); the checksum
// is always the host's. A file is a run of calls, first chunk to last,
// that share the file crypto context below.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <string_view>

#include <channel/secure_memory.h>
#include <cipher/cipher.h>
#include "commands.h"
#include "connection.h"
#include "ops_crypto.h"
#include "ops_groups.h"
#include "reader.h"

namespace cardbridge {
namespace {

constexpr int32_t kModeGroup = 3;
// Derive and recover carry the pass phrase, recover with a key block too.
constexpr size_t kMaxPassPhrase = 255 - kKeyBlockSize;
// Data of one PSO command.
constexpr size_t kPieceSize = 232;
// One answer's data.
constexpr uint32_t kMaxAnswer = 256;
// A token answer longer than the buffer the operation gives it.
constexpr int32_t kAnswerTooLong = 8;

constexpr size_t kSessionKeySize = 32;
// The key block and, in host mode for modes 1 and 2, the session key.
constexpr uint32_t kKeyAnswerSize = kKeyBlockSize + kSessionKeySize;

// Encrypted file data: key header, the wrapped session key (group mode on
// the host only), ciphertext, checksum trailer.
constexpr uint32_t kKeyHeaderSize = 48;
constexpr uint32_t kWrappedKeySize = 32;
constexpr uint32_t kTrailerSize = 4;
constexpr size_t kHeaderFlags = 4;  // bit 0: host mode
constexpr size_t kHeaderForm = 5;   // 01: checksum trailer; 0: checksum in bytes 0-3
constexpr size_t kHeaderKeyBlock = 12;
// The checksum covers the header from its flags on.
constexpr size_t kHeaderChecked = kHeaderFlags;

// The host cipher's feedback runs in 8-byte blocks: a host-mode chunk
// other than the last must end on a block boundary, or the next chunk
// would be enciphered out of step.
constexpr uint32_t kCipherBlock = 8;

bool LinesUp(bool hostMode, bool last, uint32_t cipherTextSize) {
    return !hostMode || last || cipherTextSize % kCipherBlock == 0;
}

// Host-mode chunks are processed in slices that stay in the cache from the
// copy through the cipher (and, encrypting, the checksum).
constexpr size_t kSliceSize = 64 * 1024;

// ---- File crypto context --------------------------------------------------------

enum class FileJob : uint8_t { kNone = 0, kEncrypt, kDecrypt };

struct FileContext {
    FileJob job;
    bool hostMode;              // key header byte 4 bit 0
    bool trailer;               // key header byte 5 non-zero
    uint32_t expectedChecksum;  // older form: key header bytes 0-3
    cipher::GostKey key;        // host mode's session key
    uint8_t reg[8];             // feedback register
    uint32_t checksum;          // running, not yet inverted
};
// The file in progress, in a locked page of its own left out of core dumps
// (where the platform allows): its session key stays between chunks. None
// between runs.
FileContext* g_file = nullptr;

// Ends the file: its page is wiped and given back, so nothing of it, the
// session key least, outlives its last chunk or a failure.
void EndFile() {
    channel::releaseLocked(g_file, sizeof(FileContext));
    g_file = nullptr;
}

// A fresh context for a first chunk; false when no memory is left.
bool StartFile() {
    EndFile();
    void* page = channel::allocateLocked(sizeof(FileContext));
    if (page == nullptr) return false;
    g_file = new (page) FileContext{};
    return true;
}

// Whether a later chunk continues a file of this kind.
bool Continues(FileJob job) {
    return g_file != nullptr && g_file->job == job;
}

// Any failure ends the run except a buffer too small, which the caller can
// repeat with a larger one.
int32_t EndFileOnFailure(int32_t rc) {
    if (rc != CARDBRIDGE_OK && rc != CARDBRIDGE_ERR_BUFFER_TOO_SMALL) EndFile();
    return rc;
}

// ---- Arguments -----------------------------------------------------------------

// Checked on every call, whether first chunk or not.
int32_t CheckModeAndGroup(int32_t mode, const char* groupName) {
    if (KeyRefForMode(mode) == 0) return CARDBRIDGE_ERR_BAD_ARGUMENT;
    if (mode == kModeGroup) {
        const size_t size = groupName != nullptr ? strnlen(groupName, kGroupFieldSize + 1) : 0;
        if (size == 0 || size > kGroupFieldSize) return CARDBRIDGE_ERR_BAD_ARGUMENT;
    }
    return CARDBRIDGE_OK;
}

// A missing pass phrase is an empty one; `size` is capped one past the
// longest allowed.
std::span<const uint8_t> PassPhraseBytes(const char* passPhrase) {
    const size_t size = passPhrase != nullptr ? strnlen(passPhrase, kMaxPassPhrase + 1) : 0;
    return {reinterpret_cast<const uint8_t*>(passPhrase), size};
}

uint32_t LoadLe32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

void StoreLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// ---- Token steps -----------------------------------------------------------------

// P2 of derive and recover: the mode, plus 10 hex where the token hands the
// session key to the host (host mode, modes 1 and 2).
uint8_t KeyCommandP2(int32_t mode, bool keyInAnswer) {
    return static_cast<uint8_t>(mode + (keyInAnswer ? 0x10 : 0));
}

// Sends a command whose answer must fit `capacity` bytes. Transmit refuses
// a larger answer as a bad argument; with a token and a whole command that
// is the only cause.
int32_t SendForAnswer(ReaderStruct* token, Apdu& command, uint8_t* answer, uint32_t capacity,
                      uint32_t* length) {
    *length = capacity;
    const int32_t rc = Transmit(command.bytes, command.length, answer, length, token);
    // Commands here carry pass phrases, plaintext or session keys.
    WipeBytes(command.bytes, sizeof command.bytes);
    if (rc == CARDBRIDGE_ERR_READER_ARGUMENT) return kAnswerTooLong;
    return TranslateExchange(rc, GetSW(token));
}

// The application, the mode's key and, in group mode, the group. A pass
// phrase too long for the key commands is refused once the key is set up.
int32_t Prepare(ReaderStruct* token, int32_t mode, std::span<const uint8_t> passPhrase,
                const char* groupName) {
    if (const int32_t rc = SelectApplication(token); rc != CARDBRIDGE_OK) return rc;
    if (const int32_t rc = SendCommand(token, CmdMseRestore()); rc != CARDBRIDGE_OK) return rc;
    if (const int32_t rc = SendCommand(token, CmdMseSetKey(KeyRefForMode(mode)));
        rc != CARDBRIDGE_OK) {
        return rc;
    }
    if (passPhrase.size() > kMaxPassPhrase) return CARDBRIDGE_ERR_BAD_ARGUMENT;
    if (mode == kModeGroup) return SelectGroup(token, groupName);
    return CARDBRIDGE_OK;
}

// One PSO encipher or decipher piece (at most 232 bytes); its output, as
// long as the piece, into `out`. CLA 10 while `more` pieces follow.
int32_t SendPiece(ReaderStruct* token, bool encipher, std::span<const uint8_t> piece, bool more,
                  uint8_t* out) {
    Apdu command = encipher ? CmdPsoEncipher(piece, more) : CmdPsoDecipher(piece, more);
    uint8_t answer[kMaxAnswer];
    uint32_t length = 0;
    int32_t rc = SendForAnswer(token, command, answer, sizeof answer, &length);
    // The encipher answer starts with its padding indicator.
    const uint32_t skip = encipher ? 1 : 0;
    if (rc == CARDBRIDGE_OK && length != piece.size() + skip) rc = CARDBRIDGE_ERR_UNEXPECTED;
    if (rc == CARDBRIDGE_OK) std::memcpy(out, answer + skip, piece.size());
    WipeBytes(answer, sizeof answer);
    return rc;
}

// `data` through the token in pieces, the output into `out`. The last
// piece ends the chain only when `endChain`: a file's chain runs over all
// its chunks.
int32_t RunChain(ReaderStruct* token, bool encipher, const uint8_t* data, size_t size, uint8_t* out,
                 bool endChain) {
    for (size_t at = 0; at < size; at += kPieceSize) {
        const std::span<const uint8_t> piece(data + at, std::min(kPieceSize, size - at));
        const bool more = !endChain || at + piece.size() < size;
        if (const int32_t rc = SendPiece(token, encipher, piece, more, out + at);
            rc != CARDBRIDGE_OK) {
            return rc;
        }
    }
    return CARDBRIDGE_OK;
}

// ---- Messages ----------------------------------------------------------------------

// The size query of a message of n bytes answers 2 n + 75, two more than
// its text needs; the longest message keeps that within 32 bits.
constexpr size_t kMessageSizeExtra = 2 * kKeyBlockSize + 3;
constexpr size_t kMaxMessage = (UINT32_MAX - kMessageSizeExtra) / 2;

int32_t EncryptMessage(const char* message, char* output, uint32_t* outputLength, int32_t mode,
                       const char* passPhrase, const char* groupName) {
    if (outputLength == nullptr) return CARDBRIDGE_ERR_BAD_ARGUMENT;
    if (const int32_t rc = CheckModeAndGroup(mode, groupName); rc != CARDBRIDGE_OK) return rc;
    const size_t size = message != nullptr ? strnlen(message, kMaxMessage + 1) : 0;
    if (size == 0 || size > kMaxMessage) return CARDBRIDGE_ERR_BAD_ARGUMENT;
    if (output == nullptr) {
        *outputLength = static_cast<uint32_t>(2 * size + kMessageSizeExtra);
        return CARDBRIDGE_OK;
    }
    const size_t textSize = HexTextSize(kKeyBlockSize + size);
    if (*outputLength < textSize) return CARDBRIDGE_ERR_BUFFER_TOO_SMALL;
    ReaderStruct* token = nullptr;
    if (const int32_t rc = AddressedToken(token); rc != CARDBRIDGE_OK) return rc;
    const std::span<const uint8_t> passPhraseBytes = PassPhraseBytes(passPhrase);
    if (const int32_t rc = Prepare(token, mode, passPhraseBytes, groupName); rc != CARDBRIDGE_OK) {
        return rc;
    }

    uint8_t keyBlock[kKeyBlockSize];
    uint32_t length = 0;
    Apdu derive = CmdDeriveKeyBlock(KeyCommandP2(mode, false), passPhraseBytes);
    if (const int32_t rc = SendForAnswer(token, derive, keyBlock, sizeof keyBlock, &length);
        rc != CARDBRIDGE_OK) {
        return rc;
    }
    if (length != kKeyBlockSize) return CARDBRIDGE_ERR_UNEXPECTED;
    BytesToHex(keyBlock, output);

    // Each piece's ciphertext goes out as hex straight after the last.
    const auto* plain = reinterpret_cast<const uint8_t*>(message);
    for (size_t at = 0; at < size; at += kPieceSize) {
        const std::span<const uint8_t> piece(plain + at, std::min(kPieceSize, size - at));
        uint8_t cipherText[kPieceSize];
        const bool more = at + piece.size() < size;
        if (const int32_t rc = SendPiece(token, true, piece, more, cipherText);
            rc != CARDBRIDGE_OK) {
            return rc;
        }
        BytesToHex({cipherText, piece.size()}, output + 2 * (kKeyBlockSize + at));
    }
    *outputLength = static_cast<uint32_t>(textSize);
    return CARDBRIDGE_OK;
}

int32_t DecryptMessage(const char* text, char* output, uint32_t* outputLength, int32_t mode,
                       const char* passPhrase, const char* groupName) {
    if (outputLength == nullptr) return CARDBRIDGE_ERR_BAD_ARGUMENT;
    if (const int32_t rc = CheckModeAndGroup(mode, groupName); rc != CARDBRIDGE_OK) return rc;
    // At least the key block and one byte of ciphertext.
    constexpr size_t kMinText = 2 * (kKeyBlockSize + 1);
    const size_t textSize = text != nullptr ? std::strlen(text) : 0;
    if (textSize < kMinText || textSize % 2 != 0) return CARDBRIDGE_ERR_BAD_ARGUMENT;
    if (output == nullptr) {
        // The plaintext and its NUL.
        *outputLength = static_cast<uint32_t>(textSize / 2 - kKeyBlockSize + 1);
        return CARDBRIDGE_OK;
    }
    ReaderStruct* token = nullptr;
    if (const int32_t rc = AddressedToken(token); rc != CARDBRIDGE_OK) return rc;
    const std::span<const uint8_t> passPhraseBytes = PassPhraseBytes(passPhrase);
    if (const int32_t rc = Prepare(token, mode, passPhraseBytes, groupName); rc != CARDBRIDGE_OK) {
        return rc;
    }

    const std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[textSize / 2]);
    if (bytes == nullptr) return CARDBRIDGE_ERR_READER_MEMORY;
    const size_t size = HexToBytes(text, bytes.get(), textSize / 2);
    if (size < kKeyBlockSize + 1) return CARDBRIDGE_ERR_BAD_ARGUMENT;
    const size_t plainSize = size - kKeyBlockSize;
    if (*outputLength < plainSize + 1) return CARDBRIDGE_ERR_BUFFER_TOO_SMALL;

    Apdu recover =
        CmdRecoverKey(KeyCommandP2(mode, false), passPhraseBytes,
                      std::span<const uint8_t, kKeyBlockSize>(bytes.get(), kKeyBlockSize));
    if (const int32_t rc = SendSecret(token, recover, {}); rc != CARDBRIDGE_OK) return rc;
    auto* plain = reinterpret_cast<uint8_t*>(output);
    if (const int32_t rc =
            RunChain(token, false, bytes.get() + kKeyBlockSize, plainSize, plain, true);
        rc != CARDBRIDGE_OK) {
        WipeBytes(plain, plainSize);
        return rc;
    }
    output[plainSize] = '\0';
    *outputLength = static_cast<uint32_t>(plainSize + 1);
    return CARDBRIDGE_OK;
}

// ---- File data: encryption ------------------------------------------------------

// First chunk: the key header (and in group mode on the host the wrapped
// session key) into `out`, and a fresh context.
int32_t StartEncryption(ReaderStruct* token, int32_t mode, const char* passPhrase,
                        const char* groupName, bool hostMode, uint8_t* out) {
    if (!StartFile()) return CARDBRIDGE_ERR_READER_MEMORY;
    const std::span<const uint8_t> passPhraseBytes = PassPhraseBytes(passPhrase);
    if (const int32_t rc = Prepare(token, mode, passPhraseBytes, groupName); rc != CARDBRIDGE_OK) {
        return rc;
    }
    const bool keyInAnswer = hostMode && mode != kModeGroup;
    uint8_t answer[kKeyAnswerSize];
    uint32_t length = 0;
    Apdu derive = CmdDeriveKeyBlock(KeyCommandP2(mode, keyInAnswer), passPhraseBytes);
    int32_t rc = SendForAnswer(token, derive, answer, sizeof answer, &length);
    if (rc == CARDBRIDGE_OK && length != (keyInAnswer ? kKeyAnswerSize : kKeyBlockSize)) {
        rc = CARDBRIDGE_ERR_UNEXPECTED;
    }
    if (rc == CARDBRIDGE_OK) {
        std::memset(out, 0, kKeyHeaderSize);
        out[kHeaderFlags] = hostMode ? 0x01 : 0x00;
        out[kHeaderForm] = 0x01;
        std::memcpy(out + kHeaderKeyBlock, answer, kKeyBlockSize);
        g_file->checksum = cipher::Crc32Update(cipher::Crc32Start(), out + kHeaderChecked,
                                               kKeyHeaderSize - kHeaderChecked);
        if (keyInAnswer) cipher::GostExpandKey(answer + kKeyBlockSize, &g_file->key);
    }
    WipeBytes(answer, sizeof answer);
    if (rc != CARDBRIDGE_OK || !hostMode || keyInAnswer) return rc;

    // Group mode on the host: the session key is drawn from the token's
    // random source, and the token wraps it under the group's key.
    uint8_t sessionKey[kMaxAnswer];
    length = sizeof sessionKey;
    rc = SendCommand(token, CmdGetChallenge(kSessionKeySize), {}, sessionKey, &length);
    if (rc == CARDBRIDGE_OK && length != kSessionKeySize) rc = CARDBRIDGE_ERR_UNEXPECTED;
    if (rc == CARDBRIDGE_OK) {
        uint8_t* wrapped = out + kKeyHeaderSize;
        rc = SendPiece(token, true, {sessionKey, kSessionKeySize}, false, wrapped);
        if (rc == CARDBRIDGE_OK) {
            g_file->checksum = cipher::Crc32Update(g_file->checksum, wrapped, kWrappedKeySize);
            cipher::GostExpandKey(sessionKey, &g_file->key);
        }
    }
    WipeBytes(sessionKey, sizeof sessionKey);
    return rc;
}

int32_t EncryptChunk(ReaderStruct* token, const uint8_t* in, uint32_t size, uint8_t* out,
                     bool last) {
    if (!g_file->hostMode) {
        const int32_t rc = RunChain(token, true, in, size, out, last);
        if (rc == CARDBRIDGE_OK)
            g_file->checksum = cipher::Crc32Update(g_file->checksum, out, size);
        return rc;
    }
    for (size_t at = 0; at < size; at += kSliceSize) {
        const size_t slice = std::min<size_t>(kSliceSize, size - at);
        std::memcpy(out + at, in + at, slice);
        cipher::GostCfbEncrypt(g_file->key, g_file->reg, out + at, slice);
        g_file->checksum = cipher::Crc32Update(g_file->checksum, out + at, slice);
    }
    return CARDBRIDGE_OK;
}

int32_t EncryptFile(const uint8_t* input, uint32_t inputLength, uint8_t* output,
                    uint32_t* outputLength, int32_t mode, const char* passPhrase,
                    const char* groupName, int32_t flags) {
    if (outputLength == nullptr || (input == nullptr && inputLength != 0)) {
        return CARDBRIDGE_ERR_BAD_ARGUMENT;
    }
    if (const int32_t rc = CheckModeAndGroup(mode, groupName); rc != CARDBRIDGE_OK) return rc;
    const bool first = (flags & CARDBRIDGE_FILE_FIRST) != 0;
    const bool last = (flags & CARDBRIDGE_FILE_LAST) != 0;
    // A later chunk continues the file the first one started.
    if (!first && !Continues(FileJob::kEncrypt)) return CARDBRIDGE_ERR_BAD_ARGUMENT;
    const bool hostMode = first ? (flags & CARDBRIDGE_FILE_HOST) != 0 : g_file->hostMode;
    const uint32_t prefix =
        first ? kKeyHeaderSize + (hostMode && mode == kModeGroup ? kWrappedKeySize : 0) : 0;
    const uint32_t suffix = last ? kTrailerSize : 0;
    if (inputLength > UINT32_MAX - prefix - suffix) return CARDBRIDGE_ERR_BAD_ARGUMENT;
    if (!LinesUp(hostMode, last, inputLength)) return CARDBRIDGE_ERR_BAD_ARGUMENT;
    const uint32_t size = prefix + inputLength + suffix;
    if (output == nullptr) {
        *outputLength = size;
        return CARDBRIDGE_OK;
    }
    if (*outputLength < size) return CARDBRIDGE_ERR_BUFFER_TOO_SMALL;
    ReaderStruct* token = nullptr;
    if (const int32_t rc = AddressedToken(token); rc != CARDBRIDGE_OK) return rc;

    if (first) {
        if (const int32_t rc =
                StartEncryption(token, mode, passPhrase, groupName, hostMode, output);
            rc != CARDBRIDGE_OK) {
            return rc;
        }
        g_file->job = FileJob::kEncrypt;
        g_file->hostMode = hostMode;
    }
    if (const int32_t rc = EncryptChunk(token, input, inputLength, output + prefix, last);
        rc != CARDBRIDGE_OK) {
        return rc;
    }
    if (last) {
        StoreLe32(output + prefix + inputLength, cipher::Crc32Finish(g_file->checksum));
        EndFile();
    }
    *outputLength = size;
    return CARDBRIDGE_OK;
}

// ---- File data: decryption ------------------------------------------------------

// First chunk: recovers the session key (host mode) or restarts the token's
// chain (token mode), and a fresh context from the key header in `in`.
int32_t StartDecryption(ReaderStruct* token, int32_t mode, const char* passPhrase,
                        const char* groupName, const uint8_t* in) {
    if (!StartFile()) return CARDBRIDGE_ERR_READER_MEMORY;
    const std::span<const uint8_t> passPhraseBytes = PassPhraseBytes(passPhrase);
    if (const int32_t rc = Prepare(token, mode, passPhraseBytes, groupName); rc != CARDBRIDGE_OK) {
        return rc;
    }
    g_file->hostMode = (in[kHeaderFlags] & 0x01) != 0;
    g_file->trailer = in[kHeaderForm] != 0;
    g_file->expectedChecksum = LoadLe32(in);
    g_file->checksum = cipher::Crc32Update(cipher::Crc32Start(), in + kHeaderChecked,
                                           kKeyHeaderSize - kHeaderChecked);
    const std::span<const uint8_t, kKeyBlockSize> keyBlock(in + kHeaderKeyBlock, kKeyBlockSize);
    if (!g_file->hostMode) {
        Apdu recover = CmdRecoverKey(KeyCommandP2(mode, false), passPhraseBytes, keyBlock);
        return SendSecret(token, recover, {});
    }

    const bool keyInAnswer = mode != kModeGroup;
    uint8_t answer[kKeyAnswerSize];
    uint32_t length = 0;
    Apdu recover = CmdRecoverKey(KeyCommandP2(mode, keyInAnswer), passPhraseBytes, keyBlock);
    int32_t rc = SendForAnswer(token, recover, answer, sizeof answer, &length);
    if (rc == CARDBRIDGE_OK && keyInAnswer && length != kSessionKeySize)
        rc = CARDBRIDGE_ERR_UNEXPECTED;
    if (rc == CARDBRIDGE_OK && !keyInAnswer) {
        // Group mode: the token unwraps the session key behind the header.
        const uint8_t* wrapped = in + kKeyHeaderSize;
        g_file->checksum = cipher::Crc32Update(g_file->checksum, wrapped, kWrappedKeySize);
        rc = SendPiece(token, false, {wrapped, kWrappedKeySize}, false, answer);
    }
    if (rc == CARDBRIDGE_OK) cipher::GostExpandKey(answer, &g_file->key);
    WipeBytes(answer, sizeof answer);
    return rc;
}

int32_t DecryptChunk(ReaderStruct* token, const uint8_t* in, uint32_t size, uint8_t* out,
                     bool last) {
    if (!g_file->hostMode) {
        const int32_t rc = RunChain(token, false, in, size, out, last);
        if (rc != CARDBRIDGE_OK) WipeBytes(out, size);
        return rc;
    }
    for (size_t at = 0; at < size; at += kSliceSize) {
        const size_t slice = std::min<size_t>(kSliceSize, size - at);
        std::memcpy(out + at, in + at, slice);
        cipher::GostCfbDecrypt(g_file->key, g_file->reg, out + at, slice);
    }
    return CARDBRIDGE_OK;
}

int32_t DecryptFile(const uint8_t* input, uint32_t inputLength, uint8_t* output,
                    uint32_t* outputLength, int32_t mode, const char* passPhrase,
                    const char* groupName, int32_t flags) {
    if (outputLength == nullptr || (input == nullptr && inputLength != 0)) {
        return CARDBRIDGE_ERR_BAD_ARGUMENT;
    }
    if (const int32_t rc = CheckModeAndGroup(mode, groupName); rc != CARDBRIDGE_OK) return rc;
    const bool first = (flags & CARDBRIDGE_FILE_FIRST) != 0;
    const bool last = (flags & CARDBRIDGE_FILE_LAST) != 0;
    if (!first && !Continues(FileJob::kDecrypt)) return CARDBRIDGE_ERR_BAD_ARGUMENT;

    // The header the chunk brings, or on later chunks the one in the
    // context, tells whether a wrapped key leads and a trailer ends.
    bool hostMode = !first && g_file->hostMode;
    bool trailer = !first && g_file->trailer;
    uint32_t prefix = 0;
    if (first) {
        if (inputLength < kKeyHeaderSize) return CARDBRIDGE_ERR_FILE_DAMAGED;
        hostMode = (input[kHeaderFlags] & 0x01) != 0;
        trailer = input[kHeaderForm] != 0;
        prefix = kKeyHeaderSize + (hostMode && mode == kModeGroup ? kWrappedKeySize : 0);
    }
    const uint32_t suffix = last && trailer ? kTrailerSize : 0;
    if (inputLength < prefix + suffix) return CARDBRIDGE_ERR_FILE_DAMAGED;
    const uint32_t size = inputLength - prefix - suffix;
    if (!LinesUp(hostMode, last, size)) return CARDBRIDGE_ERR_BAD_ARGUMENT;
    if (output == nullptr) {
        *outputLength = size;
        return CARDBRIDGE_OK;
    }
    if (*outputLength < size) return CARDBRIDGE_ERR_BUFFER_TOO_SMALL;
    ReaderStruct* token = nullptr;
    if (const int32_t rc = AddressedToken(token); rc != CARDBRIDGE_OK) return rc;

    if (first) {
        if (const int32_t rc = StartDecryption(token, mode, passPhrase, groupName, input);
            rc != CARDBRIDGE_OK) {
            return rc;
        }
        g_file->job = FileJob::kDecrypt;
    }
    const uint8_t* cipherText = input + prefix;
    g_file->checksum = cipher::Crc32Update(g_file->checksum, cipherText, size);
    // Checked before anything is deciphered, so that tampered data yield no
    // plaintext at all.
    if (last) {
        const uint32_t expected = trailer ? LoadLe32(cipherText + size) : g_file->expectedChecksum;
        if (cipher::Crc32Finish(g_file->checksum) != expected) return CARDBRIDGE_ERR_INTEGRITY;
    }
    if (const int32_t rc = DecryptChunk(token, cipherText, size, output, last);
        rc != CARDBRIDGE_OK) {
        return rc;
    }
    if (last) EndFile();
    *outputLength = size;
    return CARDBRIDGE_OK;
}

}  // namespace

void EndFileRun() {
    EndFile();
}

}  // namespace cardbridge

using namespace cardbridge;

extern "C" {

int32_t EncryptMes(const char* message, char* output, uint32_t* outputLength, int32_t mode,
                   const char* passPhrase, const char* groupName) {
    return ReportResult(EncryptMessage(message, output, outputLength, mode, passPhrase, groupName));
}

int32_t DecryptMes(const char* text, char* output, uint32_t* outputLength, int32_t mode,
                   const char* passPhrase, const char* groupName) {
    return ReportResult(DecryptMessage(text, output, outputLength, mode, passPhrase, groupName));
}

int32_t EncryptFileData(const unsigned char* input, uint32_t inputLength, unsigned char* output,
                        uint32_t* outputLength, int32_t mode, const char* passPhrase,
                        const char* groupName, int32_t flags) {
    return ReportResult(EndFileOnFailure(
        EncryptFile(input, inputLength, output, outputLength, mode, passPhrase, groupName, flags)));
}

int32_t DecryptFileData(const unsigned char* input, uint32_t inputLength, unsigned char* output,
                        uint32_t* outputLength, int32_t mode, const char* passPhrase,
                        const char* groupName, int32_t flags) {
    return ReportResult(EndFileOnFailure(
        DecryptFile(input, inputLength, output, outputLength, mode, passPhrase, groupName, flags)));
}

}  // extern "C"
