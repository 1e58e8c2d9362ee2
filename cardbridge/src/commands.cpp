// Command builders, status translation, the api error and GetError's texts.
#include "commands.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "reader.h"
#include "settings.h"

namespace cardbridge {
namespace {

// Builds the token's command APDUs in fixed buffers, sends them through Transmit and turns the
// outcome into the library's result codes. A Cmd function yields a finished Apdu; SendCommand
// sends it and hands the raw result and the reader's status word to TranslateExchange, which tries
// the caller's StatusRules before the common codes. Failures recorded through ReportResult or
// SetApiError stay in the process-wide g_apiError until replaced, and GetError turns that code
// into Russian text. A builder that runs out of room gives an Apdu of length 0, not a shortened
// command.
int32_t g_apiError = CARDBRIDGE_OK;
// The cause of g_apiError in words, or null.
const char* g_apiCause = nullptr;
// Separate from g_apiError: GetLastErrorCode returns it as a raw number and GetError does not look
// at it.
int32_t g_requestError = 0;

constexpr char kUnknownText[] = "Неизвестная ошибка.";
constexpr char kWrongSecretPrefix[] = "Ошибка: Неверный пароль. Осталось попыток: ";

// Pairs a result code with its fixed text. FormatErrorText scans the whole table, so if a code
// were listed twice the later entry would win.
struct Message {
    int32_t code;
    const char* text;
};
// Codes not listed here (reader-layer codes, 101, 106, 123 to 125, raw
// service results) all read kUnknownText.
constexpr Message kMessages[] = {
    {CARDBRIDGE_OK, "OK"},
    {CARDBRIDGE_ERR_BAD_ARGUMENT, "Ошибка: Введённые данные имеют неверный формат."},
    {CARDBRIDGE_ERR_ACCESS_DENIED,
     "Ошибка: Нет доступа к устройству. Попробуйте перезапустить программу."},
    {CARDBRIDGE_ERR_BLOCKED, "Ошибка: Пароль заблокирован."},
    {CARDBRIDGE_ERR_FILE_OPEN,
     "Ошибка: Не удаётся открыть файл. Возможно указанный файл не существует."},
    {CARDBRIDGE_ERR_FILE_CREATE, "Ошибка: Не удаётся создать файл. Возможно указан неверный путь."},
    {CARDBRIDGE_ERR_FILE_WRITE, "Ошибка: Не удаётся записать данные в указанный файл."},
    {CARDBRIDGE_ERR_FILE_DAMAGED, "Ошибка: Указанный файл повреждён."},
    {CARDBRIDGE_ERR_CANNOT_DECRYPT,
     "Ошибка: Невозможно расшифровать данные. Возможно неверная парольная фраза/неверная "
     "группа/не тот носитель Талун."},
    {CARDBRIDGE_ERR_KEY_DAMAGED,
     "Ошибка: Ключ на носителе повреждён. Попробуйте восстановить с дубликата."},
    {CARDBRIDGE_ERR_WRONG_LENGTH,
     "Ошибка: Пароль неправильной длины. Минимальная длина пароля 4 символа."},
    {CARDBRIDGE_ERR_EXCHANGE_FAILED, "Ошибка: Ошибка коммуникации со считывателем."},
    {CARDBRIDGE_ERR_NO_GROUP, "Ошибка: Группа с данным именем не найдена на устройстве."},
    {CARDBRIDGE_ERR_GROUP_EXISTS, "Ошибка: Группа с данным именем уже существует."},
    {CARDBRIDGE_ERR_GROUP_LIMIT,
     "Ошибка: Достигнуто максимально возможное число групп на устройстве."},
    {CARDBRIDGE_ERR_BAD_STATUS, "Ошибка: Устройство вернуло некорректный статус."},
    {CARDBRIDGE_ERR_INTEGRITY,
     "Ошибка: Целостность зашифрованного файла нарушена, расшифрование невозможно."},
    {CARDBRIDGE_ERR_ADMIN_ONLY,
     "Ошибка: Только Администратор группы может совершать данное действие."},
    {CARDBRIDGE_ERR_GROUP_LIST, "Ошибка: Невозможно считать список групп. Список групп повреждён."},
    {CARDBRIDGE_ERR_NO_SERVICE_CODE,
     "Ошибка: Не задан код доступа к сервису устройства ТАЛУН. Укажите его строкой "
     "service_access_code=<16 шестнадцатеричных цифр> в файле "
     "/etc/taluncipher/cardbridge.conf или ~/.config/taluncipher/cardbridge.conf, либо в "
     "переменной окружения CARDBRIDGE_SERVICE_ACCESS_CODE."},
};

// Room for the longest text with its NUL.
constexpr size_t kMaxTextSize = 512;

// The wrong-secret codes come first because the attempts left are part of the code itself: 143
// gives the prefix followed by 3. Since out is a reference to an array, sizeof out is the real
// capacity, and snprintf cuts a longer text there and still terminates it.
void FormatErrorText(int32_t code, char (&out)[kMaxTextSize]) {
    if (code >= CARDBRIDGE_ERR_WRONG_SECRET && code <= CARDBRIDGE_ERR_WRONG_SECRET + 15) {
        std::snprintf(out, sizeof out, "%s %i", kWrongSecretPrefix,
                      code - CARDBRIDGE_ERR_WRONG_SECRET);
        return;
    }
    const char* text = kUnknownText;
    for (const Message& message : kMessages) {
        if (message.code == code) text = message.text;
    }
    // The stored cause belongs to g_apiError alone; comparing the codes keeps it from being
    // attached to the text of a different one.
    if (g_apiCause != nullptr && code == g_apiError) {
        std::snprintf(out, sizeof out, "%s Причина: %s.", text, g_apiCause);
    } else {
        std::snprintf(out, sizeof out, "%s", text);
    }
}

// Commands are assembled in place: Begin writes the header, Append the data,
// SetLc the length byte. A command that overflows becomes empty (length 0)
// and stays empty.
Apdu Begin(uint8_t cla, uint8_t ins, uint8_t p1, uint8_t p2) {
    // Value initialisation zeroes the buffer, so byte 4 is 0 until SetLc or CmdHeader writes it.
    // The length of 5 already counts that byte.
    Apdu apdu{};
    apdu.bytes[0] = cla;
    apdu.bytes[1] = ins;
    apdu.bytes[2] = p1;
    apdu.bytes[3] = p2;
    apdu.length = 5;
    return apdu;
}

// The half-built command may already hold a PIN or pass phrase, so the whole buffer is wiped.
// Length 0 then makes later Append and SetLc calls leave it alone.
void Fail(Apdu& apdu) {
    WipeBytes(apdu.bytes, sizeof apdu.bytes);
    apdu.length = 0;
}

void Append(Apdu& apdu, std::span<const uint8_t> data) {
    if (apdu.length == 0) return;
    // Comparing with the room left, rather than adding the sizes, cannot overflow on a huge span;
    // it relies on length never exceeding kMaxCommandSize, which this same check maintains.
    if (data.size() > kMaxCommandSize - apdu.length) return Fail(apdu);
    // An empty span may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!data.empty()) std::memcpy(apdu.bytes + apdu.length, data.data(), data.size());
    apdu.length += static_cast<uint32_t>(data.size());
}

void AppendByte(Apdu& apdu, uint8_t byte) {
    Append(apdu, std::span<const uint8_t>(&byte, 1));
}

// A text in a zero-padded 64-byte field.
void AppendField(Apdu& apdu, std::string_view text) {
    // A text of exactly 64 bytes fills the field and leaves no zero behind it; one of 5 bytes is
    // followed by 59 zeros.
    if (text.size() > kGroupFieldSize) return Fail(apdu);
    Append(apdu, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    static constexpr uint8_t kZeros[kGroupFieldSize] = {};
    Append(apdu, std::span(kZeros, kGroupFieldSize - text.size()));
}

// Must follow the last Append, since it counts the data after the 5-byte header: two 64-byte
// fields give 128. The failed command is skipped because 0 - 5 would wrap and put a stray value
// into the wiped buffer.
void SetLc(Apdu& apdu) {
    if (apdu.length != 0) apdu.bytes[4] = static_cast<uint8_t>(apdu.length - 5);
}

// The file identifier travels high byte first, F210 as F2 10. In ISO 7816-4 a p2 of 0C asks for no
// answer data, while 00 asks for the file's control information.
Apdu CmdSelect(uint8_t p2, uint16_t fid) {
    const uint8_t data[] = {static_cast<uint8_t>(fid >> 8), static_cast<uint8_t>(fid & 0xFF)};
    return CmdWithData(0x00, 0xA4, 0x00, p2, data);
}

// A group command (80 ins p1 00) whose data are 64-byte text fields.
Apdu CmdFields(uint8_t ins, uint8_t p1, std::initializer_list<std::string_view> fields) {
    // One field that does not fit empties the command, and the fields after it cannot revive it,
    // so the caller sees length 0 whichever field failed.
    Apdu apdu = Begin(0x80, ins, p1, 0x00);
    for (std::string_view field : fields) AppendField(apdu, field);
    SetLc(apdu);
    return apdu;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

// Success does not clear the stored error, so GetError still describes the last failure after
// later calls have succeeded.
int32_t ReportResult(int32_t code) {
    if (code != CARDBRIDGE_OK) SetApiError(code);
    return code;
}

int32_t ReportResultWithCause(int32_t code, const char* cause) {
    ReportResult(code);
    // Has to come after ReportResult, because SetApiError clears the cause. Only the pointer is
    // kept, so the text must outlive the stored error; a string literal does.
    if (code != CARDBRIDGE_OK) g_apiCause = cause;
    return code;
}

int32_t ApiError() {
    return g_apiError;
}

// Dropping the cause with every new code keeps an old explanation from reappearing, even when the
// same code is set again.
void SetApiError(int32_t code) {
    g_apiError = code;
    g_apiCause = nullptr;
}

void SetRequestError(int32_t code) {
    g_requestError = code;
}

// An unknown mode gives 0, which is none of the three references, so a caller can use it to detect
// a bad mode.
uint8_t KeyRefForMode(int32_t mode) {
    switch (mode) {
        case 1:
            return 0x0B;
        case 2:
            return 0x0D;
        case 3:
            return 0x0F;
        default:
            return 0;
    }
}

const FileControl kBufferFileControl = {0x62, 0x13, 0x80, 0x02, 0x01, 0x00, 0x82,
                                        0x01, 0x01, 0x83, 0x02, 0xF1, 0x90, 0x86,
                                        0x06, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00};

FileControl NotepadFileControl(bool smallChip) {
    // s1 and s2 are the high and low byte of the file size: 30 A0 is 12,448 bytes and FF 00 is
    // 65,280.
    const uint8_t s1 = smallChip ? 0x30 : 0xFF;
    const uint8_t s2 = smallChip ? 0xA0 : 0x00;
    return {0x62, 0x13, 0x80, 0x02, s1,   s2,   0x82, 0x01, 0x01, 0x83, 0x02,
            0xF2, 0x10, 0x86, 0x06, 0x00, 0xFF, 0xFF, 0x05, 0x05, 0x05};
}

// For commands without data. Byte 4 is then the expected answer length instead of a data length;
// in a short ISO 7816 read command, 0 asks for up to 256 bytes.
Apdu CmdHeader(uint8_t cla, uint8_t ins, uint8_t p1, uint8_t p2, uint8_t last) {
    Apdu apdu = Begin(cla, ins, p1, p2);
    apdu.bytes[4] = last;
    return apdu;
}

Apdu CmdWithData(uint8_t cla, uint8_t ins, uint8_t p1, uint8_t p2, std::span<const uint8_t> data) {
    Apdu apdu = Begin(cla, ins, p1, p2);
    Append(apdu, data);
    SetLc(apdu);
    return apdu;
}

Apdu CmdSelectApplication() {
    static constexpr uint8_t kName[] = {'T', 'A', 'L', 'U', 'N', '_', 'P', 'S', 'C', 'H'};
    return CmdWithData(0x00, 0xA4, 0x04, 0x0C, kName);
}

Apdu CmdSelectFile(uint16_t fid) {
    return CmdSelect(0x0C, fid);
}

Apdu CmdSelectFileWithAnswer(uint16_t fid) {
    return CmdSelect(0x00, fid);
}

Apdu CmdReadBinary() {
    return CmdHeader(0x00, 0xB0, 0x00, 0x00);
}

// The odd instruction B1 carries the offset in a data object, so all 16 bits are usable; the B0
// form has room for only 15 in P1 and P2. Offset 1234 hex travels as 54 02 12 34.
Apdu CmdReadBinaryAt(uint16_t offset) {
    const uint8_t data[] = {0x54, 0x02, static_cast<uint8_t>(offset >> 8),
                            static_cast<uint8_t>(offset & 0xFF)};
    return CmdWithData(0x00, 0xB1, 0x00, 0x00, data);
}

Apdu CmdUpdateBinaryAt(uint16_t offset, std::span<const uint8_t> data) {
    Apdu apdu = Begin(0x00, 0xD7, 0x00, 0x00);
    // The framing takes up to 7 bytes and the length byte ends at 255, so kMaxUpdatePiece must not
    // exceed 248. An empty piece is refused as well and gives the empty command.
    if (data.empty() || data.size() > kMaxUpdatePiece) {
        Fail(apdu);
        return apdu;
    }
    const uint8_t frame[] = {0x54, 0x02, static_cast<uint8_t>(offset >> 8),
                             static_cast<uint8_t>(offset & 0xFF), 0x53};
    Append(apdu, frame);
    // Lengths of 80 hex and above need the prefix 81 in BER encoding: 100 bytes are announced as
    // 53 64, 200 bytes as 53 81 C8.
    if (data.size() >= 0x80) AppendByte(apdu, 0x81);
    AppendByte(apdu, static_cast<uint8_t>(data.size()));
    Append(apdu, data);
    SetLc(apdu);
    return apdu;
}

Apdu CmdCreateFile(const FileControl& control) {
    return CmdWithData(0x00, 0xE0, 0x00, 0x00, control);
}

// An empty value leaves a bare header with length byte 0, the ISO 7816-4 form that asks for the
// verification state without presenting a secret.
Apdu CmdVerify(uint8_t ref, std::span<const uint8_t> value) {
    return CmdWithData(0x00, 0x20, 0x00, ref, value);
}

// P1 01 means that the data hold only the new value; the old secret is not part of this command.
Apdu CmdChangeReferenceData(uint8_t ref, std::span<const uint8_t> value) {
    return CmdWithData(0x00, 0x24, 0x01, ref, value);
}

// P1 03 resets the counter with no data, so neither the PUK nor a new value travels here.
Apdu CmdResetRetryCounter(uint8_t ref) {
    return CmdHeader(0x00, 0x2C, 0x03, ref);
}

Apdu CmdMseRestore() {
    return CmdHeader(0x00, 0x22, 0xF3, 0x00);
}

// keyRef is not checked here, so the 0 that KeyRefForMode gives for an unknown mode has to be
// caught before this call.
Apdu CmdMseSetKey(uint8_t keyRef) {
    const uint8_t data[] = {0x83, 0x01, keyRef, 0x8C, 0x01, 0x03};
    return CmdWithData(0x00, 0x22, 0xC1, 0xB8, data);
}

// Class bit 10 marks a chained command with more pieces to come: three pieces go out with class
// 10, 10 and 00. The last must clear the bit to end the chain.
Apdu CmdPsoEncipher(std::span<const uint8_t> piece, bool more) {
    return CmdWithData(more ? 0x10 : 0x00, 0x2A, 0x86, 0x80, piece);
}

Apdu CmdPsoDecipher(std::span<const uint8_t> piece, bool more) {
    Apdu apdu = Begin(more ? 0x10 : 0x00, 0x2A, 0x80, 0x86);
    // ISO 7816 puts a padding indicator byte before a cryptogram. It goes in front of each piece,
    // so a piece here has one byte less room than in CmdPsoEncipher.
    AppendByte(apdu, 0x02);
    Append(apdu, piece);
    SetLc(apdu);
    return apdu;
}

Apdu CmdGetChallenge(uint8_t length) {
    return CmdHeader(0x00, 0x84, 0x00, 0x00, length);
}

Apdu CmdIdentifyChip() {
    return CmdHeader(0x80, 0xFE, 0x00, 0x00);
}

Apdu CmdReadSerialNumber(bool t0) {
    // Outside T=0 the 7 bytes of the serial number are requested exactly. Under T=0 the length is
    // left at 0, and Transmit completes a 61 xx or 6C xx answer with its follow-up.
    return CmdHeader(0x80, 0xFE, 0x06, 0x00, t0 ? 0x00 : 0x07);
}

Apdu CmdDeriveKeyBlock(uint8_t p2, std::span<const uint8_t> passPhrase) {
    return CmdWithData(0x80, 0x36, 0x01, p2, passPhrase);
}

Apdu CmdRecoverKey(uint8_t p2, std::span<const uint8_t> passPhrase,
                   std::span<const uint8_t, kKeyBlockSize> keyBlock) {
    Apdu apdu = Begin(0x80, 0x36, 0x02, p2);
    // No separator is needed: the key block has a fixed 36 bytes at the end, so the rest is the
    // pass phrase. The longest phrase, 219 bytes, brings the data to exactly 255, the most a
    // length byte can state.
    Append(apdu, passPhrase);
    Append(apdu, keyBlock);
    SetLc(apdu);
    return apdu;
}

Apdu CmdCreateGroup(std::string_view name, std::string_view passPhrase) {
    return CmdFields(0x3A, 0x01, {name, passPhrase});
}

Apdu CmdDeleteGroup(std::string_view name) {
    return CmdFields(0x3A, 0x02, {name});
}

Apdu CmdRenameGroup(std::string_view name, std::string_view newName) {
    return CmdFields(0x3A, 0x03, {name, newName});
}

Apdu CmdSelectGroup(std::string_view name) {
    return CmdFields(0x3A, 0x04, {name});
}

Apdu CmdChangeGroupPassPhrase(std::string_view name, std::string_view passPhrase) {
    return CmdFields(0x3A, 0x05, {name, passPhrase});
}

Apdu CmdReadGroupListPart(int32_t version) {
    // Version 0, which ReadTokenVersion reports for a token without a version file, takes the
    // older P1 too.
    return CmdHeader(0x90, 0x3A, version < 3 ? 0x05 : 0x06, 0x00);
}

Apdu CmdCreateGroupRequest(std::string_view passPhrase) {
    return CmdFields(0x3C, 0x01, {passPhrase});
}

Apdu CmdCreateGroupInvitation(std::span<const uint8_t> request) {
    return CmdWithData(0x80, 0x3C, 0x02, 0x00, request);
}

Apdu CmdAcceptGroupInvitation(std::span<const uint8_t> invitation, std::string_view name,
                              std::string_view passPhrase) {
    Apdu apdu = Begin(0x80, 0x3C, 0x03, 0x00);
    // The invitation varies in length and comes first; the two fixed 64-byte fields behind it mark
    // where it ends.
    Append(apdu, invitation);
    AppendField(apdu, name);
    AppendField(apdu, passPhrase);
    SetLc(apdu);
    return apdu;
}

Apdu CmdReadDuplicationPart() {
    return CmdHeader(0x90, 0x34, 0x01, 0x00);
}

Apdu CmdWriteDuplicationPart(std::span<const uint8_t> part) {
    return CmdWithData(0x90, 0x34, 0x02, 0x00, part);
}

// Shares INS 34 and P1 02 with CmdWriteDuplicationPart; only class 80 instead of 90 and the
// absence of data tell the two apart.
Apdu CmdCloseDuplication() {
    return CmdHeader(0x80, 0x34, 0x02, 0x00);
}

// P1 alone separates this from CmdClearNotepad (02) and CmdGenerateSignatureKey (FF), so a slip in
// that byte runs a different operation that changes the token.
Apdu CmdCleanDevice() {
    return CmdHeader(0x80, 0x38, 0x00, 0x00);
}

Apdu CmdClearNotepad() {
    return CmdHeader(0x80, 0x38, 0x02, 0x00);
}

Apdu CmdGenerateSignatureKey() {
    return CmdHeader(0x80, 0x38, 0xFF, 0x00);
}

Apdu CmdReadNotepadPolicy() {
    return CmdHeader(0x80, 0x32, 0x01, 0x00);
}

Apdu CmdSwitchNotepadPolicy() {
    return CmdHeader(0x80, 0x32, 0x02, 0x00);
}

// Strips the 53 wrapper only when its stated length matches the answer exactly: 53 03 and three
// bytes give those three. Anything else comes back whole, so plain data that merely begin with 53
// are normally kept. The result is a view into answer and lives no longer than it.
std::span<const uint8_t> ReadBinaryData(std::span<const uint8_t> answer) {
    if (answer.size() >= 2 && answer[0] == 0x53) {
        if (answer[1] < 0x80 && answer.size() == 2u + answer[1]) return answer.subspan(2);
        if (answer[1] == 0x81 && answer.size() >= 3 && answer.size() == 3u + answer[2]) {
            return answer.subspan(3);
        }
    }
    return answer;
}

bool IsSmallNotepadChip(std::span<const uint8_t> answer) {
    static constexpr uint8_t kPrefix[] = {0x80, 0x07, 'S', 'T', '2', '3', 'L', '8', '0'};
    // Only nine bytes are compared but ten are required, so an answer that is just the prefix does
    // not match.
    return answer.size() >= 10 && std::memcmp(answer.data(), kPrefix, sizeof kPrefix) == 0;
}

int32_t TranslateStatus(uint16_t sw, StatusRules rules) {
    // The first matching rule wins, so a narrow rule must stand before a broader one. With
    // plusLowNibble, a rule of mask FFF0, word 63C0 and code 140 turns 63C3 into 143, that is,
    // three attempts left. Without such a rule 63C0 falls through to the decryption error below.
    for (const StatusRule& rule : rules) {
        if ((sw & rule.mask) == rule.sw) return rule.code + (rule.plusLowNibble ? sw & 0x0F : 0);
    }
    switch (sw) {
        case 0x63C0:
            return CARDBRIDGE_ERR_CANNOT_DECRYPT;
        case 0x6A83:
            return CARDBRIDGE_ERR_KEY_DAMAGED;
        case 0x6982:
            return CARDBRIDGE_ERR_ACCESS_DENIED;
        default:
            return CARDBRIDGE_ERR_BAD_STATUS;
    }
}

int32_t TranslateExchange(int32_t transmitResult, uint16_t sw, StatusRules rules) {
    if (transmitResult == CARDBRIDGE_OK) return CARDBRIDGE_OK;
    // Only this result means the token answered with a status word other than 90 00, so only here
    // is sw translated; other reader failures, timeouts included, all become 116.
    if (transmitResult == CARDBRIDGE_ERR_READER_STATUS) return TranslateStatus(sw, rules);
    return CARDBRIDGE_ERR_EXCHANGE_FAILED;
}

int32_t SendCommand(ReaderStruct* reader, const Apdu& command, StatusRules rules,
                    unsigned char* response, uint32_t* responseLength) {
    const int32_t rc = Transmit(command.bytes, command.length, response, responseLength, reader);
    // The status word is read straight after the exchange, because the next command on this reader
    // replaces it.
    return TranslateExchange(rc, GetSW(reader), rules);
}

// Takes the command by non-const reference to wipe it after sending, whether that succeeded or
// not; the same Apdu cannot be sent again.
int32_t SendSecret(ReaderStruct* reader, Apdu& command, StatusRules rules) {
    const int32_t rc = SendCommand(reader, command, rules);
    WipeBytes(command.bytes, sizeof command.bytes);
    return rc;
}

int32_t SelectApplication(ReaderStruct* reader) {
    return SendCommand(reader, CmdSelectApplication());
}

int32_t SelectFile(ReaderStruct* reader, uint16_t fid) {
    return SendCommand(reader, CmdSelectFile(fid));
}

int32_t ReadTokenVersion(ReaderStruct* reader, int32_t* version) {
    const Apdu select = CmdSelectFile(kFileVersion);
    // Uses Transmit directly because SendCommand would translate the status word, and here a
    // refusal by the token must stay distinct from a failed exchange.
    const int32_t rc = Transmit(select.bytes, select.length, nullptr, nullptr, reader);
    // The oldest tokens have no version file.
    if (rc == CARDBRIDGE_ERR_READER_STATUS) {
        *version = 0;
        return CARDBRIDGE_OK;
    }
    if (rc != CARDBRIDGE_OK) return CARDBRIDGE_ERR_EXCHANGE_FAILED;
    unsigned char answer[2];
    uint32_t length = sizeof answer;
    if (const int32_t result = SendCommand(reader, CmdReadBinary(), {}, answer, &length);
        result != CARDBRIDGE_OK) {
        return result;
    }
    // Both bytes are needed, as the version is stored high byte first: 00 12 hex is version 18. On
    // a failure *version is left untouched.
    if (length != sizeof answer) return CARDBRIDGE_ERR_EXCHANGE_FAILED;
    *version = answer[0] << 8 | answer[1];
    return CARDBRIDGE_OK;
}

int32_t VerifyServiceAccessCode(ReaderStruct* reader) {
    uint8_t code[kServiceAccessCodeSize];
    if (!LoadServiceAccessCode(code)) {
        // Wiped on failure too, since part of the code may already have been loaded.
        WipeBytes(code, sizeof code);
        return CARDBRIDGE_ERR_NO_SERVICE_CODE;
    }
    Apdu command = CmdVerify(kRefServiceCode, code);
    // The command holds its own copy by now, so this one can go before sending; SendSecret wipes
    // the other.
    WipeBytes(code, sizeof code);
    return SendSecret(reader, command, kVerifyStatus);
}

// out needs two characters per byte and one for the NUL: 36 bytes take 73.
void BytesToHex(std::span<const uint8_t> data, char* out) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (uint8_t byte : data) {
        *out++ = kDigits[byte >> 4];
        *out++ = kDigits[byte & 0x0F];
    }
    *out = '\0';
}

// Returns the number of bytes stored, or 0 for a null text, a foreign character or an odd digit
// count. An empty text gives 0 as well, so a caller that accepts one must check for it first.
// Reading stops once maxBytes are stored, and the rest of the text is not examined.
size_t HexToBytes(const char* text, uint8_t* out, size_t maxBytes) {
    if (text == nullptr) return 0;
    size_t count = 0;
    int high = -1;
    for (; *text != '\0' && count < maxBytes; ++text) {
        // Blanks are skipped anywhere, even between the two digits of a byte: "4 1" gives 41 hex.
        if (*text == ' ' || *text == '\t') continue;
        const int digit = HexDigit(*text);
        if (digit < 0) return 0;
        if (high < 0) {
            high = digit;
        } else {
            out[count++] = static_cast<uint8_t>(high << 4 | digit);
            high = -1;
        }
    }
    // A high digit still waiting means an odd number of digits, which rejects the whole text
    // although earlier bytes are already in out.
    return high < 0 ? count : 0;
}

}  // namespace cardbridge

using namespace cardbridge;

extern "C" {

int32_t GetError(char* buffer, uint32_t* length) {
    if (buffer == nullptr || length == nullptr) return ReportResult(CARDBRIDGE_ERR_BAD_ARGUMENT);
    char text[kMaxTextSize];
    // Reading does not clear the error, so a repeated successful call gives the same text.
    FormatErrorText(g_apiError, text);
    // Counts bytes, not characters, and includes the NUL; a Cyrillic letter takes two bytes in
    // UTF-8.
    const size_t size = std::strlen(text) + 1;
    if (*length < size) {
        SetApiError(CARDBRIDGE_ERR_BUFFER_TOO_SMALL);
        return CARDBRIDGE_ERR_BUFFER_TOO_SMALL;
    }
    std::memcpy(buffer, text, size);
    *length = static_cast<uint32_t>(size);
    return CARDBRIDGE_OK;
}

int32_t GetLastErrorCode(void) {
    return g_requestError;
}

}  // extern "C"
