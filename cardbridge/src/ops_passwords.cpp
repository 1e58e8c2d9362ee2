// Verifying, changing and unblocking the token's secrets, and the
// default-PUK marker. The token checks, counts and blocks the secrets; these
// operations only carry them there and never keep a copy.
#include "ops_passwords.h"

#include <array>
#include <cstring>
#include <span>

#include "commands.h"
#include "connection.h"
#include "reader.h"

namespace cardbridge {
namespace {

// The most a command's data field carries.
constexpr size_t kMaxSecretSize = 255;

// A secret argument as the bytes sent to the token (a missing one is
// empty); false when it is too long for a command.
bool SecretBytes(const char* value, std::span<const uint8_t>& bytes) {
    const size_t size = value != nullptr ? strnlen(value, kMaxSecretSize + 1) : 0;
    bytes = {reinterpret_cast<const uint8_t*>(value), size};
    return size <= kMaxSecretSize;
}

int32_t VerifyValue(ReaderStruct* token, uint8_t ref, std::span<const uint8_t> value) {
    Apdu command = CmdVerify(ref, value);
    return SendSecret(token, command, kVerifyStatus);
}

int32_t ChangeValue(ReaderStruct* token, uint8_t ref, std::span<const uint8_t> value) {
    Apdu command = CmdChangeReferenceData(ref, value);
    return SendSecret(token, command, kChangeReferenceStatus);
}

// Refills the buffer file F190 with 80 bytes of 01 before a verification.
int32_t RefillBufferFile(ReaderStruct* token) {
    static constexpr auto kFill = [] {
        std::array<uint8_t, 80> fill{};
        fill.fill(0x01);
        return fill;
    }();
    if (const int32_t rc = SelectFile(token, kFileMaster); rc != CARDBRIDGE_OK) return rc;
    if (const int32_t rc = SelectFile(token, kFileBuffer); rc != CARDBRIDGE_OK) return rc;
    return SendCommand(token, CmdUpdateBinaryAt(0, kFill));
}

// VerifyPIN and VerifyNotePas: without a value, VERIFY carries no data and
// the token reports its state without using an attempt.
int32_t VerifyOptional(uint8_t ref, const char* value, unsigned char refillBuffer) {
    std::span<const uint8_t> bytes;
    if (!SecretBytes(value, bytes)) return CARDBRIDGE_ERR_BAD_ARGUMENT;
    ReaderStruct* token = nullptr;
    if (const int32_t rc = AddressedToken(token); rc != CARDBRIDGE_OK) return rc;
    if (refillBuffer != 0 && !bytes.empty()) {
        if (const int32_t rc = RefillBufferFile(token); rc != CARDBRIDGE_OK) return rc;
    }
    if (const int32_t rc = SelectApplication(token); rc != CARDBRIDGE_OK) return rc;
    return VerifyValue(token, ref, bytes);
}

// VerifyPUK and VerifyErasePas: a value too long for the command is refused
// before anything is sent, an empty one only after the SELECT.
int32_t VerifyRequired(uint8_t ref, const char* value) {
    std::span<const uint8_t> bytes;
    if (!SecretBytes(value, bytes)) return CARDBRIDGE_ERR_BAD_ARGUMENT;
    ReaderStruct* token = nullptr;
    if (const int32_t rc = AddressedToken(token); rc != CARDBRIDGE_OK) return rc;
    if (const int32_t rc = SelectApplication(token); rc != CARDBRIDGE_OK) return rc;
    return VerifyGivenSecret(token, ref, value);
}

int32_t Change(uint8_t ref, const char* oldValue, const char* newValue) {
    std::span<const uint8_t> oldBytes, newBytes;
    if (!SecretBytes(oldValue, oldBytes) || !SecretBytes(newValue, newBytes) || oldBytes.empty() ||
        newBytes.empty()) {
        return CARDBRIDGE_ERR_BAD_ARGUMENT;
    }
    ReaderStruct* token = nullptr;
    if (const int32_t rc = AddressedToken(token); rc != CARDBRIDGE_OK) return rc;
    if (const int32_t rc = SelectApplication(token); rc != CARDBRIDGE_OK) return rc;
    if (const int32_t rc = VerifyValue(token, ref, oldBytes); rc != CARDBRIDGE_OK) return rc;
    return ChangeValue(token, ref, newBytes);
}

// Writes 01 into the default-PUK marker F141; a token without the marker
// needs nothing.
int32_t MarkPukChanged(ReaderStruct* token) {
    const Apdu select = CmdSelectFile(kFilePukMarker);
    const int32_t rc = Transmit(select.bytes, select.length, nullptr, nullptr, token);
    if (rc == CARDBRIDGE_ERR_READER_STATUS && GetSW(token) == 0x6A82) return CARDBRIDGE_OK;
    if (const int32_t result = TranslateExchange(rc, GetSW(token)); result != CARDBRIDGE_OK) {
        return result;
    }
    static constexpr uint8_t kChanged[] = {0x01};
    return SendCommand(token, CmdUpdateBinaryAt(0, kChanged));
}

// Resets the counter of `ref` with the PUK; a given new value is set after.
int32_t Unblock(uint8_t ref, const char* puk, const char* newValue) {
    std::span<const uint8_t> pukBytes, newBytes;
    if (!SecretBytes(puk, pukBytes) || pukBytes.empty() || !SecretBytes(newValue, newBytes)) {
        return CARDBRIDGE_ERR_BAD_ARGUMENT;
    }
    ReaderStruct* token = nullptr;
    if (const int32_t rc = AddressedToken(token); rc != CARDBRIDGE_OK) return rc;
    if (const int32_t rc = SelectApplication(token); rc != CARDBRIDGE_OK) return rc;
    if (const int32_t rc = VerifyValue(token, kRefPuk, pukBytes); rc != CARDBRIDGE_OK) return rc;
    if (const int32_t rc = SendCommand(token, CmdResetRetryCounter(ref)); rc != CARDBRIDGE_OK) {
        return rc;
    }
    if (newValue == nullptr) return CARDBRIDGE_OK;
    // The counter stays reset: an empty new value is refused only now.
    if (newBytes.empty()) return CARDBRIDGE_ERR_READER_ARGUMENT;
    return ChangeValue(token, ref, newBytes);
}

int32_t ReadPukFlag(unsigned char* flag) {
    if (flag == nullptr) return CARDBRIDGE_ERR_BAD_ARGUMENT;
    ReaderStruct* token = nullptr;
    if (const int32_t rc = AddressedToken(token); rc != CARDBRIDGE_OK) return rc;
    if (const int32_t rc = SelectApplication(token); rc != CARDBRIDGE_OK) return rc;
    // Any failure here means the token has no marker.
    if (SelectFile(token, kFilePukMarker) != CARDBRIDGE_OK) return CARDBRIDGE_OK;
    unsigned char answer[256];
    uint32_t length = sizeof answer;
    if (const int32_t rc = SendCommand(token, CmdReadBinaryAt(0), {}, answer, &length);
        rc != CARDBRIDGE_OK) {
        return rc;
    }
    const std::span<const uint8_t> data = ReadBinaryData({answer, length});
    if (!data.empty() && data[0] == 0x00) *flag = 1;
    return CARDBRIDGE_OK;
}

}  // namespace

int32_t VerifyGivenSecret(ReaderStruct* token, uint8_t ref, const char* value) {
    std::span<const uint8_t> bytes;
    if (!SecretBytes(value, bytes)) return CARDBRIDGE_ERR_BAD_ARGUMENT;
    if (bytes.empty()) return CARDBRIDGE_ERR_READER_ARGUMENT;
    return VerifyValue(token, ref, bytes);
}

}  // namespace cardbridge

