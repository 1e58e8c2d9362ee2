// Device maintenance and identity, byte for byte, against the virtual token
// and against scripted answers it never gives.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "scripted_token.h"
#include "service_code.h"
#include "token_fixture.h"

namespace {

using Lines = std::vector<std::string>;

// P2 0C asks for no file data back, so the outcome of a SELECT shows in its status word alone. The
// last two bytes are the file id.
constexpr const char* kSelectVersion = "00 A4 00 0C 02 F1 40";
constexpr const char* kReadVersion = "00 B0 00 00 00";
constexpr const char* kSelectMaster = "00 A4 00 0C 02 3F 00";
constexpr const char* kSelectBuffer = "00 A4 00 0C 02 F1 90";
constexpr const char* kCleanDevice = "80 38 00 00 00";

// The repair's fill: 240 bytes of 01 at offset 0.
std::string FillBuffer() {
    // Lc F7 is 247: 4 bytes for the offset object (54 02 00 00), 3 for the data header (53 81 F0,
    // length 240 in long form) and the 240 data bytes. Changing the fill size means changing both
    // lengths.
    return "00 D7 00 00 F7 54 02 00 00 53 81 F0 " + talun_sim::hex(Bytes(240, 0x01));
}

talun_sim::Profile WithVersion(std::optional<uint16_t> version) {
    talun_sim::Profile profile;
    profile.version = version;
    return profile;
}

using cardbridge_device = TokenTest;

TEST_F(cardbridge_device, GetSNOnT1) {
    talun_sim::Profile profile;
    profile.serial = {0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10};
    // The pairs hold copies, so overwriting profile.serial in the first pass leaves the second
    // case intact. The second serial checks upper-case hex and the kept leading zero of 0A.
    for (const auto& [serial, text] : {std::pair{talun_sim::Profile{}.serial, "0123456789ABCD"},
                                       std::pair{profile.serial, "0A0B0C0D0E0F10"}}) {
        profile.serial = serial;
        Connect(profile);
        char out[15];
        // Filling all 15 bytes with x makes a missing terminator visible, since the comparison
        // below covers the 14 digits and the NUL.
        std::fill_n(out, sizeof out, 'x');
        ASSERT_EQ(GetSN(out), 0);
        EXPECT_EQ(Sent(), (Lines{"80 FE 06 00 07"}));
        EXPECT_EQ(std::string(out, sizeof out), std::string(text) + '\0');
    }
    EXPECT_EQ(GetSN(nullptr), 102);
    // Reading Sent() also empties the log, so this covers just the null call, which must fail
    // before any command goes out.
    EXPECT_TRUE(Sent().empty());
}

struct VersionReadCase {
    const char* name;
    std::optional<uint16_t> version;
    int32_t expected;
};

class CardVersionTest : public TokenTest, public ::testing::WithParamInterface<VersionReadCase> {};

TEST_P(CardVersionTest, ReadsF140) {
    const VersionReadCase& c = GetParam();
    Connect(WithVersion(c.version));
    // Starting at -1 tells a version of 0 that was really written from an output left alone.
    int32_t version = -1;
    ASSERT_EQ(GetCardVer(&version), 0);
    EXPECT_EQ(version, c.expected);
    Lines expected{kSelectApplication, kSelectVersion};
    // Without the file the SELECT fails, and the call still succeeds with 0 and skips the read.
    if (c.version) expected.push_back(kReadVersion);
    EXPECT_EQ(Sent(), expected);
}

// 0x1234 pins the byte order: the high byte comes first, and a swapped read would give 0x3412.
INSTANTIATE_TEST_SUITE_P(cardbridge_device, CardVersionTest,
                         ::testing::Values(VersionReadCase{"Absent", std::nullopt, 0},
                                           VersionReadCase{"Six", 6, 6},
                                           VersionReadCase{"HighByte", 0x1234, 0x1234}),
                         [](const auto& info) { return std::string(info.param.name); });

// Version thresholds of the maintenance exports, each on a token of that
// version (0: no version file).
struct MaintenanceCase {
    int version;
    bool signatureKey;   // GenDSKey available
    bool clearsNotepad;  // CleanCard also runs ClearNote
    bool repairsBuffer;  // RepareTracBuf refills F190
};

class MaintenanceTest : public TokenTest, public ::testing::WithParamInterface<MaintenanceCase> {
  protected:
    void SetUp() override {
        const int version = GetParam().version;
        // Version 0 has to become an absent file; a file holding zero would be selected and then
        // read, giving different traffic.
        Connect(WithVersion(version > 0 ? std::optional<uint16_t>(version) : std::nullopt));
    }
};

TEST_P(MaintenanceTest, GenDSKey) {
    const MaintenanceCase& c = GetParam();
    ASSERT_EQ(VerifyPUK("12345678"), 0);
    Sent();
    if (!c.signatureKey) {
        // The decision rests on the version the caller passes: nothing is read from the token, and
        // below 18 the call ends before any command.
        EXPECT_EQ(GenDSKey(c.version), 125);
        EXPECT_TRUE(Sent().empty());
        EXPECT_EQ(ErrorText(), "Неизвестная ошибка.");
        return;
    }
    EXPECT_EQ(GenDSKey(c.version), 0);
    EXPECT_EQ(Sent(), (Lines{kSelectApplication, "80 38 FF 00 00"}));
    // The token wants the PUK for it.
    Connect(WithVersion(static_cast<uint16_t>(c.version)));
    // The new connection no longer has the PUK verified, so the call that just succeeded is now
    // refused.
    EXPECT_EQ(GenDSKey(c.version), 104);
}

TEST_P(MaintenanceTest, CleanCard) {
    const MaintenanceCase& c = GetParam();
    ASSERT_EQ(VerifyPIN("1234", 0), 0);
    // A non-zero pattern over 12448 bytes shows exactly which part gets zeroed.
    Bytes notepad(12448, 0x5A);
    ASSERT_EQ(WriteNote(notepad.data(), static_cast<uint32_t>(notepad.size()), 0, 0), 0);
    ASSERT_EQ(VerifyErasePas("0000"), 0);
    Sent();

    ASSERT_EQ(CleanCard(c.version), 0);
    Lines expected{kSelectApplication, kCleanDevice};
    if (c.clearsNotepad) {
        // ClearNote follows the clean command and overwrites only the first 30 bytes. Lc 24 is 36:
        // 4 for the offset, 2 for the short header 53 1E, 30 zeros.
        expected.insert(expected.end(),
                        {kSelectApplication, "00 A4 00 0C 02 F2 10",
                         "00 D7 00 00 24 54 02 00 00 53 1E " + talun_sim::hex(Bytes(30, 0))});
    }
    EXPECT_EQ(Sent(), expected);
    // Tokens from version 5 on empty the notepad themselves when cleaned.
    std::fill_n(notepad.begin(), c.version >= 5 ? notepad.size() : 30, 0);
    // Compares the token's memory, not only the traffic. At version 4, 30 zeros are followed by
    // 12418 bytes still at 5A.
    EXPECT_EQ(card_->notepad(), notepad);
}

TEST_P(MaintenanceTest, RepareTracBuf) {
    const MaintenanceCase& c = GetParam();
    const ServiceCodeSetting setting;
    // Unlike CleanCard, this call takes no version and reads it from the token. It returns 0 even
    // when there is nothing to repair.
    ASSERT_EQ(RepareTracBuf(), 0);
    Lines expected{kSelectApplication, kSelectVersion};
    if (c.version > 0) expected.push_back(kReadVersion);
    if (c.repairsBuffer) {
        // The buffer file exists: no VERIFY and no CREATE FILE.
        expected.insert(expected.end(), {kSelectMaster, kSelectBuffer, FillBuffer(), FillBuffer()});
    }
    EXPECT_EQ(Sent(), expected);
}

// The rows sit on both sides of each threshold: 3 and 4 for the buffer, 4 and 5 for the notepad,
// 17 and 18 for the key.
INSTANTIATE_TEST_SUITE_P(
    cardbridge_device, MaintenanceTest,
    ::testing::Values(MaintenanceCase{0, false, true, true}, MaintenanceCase{2, false, true, true},
                      MaintenanceCase{3, false, true, true}, MaintenanceCase{4, false, true, false},
                      MaintenanceCase{5, false, false, false},
                      MaintenanceCase{17, false, false, false},
                      MaintenanceCase{18, true, false, false}),
    [](const auto& info) { return "Version" + std::to_string(info.param.version); });

// The refusal comes from the token: the clean command is sent without any check beforehand, and
// its answer becomes 104.
TEST_F(cardbridge_device, CleanCardNeedsTheErasePasswordOrPuk) {
    EXPECT_EQ(CleanCard(6), 104);
    EXPECT_EQ(Sent(), (Lines{kSelectApplication, kCleanDevice}));
}

using cardbridge_device_scripted = ScriptedTest;

TEST_F(cardbridge_device_scripted, SerialNumberAnswers) {
    struct Case {
        const char* name;
        Bytes answer;
        int32_t rc;
    };
    // Too short and too long give different codes: six bytes return 1, eight return 116, the same
    // as an answer without a status word.
    const Case cases[] = {
        {"six bytes", Ok({1, 2, 3, 4, 5, 6}), 1},
        {"eight bytes", Ok({1, 2, 3, 4, 5, 6, 7, 8}), 116},
        {"refused", Status(0x6D00), 120},
        {"no status word", {}, 116},
    };
    for (const Case& c : cases) {
        Script([&](const Bytes& command) {
            return Starts(command, {0x80, 0xFE}) ? c.answer : Ok();
        });
        char out[15] = "untouched";
        EXPECT_EQ(GetSN(out), c.rc) << c.name;
        // A failed call must leave the caller's buffer as it was, even when serial bytes did
        // arrive.
        EXPECT_EQ(std::string(out), "untouched") << c.name;
    }
}

TEST_F(cardbridge_device_scripted, VersionAnswers) {
    struct Case {
        const char* name;
        Bytes select;
        Bytes read;
        int32_t rc;
    };
    // Exactly two bytes are accepted. An empty answer to SELECT is an error, 116, unlike a missing
    // file, which counts as version 0.
    const Case cases[] = {
        {"one byte", Ok(), Ok({0x06}), 116},
        {"three bytes", Ok(), Ok({0x00, 0x06, 0x00}), 116},
        {"read refused", Ok(), Status(0x6982), 104},
        {"select failed", {}, Ok({0x00, 0x06}), 116},
    };
    for (const Case& c : cases) {
        Script([&](const Bytes& command) {
            // The prefix stops before the file id, so it matches any file selected this way.
            if (Starts(command, {0x00, 0xA4, 0x00, 0x0C})) return c.select;
            return Starts(command, {0x00, 0xB0}) ? c.read : Ok();
        });
        int32_t version = -1;
        EXPECT_EQ(GetCardVer(&version), c.rc) << c.name;
        EXPECT_EQ(version, -1) << c.name;
    }
    EXPECT_EQ(GetCardVer(nullptr), 102);
}

// A version-2 token whose buffer file is missing.
class MissingBufferTest : public ScriptedTest {
  protected:
    void SetUp() override { ScriptVerify(Ok()); }
    void ScriptVerify(Bytes verifyAnswer) {
        // Captured by value because the script runs after ScriptVerify has returned, when its
        // parameter is gone.
        Script([verifyAnswer](const Bytes& command) {
            // The file id is part of the match, so only F190 is reported as not found (6A82) while
            // the other selects succeed.
            if (Starts(command, {0x00, 0xA4, 0x00, 0x0C, 0x02, 0xF1, 0x90})) return Status(0x6A82);
            // Answers version 2, which is low enough for the repair to go on to the buffer.
            if (Starts(command, {0x00, 0xB0})) return Ok({0x00, 0x02});
            return Starts(command, {0x00, 0x20}) ? verifyAnswer : Ok();
        });
    }
    const Lines kUpToTheBuffer{kSelectApplication, kSelectVersion, kReadVersion, kSelectMaster,
                               kSelectBuffer};
};
using cardbridge_device_buffer = MissingBufferTest;

TEST_F(cardbridge_device_buffer, CreatedWithTheServiceAccessCode) {
    const ServiceCodeSetting setting;
    ASSERT_EQ(RepareTracBuf(), 0);
    Lines expected = kUpToTheBuffer;
    // VERIFY comes before CREATE FILE, and the fills follow with no new SELECT. Lc 15 is 21: the
    // 62 13 header plus 19 bytes. 80 02 01 00 sets a size of 256, enough for the 240 filled.
    expected.insert(
        expected.end(),
        {kVerifyServiceCode,
         "00 E0 00 00 15 62 13 80 02 01 00 82 01 01 83 02 F1 90 86 06 FF FF FF 00 00 00",
         FillBuffer(), FillBuffer()});
    EXPECT_EQ(Sent(), expected);
}

TEST_F(cardbridge_device_buffer, ServiceAccessCodeMissingOrWrong) {
    {
        const ServiceCodeSetting missing(nullptr);
        // The missing code is reported only once the buffer turns out to be absent, so the earlier
        // commands are still sent but no VERIFY is.
        EXPECT_EQ(RepareTracBuf(), CARDBRIDGE_ERR_NO_SERVICE_CODE);
        EXPECT_EQ(Sent(), kUpToTheBuffer);
    }
    const ServiceCodeSetting setting;
    // Three refusals of VERIFY, each with its own code: wrong code with tries left (63C3), blocked
    // (6983) and wrong length (6700).
    for (const auto& [answer, rc] : {std::pair{Status(0x63C3), 143}, std::pair{Status(0x6983), 108},
                                     std::pair{Status(0x6700), 115}}) {
        ScriptVerify(answer);
        EXPECT_EQ(RepareTracBuf(), rc);
        Lines expected = kUpToTheBuffer;
        expected.push_back(kVerifyServiceCode);
        // The sequence ends at the refused VERIFY: no file is created and nothing is written.
        EXPECT_EQ(Sent(), expected);
    }
}

}  // namespace
