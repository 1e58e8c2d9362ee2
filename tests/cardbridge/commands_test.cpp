// Command bytes, answer parsing, status translation, hex text and the
// texts of GetError.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "token_sim/card.h"

namespace cardbridge {
namespace {

// Formats just the first length bytes of the buffer, so a command the builder refused, with length
// 0, becomes the empty string that CommandCase::expected holds for a refusal.
std::string Hex(const Apdu& apdu) {
    return talun_sim::hex(std::span<const uint8_t>(apdu.bytes, apdu.length));
}

// The parentheses matter: they ask for count copies of byte, where braces would make a vector of
// the two values themselves.
std::vector<uint8_t> Repeat(uint8_t byte, size_t count) {
    return std::vector<uint8_t>(count, byte);
}

// "00 00 ... 00" for `count` zero bytes.
std::string Zeros(size_t count) {
    // Pads the 64-byte name and pass phrase fields: "grp" takes 3 bytes, so its row adds
    // Zeros(61). A row that fills its field leaves the call out, since Zeros(0) would still leave
    // the separating blank behind.
    return talun_sim::hex(Repeat(0, count));
}

// Takes the characters' own bytes without a NUL, so a row that expects a zero after the text has
// to write it out.
std::string Text(std::string_view text) {
    return talun_sim::hex(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// One row of the byte table. The command is built together with the table, before the test bodies
// run; the test itself just compares. The name becomes part of the test's name, so it must be
// unique and made of letters, digits or underscores.
struct CommandCase {
    const char* name;
    Apdu command;
    std::string expected;  // empty: the builder refuses the data
};

// Each row spells out the whole command, so a changed header, length byte or padding shows up as
// text. The sizes sit on both sides of a limit. For UPDATE BINARY 248 bytes is the largest piece:
// 4 bytes of offset, 3 of tag and length and 248 of data make 255, or FF, while 249 would need 256
// and is refused.
std::vector<CommandCase> CommandCases() {
    // The digits travel as character codes, which is why the rows expect 31 32 33 34 and not 01 02
    // 03 04.
    const std::vector<uint8_t> pin = {'1', '2', '3', '4'};
    // A fixed-size block with one repeated value is easy to find in the expected text. In the
    // RecoverKey row it follows the two pass phrase bytes, and the length byte 26 is 2 + 36.
    const std::array<uint8_t, kKeyBlockSize> keyBlock = [] {
        std::array<uint8_t, kKeyBlockSize> block{};
        block.fill(0xAB);
        return block;
    }();
    // One byte short of the 64-byte field, so the RenameGroup row must show exactly one 00 between
    // this name and the next field.
    const std::string name63(63, 'n');
    // Length bytes count what the builder adds as well. The decipher rows put 02 before the data,
    // so 254 bytes already give FF. Accepting an invitation adds two 64-byte fields, so 127 + 128
    // = 255 still fits and an invitation of 128 bytes is refused.
    return {
        {"SelectApplication", CmdSelectApplication(),
         "00 A4 04 0C 0A 54 41 4C 55 4E 5F 50 53 43 48"},
        {"SelectFile", CmdSelectFile(kFilePukMarker), "00 A4 00 0C 02 F1 41"},
        {"SelectFileWithAnswer", CmdSelectFileWithAnswer(kFileNotepad), "00 A4 00 00 02 F2 10"},
        {"ReadBinary", CmdReadBinary(), "00 B0 00 00 00"},
        {"ReadBinaryAt", CmdReadBinaryAt(0x1234), "00 B1 00 00 04 54 02 12 34"},
        {"UpdateBinaryAtShortForm", CmdUpdateBinaryAt(0x0102, std::vector<uint8_t>{0x01}),
         "00 D7 00 00 07 54 02 01 02 53 01 01"},
        {"UpdateBinaryAtLongestShortForm", CmdUpdateBinaryAt(0, Repeat(0x01, 0x7F)),
         "00 D7 00 00 85 54 02 00 00 53 7F " + talun_sim::hex(Repeat(0x01, 0x7F))},
        {"UpdateBinaryAt81Form", CmdUpdateBinaryAt(0, Repeat(0x01, 0x80)),
         "00 D7 00 00 87 54 02 00 00 53 81 80 " + talun_sim::hex(Repeat(0x01, 0x80))},
        {"UpdateBinaryAtLargestPiece", CmdUpdateBinaryAt(0x00F7, Repeat(0x02, 248)),
         "00 D7 00 00 FF 54 02 00 F7 53 81 F8 " + talun_sim::hex(Repeat(0x02, 248))},
        {"UpdateBinaryAtTooLarge", CmdUpdateBinaryAt(0, Repeat(0x02, 249)), ""},
        {"UpdateBinaryAtEmpty", CmdUpdateBinaryAt(0, {}), ""},
        {"CreateBufferFile", CmdCreateFile(kBufferFileControl),
         "00 E0 00 00 15 62 13 80 02 01 00 82 01 01 83 02 F1 90 86 06 FF FF FF 00 00 00"},
        {"CreateSmallNotepad", CmdCreateFile(NotepadFileControl(true)),
         "00 E0 00 00 15 62 13 80 02 30 A0 82 01 01 83 02 F2 10 86 06 00 FF FF 05 05 05"},
        {"CreateLargeNotepad", CmdCreateFile(NotepadFileControl(false)),
         "00 E0 00 00 15 62 13 80 02 FF 00 82 01 01 83 02 F2 10 86 06 00 FF FF 05 05 05"},
        {"Verify", CmdVerify(kRefPin, pin), "00 20 00 05 04 31 32 33 34"},
        {"VerifyWithoutValue", CmdVerify(kRefNotePassword, {}), "00 20 00 11 00"},
        {"VerifyLongestValue", CmdVerify(kRefPuk, Repeat('7', 255)),
         "00 20 00 07 FF " + talun_sim::hex(Repeat('7', 255))},
        {"VerifyTooLong", CmdVerify(kRefPuk, Repeat('7', 256)), ""},
        {"ChangeReferenceData", CmdChangeReferenceData(kRefErasePassword, pin),
         "00 24 01 09 04 31 32 33 34"},
        {"ResetRetryCounter", CmdResetRetryCounter(kRefPin), "00 2C 03 05 00"},
        {"MseRestore", CmdMseRestore(), "00 22 F3 00 00"},
        {"MseSetKey", CmdMseSetKey(KeyRefForMode(2)), "00 22 C1 B8 06 83 01 0D 8C 01 03"},
        {"PsoEncipherChained", CmdPsoEncipher(std::vector<uint8_t>{1, 2, 3}, true),
         "10 2A 86 80 03 01 02 03"},
        {"PsoEncipherLast", CmdPsoEncipher(std::vector<uint8_t>{1, 2, 3}, false),
         "00 2A 86 80 03 01 02 03"},
        {"PsoDecipher", CmdPsoDecipher(std::vector<uint8_t>{1, 2, 3}, false),
         "00 2A 80 86 04 02 01 02 03"},
        {"PsoDecipherChainedLargestPiece", CmdPsoDecipher(Repeat(9, 254), true),
         "10 2A 80 86 FF 02 " + talun_sim::hex(Repeat(9, 254))},
        {"GetChallenge", CmdGetChallenge(0x20), "00 84 00 00 20"},
        {"IdentifyChip", CmdIdentifyChip(), "80 FE 00 00 00"},
        {"ReadSerialT0", CmdReadSerialNumber(true), "80 FE 06 00 00"},
        {"ReadSerialT1", CmdReadSerialNumber(false), "80 FE 06 00 07"},
        {"DeriveKeyBlock", CmdDeriveKeyBlock(0x11, std::vector<uint8_t>{'a', 'b'}),
         "80 36 01 11 02 61 62"},
        {"DeriveKeyBlockEmptyPassPhrase", CmdDeriveKeyBlock(0x01, {}), "80 36 01 01 00"},
        {"RecoverKey", CmdRecoverKey(0x03, std::vector<uint8_t>{'a', 'b'}, keyBlock),
         "80 36 02 03 26 61 62 " + talun_sim::hex(keyBlock)},
        {"CreateGroup", CmdCreateGroup("grp", "pw"),
         "80 3A 01 00 80 " + Text("grp") + " " + Zeros(61) + " " + Text("pw") + " " + Zeros(62)},
        {"DeleteGroupFullField", CmdDeleteGroup(std::string(64, 'g')),
         "80 3A 02 00 40 " + Text(std::string(64, 'g'))},
        {"DeleteGroupNameTooLong", CmdDeleteGroup(std::string(65, 'g')), ""},
        {"RenameGroup", CmdRenameGroup(name63, "b"),
         "80 3A 03 00 80 " + Text(name63) + " 00 " + Text("b") + " " + Zeros(63)},
        {"SelectGroup", CmdSelectGroup("g"), "80 3A 04 00 40 " + Text("g") + " " + Zeros(63)},
        {"ChangeGroupPassPhrase", CmdChangeGroupPassPhrase("g", "p"),
         "80 3A 05 00 80 " + Text("g") + " " + Zeros(63) + " " + Text("p") + " " + Zeros(63)},
        {"ReadGroupListOld", CmdReadGroupListPart(2), "90 3A 05 00 00"},
        {"ReadGroupListNew", CmdReadGroupListPart(3), "90 3A 06 00 00"},
        {"CreateGroupRequest", CmdCreateGroupRequest("p"),
         "80 3C 01 00 40 " + Text("p") + " " + Zeros(63)},
        {"CreateGroupInvitation", CmdCreateGroupInvitation(std::vector<uint8_t>{0xAA, 0xBB}),
         "80 3C 02 00 02 AA BB"},
        {"AcceptLargestInvitation", CmdAcceptGroupInvitation(Repeat(0xCC, 127), "g", "p"),
         "80 3C 03 00 FF " + talun_sim::hex(Repeat(0xCC, 127)) + " " + Text("g") + " " + Zeros(63) +
             " " + Text("p") + " " + Zeros(63)},
        {"AcceptInvitationTooLong", CmdAcceptGroupInvitation(Repeat(0xCC, 128), "g", "p"), ""},
        {"ReadDuplicationPart", CmdReadDuplicationPart(), "90 34 01 00 00"},
        {"WriteDuplicationPart", CmdWriteDuplicationPart(std::vector<uint8_t>{1, 2}),
         "90 34 02 00 02 01 02"},
        {"CloseDuplication", CmdCloseDuplication(), "80 34 02 00 00"},
        {"CleanDevice", CmdCleanDevice(), "80 38 00 00 00"},
        {"ClearNotepad", CmdClearNotepad(), "80 38 02 00 00"},
        {"GenerateSignatureKey", CmdGenerateSignatureKey(), "80 38 FF 00 00"},
        {"ReadNotepadPolicy", CmdReadNotepadPolicy(), "80 32 01 00 00"},
        {"SwitchNotepadPolicy", CmdSwitchNotepadPolicy(), "80 32 02 00 00"},
    };
}

// Carries no state of its own: the commands are plain values, and no token or connection is needed
// to check them.
class CommandBytesTest : public ::testing::TestWithParam<CommandCase> {};

TEST_P(CommandBytesTest, MatchesTheTokensCommandSet) {
    const CommandCase& c = GetParam();
    EXPECT_EQ(Hex(c.command), c.expected);
    // A builder has no error code to return, so a length of zero is the whole signal of a refusal
    // and is checked by itself here.
    if (c.expected.empty()) {
        EXPECT_EQ(c.command.length, 0u);
    }
}

// Turns each row into a separate test, so one wrong command does not hide the others and a row can
// be run alone through the filter.
INSTANTIATE_TEST_SUITE_P(cardbridge_commands, CommandBytesTest, ::testing::ValuesIn(CommandCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The references follow 9 + 2 * mode, so mode 2 gives 0D, the value seen in the MseSetKey row.
// Modes just below and above the range 1 to 3 give 0 instead of continuing the series.
TEST(cardbridge_commands, KeyReferencesByMode) {
    EXPECT_EQ(KeyRefForMode(1), 0x0B);
    EXPECT_EQ(KeyRefForMode(2), 0x0D);
    EXPECT_EQ(KeyRefForMode(3), 0x0F);
    EXPECT_EQ(KeyRefForMode(0), 0);
    EXPECT_EQ(KeyRefForMode(4), 0);
}

// The parser strips a 53 frame when the frame fits the answer and otherwise hands the answer back
// whole. Bad framing is therefore no error to the caller, who gets the bytes including the 53.
TEST(cardbridge_answers, ReadBinaryDataTakesFramedOrRawData) {
    struct Case {
        std::vector<uint8_t> answer;
        std::vector<uint8_t> data;
    };
    // 128 data bytes no longer fit a one-byte length, so the length is written as 81 80 and the
    // data starts at the fourth byte.
    std::vector<uint8_t> long81 = {0x53, 0x81, 0x80};
    long81.insert(long81.end(), 0x80, 0x07);
    // The frame 53 05 01 promises five bytes and has one, and 53 81 ends before its length byte;
    // both come back unchanged. 53 00 is a complete frame with nothing in it, so it gives no data
    // instead of its own two bytes.
    const Case cases[] = {
        {{0x53, 0x01, 0x00}, {0x00}},
        {{0x53, 0x02, 0xAA, 0xBB}, {0xAA, 0xBB}},
        {long81, std::vector<uint8_t>(0x80, 0x07)},
        {{0x53, 0x00}, {}},
        {{0x00}, {0x00}},                          // raw
        {{0x01, 0x02, 0x03}, {0x01, 0x02, 0x03}},  // raw
        {{0x53, 0x05, 0x01}, {0x53, 0x05, 0x01}},  // frame longer than the answer: raw
        {{0x53, 0x81}, {0x53, 0x81}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        const auto data = ReadBinaryData(c.answer);
        EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.end()), c.data)
            << talun_sim::hex(c.answer);
    }
}

TEST(cardbridge_answers, SmallNotepadChip) {
    // The text fills positions 2 to 8 and a zero byte ends the ten. Cutting the answer to nine
    // bytes leaves the text complete, so the refusal below comes from the length alone.
    const std::vector<uint8_t> chip = {0x80, 0x07, 'S', 'T', '2', '3', 'L', '8', '0', 0x00};
    EXPECT_TRUE(IsSmallNotepadChip(chip));
    EXPECT_FALSE(IsSmallNotepadChip(std::span(chip).first(9)));  // shorter than 10 bytes
    std::vector<uint8_t> other = chip;
    // Position 8 is the last character of the text; changing it shows that the comparison runs to
    // the end and does not stop at a common beginning.
    other[8] = '1';
    EXPECT_FALSE(IsSmallNotepadChip(other));
}

// The same status word means different things after different commands, so the caller passes the
// rules of its command, and the common table decides what those rules leave open.
TEST(cardbridge_status, CommandSpecificRulesComeBeforeTheCommonOnes) {
    struct Case {
        uint16_t sw;
        StatusRules rules;
        int32_t code;
    };
    // VERIFY turns 63 Cx into 140 + x, so 63 C3 gives 143 and 63 CF gives 155. With no rules 63 C0
    // gives 113 and 63 C3 falls to 120. 6B 00 is 119 when a group is created but 120 when an
    // invitation is accepted, so the rule sets cannot be exchanged.
    const Case cases[] = {
        {0x63C0, kVerifyStatus, 140},
        {0x63C3, kVerifyStatus, 143},
        {0x63CF, kVerifyStatus, 155},
        {0x6983, kVerifyStatus, 108},
        {0x6700, kVerifyStatus, 115},
        {0x6982, kVerifyStatus, 104},
        {0x6700, kChangeReferenceStatus, 115},
        {0x63C2, kChangeReferenceStatus, 120},
        {0x6A88, kGroupLookupStatus, 117},
        {0x6984, kCreateGroupStatus, 118},
        {0x6A84, kCreateGroupStatus, 119},
        {0x6B00, kCreateGroupStatus, 119},
        {0x6A88, kRenameGroupStatus, 117},
        {0x6984, kRenameGroupStatus, 118},
        {0x6985, kGroupAdminStatus, 122},
        {0x6A88, kGroupAdminStatus, 117},
        {0x6984, kAcceptInvitationStatus, 118},
        {0x6A84, kAcceptInvitationStatus, 119},
        {0x6B00, kAcceptInvitationStatus, 120},
        {0x63C0, {}, 113},
        {0x63C3, {}, 120},
        {0x6A83, {}, 114},
        {0x6982, {}, 104},
        {0x6983, {}, 120},
        {0x6A88, {}, 120},
        {0x6A82, {}, 120},
    };
    for (const Case& c : cases) {
        // The manipulator affects the failure message only, where the status word is then printed
        // in hex as it stands in the table.
        EXPECT_EQ(TranslateStatus(c.sw, c.rules), c.code) << std::hex << c.sw;
    }
}

// The exchange result is looked at before the status word. With 0 the status is ignored, even 6A
// 82; with 5 it is translated, so 63 C2 gives 142; the other results tested become 116 whatever
// the status says.
TEST(cardbridge_status, FailedExchangesBecome116) {
    EXPECT_EQ(TranslateExchange(0, 0x6A82, kVerifyStatus), 0);
    EXPECT_EQ(TranslateExchange(5, 0x63C2, kVerifyStatus), 142);
    // Runs through 1 to 10 without 5, using a status that would give 142 if it were translated by
    // mistake.
    for (int32_t rc : {1, 2, 3, 4, 6, 7, 8, 9, 10}) {
        EXPECT_EQ(TranslateExchange(rc, 0x63C2, kVerifyStatus), 116) << rc;
    }
}

// The reader returns the number of bytes it read, and malformed text counts as none at all: "0a1G"
// gives 0, not the one good byte before the fault.
TEST(cardbridge_hex_text, ReadsDigitsSkippingBlanks) {
    struct Case {
        const char* text;
        size_t maxBytes;
        std::vector<uint8_t> bytes;
    };
    // Blanks may stand anywhere, even between the two digits of a byte, as in "0 A1 B". Reading
    // ends as soon as maxBytes are complete, so with a limit of 2 the ZZ after 0A1B is never
    // reached and does not spoil the result.
    const Case cases[] = {
        {" 0a 1B", 16, {0x0A, 0x1B}},
        {"\t0A\t1b ", 16, {0x0A, 0x1B}},
        {"0 A1 B", 16, {0x0A, 0x1B}},
        {"0a1", 16, {}},   // odd number of digits
        {"0a1G", 16, {}},  // not a digit
        {"0a-1b", 16, {}},
        {"", 16, {}},
        {"0A1B2C", 2, {0x0A, 0x1B}},  // stops after the expected bytes
        {"0A1BZZ", 2, {0x0A, 0x1B}},  // ... without looking further
        {"0A1B", 0, {}},
    };
    for (const Case& c : cases) {
        // Sized for the largest maxBytes in the table. The comparison below takes the first n
        // bytes, so the returned count is tested along with the values.
        uint8_t out[16] = {};
        const size_t n = HexToBytes(c.text, out, c.maxBytes);
        EXPECT_EQ(std::vector<uint8_t>(out, out + n), c.bytes) << '"' << c.text << '"';
    }
    uint8_t out[1];
    // A missing text is treated like an empty one and gives no bytes.
    EXPECT_EQ(HexToBytes(nullptr, out, 1), 0u);
}

TEST(cardbridge_hex_text, WritesUpperCaseDigitsAndNul) {
    const std::vector<uint8_t> bytes = {0x00, 0x0A, 0x1B, 0xFF};
    // One byte more than the text needs, to serve as a guard behind it.
    char text[HexTextSize(4) + 1];
    // Filling with x makes both mistakes visible: a missing NUL would run the text on into the x
    // characters, and a write too far would replace the guard byte checked below.
    std::fill(std::begin(text), std::end(text), 'x');
    BytesToHex(bytes, text);
    EXPECT_STREQ(text, "000A1BFF");
    EXPECT_EQ(text[HexTextSize(4)], 'x');
    uint8_t back[4];
    // Asserted, not just expected, because back is uninitialised and is read in full on the next
    // line.
    ASSERT_EQ(HexToBytes(text, back, 4), 4u);
    EXPECT_EQ(std::vector<uint8_t>(back, back + 4), bytes);
}

// The text GetError gives for an api error, through the export.
std::string ErrorTextFor(int32_t code) {
    // The code has to be stored first, since GetError takes no code and describes the last stored
    // one. The table can therefore be read in any order.
    SetApiError(code);
    char buffer[1000];
    uint32_t length = sizeof buffer;
    EXPECT_EQ(GetError(buffer, &length), 0);
    // The returned length counts bytes with the NUL. The texts hold Cyrillic letters of two bytes
    // each in UTF-8, so it is larger than the number of characters.
    EXPECT_EQ(length, std::strlen(buffer) + 1);
    return buffer;
}

TEST(cardbridge_get_error, TextsOfTheCodes) {
    const std::string unknown = "Неизвестная ошибка.";
    // 139 and 156 stand just outside the wrong-password range. Inside it the number of tries left
    // is the code less 140, so 143 prints 3 and 155 prints 15. Codes without a text of their own,
    // negative service results among them, share one sentence.
    const std::pair<int32_t, std::string> cases[] = {
        {0, "OK"},
        {1, unknown},
        {5, unknown},
        {10, unknown},
        {101, unknown},
        {102, "Ошибка: Введённые данные имеют неверный формат."},
        {104, "Ошибка: Нет доступа к устройству. Попробуйте перезапустить программу."},
        {106, unknown},
        {108, "Ошибка: Пароль заблокирован."},
        {109, "Ошибка: Не удаётся открыть файл. Возможно указанный файл не существует."},
        {110, "Ошибка: Не удаётся создать файл. Возможно указан неверный путь."},
        {111, "Ошибка: Не удаётся записать данные в указанный файл."},
        {112, "Ошибка: Указанный файл повреждён."},
        {113,
         "Ошибка: Невозможно расшифровать данные. Возможно неверная парольная фраза/неверная "
         "группа/не тот носитель Талун."},
        {114, "Ошибка: Ключ на носителе повреждён. Попробуйте восстановить с дубликата."},
        {115, "Ошибка: Пароль неправильной длины. Минимальная длина пароля 4 символа."},
        {116, "Ошибка: Ошибка коммуникации со считывателем."},
        {117, "Ошибка: Группа с данным именем не найдена на устройстве."},
        {118, "Ошибка: Группа с данным именем уже существует."},
        {119, "Ошибка: Достигнуто максимально возможное число групп на устройстве."},
        {120, "Ошибка: Устройство вернуло некорректный статус."},
        {121, "Ошибка: Целостность зашифрованного файла нарушена, расшифрование невозможно."},
        {122, "Ошибка: Только Администратор группы может совершать данное действие."},
        {123, unknown},
        {124, unknown},
        {125, unknown},
        {126, "Ошибка: Невозможно считать список групп. Список групп повреждён."},
        {139, unknown},
        {140, "Ошибка: Неверный пароль. Осталось попыток:  0"},
        {143, "Ошибка: Неверный пароль. Осталось попыток:  3"},
        {155, "Ошибка: Неверный пароль. Осталось попыток:  15"},
        {156, unknown},
        {-2146435043, unknown},  // SCARD_E_NO_SERVICE
    };
    for (const auto& [code, text] : cases) EXPECT_EQ(ErrorTextFor(code), text) << code;
}

TEST(cardbridge_get_error, TooSmallBufferBecomesTheError) {
    SetApiError(143);
    const std::string text = "Ошибка: Неверный пароль. Осталось попыток:  3";
    char buffer[1000];
    // The text itself would fit, but its NUL would not, and that is enough for 106.
    uint32_t length = static_cast<uint32_t>(text.size());  // one byte short of the NUL
    // The failure replaces the code that was to be described: 143 is lost and a second call would
    // explain 106 instead.
    EXPECT_EQ(GetError(buffer, &length), 106);
    EXPECT_EQ(ApiError(), 106);
    EXPECT_EQ(ErrorTextFor(ApiError()), "Неизвестная ошибка.");

    // Needed again because the failed call above overwrote the stored 143.
    SetApiError(143);
    length = static_cast<uint32_t>(text.size() + 1);  // just fits
    EXPECT_EQ(GetError(buffer, &length), 0);
    EXPECT_EQ(std::string(buffer), text);
    EXPECT_EQ(length, text.size() + 1);
}

TEST(cardbridge_get_error, MissingBufferOrLength) {
    SetApiError(108);
    char buffer[8];
    uint32_t length = sizeof buffer;
    // A null buffer is an error here and not a question for the size, unlike in the message and
    // file calls.
    EXPECT_EQ(GetError(nullptr, &length), 102);
    EXPECT_EQ(GetError(buffer, nullptr), 102);
    // The refused calls have replaced the 108 stored at the start, so the caller can no longer ask
    // for its text.
    EXPECT_EQ(ApiError(), 102);
}

// ReportResult hands its argument back, so it can stand in a return statement. A success leaves
// the earlier error in place, which means a stored code does not prove that the latest call
// failed.
TEST(cardbridge_api_error, OnlyFailuresAreStored) {
    SetApiError(120);
    EXPECT_EQ(ReportResult(0), 0);
    EXPECT_EQ(ApiError(), 120);
    EXPECT_EQ(ReportResult(116), 116);
    EXPECT_EQ(ApiError(), 116);
}

// Two separate values are kept: storing 117 does not disturb the 5, and setting the request error
// back to 0 does not clear the 117. GetLastErrorCode reads the first and ApiError the second.
TEST(cardbridge_api_error, RequestErrorIsSeparate) {
    SetRequestError(5);
    SetApiError(117);
    EXPECT_EQ(GetLastErrorCode(), 5);
    SetRequestError(0);
    EXPECT_EQ(GetLastErrorCode(), 0);
    EXPECT_EQ(ApiError(), 117);
}

}  // namespace
}  // namespace cardbridge
