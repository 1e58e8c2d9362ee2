// Duplication data and keys. The token exports and imports its material in
// opaque parts under PUK verification; the library only moves the parts,
// between two tokens or through a hex text of records. The key operations
// draw random material from the token and load a wrapped key set.
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <span>
#include <string_view>

#include <cipher/cipher.h>
#include "commands.h"
#include "connection.h"
#include "ops_passwords.h"
#include "reader.h"

namespace cardbridge {
namespace {

// A record of the duplication text: 01, the part's length n, n bytes. The
// one-byte length also bounds a part to what one write command carries.
constexpr uint8_t kRecordTag = 0x01;
constexpr size_t kRecordHeader = 2;
constexpr uint32_t kMaxPart = 255;
// What one answer can carry; a part that long cannot be recorded.
constexpr uint32_t kAnswerSize = 256;

// Key set: the wrapping key, then the four keys it wraps.
constexpr uint32_t kKeySetSize = 160;
constexpr size_t kWrappingKeySize = 32;
constexpr size_t kKeySize = 32;
// CHANGE REFERENCE DATA references of the wrapped keys, in key-set order.
constexpr uint8_t kKeyRefs[] = {0x0D, 0x1D, 0x0F, 0x15};
static_assert(kWrappingKeySize + sizeof kKeyRefs * kKeySize == kKeySetSize);
constexpr uint8_t kChallengeSize = 32;

int32_t SelectAndVerifyPuk(ReaderStruct* token, const char* puk) {
    if (const int32_t rc = SelectApplication(token); rc != CARDBRIDGE_OK) return rc;
    return VerifyGivenSecret(token, kRefPuk, puk);
}

// The next part of the token's export into `part` (kAnswerSize bytes); an
// empty part ends the export.
int32_t ReadPart(ReaderStruct* token, unsigned char* part, uint32_t& length) {
    length = kAnswerSize;
    if (const int32_t rc = SendCommand(token, CmdReadDuplicationPart(), {}, part, &length);
        rc != CARDBRIDGE_OK) {
        return rc;
    }
    return length <= kMaxPart ? CARDBRIDGE_OK : CARDBRIDGE_ERR_UNEXPECTED;
}

int32_t ReadText(const char* puk, char* text, uint32_t* length) {
    if (length == nullptr) return CARDBRIDGE_ERR_BAD_ARGUMENT;
    ReaderStruct* token = nullptr;
    if (const int32_t rc = AddressedToken(token); rc != CARDBRIDGE_OK) return rc;
    if (const int32_t rc = SelectAndVerifyPuk(token, puk); rc != CARDBRIDGE_OK) return rc;

    // The record is built in place: header, then the part read behind it.
    unsigned char record[kRecordHeader + kAnswerSize];
    size_t needed = 1;  // the NUL
    bool fits = text != nullptr && *length >= needed;
    if (fits) text[0] = '\0';
    int32_t rc = CARDBRIDGE_OK;
    for (;;) {
        uint32_t partLength = 0;
        rc = ReadPart(token, record + kRecordHeader, partLength);
        if (rc != CARDBRIDGE_OK || partLength == 0) break;
        record[0] = kRecordTag;
        record[1] = static_cast<uint8_t>(partLength);
        const size_t recordSize = kRecordHeader + partLength;
        // Past the capacity the parts are still read, only counted: the token
        // then ends its export and the next read starts from the first part.
        fits = fits && needed + 2 * recordSize <= *length;
        if (fits) BytesToHex({record, recordSize}, text + needed - 1);
        needed += 2 * recordSize;
    }
    WipeBytes(record, sizeof record);
    if (rc != CARDBRIDGE_OK) return rc;
    *length = static_cast<uint32_t>(needed);
    return text == nullptr || fits ? CARDBRIDGE_OK : CARDBRIDGE_ERR_BUFFER_TOO_SMALL;
}

// Every record is checked before the first is sent, so a damaged text
// leaves no half-written import behind.
bool RecordsWellFormed(std::span<const uint8_t> bytes) {
    while (!bytes.empty()) {
        if (bytes.size() < kRecordHeader || bytes[0] != kRecordTag || bytes[1] == 0 ||
            bytes[1] > bytes.size() - kRecordHeader) {
            return false;
        }
        bytes = bytes.subspan(kRecordHeader + bytes[1]);
    }
    return true;
}

int32_t WriteRecords(ReaderStruct* token, std::span<const uint8_t> bytes) {
    if (!RecordsWellFormed(bytes)) return CARDBRIDGE_ERR_BAD_ARGUMENT;
    for (; !bytes.empty(); bytes = bytes.subspan(kRecordHeader + bytes[1])) {
        const Apdu write = CmdWriteDuplicationPart(bytes.subspan(kRecordHeader, bytes[1]));
        if (const int32_t rc = SendCommand(token, write); rc != CARDBRIDGE_OK) return rc;
    }
    return SendCommand(token, CmdCloseDuplication());
}

int32_t WriteText(const char* puk, const char* text) {
    if (text == nullptr) return CARDBRIDGE_ERR_BAD_ARGUMENT;
    ReaderStruct* token = nullptr;
    if (const int32_t rc = AddressedToken(token); rc != CARDBRIDGE_OK) return rc;
    if (const int32_t rc = SelectAndVerifyPuk(token, puk); rc != CARDBRIDGE_OK) return rc;

    const std::string_view digits(text);
    // One byte more than the digits can fill, so that a trailing odd digit
    // is seen and refused.
    const size_t capacity = digits.size() / 2 + 1;
    auto* bytes = static_cast<uint8_t*>(std::malloc(capacity));
    if (bytes == nullptr) return CARDBRIDGE_ERR_READER_MEMORY;
    const size_t count = HexToBytes(text, bytes, capacity);
    // Nothing converted from a text that holds more than blanks: not hex.
    const bool blank = digits.find_first_not_of(" \t") == std::string_view::npos;
    const int32_t rc =
        count == 0 && !blank ? CARDBRIDGE_ERR_BAD_ARGUMENT : WriteRecords(token, {bytes, count});
    WipeBytes(bytes, capacity);
    std::free(bytes);
    return rc;
}

int32_t CopyToSecond(const char* sourcePuk, const char* destinationPuk) {
    ReaderStruct *source = nullptr, *destination = nullptr;
    if (const int32_t rc = AddressedToken(source); rc != CARDBRIDGE_OK) return rc;
    if (const int32_t rc = AddressedToken(destination, true); rc != CARDBRIDGE_OK) return rc;
    if (const int32_t rc = SelectAndVerifyPuk(source, sourcePuk); rc != CARDBRIDGE_OK) return rc;
    if (const int32_t rc = SelectAndVerifyPuk(destination, destinationPuk); rc != CARDBRIDGE_OK) {
        return rc;
    }
    if (const int32_t rc = SendCommand(destination, CmdCleanDevice()); rc != CARDBRIDGE_OK)
        return rc;

    unsigned char part[kAnswerSize];
    int32_t rc = CARDBRIDGE_OK;
    for (;;) {
        uint32_t partLength = 0;
        rc = ReadPart(source, part, partLength);
        if (rc != CARDBRIDGE_OK) break;
        if (partLength == 0) {
            rc = SendCommand(destination, CmdCloseDuplication());
            break;
        }
        rc = SendCommand(destination, CmdWriteDuplicationPart({part, partLength}));
        if (rc != CARDBRIDGE_OK) break;
    }
    WipeBytes(part, sizeof part);
    return rc;
}

int32_t DrawKeys(unsigned char* keys, uint32_t* length) {
    if (length == nullptr) return CARDBRIDGE_ERR_BAD_ARGUMENT;
    if (*length == 0) {
        *length = kKeySetSize;
        return CARDBRIDGE_OK;
    }
    if (*length != kKeySetSize || keys == nullptr) return CARDBRIDGE_ERR_BAD_ARGUMENT;
    ReaderStruct* token = nullptr;
    if (const int32_t rc = AddressedToken(token); rc != CARDBRIDGE_OK) return rc;
    unsigned char drawn[kKeySetSize];
    int32_t rc = CARDBRIDGE_OK;
    for (uint32_t at = 0; at < kKeySetSize && rc == CARDBRIDGE_OK; at += kChallengeSize) {
        uint32_t got = kChallengeSize;
        rc = SendCommand(token, CmdGetChallenge(kChallengeSize), {}, drawn + at, &got);
        if (rc == CARDBRIDGE_OK && got != kChallengeSize) rc = CARDBRIDGE_ERR_UNEXPECTED;
    }
    if (rc == CARDBRIDGE_OK) std::memcpy(keys, drawn, sizeof drawn);
    WipeBytes(drawn, sizeof drawn);
    return rc;
}

int32_t LoadKeys(const unsigned char* keys, uint32_t length, const char* password) {
    if (keys == nullptr || length == 0) return CARDBRIDGE_ERR_BAD_ARGUMENT;
    ReaderStruct* token = nullptr;
    if (const int32_t rc = AddressedToken(token); rc != CARDBRIDGE_OK) return rc;
    if (const int32_t rc = SelectApplication(token); rc != CARDBRIDGE_OK) return rc;
    if (length != kKeySetSize) return CARDBRIDGE_ERR_BAD_ARGUMENT;

    // Each 8-byte block travels encrypted on its own under the wrapping key.
    uint8_t wrapped[kKeySetSize - kWrappingKeySize];
    std::memcpy(wrapped, keys + kWrappingKeySize, sizeof wrapped);
    cipher::GostKey wrappingKey;
    cipher::GostExpandKey(keys, &wrappingKey);
    cipher::GostEcbEncrypt(wrappingKey, wrapped, sizeof wrapped);
    WipeBytes(&wrappingKey, sizeof wrappingKey);

    int32_t rc = VerifyGivenSecret(token, kRefKeyChange, password);
    for (size_t i = 0; i < std::size(kKeyRefs) && rc == CARDBRIDGE_OK; ++i) {
        Apdu change = CmdChangeReferenceData(kKeyRefs[i], {wrapped + i * kKeySize, kKeySize});
        rc = SendSecret(token, change, kChangeReferenceStatus);
    }
    WipeBytes(wrapped, sizeof wrapped);
    return rc;
}

}  // namespace
}  // namespace cardbridge

using namespace cardbridge;

extern "C" {

int32_t GetDublData(const char* puk, char* text, uint32_t* length) {
    const int32_t rc = ReadText(puk, text, length);
    // A short buffer leaves the api error as it was.
    return rc == CARDBRIDGE_ERR_BUFFER_TOO_SMALL ? rc : ReportResult(rc);
}

int32_t SetDublData(const char* puk, const char* text) {
    return ReportResult(WriteText(puk, text));
}

int32_t MakeDublCard(const char* srcPuk, const char* dstPuk) {
    return ReportResult(CopyToSecond(srcPuk, dstPuk));
}

int32_t GetKeys(unsigned char* keys, uint32_t* length) {
    return ReportResult(DrawKeys(keys, length));
}

int32_t ChangeKeys(const unsigned char* keys, uint32_t length, const char* password) {
    return ReportResult(LoadKeys(keys, length, password));
}

}  // extern "C"
