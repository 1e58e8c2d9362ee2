// The token's command set, the translation of its status words into the
// library's result codes, the api error, and the hex text form of blobs.
// Every operation is a sequence of the commands built here, each sent with
// SendCommand (or Transmit and TranslateExchange where it needs the raw
// exchange result).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "cardbridge/cardbridge.h"

namespace cardbridge {

// ---- Api error ------------------------------------------------------------

// Stores a non-zero code as the api error and returns it: every export
// returns through this.
int32_t ReportResult(int32_t code);
// ReportResult with the failure's cause in words (a static text), which
// GetError adds to the code's text. Any other stored failure drops it.
int32_t ReportResultWithCause(int32_t code, const char* cause);
int32_t ApiError();
void SetApiError(int32_t code);
// The raw exchange result of the last group request, invitation or
// acceptance command (GetLastErrorCode).
void SetRequestError(int32_t code);

// ---- Token objects -----------------------------------------------------------

inline constexpr uint16_t kFileMaster = 0x3F00;
inline constexpr uint16_t kFileBuffer = 0xF190;
inline constexpr uint16_t kFileVersion = 0xF140;
inline constexpr uint16_t kFilePukMarker = 0xF141;
inline constexpr uint16_t kFileNotepad = 0xF210;

// Secret references (P2 of VERIFY, CHANGE REFERENCE DATA, RESET RETRY COUNTER).
inline constexpr uint8_t kRefPin = 0x05;
inline constexpr uint8_t kRefPuk = 0x07;
inline constexpr uint8_t kRefErasePassword = 0x09;
inline constexpr uint8_t kRefNotePassword = 0x11;
inline constexpr uint8_t kRefKeyChange = 0x03;
inline constexpr uint8_t kRefServiceCode = 0x73;

// Key reference of MSE set key for encryption modes 1, 2, 3; 0 otherwise.
uint8_t KeyRefForMode(int32_t mode);

// File control parameters for CREATE FILE.
using FileControl = std::array<uint8_t, 21>;
// Transparent buffer file F190 of 256 bytes.
extern const FileControl kBufferFileControl;
// Notepad F210: 12,448 bytes on the small-notepad chip, else 65,280.
FileControl NotepadFileControl(bool smallChip);

// ---- Commands ------------------------------------------------------------------

// Header, Lc and the largest data field.
inline constexpr uint32_t kMaxCommandSize = 5 + 255;
// The largest data piece of UPDATE BINARY at offset.
inline constexpr size_t kMaxUpdatePiece = 248;
// The width of the name and pass-phrase fields of the group commands.
inline constexpr size_t kGroupFieldSize = 64;

struct Apdu {
    unsigned char bytes[kMaxCommandSize];
    uint32_t length;
};

// Builders. Where data can be too long for its command, the builder returns
// an empty command (length 0), which Transmit refuses, so nothing oversized
// is sent; operations check their limits first to report 102.

// Header and one more byte: Le, or the Lc 00 of an empty data field.
Apdu CmdHeader(uint8_t cla, uint8_t ins, uint8_t p1, uint8_t p2, uint8_t last = 0x00);
// Header, Lc and data (at most 255 bytes); no data gives the header and 00.
Apdu CmdWithData(uint8_t cla, uint8_t ins, uint8_t p1, uint8_t p2, std::span<const uint8_t> data);

Apdu CmdSelectApplication();
Apdu CmdSelectFile(uint16_t fid);            // no answer
Apdu CmdSelectFileWithAnswer(uint16_t fid);  // answers the file control parameters
Apdu CmdReadBinary();
Apdu CmdReadBinaryAt(uint16_t offset);
// 1 to 248 bytes, framed 53 L below 80 hex and 53 81 L from 80 hex.
Apdu CmdUpdateBinaryAt(uint16_t offset, std::span<const uint8_t> data);
Apdu CmdCreateFile(const FileControl& control);
// An empty value gives the VERIFY without data that asks for the state.
Apdu CmdVerify(uint8_t ref, std::span<const uint8_t> value);
Apdu CmdChangeReferenceData(uint8_t ref, std::span<const uint8_t> value);
Apdu CmdResetRetryCounter(uint8_t ref);
Apdu CmdMseRestore();
Apdu CmdMseSetKey(uint8_t keyRef);
// One piece of a chain (at most 255 bytes; 254 for decipher): CLA 10 while
// more pieces follow, 00 for the piece that ends the chain.
Apdu CmdPsoEncipher(std::span<const uint8_t> piece, bool more);
Apdu CmdPsoDecipher(std::span<const uint8_t> piece, bool more);
Apdu CmdGetChallenge(uint8_t length);
Apdu CmdIdentifyChip();
// Le 00 on a T=0 connection, 07 otherwise.
Apdu CmdReadSerialNumber(bool t0);
Apdu CmdDeriveKeyBlock(uint8_t p2, std::span<const uint8_t> passPhrase);
inline constexpr size_t kKeyBlockSize = 36;
Apdu CmdRecoverKey(uint8_t p2, std::span<const uint8_t> passPhrase,
                   std::span<const uint8_t, kKeyBlockSize> keyBlock);
// Names and pass phrases fill 64-byte fields padded with zeros (at most 64).
Apdu CmdCreateGroup(std::string_view name, std::string_view passPhrase);
Apdu CmdDeleteGroup(std::string_view name);
Apdu CmdRenameGroup(std::string_view name, std::string_view newName);
Apdu CmdSelectGroup(std::string_view name);
Apdu CmdChangeGroupPassPhrase(std::string_view name, std::string_view passPhrase);
// 90 3A 05 on tokens below version 3, 90 3A 06 from version 3.
Apdu CmdReadGroupListPart(int32_t version);
Apdu CmdCreateGroupRequest(std::string_view passPhrase);
Apdu CmdCreateGroupInvitation(std::span<const uint8_t> request);
// The invitation may hold at most 127 bytes (Lc = its length + 128).
Apdu CmdAcceptGroupInvitation(std::span<const uint8_t> invitation, std::string_view name,
                              std::string_view passPhrase);
Apdu CmdReadDuplicationPart();
Apdu CmdWriteDuplicationPart(std::span<const uint8_t> part);
Apdu CmdCloseDuplication();
Apdu CmdCleanDevice();
Apdu CmdClearNotepad();
Apdu CmdGenerateSignatureKey();
Apdu CmdReadNotepadPolicy();
Apdu CmdSwitchNotepadPolicy();

// ---- Answers -------------------------------------------------------------------

// The data of a READ BINARY at offset answer: after 53 L or 53 81 L when the
// frame's length matches the answer, otherwise the answer as it stands.
std::span<const uint8_t> ReadBinaryData(std::span<const uint8_t> answer);
// True for a chip identification of at least 10 bytes beginning 80 07 "ST23L80".
bool IsSmallNotepadChip(std::span<const uint8_t> answer);

// ---- Status translation ----------------------------------------------------------

// A command-specific rule: a status word that equals `sw` under `mask` gives
// `code`, plus the word's low nibble when `plusLowNibble` (attempts left).
struct StatusRule {
    uint16_t sw;
    uint16_t mask;
    int32_t code;
    bool plusLowNibble;
};
using StatusRules = std::span<const StatusRule>;

inline constexpr StatusRule kVerifyStatus[] = {
    {0x63C0, 0xFFF0, CARDBRIDGE_ERR_WRONG_SECRET, true},
    {0x6983, 0xFFFF, CARDBRIDGE_ERR_BLOCKED, false},
    {0x6700, 0xFFFF, CARDBRIDGE_ERR_WRONG_LENGTH, false},
};
inline constexpr StatusRule kChangeReferenceStatus[] = {
    {0x6700, 0xFFFF, CARDBRIDGE_ERR_WRONG_LENGTH, false},
};
// Select group and delete group.
inline constexpr StatusRule kGroupLookupStatus[] = {
    {0x6A88, 0xFFFF, CARDBRIDGE_ERR_NO_GROUP, false},
};
inline constexpr StatusRule kCreateGroupStatus[] = {
    {0x6984, 0xFFFF, CARDBRIDGE_ERR_GROUP_EXISTS, false},
    {0x6A84, 0xFFFF, CARDBRIDGE_ERR_GROUP_LIMIT, false},
    {0x6B00, 0xFFFF, CARDBRIDGE_ERR_GROUP_LIMIT, false},
};
inline constexpr StatusRule kRenameGroupStatus[] = {
    {0x6A88, 0xFFFF, CARDBRIDGE_ERR_NO_GROUP, false},
    {0x6984, 0xFFFF, CARDBRIDGE_ERR_GROUP_EXISTS, false},
};
// Change group pass phrase and create group invitation.
inline constexpr StatusRule kGroupAdminStatus[] = {
    {0x6A88, 0xFFFF, CARDBRIDGE_ERR_NO_GROUP, false},
    {0x6985, 0xFFFF, CARDBRIDGE_ERR_ADMIN_ONLY, false},
};
inline constexpr StatusRule kAcceptInvitationStatus[] = {
    {0x6984, 0xFFFF, CARDBRIDGE_ERR_GROUP_EXISTS, false},
    {0x6A84, 0xFFFF, CARDBRIDGE_ERR_GROUP_LIMIT, false},
};

// The rules first, then the common translation (63 C0 -> 113, 6A 83 -> 114,
// 69 82 -> 104, anything else -> 120).
int32_t TranslateStatus(uint16_t sw, StatusRules rules = {});
// A Transmit result: 0 stays 0, 5 becomes TranslateStatus(sw, rules), any
// other failed exchange 116.
int32_t TranslateExchange(int32_t transmitResult, uint16_t sw, StatusRules rules = {});

// Sends `command` on `reader` and translates the outcome. With a response
// buffer the answer's data land there (capacity in, length out).
int32_t SendCommand(ReaderStruct* reader, const Apdu& command, StatusRules rules = {},
                    unsigned char* response = nullptr, uint32_t* responseLength = nullptr);
// SendCommand for a command that carries a secret: wipes it afterwards.
int32_t SendSecret(ReaderStruct* reader, Apdu& command, StatusRules rules);
int32_t SelectApplication(ReaderStruct* reader);
int32_t SelectFile(ReaderStruct* reader, uint16_t fid);
// The token's version from F140 (big-endian); 0 when the file is absent.
// A failed exchange gives 116, a refused READ BINARY the common translation,
// and an answer other than 2 bytes 116.
int32_t ReadTokenVersion(ReaderStruct* reader, int32_t* version);
// VERIFY of the service access code (reference 73) from the setting, which
// is wiped after use: 102 when the setting is missing or malformed (nothing
// sent), otherwise the translation for VERIFY.
int32_t VerifyServiceAccessCode(ReaderStruct* reader);

// ---- Hex text ----------------------------------------------------------------------

// Buffer size for the hex text of `byteCount` bytes, NUL included.
constexpr size_t HexTextSize(size_t byteCount) {
    return 2 * byteCount + 1;
}
// Upper-case digits, two per byte, and a NUL into `out` (HexTextSize bytes).
void BytesToHex(std::span<const uint8_t> data, char* out);
// Converts hex text into at most `maxBytes` bytes and returns how many.
// Blanks and tabs are skipped, digits taken in either case; reading stops at
// the end of the text or after `maxBytes` bytes. Any other character or an
// odd number of digits makes the whole text invalid: 0.
size_t HexToBytes(const char* text, uint8_t* out, size_t maxBytes);

}  // namespace cardbridge
