// The virtual token's behaviour as seen through its APDUs: secrets and their
// counters, the session, access rules, files, the T=0 answers and bad input.
#include <random>

#include "sim_helpers.h"

namespace talun_sim::testing {
namespace {

class CardTest : public ::testing::Test {
  protected:
    // Members are initialised in this order, so the card exists before the session that is built
    // on it.
    Card card{Profile{}};
    Session s{card};
    void SetUp() override { s.selectApp(); }
};

TEST_F(CardTest, WrongValuesCountDownAndBlock) {
    // Starting from 3, the low digit of 63 Cx shows the attempts left: 63 C2, 63 C1, then 63 C0
    // for the last one used. From there the answer changes to 69 83, both to a verify and to a
    // mere query.
    card.setRetriesLeft(0x05, 3);
    EXPECT_EQ(s.swOf("00 20 00 05 00"), 0x63C3);  // asking uses no attempt
    EXPECT_EQ(s.swOf("00 20 00 05 00"), 0x63C3);
    EXPECT_EQ(s.verify(0x05, "9999"), 0x63C2);
    EXPECT_EQ(s.verify(0x05, "123"), 0x6700);  // too short: no attempt used
    EXPECT_EQ(card.retriesLeft(0x05), 2);
    EXPECT_EQ(s.verify(0x05, "9998"), 0x63C1);
    EXPECT_EQ(s.verify(0x05, "9997"), 0x63C0);
    EXPECT_EQ(s.verify(0x05, "1234"), 0x6983);  // blocked: even the right value
    EXPECT_EQ(s.swOf("00 20 00 05 00"), 0x6983);
}

TEST_F(CardTest, RightValueRestoresCounterAndVerifiesUntilReset) {
    // The counter starts at 10, so one wrong value answers 63 C9. The right value puts it back to
    // 10, which the query after the reset shows as 63 CA, A being 10 in hex.
    EXPECT_EQ(s.verify(0x05, "0000"), 0x63C9);
    s.login();
    EXPECT_EQ(card.retriesLeft(0x05), 10);
    EXPECT_EQ(s.swOf("00 20 00 05 00"), 0x9000);
    s.selectApp();  // selecting again keeps the session
    EXPECT_EQ(s.swOf("00 20 00 05 00"), 0x9000);
    card.reset();
    EXPECT_EQ(s.swOf("00 20 00 05 00"), 0x63CA);
    s.login();
    // Switching the power off and on must end the verified state just as a reset does, so the
    // token is logged in again first.
    card.powerOff();
    card.powerOn();
    EXPECT_FALSE(card.isVerified(0x05));
}

TEST_F(CardTest, UnblockWithPukAndChangeSecrets) {
    // Zero attempts left means the PIN is blocked from the start, without sending wrong values.
    card.setRetriesLeft(0x05, 0);
    EXPECT_EQ(s.swOf("00 2C 03 05 00"), 0x6982);  // needs the PUK
    s.loginPuk();
    EXPECT_EQ(s.swOf("00 2C 03 05 00"), 0x9000);
    // The data is the new PIN alone. The old one is not asked for, because the PUK was presented
    // earlier in this session.
    EXPECT_EQ(s.swOf(withData("00 24 01 05", text("4321"))), 0x9000);  // PUK stands in
    EXPECT_EQ(s.verify(0x05, "4321"), 0x9000);
    // The erase password needs its own old value, and the token's length rule.
    EXPECT_EQ(s.swOf(withData("00 24 01 09", text("1111"))), 0x6982);
    EXPECT_EQ(s.verify(0x09, "0000"), 0x9000);
    // Two characters are refused for their length. The refusal does not undo the verification, so
    // the next change succeeds without presenting the old value again.
    EXPECT_EQ(s.swOf(withData("00 24 01 09", text("11"))), 0x6700);
    EXPECT_EQ(s.swOf(withData("00 24 01 09", text("1111"))), 0x9000);
    EXPECT_EQ(s.verify(0x09, "1111"), 0x9000);
}

// Which secret opens which command: without it 69 82, with it 90 00.
struct AccessCase {
    // Printed with a failure, to tell which row it came from.
    const char* what;
    std::vector<const char*> prepare;  // APDUs sent first (answers ignored)
    // Reference under which `value` is verified, the last byte of the verify command, such as 05
    // for the PIN.
    uint8_t secret;
    const char* value;
    // A string rather than a literal pointer, since some rows build their command at run time.
    std::string command;
};

// Builds the command that creates a group from two fields, the name and then the pass phrase, as
// hex text that fits the table.
std::string groupCreate() {
    Bytes d = field("A");
    Bytes pp = field("P");
    d.insert(d.end(), pp.begin(), pp.end());
    return hex(withData("80 3A 01 00", d));
}

class AccessTest : public ::testing::TestWithParam<AccessCase> {};

// Each row gets a new card, so a secret verified for one row cannot open the command of another.
// The command is tried twice in one session, and only the verification in between may change its
// answer.
TEST_P(AccessTest, RefusedWithoutItsSecretAllowedWithIt) {
    const AccessCase& c = GetParam();
    Card card{Profile{}};
    Session s{card};
    s.selectApp();
    for (const char* p : c.prepare) s.send(p);
    EXPECT_EQ(s.swOf(c.command), 0x6982) << c.what;
    ASSERT_EQ(s.verify(c.secret, c.value), 0x9000) << c.what;
    // Sent again so that the second try starts from the same file selection as the first.
    for (const char* p : c.prepare) s.send(p);
    EXPECT_EQ(s.swOf(c.command), 0x9000) << c.what;
}

// Rows that read or write a file select it first, as those commands act on the selected file. The
// values are the ones a default `Profile` accepts, so changing its defaults means changing this
// table as well.
INSTANTIATE_TEST_SUITE_P(
    Rules, AccessTest,
    ::testing::Values(
        AccessCase{
            "notepad read", {"00 A4 00 0C 02 F2 10"}, 0x05, "1234", "00 B1 00 00 04 54 02 00 00"},
        AccessCase{"notepad write",
                   {"00 A4 00 0C 02 F2 10"},
                   0x05,
                   "1234",
                   "00 D7 00 00 07 54 02 00 10 53 01 AA"},
        AccessCase{"clear notepad by erase password", {}, 0x09, "0000", "80 38 02 00 00"},
        AccessCase{"clean device by erase password", {}, 0x09, "0000", "80 38 00 00 00"},
        AccessCase{"clean device by PUK", {}, 0x07, "12345678", "80 38 00 00 00"},
        AccessCase{"new signature key", {}, 0x07, "12345678", "80 38 FF 00 00"},
        AccessCase{"policy switch", {}, 0x07, "12345678", "80 32 02 00 00"},
        AccessCase{"duplication write", {}, 0x07, "12345678", "90 34 02 00 01 00"},
        AccessCase{"PUK marker write",
                   {"00 A4 00 0C 02 F1 41"},
                   0x07,
                   "12345678",
                   "00 D7 00 00 07 54 02 00 00 53 01 01"},
        AccessCase{"version write",
                   {"00 A4 00 0C 02 F1 40"},
                   0x73,
                   "12345678",
                   "00 D7 00 00 08 54 02 00 00 53 02 00 07"},
        AccessCase{"group create", {}, 0x05, "1234", groupCreate()},
        AccessCase{
            "key load", {}, 0x03, "keychange", hex(withData("00 24 01 0D", Bytes(32, 0x42)))}));

// The query 80 32 01 answers with the reference of the secret that opens the notepad, 05 before
// the switch and 11 after it. The file stays selected throughout, so the changed answers to the
// same read come from the policy alone.
TEST_F(CardTest, NotepadPolicyDecidesWhichSecretOpensIt) {
    ASSERT_EQ(s.swOf("00 A4 00 0C 02 F2 10"), 0x9000);
    s.login();
    EXPECT_EQ(s.swOf("00 B1 00 00 04 54 02 00 00"), 0x9000);
    EXPECT_EQ(body(s.send("80 32 01 00 00")), bytes("05"));
    s.loginPuk();
    EXPECT_EQ(s.swOf("80 32 02 00 00"), 0x9000);
    EXPECT_EQ(body(s.send("80 32 01 00 00")), bytes("11"));
    EXPECT_EQ(s.swOf("00 B1 00 00 04 54 02 00 00"), 0x6982);  // the PIN no longer opens it
    EXPECT_EQ(s.verify(0x11, "5555"), 0x9000);
    EXPECT_EQ(s.swOf("00 B1 00 00 04 54 02 00 00"), 0x9000);
}

// The notepad holds 30A0 hex bytes, so 309F is the last valid offset. A write carries 54 02 and
// the offset, then 53, a length and the bytes: two bytes at 309E end exactly at 30A0, while two at
// 309F would end at 30A1 and are refused.
TEST_F(CardTest, NotepadOffsetsFramingAndEnd) {
    s.login();
    ASSERT_EQ(s.swOf("00 A4 00 0C 02 F2 10"), 0x9000);
    EXPECT_EQ(s.swOf("00 D7 00 00 08 54 02 30 9E 53 02 AB CD"), 0x9000);  // last two bytes
    EXPECT_EQ(s.swOf("00 D7 00 00 07 54 02 30 9F 53 02 AB CD"), 0x6700);  // L disagrees with data
    EXPECT_EQ(s.swOf("00 D7 00 00 08 54 02 30 9F 53 02 AB CD"), 0x6A84);  // runs past the end
    EXPECT_EQ(s.send("00 B1 00 00 04 54 02 30 9E"), bytes("53 02 AB CD 90 00"));
    EXPECT_EQ(s.swOf("00 B1 00 00 04 54 02 30 A0"), 0x6B00);  // 12,448 = 30A0: past the end
    // An answer carries at most 256 bytes before the status word. The header 53 81 FD takes three
    // of them, which leaves 253, or FD hex.
    Bytes big = s.send("00 B1 00 00 04 54 02 00 00");
    ASSERT_EQ(big.size(), 3u + 253 + 2);  // 53 81 FD and as much as fits
    EXPECT_EQ(Bytes(big.begin(), big.begin() + 3), bytes("53 81 FD"));
    // From 3020 to the end at 30A0 there are 80 hex, or 128, bytes. One length byte alone reaches
    // only 127.
    Bytes small = s.send("00 B1 00 00 04 54 02 30 20");
    EXPECT_EQ(Bytes(small.begin(), small.begin() + 3), bytes("53 81 80"));  // 128 needs the 81 form
    EXPECT_EQ(small.size(), 3u + 128 + 2);

    Bytes data(200, 0x5A);
    // CF is 207: four bytes for the offset field, three for 53 81 C8 and 200 of data. Offset 0100
    // is 256, where the check below looks for them.
    Bytes cmd = bytes("00 D7 00 00 CF 54 02 01 00 53 81 C8");
    cmd.insert(cmd.end(), data.begin(), data.end());
    ASSERT_EQ(s.swOf(cmd), 0x9000);
    Bytes pad = card.notepad();
    EXPECT_EQ(Bytes(pad.begin() + 256, pad.begin() + 456), data);
}

TEST_F(CardTest, RawReadsFillTheWholeAnswer) {
    Profile p;
    // Without the 53 header the data gets the full 256 bytes, three more than a tagged read.
    p.taggedReads = false;
    Card raw{p};
    Session r{raw};
    r.selectApp();
    r.login();
    r.send("00 A4 00 0C 02 F2 10");
    EXPECT_EQ(r.send("00 B1 00 00 04 54 02 00 00").size(), 256u + 2);
}

TEST_F(CardTest, FilesVersionAndMarker) {
    EXPECT_EQ(s.send("00 A4 00 0C 02 F1 40"), bytes("90 00"));
    EXPECT_EQ(s.send("00 B0 00 00 00"), bytes("00 06 90 00"));
    EXPECT_EQ(s.swOf("00 A4 00 0C 02 F1 41"), 0x9000);
    EXPECT_EQ(s.send("00 B1 00 00 04 54 02 00 00"), bytes("53 01 00 90 00"));
    // With P2 00 instead of 0C the select answers with the file's description, whose 80 field
    // gives the size, 30A0.
    Bytes fcp = s.send("00 A4 00 00 02 F2 10");
    EXPECT_EQ(Bytes(fcp.begin(), fcp.begin() + 6), bytes("62 13 80 02 30 A0"));

    // A token lacking these files still accepts the application, and only the selects of the files
    // fail.
    Profile old;
    old.version.reset();
    old.pukMarker.reset();
    old.notepadExists = false;
    Card oldCard{old};
    Session o{oldCard};
    o.selectApp();
    EXPECT_EQ(o.swOf("00 A4 00 0C 02 F1 40"), 0x6A82);
    EXPECT_EQ(o.swOf("00 A4 00 0C 02 F1 41"), 0x6A82);
    EXPECT_EQ(o.swOf("00 A4 00 0C 02 F2 10"), 0x6A82);
}

TEST_F(CardTest, CreateFileNeedsServiceCode) {
    Profile p;
    p.notepadExists = false;
    Card fresh{p};
    Session f{fresh};
    f.selectApp();
    // The template's 13 hex, or 19, bytes are the size FF00 (4), the 82 field (3), the file ID
    // F210 (4) and the 86 field (8). The size is checked below through `notepad()`.
    const char* create =
        "00 E0 00 00 15 62 13 80 02 FF 00 82 01 01 83 02 F2 10 86 06 00 FF FF 05 05 05";
    EXPECT_EQ(f.swOf(create), 0x6982);
    EXPECT_EQ(f.verify(0x73, "12345678"), 0x9000);
    EXPECT_EQ(f.swOf(create), 0x9000);
    EXPECT_EQ(fresh.notepad().size(), 0xFF00u);
    // The code is still verified, so this refusal is about the file that now exists.
    EXPECT_EQ(f.swOf(create), 0x6A89);
    EXPECT_EQ(f.swOf("00 E0 00 00 05 62 03 80 01 FF"), 0x6A80);
}

TEST_F(CardTest, ChipAndSerial) {
    Bytes chip = body(s.send("80 FE 00 00 00"));
    ASSERT_GE(chip.size(), 10u);
    // Tag 80 and length 7 come before the seven characters, nine bytes in all. The chip answer
    // must be longer than that.
    Bytes want = bytes("80 07");
    for (uint8_t c : text("ST23L80")) want.push_back(c);
    EXPECT_EQ(Bytes(chip.begin(), chip.begin() + 9), want);
    EXPECT_EQ(s.send("80 FE 06 00 07"), bytes("01 23 45 67 89 AB CD 90 00"));
}

TEST(CardT0, AnswersWithGetResponseAndWrongLength) {
    Profile p;
    // In T=0 a wrong expected length is answered with 6C and the right one, and 61 tells how many
    // bytes wait for GET RESPONSE.
    p.protocol = Protocol::T0;
    Card card{p};
    Session s{card};
    EXPECT_EQ(card.atr().front(), 0x3B);
    EXPECT_EQ(s.send("80 FE 06 00 00"), bytes("6C 07"));
    EXPECT_EQ(s.send("80 FE 06 00 07"), bytes("01 23 45 67 89 AB CD 90 00"));
    s.selectApp();
    s.send("00 A4 00 0C 02 F1 40");
    EXPECT_EQ(s.send("00 B0 00 00 00"), bytes("6C 02"));
    EXPECT_EQ(s.send("00 B0 00 00 02"), bytes("00 06 90 00"));
    s.send("00 A4 00 0C 02 F1 41");
    // The command sends data, so its answer has to be fetched. Of the three bytes 53 01 00, the
    // first fetch takes two and is told 61 01, and the second takes the last.
    EXPECT_EQ(s.send("00 B1 00 00 04 54 02 00 00"), bytes("61 03"));
    EXPECT_EQ(s.send("00 C0 00 00 02"), bytes("53 01 61 01"));  // asked for less
    EXPECT_EQ(s.send("00 C0 00 00 01"), bytes("00 90 00"));
    EXPECT_EQ(s.swOf("00 C0 00 00 01"), 0x6985);  // nothing left
}

TEST(CardT0, WrongLengthAnswerDoesNotConsumeAPart) {
    Profile p;
    p.protocol = Protocol::T0;
    Card card{p};
    Session s{card};
    s.selectApp();
    s.loginPuk();
    // Each successful read moves on to the next part of the duplication data. The 6C answer hands
    // out nothing, so repeating the command with the length it named must still deliver that part
    // in full.
    Bytes first = s.send("90 34 01 00 00");
    ASSERT_EQ(first.size(), 2u);
    ASSERT_EQ(first[0], 0x6C);
    Bytes part = s.send(Bytes{0x90, 0x34, 0x01, 0x00, first[1]});
    EXPECT_EQ(sw(part), 0x9000);
    EXPECT_EQ(part.size(), size_t{first[1]} + 2);
}

TEST(CardInput, MalformedCommandsGetStatusWords) {
    Card card{Profile{}};
    Session s{card};
    // The rows share one session, and none before the 69 86 row manages to select a file, which
    // that row depends on. Keep this in mind when adding a valid select.
    const std::pair<const char*, uint16_t> cases[] = {
        {"", 0x6700},
        {"00", 0x6700},
        {"00 A4 04", 0x6700},
        {"00 A4 04 0C 05 01 02", 0x6700},        // Lc says 5, 2 follow
        {"00 A4 04 0C 02 01 02 03 04", 0x6700},  // Lc says 2, 4 follow
        {"00 A4 04 0C 00 01", 0x6700},           // Lc 0 with data
        {"00 99 00 00", 0x6D00},
        {"42 A4 04 0C 00", 0x6E00},
        {"00 A4 07 0C 02 3F 00", 0x6A86},
        {"00 20 00 42 04 31 32 33 34", 0x6A88},
        {"00 B0 00 00 00", 0x6986},  // no file selected
        {"10 20 00 05 00", 0x6884},  // chaining only for PSO
        {"00 22 C1 B8 06 83 01 0C 8C 01 03", 0x6A80},
        {"00 C0 00 00 10", 0x6985},
    };
    for (const auto& [apdu, want] : cases) EXPECT_EQ(s.swOf(apdu), want) << apdu;
    // Random bytes never crash the token and always get a status word.
    std::mt19937 rng(7);
    // The seed is fixed, so a failure comes back with the same bytes on the next run. Lengths run
    // from 0 to 39, the empty command included.
    for (int i = 0; i < 5000; ++i) {
        Bytes junk(rng() % 40);
        for (auto& b : junk) b = static_cast<uint8_t>(rng());
        Bytes r = card.transmit(junk);
        ASSERT_GE(r.size(), 2u);
    }
}

TEST(CardOther, RefusesTheApplication) {
    Profile p;
    // Such a card refuses the application by name but still answers other selects, so it is a
    // working card of another kind rather than a dead one.
    p.otherCard = true;
    Card card{p};
    Session s{card};
    EXPECT_EQ(s.swOf("00 A4 04 0C 0A 54 41 4C 55 4E 5F 50 53 43 48"), 0x6A82);
    EXPECT_EQ(s.swOf("00 A4 00 0C 02 3F 00"), 0x9000);
}

TEST(CardState, SurvivesSaveAndLoad) {
    Card card{Profile{}};
    Session s{card};
    s.selectApp();
    s.login();
    // The lambda joins the name and the pass phrase into the single data block that the command
    // takes.
    s.send(withData("80 3A 01 00", [] {
        Bytes d = field("Team");
        Bytes pp = field("secret");
        d.insert(d.end(), pp.begin(), pp.end());
        return d;
    }()));
    s.send("00 A4 00 0C 02 F2 10");
    // Writes 77 at offset 5, which `notepad()[5]` looks for after loading.
    s.send("00 D7 00 00 07 54 02 00 05 53 01 77");
    // Uses one of ten PUK attempts, so the saved counter must read 9.
    s.verify(0x07, "bad-puk");
    std::string saved = card.saveState();

    Card again{Profile{}};
    ASSERT_TRUE(again.loadState(saved));
    EXPECT_EQ(again.groupNames(), std::vector<std::string>{"Team"});
    EXPECT_EQ(again.notepad()[5], 0x77);
    EXPECT_EQ(again.retriesLeft(0x07), 9);
    EXPECT_FALSE(again.isVerified(0x05));  // the session is not state
    EXPECT_EQ(again.saveState(), saved);
    EXPECT_FALSE(again.loadState("not a state"));
    // A valid state with one bad line at its end is refused as a whole.
    EXPECT_FALSE(again.loadState(saved + "group 1 zz\n"));
    EXPECT_EQ(again.saveState(), saved);  // a failed load changes nothing
}

}  // namespace
}  // namespace talun_sim::testing
