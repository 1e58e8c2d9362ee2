// Note storage: the notepad file F210 under the token's application, read
// and written in byte ranges, its size and its access policy. What the
// bytes mean is the application's business.
#include "ops_notes.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

#include "commands.h"
#include "connection.h"
#include "reader.h"
#include "settings.h"

namespace cardbridge {
namespace {

// Offsets travel as 16 bits; nothing from here on is addressable, and a
// range running past it would wrap to the start of the file.
constexpr uint32_t kOffsetLimit = 0x10000;
// The data of one answer; also the most one READ BINARY at offset delivers
// (raw, or 53 81 L and 253 bytes).
constexpr uint32_t kAnswerSize = 256;
constexpr uint32_t kReadPiece = kAnswerSize;
constexpr uint32_t kWritePiece = 247;
// Tokens before version 5 have no clear command: zeroing the notepad's
// 30-byte storage header leaves no notepad to find.
constexpr size_t kClearedBytes = 30;
constexpr int32_t kFirstClearCommandVersion = 5;
constexpr int32_t kFirstPolicyVersion = 6;

constexpr uint16_t kSwPastEnd = 0x6B00;

// GetNoteInf's policy numbers.
constexpr int32_t kPolicyPin = 1;
constexpr int32_t kPolicyNotePassword = 2;

int32_t SelectNotepad(ReaderStruct* token) {
    if (const int32_t rc = SelectApplication(token); rc != CARDBRIDGE_OK) return rc;
    return SelectFile(token, kFileNotepad);
}

int32_t Create() {
    // Refused before the first command: the code is always needed here.
    if (!HasServiceAccessCode()) return CARDBRIDGE_ERR_NO_SERVICE_CODE;
    ReaderStruct* token = nullptr;
    if (const int32_t rc = AddressedToken(token); rc != CARDBRIDGE_OK) return rc;
    unsigned char answer[kAnswerSize];
    uint32_t length = sizeof answer;
    const Apdu identify = CmdIdentifyChip();
    const int32_t rc = Transmit(identify.bytes, identify.length, answer, &length, token);
    // Unlike the later steps, a failed exchange here reports the reader
    // layer's own code.
    if (rc == CARDBRIDGE_ERR_READER_STATUS) return TranslateStatus(GetSW(token));
    if (rc != CARDBRIDGE_OK) return rc;
    const bool smallChip = IsSmallNotepadChip({answer, length});

    if (const int32_t result = SelectFile(token, kFileMaster); result != CARDBRIDGE_OK)
        return result;
    if (const int32_t result = VerifyServiceAccessCode(token); result != CARDBRIDGE_OK)
        return result;
    if (const int32_t result = SelectApplication(token); result != CARDBRIDGE_OK) return result;
    if (const int32_t result = SendCommand(token, CmdCreateFile(NotepadFileControl(smallChip)));
        result != CARDBRIDGE_OK) {
        return result;
    }
    if (const int32_t result = SelectFile(token, kFileVersion); result != CARDBRIDGE_OK)
        return result;
    static constexpr uint8_t kVersion4[] = {0x00, 0x04};
    return SendCommand(token, CmdUpdateBinaryAt(0, kVersion4));
}

int32_t Read(unsigned char* data, uint32_t* count, int32_t offset) {
    if (data == nullptr || count == nullptr || *count == 0) return CARDBRIDGE_ERR_BAD_ARGUMENT;
    if (offset < 0 || static_cast<uint32_t>(offset) >= kOffsetLimit)
        return CARDBRIDGE_ERR_BAD_ARGUMENT;
    ReaderStruct* token = nullptr;
    if (const int32_t rc = AddressedToken(token); rc != CARDBRIDGE_OK) return rc;
    if (const int32_t rc = SelectNotepad(token); rc != CARDBRIDGE_OK) return rc;

    uint32_t done = 0;
    uint32_t at = static_cast<uint32_t>(offset);
    while (done < *count && at < kOffsetLimit) {
        unsigned char answer[kReadPiece];
        uint32_t length = sizeof answer;
        const Apdu read = CmdReadBinaryAt(static_cast<uint16_t>(at));
        const int32_t rc = Transmit(read.bytes, read.length, answer, &length, token);
        if (rc == CARDBRIDGE_ERR_READER_STATUS && GetSW(token) == kSwPastEnd) break;
        if (const int32_t result = TranslateExchange(rc, GetSW(token)); result != CARDBRIDGE_OK) {
            return result;
        }
        const std::span<const uint8_t> got = ReadBinaryData({answer, length});
        const uint32_t piece = std::min(*count - done, static_cast<uint32_t>(got.size()));
        if (piece == 0) break;
        std::memcpy(data + done, got.data(), piece);
        done += piece;
        at += piece;
    }
    *count = done;
    return CARDBRIDGE_OK;
}

int32_t Write(const unsigned char* data, uint32_t length, int32_t offset, unsigned char second) {
    if (data == nullptr || length == 0) return CARDBRIDGE_ERR_BAD_ARGUMENT;
    if (offset < 0 || static_cast<uint32_t>(offset) >= kOffsetLimit ||
        length > kOffsetLimit - static_cast<uint32_t>(offset)) {
        return CARDBRIDGE_ERR_BAD_ARGUMENT;
    }
    ReaderStruct* token = nullptr;
    if (const int32_t rc = AddressedToken(token, second != 0); rc != CARDBRIDGE_OK) return rc;
    if (const int32_t rc = SelectNotepad(token); rc != CARDBRIDGE_OK) return rc;
    for (uint32_t done = 0; done < length;) {
        const uint32_t piece = std::min(kWritePiece, length - done);
        const Apdu update =
            CmdUpdateBinaryAt(static_cast<uint16_t>(offset + done), {data + done, piece});
        if (const int32_t rc = SendCommand(token, update); rc != CARDBRIDGE_OK) return rc;
        done += piece;
    }
    return CARDBRIDGE_OK;
}

int32_t Info(ReaderStruct* token, int32_t* size, int32_t* policy, int32_t version,
             unsigned char second) {
    if (size == nullptr || policy == nullptr) return CARDBRIDGE_ERR_BAD_ARGUMENT;
    if (const int32_t rc = SelectApplication(token); rc != CARDBRIDGE_OK) return rc;
    // The caller knows only the current token's version.
    if (second != 0) {
        if (const int32_t rc = ReadTokenVersion(token, &version); rc != CARDBRIDGE_OK) return rc;
    }
    unsigned char answer[kAnswerSize];
    uint32_t length = sizeof answer;
    if (const int32_t rc =
            SendCommand(token, CmdSelectFileWithAnswer(kFileNotepad), {}, answer, &length);
        rc != CARDBRIDGE_OK) {
        return rc;
    }
    // Bytes 4 and 5: the value of the file-size object 80 02.
    if (length < 6) return CARDBRIDGE_ERR_UNEXPECTED;
    const int32_t fileSize = answer[4] << 8 | answer[5];

    int32_t found = kPolicyPin;
    if (version >= kFirstPolicyVersion) {
        length = sizeof answer;
        if (const int32_t rc = SendCommand(token, CmdReadNotepadPolicy(), {}, answer, &length);
            rc != CARDBRIDGE_OK) {
            return rc;
        }
        if (length != 1) return CARDBRIDGE_ERR_UNEXPECTED;
        if (answer[0] == kRefPin) {
            found = kPolicyPin;
        } else if (answer[0] == kRefNotePassword) {
            found = kPolicyNotePassword;
        } else {
            return CARDBRIDGE_ERR_UNEXPECTED;
        }
    }
    *size = fileSize;
    *policy = found;
    return CARDBRIDGE_OK;
}

}  // namespace

int32_t ClearNotepad(int32_t version) {
    ReaderStruct* token = nullptr;
    if (const int32_t rc = AddressedToken(token); rc != CARDBRIDGE_OK) return rc;
    if (const int32_t rc = SelectNotepad(token); rc != CARDBRIDGE_OK) return rc;
    if (version >= kFirstClearCommandVersion) return SendCommand(token, CmdClearNotepad());
    static constexpr std::array<uint8_t, kClearedBytes> kZeros{};
    return SendCommand(token, CmdUpdateBinaryAt(0, kZeros));
}

}  // namespace cardbridge

