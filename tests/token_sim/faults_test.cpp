// Faults on the in-process link: lost exchanges, a pulled card, a slow token
// and garbled answers, as the plug-in's callback sees them, and the control
// lines that arm them in talun-sim.
#include <chrono>
#include <optional>
#include <ostream>

#include "sim_helpers.h"
#include "token_sim/faults.h"
#include "token_sim/loopback.h"

namespace talun_sim::testing {
namespace {

// One command through the callback the plug-in is given; nullopt when the
// callback reports no answer.
std::optional<Bytes> call(const Bytes& command) {
    // 300 bytes leave room for the longest answer the card gives, 256 data bytes and the two-byte
    // status word.
    unsigned char resp[300];
    uint32_t len = sizeof resp;
    Loopback::transmit(command.data(), static_cast<uint32_t>(command.size()), resp, &len);
    // Length 0 is how transmit() reports a failed exchange. A garbled answer of a single byte
    // still comes back as bytes, so the tests can tell the two apart.
    if (len == 0) return std::nullopt;
    return Bytes(resp, resp + len);
}
std::optional<Bytes> call(std::string_view hexCommand) {
    return call(bytes(hexCommand));
}

const char* kSelectApp = "00 A4 04 0C 0A 54 41 4C 55 4E 5F 50 53 43 48";
// Works after kSelectApp, because the card looks a file id up in the current directory.
const char* kSelectNotepad = "00 A4 00 0C 02 F2 10";
const char* kPinStatus = "00 20 00 05 00";  // asks, uses no attempt
const Bytes kOk = {0x90, 0x00};

// "1234" becomes 00 20 00 05 04 31 32 33 34.
Bytes verifyPin(std::string_view pin) {
    return withData("00 20 00 05", text(pin));
}

// Writes `data` at `offset` of the notepad in the 53 L form.
Bytes notepadUpdate(uint16_t offset, const Bytes& data) {
    // The length goes out as one byte without the 81 prefix, so `data` must hold 1 to 127 bytes;
    // the card refuses 0x80 and above in this form. Offset 200 is sent as 00 C8.
    Bytes d{0x54,
            0x02,
            static_cast<uint8_t>(offset >> 8),
            static_cast<uint8_t>(offset),
            0x53,
            static_cast<uint8_t>(data.size())};
    d.insert(d.end(), data.begin(), data.end());
    return withData("00 D7 00 00", d);
}

// Reads the card directly, so it is neither counted by an armed fault nor logged. `n` must not
// exceed the notepad's size.
Bytes notepadHead(const Card& card, size_t n) {
    const Bytes pad = card.notepad();
    return Bytes(pad.begin(), pad.begin() + static_cast<std::ptrdiff_t>(n));
}

// A notepad save in three pieces, as a client would write it, stopping at
// the first command that gets no answer or a refusal. Returns how many
// commands were answered 90 00.
int saveNotepad(const Bytes& image) {
    // The order matters: the notepad is found in the application's directory, and writing needs
    // both the verified PIN and the selected file.
    std::vector<Bytes> save{bytes(kSelectApp), verifyPin("1234"), bytes(kSelectNotepad)};
    for (uint16_t at = 0; at < image.size(); at += 100) {
        // The last piece may be shorter. A 300-byte image gives pieces at 0, 100 and 200, so the
        // whole save is 3 + 3 = 6 commands.
        const auto end = std::min<size_t>(image.size(), at + 100);
        save.push_back(notepadUpdate(at, Bytes(image.begin() + at, image.begin() + end)));
    }
    int done = 0;
    for (const Bytes& command : save) {
        // An empty optional compares unequal to kOk, so a lost answer and a refusal both stop the
        // save here.
        if (call(command) != kOk) break;
        ++done;
    }
    return done;
}

// Repeats the same save with the fault on each of its six commands in turn and compares the
// notepad with what the answered pieces must have left.
TEST(Faults, EveryTornSaveLeavesTheOldNotepadPlusTheWrittenPieces) {
    const Bytes oldImage(300, 0x11), newImage(300, 0x22);
    Card original{Profile{}};
    {
        Loopback link(original);
        ASSERT_EQ(saveNotepad(oldImage), 6);
    }
    // Ends the session, so the copies below start with no verified PIN and no selected file, and
    // each save has to log in for itself.
    original.powerOff();
    const int commands = 6;
    for (int k = 1; k <= commands; ++k) {
        Card card = original;  // the old notepad, for each k afresh
        Loopback link(card);
        link.faults().arm({.failAt = k});
        EXPECT_EQ(saveNotepad(newImage), k - 1) << "k=" << k;
        // Pieces before the lost command are written, the lost one is not.
        const int written = std::max(0, k - 4);
        // Commands 1 to 3 write nothing. With k = 4 the first piece is lost and the old image
        // stays whole; with k = 6 two pieces are in, so 200 new bytes are followed by 100 old
        // ones.
        Bytes expected = oldImage;
        std::fill_n(expected.begin(), written * 100, 0x22);
        EXPECT_EQ(notepadHead(card, 300), expected) << "k=" << k;
        // Checked before the extra call below, which adds an entry of its own.
        EXPECT_EQ(link.log().size(), static_cast<size_t>(k));  // the lost one is logged
        // The fault was one command long: the next exchange is answered.
        EXPECT_EQ(call(kSelectApp), kOk) << "k=" << k;
    }
    // The copies own their files, so six torn saves leave the source card as it was.
    EXPECT_EQ(notepadHead(original, 300), oldImage);
}

TEST(Faults, DropAfterAnswersThenPullsUntilCleared) {
    Card card{Profile{}};
    Loopback link(card);
    ASSERT_EQ(call(kSelectApp), kOk);
    // Armed after the SELECT, so the status query is command 1 and the login is command 2.
    link.faults().arm({.dropAfter = 2});
    EXPECT_EQ(call(kPinStatus), bytes("63 CA"));
    EXPECT_EQ(call(verifyPin("1234")), kOk);  // the second is applied and answered
    EXPECT_TRUE(link.faults().pulled());
    EXPECT_FALSE(card.isVerified(0x05));  // pulled: the session is over
    EXPECT_EQ(call(kSelectApp), std::nullopt);
    EXPECT_EQ(call(verifyPin("0000")), std::nullopt);
    // A wrong PIN that reached the card would have left 9.
    EXPECT_EQ(card.retriesLeft(0x05), 10);  // nothing reaches the card

    link.faults().clear();
    EXPECT_FALSE(link.faults().pulled());
    EXPECT_EQ(call(kSelectApp), kOk);
    // For a verified PIN the same query would answer 90 00; 63 CA means not verified, ten attempts
    // left.
    EXPECT_EQ(call(kPinStatus), bytes("63 CA"));  // back, but not verified
    // One SELECT before arming, two answered commands, two lost ones and two after clear() make 7.
    EXPECT_EQ(link.log().size(), 7u);
}

// arm() starts the count again: failAt 2 hits the second command after the second arm(), whatever
// was sent before it.
TEST(Faults, ArmingAgainPlugsAPulledCardBackIn) {
    Card card{Profile{}};
    Loopback link(card);
    link.faults().arm({.dropAfter = 1});
    EXPECT_EQ(call(kSelectApp), kOk);
    EXPECT_EQ(call(kSelectApp), std::nullopt);
    link.faults().arm({.failAt = 2});
    EXPECT_EQ(call(kSelectApp), kOk);
    EXPECT_EQ(call(kSelectApp), std::nullopt);
    EXPECT_EQ(call(kSelectApp), kOk);
}

TEST(Faults, OneCommandWithTwoFaults) {
    Card card{Profile{}};
    Loopback link(card);
    ASSERT_EQ(call(kSelectApp), kOk);
    // A lost answer wins over garbage; the drop still follows it.
    link.faults().arm({.failAt = 1, .dropAfter = 1, .garbageAt = 1});
    // A wrong PIN is used on purpose: had the command got through, the counter would show it.
    EXPECT_EQ(call(verifyPin("0000")), std::nullopt);
    EXPECT_EQ(card.retriesLeft(0x05), 10);
    EXPECT_TRUE(link.faults().pulled());
    // plan() holds faults still to come, so one that has struck reads 0.
    EXPECT_EQ(link.faults().plan().failAt, 0);
}

TEST(Faults, DelaySlowsEveryAnswerUntilCleared) {
    Card card{Profile{}};
    Loopback link(card);
    link.faults().arm({.delay = std::chrono::milliseconds(40)});
    for (int i = 0; i < 2; ++i) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(call(kSelectApp), kOk);
        // Checks a lower bound alone, so a busy machine cannot fail the test. The steady clock is
        // not moved by changes to the system time.
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(40));
    }
    link.faults().clear();
    EXPECT_EQ(link.faults().plan().delay.count(), 0);
}

