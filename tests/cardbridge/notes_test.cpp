// Note storage against the virtual token, byte for byte, and against scripted
// answers the virtual token never gives.
#include <gmock/gmock.h>

#include <optional>
#include <string>
#include <vector>

#include "scripted_token.h"
#include "service_code.h"
#include "token_fixture.h"

namespace {

using Lines = std::vector<std::string>;
using ::testing::AllOf;
using ::testing::HasSubstr;

// Checks the note exports from two sides: the commands that reach the token, and the notepad,
// version and policy found on the virtual card afterwards. ConnectFilled writes a computable
// pattern, which the read and clear tests compare with. Parameterised suites cover read lengths,
// token versions and chips. The scripted tests at the end replace the card by functions that
// answer each command, to produce malformed answers and refusals. Sent() hands over the commands
// since its previous call, so tests drop the commands of their setup with an extra call.
constexpr const char* kSelectNotepad = "00 A4 00 0C 02 F2 10";
// The fourth byte is 00 here and 0C above: this SELECT asks for the file control data, from which
// GetNoteInf takes the size. Reads and writes select without an answer.
constexpr const char* kSelectNotepadWithAnswer = "00 A4 00 00 02 F2 10";
constexpr const char* kReadPolicy = "80 32 01 00 00";
constexpr const char* kSwitchPolicy = "80 32 02 00 00";
constexpr const char* kBadFormatText = "Ошибка: Введённые данные имеют неверный формат.";

// The offset goes out high byte first: 12256 is 2F E0. The command carries no count, so an answer
// can be longer than what is still wanted, and ReadNote has to cut it.
std::string ReadAt(uint32_t offset) {
    return "00 B1 00 00 04 54 02 " +
           talun_sim::hex(Bytes{static_cast<uint8_t>(offset >> 8), static_cast<uint8_t>(offset)});
}

// The value follows from the absolute offset, cut to a byte: offset 0 gives 3, offset 37 gives 262
// - 256 = 6. Pattern(n, from) therefore equals the n bytes at from in a notepad filled with
// Pattern.
Bytes Pattern(size_t size, size_t from = 0) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((from + i) * 7 + 3);
    return bytes;
}

talun_sim::Profile WithVersion(int version) {
    talun_sim::Profile profile;
    profile.version =
        version > 0 ? std::optional<uint16_t>(static_cast<uint16_t>(version)) : std::nullopt;
    return profile;
}

class NotesTest : public TokenTest {
  protected:
    // A token whose notepad holds Pattern, with the PIN verified.
    void ConnectFilled(talun_sim::Profile profile) {
        Connect(profile);
        ASSERT_EQ(VerifyPIN("1234", 0), 0);
        const Bytes fill = Pattern(profile.notepadSize);
        ASSERT_EQ(WriteNote(fill.data(), static_cast<uint32_t>(fill.size()), 0, 0), 0);
        // The fill went through WriteNote, so the card's own notepad is compared before a test
        // relies on the content.
        ASSERT_EQ(card_->notepad(), fill);
        Sent();
    }
};
using cardbridge_notes = NotesTest;

struct ReadCase {
    const char* name;
    bool tagged;
    uint32_t offset;
    uint32_t count;
    std::vector<uint32_t> readOffsets;
    uint32_t delivered;
};

class ReadTest : public NotesTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadTest, ReadsInPiecesAndStopsAtTheEnd) {
    const ReadCase& c = GetParam();
    talun_sim::Profile profile;
    profile.taggedReads = c.tagged;
    ConnectFilled(profile);

    Bytes out(c.count, 0xEE);
    uint32_t count = c.count;
    ASSERT_EQ(ReadNote(out.data(), &count, static_cast<int32_t>(c.offset)), 0);
    Lines expected{kSelectApplication, kSelectNotepad};
    // A short answer does not end the read. In "RawPastTheEnd" 256 bytes come from 12000 and 192
    // from 12256, together 448, and a further read at 12448 finds nothing and ends it. "Raw600"
    // has its count after taking 88 bytes at 512 and sends no further read.
    for (uint32_t offset : c.readOffsets) expected.push_back(ReadAt(offset));
    EXPECT_EQ(Sent(), expected);
    EXPECT_EQ(count, c.delivered);
    out.resize(count);
    EXPECT_EQ(out, Pattern(c.delivered, c.offset));
}

