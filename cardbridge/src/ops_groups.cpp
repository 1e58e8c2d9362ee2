// Key groups on the token: listing, creating, renaming, re-keying and
// deleting them, and the request / invitation / acceptance by which another
// token joins one. Keys and the cryptography of the blobs stay inside the
// tokens; the library only frames the commands and moves the blobs as hex.
#include "ops_groups.h"

#include <cstring>
#include <span>

#include "commands.h"
#include "connection.h"
#include "reader.h"

namespace cardbridge {
namespace {

// The token's list entry: a NUL-terminated name in a 64-byte field and a
// role byte.
constexpr size_t kListEntrySize = kGroupFieldSize + 1;
// The most list data taken from the token: 64 entries. It also ends the
// reading when a token never answers empty.
constexpr uint32_t kMaxGroupList = 64 * kListEntrySize;
// One answer's data; a request or invitation must be shorter.
constexpr uint32_t kMaxAnswer = 256;
constexpr size_t kMaxRequest = kMaxAnswer - 1;
// The accept command's Lc is one byte holding the invitation length + 128.
constexpr size_t kMaxInvitation = 127;
// A token answer longer than the buffer the library gives it.
constexpr int32_t kAnswerTooLong = 8;

// Names and pass phrases of 1 to 63 bytes, so that their 64-byte field
// always keeps a terminating zero.
bool FieldText(const char* text, std::string_view& out) {
    const size_t size = text != nullptr ? strnlen(text, kGroupFieldSize) : 0;
    out = {text, size};
    return size > 0 && size < kGroupFieldSize;
}

// Converts the hex text of a blob of 1 to `maxBytes` bytes into `out`, which
// has room for one byte more: a longer blob is refused, never cut short.
bool BlobFromHex(const char* text, uint8_t* out, size_t maxBytes, size_t& size) {
    size = HexToBytes(text, out, maxBytes + 1);
    return size > 0 && size <= maxBytes;
}

// The current token with the application selected.
int32_t SelectedToken(ReaderStruct*& token) {
    if (const int32_t rc = AddressedToken(token); rc != CARDBRIDGE_OK) return rc;
    return SelectApplication(token);
}

// Sends a group command that carries names and pass phrases, then wipes it.
int32_t SendGroupCommand(Apdu command, StatusRules rules) {
    ReaderStruct* token = nullptr;
    int32_t rc = SelectedToken(token);
    if (rc == CARDBRIDGE_OK) rc = SendCommand(token, command, rules);
    WipeBytes(command.bytes, sizeof command.bytes);
    return rc;
}

// A group command built from two text fields, each checked first.
int32_t SendTwoFieldCommand(const char* first, const char* second,
                            Apdu (*build)(std::string_view, std::string_view), StatusRules rules) {
    std::string_view firstText, secondText;
    if (!FieldText(first, firstText) || !FieldText(second, secondText))
        return CARDBRIDGE_ERR_BAD_ARGUMENT;
    return SendGroupCommand(build(firstText, secondText), rules);
}

// A request, invitation or acceptance command: its raw exchange result is
// kept as the request error, and the command, which may carry a pass
// phrase, is wiped.
int32_t SendJoinCommand(ReaderStruct* token, Apdu& command, StatusRules rules,
                        uint8_t* answer = nullptr, uint32_t* length = nullptr) {
    const int32_t rc = Transmit(command.bytes, command.length, answer, length, token);
    WipeBytes(command.bytes, sizeof command.bytes);
    SetRequestError(rc);
    return TranslateExchange(rc, GetSW(token), rules);
}

// The hex text of a request or invitation; without a buffer only its size.
int32_t DeliverBlob(std::span<const uint8_t> blob, char* output, uint32_t* outputLength) {
    if (blob.size() > kMaxRequest) return kAnswerTooLong;
    const uint32_t size = static_cast<uint32_t>(HexTextSize(blob.size()));
    if (output != nullptr) {
        if (*outputLength < size) return CARDBRIDGE_ERR_BUFFER_TOO_SMALL;
        BytesToHex(blob, output);
    }
    *outputLength = size;
    return CARDBRIDGE_OK;
}

int32_t ReadGroupList(unsigned char* output, uint32_t* outputLength) {
    if (outputLength == nullptr) return CARDBRIDGE_ERR_BAD_ARGUMENT;
    ReaderStruct* token = nullptr;
    if (const int32_t rc = SelectedToken(token); rc != CARDBRIDGE_OK) return rc;
    int32_t version = 0;
    if (const int32_t rc = ReadTokenVersion(token, &version); rc != CARDBRIDGE_OK) return rc;

    // Each entry becomes its role byte, the name and a NUL: never longer
    // than the entry it came from.
    uint8_t list[kMaxGroupList];
    uint32_t size = 0;
    uint32_t received = 0;
    for (;;) {
        uint8_t answer[kMaxAnswer];
        uint32_t length = sizeof answer;
        if (const int32_t rc =
                SendCommand(token, CmdReadGroupListPart(version), {}, answer, &length);
            rc != CARDBRIDGE_OK) {
            return rc;
        }
        if (length == 0) break;
        received += length;
        if (received > kMaxGroupList) return CARDBRIDGE_ERR_GROUP_LIST;
        for (uint32_t at = 0; at + kListEntrySize <= length; at += kListEntrySize) {
            const uint8_t* entry = answer + at;
            const auto* end = static_cast<const uint8_t*>(std::memchr(entry, 0, kGroupFieldSize));
            if (end == nullptr) return CARDBRIDGE_ERR_GROUP_LIST;
            const size_t nameSize = static_cast<size_t>(end - entry);
            list[size++] = entry[kGroupFieldSize];
            std::memcpy(list + size, entry, nameSize + 1);
            size += static_cast<uint32_t>(nameSize + 1);
        }
    }
    if (output != nullptr) {
        if (*outputLength < size) return CARDBRIDGE_ERR_BUFFER_TOO_SMALL;
        std::memcpy(output, list, size);
    }
    *outputLength = size;
    return CARDBRIDGE_OK;
}

int32_t CreateRequest(const char* passPhrase, char* output, uint32_t* outputLength) {
    std::string_view passPhraseText;
    if (outputLength == nullptr || !FieldText(passPhrase, passPhraseText)) {
        return CARDBRIDGE_ERR_BAD_ARGUMENT;
    }
    ReaderStruct* token = nullptr;
    if (const int32_t rc = SelectedToken(token); rc != CARDBRIDGE_OK) return rc;
    Apdu command = CmdCreateGroupRequest(passPhraseText);
    uint8_t answer[kMaxAnswer];
    uint32_t length = sizeof answer;
    if (const int32_t rc = SendJoinCommand(token, command, {}, answer, &length);
        rc != CARDBRIDGE_OK) {
        return rc;
    }
    return DeliverBlob({answer, length}, output, outputLength);
}

int32_t CreateInvite(const char* name, const char* request, char* output, uint32_t* outputLength) {
    std::string_view nameText;
    uint8_t requestBytes[kMaxRequest + 1];
    size_t requestSize = 0;
    if (outputLength == nullptr || !FieldText(name, nameText) ||
        !BlobFromHex(request, requestBytes, kMaxRequest, requestSize)) {
        return CARDBRIDGE_ERR_BAD_ARGUMENT;
    }
    ReaderStruct* token = nullptr;
    if (const int32_t rc = SelectedToken(token); rc != CARDBRIDGE_OK) return rc;
    if (const int32_t rc = SelectGroup(token, nameText); rc != CARDBRIDGE_OK) return rc;
    Apdu command = CmdCreateGroupInvitation({requestBytes, requestSize});
    uint8_t answer[kMaxAnswer];
    uint32_t length = sizeof answer;
    if (const int32_t rc = SendJoinCommand(token, command, kGroupAdminStatus, answer, &length);
        rc != CARDBRIDGE_OK) {
        return rc;
    }
    return DeliverBlob({answer, length}, output, outputLength);
}

int32_t AcceptInvite(const char* invitation, const char* name, const char* passPhrase) {
    uint8_t invitationBytes[kMaxInvitation + 1];
    size_t invitationSize = 0;
    std::string_view nameText, passPhraseText;
    if (!BlobFromHex(invitation, invitationBytes, kMaxInvitation, invitationSize) ||
        !FieldText(name, nameText) || !FieldText(passPhrase, passPhraseText)) {
        return CARDBRIDGE_ERR_BAD_ARGUMENT;
    }
    ReaderStruct* token = nullptr;
    if (const int32_t rc = SelectedToken(token); rc != CARDBRIDGE_OK) return rc;
    Apdu command =
        CmdAcceptGroupInvitation({invitationBytes, invitationSize}, nameText, passPhraseText);
    return SendJoinCommand(token, command, kAcceptInvitationStatus);
}

}  // namespace

int32_t SelectGroup(ReaderStruct* token, std::string_view name) {
    return SendCommand(token, CmdSelectGroup(name), kGroupLookupStatus);
}

}  // namespace cardbridge