struct GarbageCase {
    GarbageMode mode;
    const char* command;
    const char* answer;  // nullptr: random bytes
};

// GoogleTest finds this by argument-dependent lookup and prints it for a failing case. The names
// are indexed by the enum's value, so they must follow the order of GarbageMode.
void PrintTo(const GarbageCase& c, std::ostream* os) {
    const char* modes[] = {"random", "truncated", "status-byte"};
    *os << modes[static_cast<int>(c.mode)] << ": " << c.command;
}

class GarbageTest : public ::testing::TestWithParam<GarbageCase> {};

TEST_P(GarbageTest, MalformedAnswerAndTheCardNeverSawTheCommand) {
    const GarbageCase& c = GetParam();
    Card card{Profile{}};
    Loopback link(card);
    ASSERT_EQ(call(kSelectApp), kOk);
    // Gives the READ BINARY cases a current file; the VERIFY cases do not depend on it.
    ASSERT_EQ(call("00 A4 00 0C 02 F1 40"), kOk);  // the version file
    link.faults().arm({.garbageAt = 1, .garbage = c.mode});
    const std::optional<Bytes> answer = call(c.command);
    ASSERT_TRUE(answer);
    if (c.answer) {
        EXPECT_EQ(*answer, bytes(c.answer));
    } else {
        EXPECT_GE(answer->size(), 2u);
        EXPECT_LE(answer->size(), 64u);
        EXPECT_NE(Bytes(answer->end() - 2, answer->end()), kOk);
    }
    // The VERIFY cases send the wrong PIN "9999". The attempt is spent on the copy that the
    // garbage is made from, so the real counter stays at 10.
    EXPECT_EQ(card.retriesLeft(0x05), 10);
    EXPECT_EQ(call(kPinStatus), bytes("63 CA"));  // the next one is answered
}

