// Device maintenance and identity: serial number and version of the current
// token, a new signature key, cleaning, and the buffer file of old tokens.
#include <array>

#include "commands.h"
#include "connection.h"
#include "ops_notes.h"
#include "reader.h"

namespace cardbridge {
namespace {

// Size in bytes of the serial number: it is both the room offered for the answer and the least
// that is accepted.
constexpr uint32_t kSerialSize = 7;
// Version thresholds.
constexpr int32_t kFirstSignatureKeyVersion = 18;
constexpr int32_t kLastNotepadCleanVersion = 4;
constexpr int32_t kLastBufferRepairVersion = 3;

// Writes the serial as hex, two digits a byte, so 7 bytes give 14 digits. No buffer size is passed
// in, so the caller must provide room for them and the closing NUL.
int32_t ReadSerial(char* serial) {
    if (serial == nullptr) return CARDBRIDGE_ERR_BAD_ARGUMENT;
    ReaderStruct* token = nullptr;
    if (const int32_t rc = AddressedToken(token); rc != CARDBRIDGE_OK) return rc;
    unsigned char answer[kSerialSize];
    // Goes in as the capacity of the answer and comes back as the count received.
    uint32_t length = sizeof answer;
    // A longer answer does not fit and fails the exchange (116).
    const Apdu read = CmdReadSerialNumber(IsReaderProtocolT0(token) != 0);
    if (const int32_t rc = SendCommand(token, read, {}, answer, &length); rc != CARDBRIDGE_OK) {
        return rc;
    }
    // A shorter answer would leave the tail of the array unset, and the conversion below always
    // covers all 7 bytes.
    if (length < kSerialSize) return CARDBRIDGE_ERR_READER_SERVICE;
    BytesToHex(answer, serial);
    return CARDBRIDGE_OK;
}

int32_t ReadVersion(int32_t* version) {
    if (version == nullptr) return CARDBRIDGE_ERR_BAD_ARGUMENT;
    ReaderStruct* token = nullptr;
    if (const int32_t rc = AddressedToken(token); rc != CARDBRIDGE_OK) return rc;
    if (const int32_t rc = SelectApplication(token); rc != CARDBRIDGE_OK) return rc;
    return ReadTokenVersion(token, version);
}

// The version is the caller's word and is not read from the token. It is checked first, so 17 is
// refused before any token is addressed, while 18 goes on.
int32_t NewSignatureKey(int32_t version) {
    if (version < kFirstSignatureKeyVersion) return CARDBRIDGE_ERR_VERSION;
    ReaderStruct* token = nullptr;
    if (const int32_t rc = AddressedToken(token); rc != CARDBRIDGE_OK) return rc;
    if (const int32_t rc = SelectApplication(token); rc != CARDBRIDGE_OK) return rc;
    return SendCommand(token, CmdGenerateSignatureKey());
}

// The caller's version decides whether the notepad is cleared too: 4 clears it, 5 does not. If
// that second step fails, its error is returned although the device has already been cleaned.
int32_t Clean(int32_t version) {
    ReaderStruct* token = nullptr;
    if (const int32_t rc = AddressedToken(token); rc != CARDBRIDGE_OK) return rc;
    if (const int32_t rc = SelectApplication(token); rc != CARDBRIDGE_OK) return rc;
    if (const int32_t rc = SendCommand(token, CmdCleanDevice()); rc != CARDBRIDGE_OK) return rc;
    // Older tokens leave the notepad as it was when cleaned.
    return version <= kLastNotepadCleanVersion ? ClearNotepad(version) : CARDBRIDGE_OK;
}

// Unlike the two operations above, this one asks the token for its version. A token of version 4
// or later is left unchanged and the call still succeeds.
int32_t RepairBufferFile() {
    ReaderStruct* token = nullptr;
    if (const int32_t rc = AddressedToken(token); rc != CARDBRIDGE_OK) return rc;
    if (const int32_t rc = SelectApplication(token); rc != CARDBRIDGE_OK) return rc;
    int32_t version = 0;
    if (const int32_t rc = ReadTokenVersion(token, &version); rc != CARDBRIDGE_OK) return rc;
    if (version > kLastBufferRepairVersion) return CARDBRIDGE_OK;

    if (const int32_t rc = SelectFile(token, kFileMaster); rc != CARDBRIDGE_OK) return rc;
    // Any failed selection, whatever its cause, leads to creating the file. The service access
    // code is verified only on this path.
    if (SelectFile(token, kFileBuffer) != CARDBRIDGE_OK) {
        if (const int32_t rc = VerifyServiceAccessCode(token); rc != CARDBRIDGE_OK) return rc;
        if (const int32_t rc = SendCommand(token, CmdCreateFile(kBufferFileControl));
            rc != CARDBRIDGE_OK) {
            return rc;
        }
    }
    // Built at compile time: 240 bytes, each 0x01.
    static constexpr auto kFill = [] {
        std::array<uint8_t, 240> fill{};
        fill.fill(0x01);
        return fill;
    }();
    for (int i = 0; i < 2; ++i) {
        // The command gets an offset and data but no file, so it depends on the selection or
        // creation above.
        if (const int32_t rc = SendCommand(token, CmdUpdateBinaryAt(0, kFill));
            rc != CARDBRIDGE_OK) {
            return rc;
        }
    }
    return CARDBRIDGE_OK;
}

}  // namespace
}  // namespace cardbridge

using namespace cardbridge;

extern "C" {

// Like the other exports here, it passes its outcome through ReportResult, early argument errors
// included.
int32_t GetSN(char* serial) {
    return ReportResult(ReadSerial(serial));
}

int32_t GetCardVer(int32_t* version) {
    return ReportResult(ReadVersion(version));
}

int32_t GenDSKey(int32_t version) {
    return ReportResult(NewSignatureKey(version));
}

int32_t CleanCard(int32_t version) {
    return ReportResult(Clean(version));
}

int32_t RepareTracBuf(void) {
    return ReportResult(RepairBufferFile());
}

}  // extern "C"