using namespace cardbridge;

extern "C" {

int32_t GetGroupList(unsigned char* output, uint32_t* outputLength) {
    SetApiError(CARDBRIDGE_OK);
    return ReportResult(ReadGroupList(output, outputLength));
}

int32_t CreateGroup(const char* name, const char* passPhrase) {
    return ReportResult(SendTwoFieldCommand(name, passPhrase, CmdCreateGroup, kCreateGroupStatus));
}

int32_t RenameGroup(const char* name, const char* newName) {
    return ReportResult(SendTwoFieldCommand(name, newName, CmdRenameGroup, kRenameGroupStatus));
}

int32_t ChangePasPhrGroup(const char* name, const char* passPhrase) {
    return ReportResult(
        SendTwoFieldCommand(name, passPhrase, CmdChangeGroupPassPhrase, kGroupAdminStatus));
}

int32_t DeleteGroup(const char* name) {
    std::string_view nameText;
    if (!FieldText(name, nameText)) return ReportResult(CARDBRIDGE_ERR_BAD_ARGUMENT);
    return ReportResult(SendGroupCommand(CmdDeleteGroup(nameText), kGroupLookupStatus));
}

int32_t CreateRequestForGroup(const char* passPhrase, char* output, uint32_t* outputLength) {
    return ReportResult(CreateRequest(passPhrase, output, outputLength));
}

int32_t CreateInviteForGroup(const char* name, const char* request, char* output,
                             uint32_t* outputLength) {
    return ReportResult(CreateInvite(name, request, output, outputLength));
}

int32_t AcceptInviteForGroup(const char* invitation, const char* name, const char* passPhrase) {
    return ReportResult(AcceptInvite(invitation, name, passPhrase));
}

}  // extern "C"