using namespace cardbridge;

extern "C" {

int32_t VerifyPIN(const char* pin, unsigned char resetBuffer) {
    return ReportResult(VerifyOptional(kRefPin, pin, resetBuffer));
}

int32_t VerifyPUK(const char* puk) {
    return ReportResult(VerifyRequired(kRefPuk, puk));
}

int32_t VerifyErasePas(const char* password) {
    return ReportResult(VerifyRequired(kRefErasePassword, password));
}

int32_t VerifyNotePas(const char* password, unsigned char resetBuffer) {
    return ReportResult(VerifyOptional(kRefNotePassword, password, resetBuffer));
}

int32_t ChangePIN(const char* oldPin, const char* newPin) {
    return ReportResult(Change(kRefPin, oldPin, newPin));
}

int32_t ChangePUK(const char* oldPuk, const char* newPuk) {
    int32_t rc = Change(kRefPuk, oldPuk, newPuk);
    if (rc == CARDBRIDGE_OK) rc = MarkPukChanged(CurrentToken());
    return ReportResult(rc);
}

int32_t ChangeErasePas(const char* oldPassword, const char* newPassword) {
    return ReportResult(Change(kRefErasePassword, oldPassword, newPassword));
}

int32_t ChangeNotePas(const char* oldPassword, const char* newPassword) {
    return ReportResult(Change(kRefNotePassword, oldPassword, newPassword));
}

int32_t UnblockPIN(const char* puk, const char* newPin) {
    return ReportResult(Unblock(kRefPin, puk, newPin));
}

int32_t UnblockNotePas(const char* puk, const char* newPassword) {
    return ReportResult(Unblock(kRefNotePassword, puk, newPassword));
}

int32_t GetPUKFlag(unsigned char* flag) {
    return ReportResult(ReadPukFlag(flag));
}

}  // extern "C"