// The wrong PIN would answer 63 C9, so half of it and its first status byte are both 63. Reading
// the version would answer 00 06 90 00: half is 00 06, the first status byte 90.
INSTANTIATE_TEST_SUITE_P(
    Modes, GarbageTest,
    ::testing::Values(GarbageCase{GarbageMode::Random, "00 20 00 05 04 39 39 39 39", nullptr},
                      GarbageCase{GarbageMode::Truncated, "00 20 00 05 04 39 39 39 39", "63"},
                      GarbageCase{GarbageMode::StatusByte, "00 20 00 05 04 39 39 39 39", "63"},
                      GarbageCase{GarbageMode::Truncated, "00 B0 00 00 02", "00 06"},
                      GarbageCase{GarbageMode::StatusByte, "00 B0 00 00 02", "90"}));

TEST(Faults, CardCopyIsAnIndependentSnapshot) {
    Card card{Profile{}};
    Session s{card};
    s.selectApp();
    s.login();
    Card copy = card;
    EXPECT_TRUE(copy.isVerified(0x05));
    // Goes to `card`, which the session refers to; the copy must not notice.
    EXPECT_EQ(s.verify(0x05, "0000"), 0x63C9);
    EXPECT_EQ(copy.retriesLeft(0x05), 10);
    copy = Card{Profile{}};
    EXPECT_FALSE(copy.isVerified(0x05));
    // Still 9: neither the copy nor its replacement by a new card touched the original.
    EXPECT_EQ(card.retriesLeft(0x05), 9);
}