// Raw answers carry up to 256 bytes, tagged ones (53 81 L) up to 253; the
// notepad has 12,448 bytes (30 A0).
INSTANTIATE_TEST_SUITE_P(
    cardbridge_notes, ReadTest,
    ::testing::Values(ReadCase{"Raw600", false, 0, 600, {0, 256, 512}, 600},
                      ReadCase{"Tagged600", true, 0, 600, {0, 253, 506}, 600},
                      ReadCase{"RawPastTheEnd", false, 12000, 600, {12000, 12256, 12448}, 448},
                      ReadCase{"TaggedPastTheEnd", true, 12000, 600, {12000, 12253, 12448}, 448},
                      ReadCase{"AtTheEnd", true, 12448, 10, {12448}, 0},
                      ReadCase{"OneByte", true, 5, 1, {5}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// A data field of FE (254) bytes holds 4 for the offset, 3 for 53 81 F7 and 247 of data. The
// pieces start at 100 (00 64), 347 (01 5B) and 594 (02 52). The last 6 bytes fit the short length
// form 53 06, so that field has 4 + 2 + 6 = 12 bytes.
TEST_F(cardbridge_notes, WriteGoesInPiecesOf247) {
    ASSERT_EQ(VerifyPIN("1234", 0), 0);
    Sent();
    const Bytes data = Pattern(500);
    ASSERT_EQ(WriteNote(data.data(), 500, 100, 0), 0);
    const auto piece = [&](size_t from, size_t size) {
        return talun_sim::hex(Bytes(data.begin() + from, data.begin() + from + size));
    };
    EXPECT_EQ(Sent(), (Lines{kSelectApplication, kSelectNotepad,
                             "00 D7 00 00 FE 54 02 00 64 53 81 F7 " + piece(0, 247),
                             "00 D7 00 00 FE 54 02 01 5B 53 81 F7 " + piece(247, 247),
                             "00 D7 00 00 0C 54 02 02 52 53 06 " + piece(494, 6)}));
    // The bytes on both sides of the range must stay zero, which shows that the write neither
    // starts early nor runs over.
    const Bytes notepad = card_->notepad();
    EXPECT_EQ(Bytes(notepad.begin() + 100, notepad.begin() + 600), data);
    EXPECT_EQ(notepad[99], 0);
    EXPECT_EQ(notepad[600], 0);
}

TEST_F(cardbridge_notes, RefusalsStopTheWriteAndTheRead) {
    // Without the PIN the token refuses the first piece with 69 82.
    const Bytes data = Pattern(300);
    EXPECT_EQ(WriteNote(data.data(), 300, 0, 0), 104);
    // Two SELECTs and the first piece. 300 bytes would need a second piece, which is not sent
    // after the refusal.
    EXPECT_EQ(Sent().size(), 3u);
    uint32_t count = 300;
    Bytes out(count);
    EXPECT_EQ(ReadNote(out.data(), &count, 0), 104);
    EXPECT_EQ(count, 300u);
    EXPECT_EQ(Sent().size(), 3u);

    // The last byte fits, one more does not (6A 84).
    ASSERT_EQ(VerifyPIN("1234", 0), 0);
    EXPECT_EQ(WriteNote(data.data(), 1, 12447, 0), 0);
    EXPECT_EQ(WriteNote(data.data(), 2, 12447, 0), 120);

    talun_sim::Profile profile;
    profile.notepadExists = false;
    Connect(profile);
    EXPECT_EQ(ReadNote(out.data(), &count, 0), 120);
    EXPECT_EQ(Sent(), (Lines{kSelectApplication, kSelectNotepad}));
}

TEST_F(cardbridge_notes, BadArgumentsSendNothing) {
    unsigned char buffer[16] = {};
    uint32_t count = sizeof buffer;
    uint32_t none = 0;
    int32_t value = 0;
    // The calls run here, in the order written, while the array is initialised. The loop then
    // compares the codes, and the one Sent() after it covers all the calls together. For the range
    // past 65535, 65530 + 16 is 65546, which cut to 16 bits is 10.
    const struct {
        const char* name;
        int32_t rc;
    } cases[] = {
        {"read without output", ReadNote(nullptr, &count, 0)},
        {"read without count", ReadNote(buffer, nullptr, 0)},
        {"read of 0 bytes", ReadNote(buffer, &none, 0)},
        {"read at -1", ReadNote(buffer, &count, -1)},
        {"read at 65536", ReadNote(buffer, &count, 65536)},
        {"write without data", WriteNote(nullptr, 4, 0, 0)},
        {"write of 0 bytes", WriteNote(buffer, 0, 0, 0)},
        {"write at -1", WriteNote(buffer, 4, -1, 0)},
        // A range past 16-bit offsets would wrap to the start of the file.
        {"write past 65535", WriteNote(buffer, 16, 65530, 0)},
        {"info without size", GetNoteInf(nullptr, &value, 6, 0)},
        {"info without policy", GetNoteInf(&value, nullptr, 6, 0)},
    };
    for (const auto& c : cases) EXPECT_EQ(c.rc, 102) << c.name;
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(ErrorText(), kBadFormatText);
}

TEST_F(cardbridge_notes, SecondTokenFlagAddressesOnlyTheSecondToken) {
    // No second token is connected here: refused before anything is sent,
    // and the current token sees nothing.
    ASSERT_EQ(VerifyPIN("1234", 0), 0);
    // With the PIN verified, a write that went to the current token by mistake would succeed, so
    // the zero notepad below proves that none did.
    Sent();
    const Bytes data = Pattern(10);
    int32_t size = 0, policy = 0;
    EXPECT_EQ(WriteNote(data.data(), 10, 0, 1), CARDBRIDGE_ERR_UNEXPECTED);
    EXPECT_EQ(GetNoteInf(&size, &policy, 6, 1), CARDBRIDGE_ERR_UNEXPECTED);
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(card_->notepad(), Bytes(12448, 0));
}

// Version-dependent behaviour, each version on a token of that version.
struct VersionCase {
    int version;
    bool clearCommand;  // clear notepad command instead of 30 zero bytes
    bool policyKnown;   // the policy is read and can be switched
};

class NoteVersionTest : public NotesTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(NoteVersionTest, ClearNote) {
    const VersionCase& c = GetParam();
    ConnectFilled(WithVersion(c.version));
    ASSERT_EQ(ClearNote(c.version), 0);
    Lines expected{kSelectApplication, kSelectNotepad};
    // Without the clear command 30 zero bytes (1E) are written at offset 0, in a field of 4 + 2 +
    // 30 = 36 bytes (24). The rest of the pattern stays.
    expected.push_back(c.clearCommand
                           ? "80 38 02 00 00"
                           : "00 D7 00 00 24 54 02 00 00 53 1E " + talun_sim::hex(Bytes(30, 0)));
    EXPECT_EQ(Sent(), expected);
    Bytes cleared = Pattern(12448);
    std::fill_n(cleared.begin(), c.clearCommand ? cleared.size() : 30, 0);
    EXPECT_EQ(card_->notepad(), cleared);
}

TEST_P(NoteVersionTest, GetNoteInfAndChangeNotePolicy) {
    const VersionCase& c = GetParam();
    Connect(WithVersion(c.version));
    int32_t size = 0, policy = 0;
    ASSERT_EQ(GetNoteInf(&size, &policy, c.version, 0), 0);
    Lines expected{kSelectApplication, kSelectNotepadWithAnswer};
    // For the versions without a known policy nothing more is sent, and the policy is still
    // reported as 1.
    if (c.policyKnown) expected.push_back(kReadPolicy);
    EXPECT_EQ(Sent(), expected);
    EXPECT_EQ(size, 12448);
    EXPECT_EQ(policy, 1);

    ASSERT_EQ(VerifyPUK("12345678"), 0);
    // The wrong PIN comes last before the switch, so its text is the one to find after a switch
    // refused with 125.
    ASSERT_EQ(VerifyPIN("99999", 0), 149);  // a known api error to keep
    Sent();
    if (!c.policyKnown) {
        EXPECT_EQ(ChangeNotePolicy(c.version), 125);
        EXPECT_TRUE(Sent().empty());
        EXPECT_EQ(ErrorText(), "Ошибка: Неверный пароль. Осталось попыток:  9");
        return;
    }
    ASSERT_EQ(ChangeNotePolicy(c.version), 0);
    EXPECT_EQ(Sent(), (Lines{kSelectApplication, kSwitchPolicy}));
    // The card's own byte is 11 after the switch and GetNoteInf reports it as 2. Switching once
    // more leads back to 1.
    EXPECT_EQ(card_->notepadPolicy(), 0x11);
    ASSERT_EQ(GetNoteInf(&size, &policy, c.version, 0), 0);
    EXPECT_EQ(policy, 2);
    ASSERT_EQ(ChangeNotePolicy(c.version), 0);
    ASSERT_EQ(GetNoteInf(&size, &policy, c.version, 0), 0);
    EXPECT_EQ(policy, 1);
}

// 4 and 5 lie on either side of the clear command, 5 and 6 on either side of the known policy; 0
// is a token without a version.
INSTANTIATE_TEST_SUITE_P(cardbridge_notes, NoteVersionTest,
                         ::testing::Values(VersionCase{0, false, false},
                                           VersionCase{4, false, false},
                                           VersionCase{5, true, false}, VersionCase{6, true, true},
                                           VersionCase{18, true, true}),
                         [](const auto& info) {
                             return "Version" + std::to_string(info.param.version);
                         });

TEST_F(cardbridge_notes, LargeNotepadSize) {
    talun_sim::Profile profile;
    // FF 00 has the top bit set: taken as a signed 16-bit value it would come out as -256.
    profile.notepadSize = 65280;
    Connect(profile);
    int32_t size = 0, policy = 0;
    ASSERT_EQ(GetNoteInf(&size, &policy, 6, 0), 0);
    EXPECT_EQ(size, 65280);
}

struct CreateCase {
    const char* chip;
    // The size as it stands in CREATE FILE, high byte first: 30 A0 is 48 * 256 + 160 = 12448.
    const char* sizeBytes;
    size_t size;
};

class CreateNoteTest : public NotesTest, public ::testing::WithParamInterface<CreateCase> {};

TEST_P(CreateNoteTest, SizeFollowsTheChipAndTheVersionBecomes4) {
    const CreateCase& c = GetParam();
    const ServiceCodeSetting setting;
    // Starts at 2, so the 4 checked below must come from CreateNote.
    talun_sim::Profile profile = WithVersion(2);
    profile.chip = c.chip;
    profile.notepadExists = false;
    Connect(profile);
    ASSERT_EQ(CreateNote(), 0);
    // The chip is identified first, because the file size depends on it, and the version is
    // written after the file exists. The length 15 is 21 bytes: 62 13 and the 19 bytes that 13
    // announces.
    EXPECT_EQ(Sent(), (Lines{"80 FE 00 00 00", "00 A4 00 0C 02 3F 00", kVerifyServiceCode,
                             kSelectApplication,
                             std::string("00 E0 00 00 15 62 13 80 02 ") + c.sizeBytes +
                                 " 82 01 01 83 02 F2 10 86 06 00 FF FF 05 05 05",
                             "00 A4 00 0C 02 F1 40", "00 D7 00 00 08 54 02 00 00 53 02 00 04"}));
    EXPECT_EQ(card_->version(), 4);
    EXPECT_EQ(card_->notepad().size(), c.size);
}

INSTANTIATE_TEST_SUITE_P(cardbridge_notes, CreateNoteTest,
                         ::testing::Values(CreateCase{"ST23L80", "30 A0", 12448},
                                           CreateCase{"ST19WL3", "FF 00", 65280}),
                         [](const auto& info) { return std::string(info.param.chip); });

TEST_F(cardbridge_notes, CreateNoteFailures) {
    talun_sim::Profile profile;
    profile.notepadExists = false;
    Connect(profile);
    const Lines beforeTheCode{"80 FE 00 00 00", "00 A4 00 0C 02 3F 00"};
    // Without a usable code nothing at all is sent.
    for (const char* setting :
         {static_cast<const char*>(nullptr), "31323334353637", "313233343536373G"}) {
        // In turn no code at all, a code of seven bytes and one with a digit that is not hex.
        const ServiceCodeSetting code(setting);
        EXPECT_EQ(CreateNote(), CARDBRIDGE_ERR_NO_SERVICE_CODE);
        EXPECT_EQ(Sent(), Lines{});
        // The refusal tells the user which setting to give and where.
        char text[1000];
        uint32_t length = sizeof text;
        ASSERT_EQ(GetError(text, &length), 0);
        EXPECT_THAT(text, AllOf(HasSubstr("service_access_code="),
                                HasSubstr("/etc/taluncipher/cardbridge.conf"),
                                HasSubstr("~/.config/taluncipher/cardbridge.conf"),
                                HasSubstr("CARDBRIDGE_SERVICE_ACCESS_CODE")));
    }
    {
        const ServiceCodeSetting wrong("3132333435363739");
        EXPECT_EQ(CreateNote(), 149);
        Lines expected = beforeTheCode;
        // This code is well formed but wrong, so it does reach the token, and the token's refusal
        // ends the call before the application is selected.
        expected.push_back("00 20 00 73 08 31 32 33 34 35 36 37 39");
        EXPECT_EQ(Sent(), expected);
    }
    const ServiceCodeSetting setting;
    ASSERT_EQ(CreateNote(), 0);
    Sent();
    // The file exists now: CREATE FILE is refused and the version stays.
    EXPECT_EQ(CreateNote(), 120);
    // Chip, first SELECT, code, application and CREATE FILE. The two commands that set the version
    // do not follow the refusal.
    EXPECT_EQ(Sent().size(), 5u);
    EXPECT_EQ(card_->version(), 4);
}

using cardbridge_notes_scripted = ScriptedTest;

TEST_F(cardbridge_notes_scripted, ChipIdentificationFailureKeepsTheReaderCode) {
    const ServiceCodeSetting setting;
    // An answer without a status word fails the exchange: reader code 1.
    Script([](const Bytes& command) { return Starts(command, {0x80, 0xFE}) ? Bytes{} : Ok(); });
    EXPECT_EQ(CreateNote(), 1);
    EXPECT_EQ(Sent(), (Lines{"80 FE 00 00 00"}));
    // A refusal goes through the common translation.
    Script([](const Bytes& command) {
        // 69 82 gives 104 here, the same code as for a write without the PIN.
        return Starts(command, {0x80, 0xFE}) ? Status(0x6982) : Ok();
    });
    EXPECT_EQ(CreateNote(), 104);
}

TEST_F(cardbridge_notes_scripted, OddInfoAnswersGive101AndKeepTheApiError) {
    // The size is in the fifth and sixth bytes, 30 A0 after 80 02. The "short file control" case
    // ends after the first of the two.
    const Bytes fcp{0x62, 0x13, 0x80, 0x02, 0x30, 0xA0, 0x82, 0x01, 0x01};
    struct Case {
        const char* name;
        Bytes fileControl;
        Bytes policy;
    };
    const Case cases[] = {
        {"short file control", Ok({0x62, 0x13, 0x80, 0x02, 0x30}), Ok({0x05})},
        {"no policy byte", Ok(fcp), Ok()},
        {"two policy bytes", Ok(fcp), Ok({0x05, 0x05})},
        {"unknown policy", Ok(fcp), Ok({0x07})},
    };
    for (const Case& c : cases) {
        Script([&](const Bytes& command) {
            if (Starts(command, {0x00, 0xA4, 0x00, 0x00})) return c.fileControl;
            if (Starts(command, {0x80, 0x32, 0x01})) return c.policy;
            return Ok();
        });
        // A failed argument check puts a known text in place first; the 101 that follows must
        // leave it there.
        EXPECT_EQ(WriteNote(nullptr, 0, 0, 0), 102);
        // Neither value can come from a good answer, so finding -1 afterwards shows that the
        // outputs were not written.
        int32_t size = -1, policy = -1;
        EXPECT_EQ(GetNoteInf(&size, &policy, 6, 0), 101) << c.name;
        EXPECT_EQ(size, -1);
        EXPECT_EQ(policy, -1);
        EXPECT_EQ(LastErrorText(), kBadFormatText) << c.name;
    }
    // The file control of a version-5 token suffices.
    Script([&](const Bytes& command) {
        return Starts(command, {0x00, 0xA4, 0x00, 0x00}) ? Ok({0x62, 0x04, 0x80, 0x02, 0x01, 0x02})
                                                         : Ok();
    });
    int32_t size = 0, policy = 0;
    // For version 5 no policy is read, so the file control data is the one answer with content
    // that the call needs.
    EXPECT_EQ(GetNoteInf(&size, &policy, 5, 0), 0);
    // Two different bytes show the order: 01 02 is 258, where the reverse would be 513.
    EXPECT_EQ(size, 0x0102);
    EXPECT_EQ(policy, 1);
    // A refused policy read is translated and reported.
    Script([&](const Bytes& command) {
        if (Starts(command, {0x00, 0xA4, 0x00, 0x00})) return Ok(fcp);
        // The file control data is good, so the 120 comes from the policy read that follows it.
        return Starts(command, {0x80, 0x32}) ? Status(0x6D00) : Ok();
    });
    EXPECT_EQ(GetNoteInf(&size, &policy, 6, 0), 120);
    EXPECT_EQ(LastErrorText(), "Ошибка: Устройство вернуло некорректный статус.");
}

}  // namespace