using namespace cardbridge;

extern "C" {

int32_t CreateNote(void) {
    return ReportResult(Create());
}

int32_t ReadNote(unsigned char* data, uint32_t* count, int32_t offset) {
    return ReportResult(Read(data, count, offset));
}

int32_t WriteNote(const unsigned char* data, uint32_t length, int32_t offset,
                  unsigned char second) {
    return ReportResult(Write(data, length, offset, second));
}

int32_t ClearNote(int32_t version) {
    return ReportResult(ClearNotepad(version));
}

int32_t GetNoteInf(int32_t* size, int32_t* policy, int32_t version, unsigned char second) {
    ReaderStruct* token = nullptr;
    if (const int32_t rc = AddressedToken(token, second != 0); rc != CARDBRIDGE_OK) {
        return ReportResult(rc);
    }
    const int32_t rc = Info(token, size, policy, version, second);
    // Only an odd answer gives 101 here, and that leaves the api error as it was.
    return rc == CARDBRIDGE_ERR_UNEXPECTED ? rc : ReportResult(rc);
}

int32_t ChangeNotePolicy(int32_t version) {
    // Older tokens have no switch: 125, with the api error left as it was.
    if (version < kFirstPolicyVersion) return CARDBRIDGE_ERR_VERSION;
    ReaderStruct* token = nullptr;
    if (const int32_t rc = AddressedToken(token); rc != CARDBRIDGE_OK) return ReportResult(rc);
    if (const int32_t rc = SelectApplication(token); rc != CARDBRIDGE_OK) return ReportResult(rc);
    // The token answers nothing the library needs.
    return ReportResult(SendCommand(token, CmdSwitchNotepadPolicy()));
}

}  // extern "C"