// Control lines: what each one leaves armed, or why it is refused.
struct ControlCase {
    const char* line;
    const char* error;  // nullptr: taken
    FaultPlan plan;
};

void PrintTo(const ControlCase& c, std::ostream* os) {
    *os << '"' << c.line << '"';
}

class ControlTest : public ::testing::TestWithParam<ControlCase> {};

TEST_P(ControlTest, LineArmsOneFaultAndLeavesTheOthers) {
    const ControlCase& c = GetParam();
    Card card{Profile{}};
    FaultyLink link(card);
    // Two faults are set beforehand, so a line that wrongly resets its neighbours, or a refused
    // line that changes anything, shows up in the comparison.
    const FaultPlan before{.failAt = 7, .delay = std::chrono::milliseconds(5)};
    link.arm(before);
    const std::string error = applyFaultCommand(link, c.line);
    const FaultPlan& expect = c.error ? before : c.plan;
    EXPECT_EQ(error, c.error ? c.error : "") << c.line;
    // The fields are compared one by one, so a failure names the one that differs.
    EXPECT_EQ(link.plan().failAt, expect.failAt) << c.line;
    EXPECT_EQ(link.plan().dropAfter, expect.dropAfter) << c.line;
    EXPECT_EQ(link.plan().delay, expect.delay) << c.line;
    EXPECT_EQ(link.plan().garbageAt, expect.garbageAt) << c.line;
    EXPECT_EQ(link.plan().garbage, expect.garbage) << c.line;
}

using std::chrono::milliseconds;
// Expected plans repeat the 7 and 5 ms armed beforehand unless the line replaces them. 0 cancels
// fail-at, and garbage-at without a mode means random. 99999999999 does not fit a 32-bit int, and
// 600001 is one past the delay limit.
INSTANTIATE_TEST_SUITE_P(
    Lines, ControlTest,
    ::testing::Values(
        ControlCase{"fail-at 3", nullptr, {.failAt = 3, .delay = milliseconds(5)}},
        ControlCase{"fail-at 0", nullptr, {.delay = milliseconds(5)}},
        ControlCase{
            "  drop-after 2 ", nullptr, {.failAt = 7, .dropAfter = 2, .delay = milliseconds(5)}},
        ControlCase{"delay 250", nullptr, {.failAt = 7, .delay = milliseconds(250)}},
        ControlCase{
            "garbage-at 2", nullptr, {.failAt = 7, .delay = milliseconds(5), .garbageAt = 2}},
        ControlCase{"garbage-at 1 truncated",
                    nullptr,
                    {.failAt = 7,
                     .delay = milliseconds(5),
                     .garbageAt = 1,
                     .garbage = GarbageMode::Truncated}},
        ControlCase{"garbage-at 4 status-byte",
                    nullptr,
                    {.failAt = 7,
                     .delay = milliseconds(5),
                     .garbageAt = 4,
                     .garbage = GarbageMode::StatusByte}},
        ControlCase{"clear", nullptr, {}}, ControlCase{"", "empty command", {}},
        ControlCase{"fail-at", "fail-at takes a command count", {}},
        ControlCase{"fail-at -1", "fail-at takes a command count", {}},
        ControlCase{"fail-at 3x", "fail-at takes a command count", {}},
        ControlCase{"fail-at 99999999999", "fail-at takes a command count", {}},
        ControlCase{"fail-at 3 4", "too many words for fail-at", {}},
        ControlCase{"clear now", "too many words for clear", {}},
        ControlCase{"delay 600001", "delay takes milliseconds (at most 600000)", {}},
        ControlCase{"garbage-at 1 noise", "garbage-at modes: random, truncated, status-byte", {}},
        ControlCase{"pull", "unknown command pull", {}}));

}  // namespace
}  // namespace talun_sim::testing
