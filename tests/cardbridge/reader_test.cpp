// The reader session layer through a scripted transmit callback: every
// command the layer sends is recorded, every answer comes from the script.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cardbridge/cardbridge.h"
#include "token_sim/card.h"

namespace {

using talun_sim::Bytes;

// Bad hex in a table is reported together with its text, but the function still returns, so the
// test goes on with whatever was parsed.
Bytes B(std::string_view hex) {
    Bytes out;
    EXPECT_TRUE(talun_sim::parseHex(hex, out)) << hex;
    return out;
}

Bytes Repeat(uint8_t byte, size_t count) {
    return Bytes(count, byte);
}

// The first argument is taken by value, so shared constants such as "sixteen" stay unchanged when
// a status word is appended.
Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The token's side: answers in order, and the length each answer claims
// (normally its size; a larger claim tests the layer's bounds check).
struct ScriptedAnswer {
    Bytes bytes;
    // Left empty, the callback reports the true size. The default lets most table rows give just
    // the bytes.
    std::optional<uint32_t> claimedLength = std::nullopt;
};
// The callback is a plain function without a context argument, so the script and the records have
// to live in globals. The number of commands sent so far selects the next answer.
std::vector<ScriptedAnswer> g_answers;
std::vector<Bytes> g_sent;
std::vector<uint32_t> g_capacities;

// Stands in for the transport. On entry *responseLength is the room the layer offers, on return
// the length of the answer, so it is recorded before it is overwritten.
void ScriptedTransmit(const unsigned char* command, uint32_t length, unsigned char* response,
                      uint32_t* responseLength) {
    g_sent.emplace_back(command, command + length);
    g_capacities.push_back(*responseLength);
    // The command was already stored above, so the first one has index 0 and gets the first
    // answer.
    const size_t index = g_sent.size() - 1;
    // A script that has run out answers with length 0, which the layer treats as a failed
    // exchange. An unexpected extra command therefore shows up in the result as well.
    if (index >= g_answers.size()) {
        *responseLength = 0;
        return;
    }
    const ScriptedAnswer& answer = g_answers[index];
    // Copies the real bytes even if a larger length is claimed. The script's answers must
    // therefore fit the 258 bytes the layer offers.
    std::copy(answer.bytes.begin(), answer.bytes.end(), response);
    *responseLength = answer.claimedLength.value_or(static_cast<uint32_t>(answer.bytes.size()));
}

class ReaderTest : public ::testing::Test {
  protected:
    // Globals outlive a test, so they are emptied before the callback is installed. Passing a
    // callback to OpenReaderContext switches the layer into callback mode.
    void SetUp() override {
        g_answers.clear();
        g_sent.clear();
        g_capacities.clear();
        ASSERT_EQ(OpenReaderContext(nullptr, ScriptedTransmit), 0);
        // In callback mode no reader has to be named, so the structure is made without a name.
        reader_ = AllocReaderStruct(nullptr);
        ASSERT_NE(reader_, nullptr);
    }
    // GoogleTest calls this even when SetUp stopped early. The pointer is then still null, which
    // FreeReaderStruct accepts.
    void TearDown() override { FreeReaderStruct(reader_); }

    ReaderStruct* reader_ = nullptr;
};

struct TransmitCase {
    const char* name;
    Bytes command;
    // The capacity is what the caller claims for its buffer, not the real size of the array, which
    // stays at 300 bytes.
    std::optional<uint32_t> capacity;  // nullopt: no response buffer or length
    std::vector<ScriptedAnswer> answers;
    std::vector<Bytes> expectedSent;
    int32_t expectedResult;
    // Compared just when the row expects a command to be sent.
    uint16_t expectedSw;
    Bytes expectedData;  // checked when the result is 0 and a buffer is given
};

// Two status words cause a second command. After 61 xx the layer sends 00 C0 for xx bytes but no
// more than the caller's room: 61 10 with room for 10 asks for 0A, without a buffer for 10. After
// 6C xx it repeats the first four bytes with xx as the length and drops any data field.
std::vector<TransmitCase> TransmitCases() {
    // Sixteen bytes match the 10 (hex) that the status 61 10 announces.
    const Bytes sixteen = Repeat(0x5A, 16);
    // Seven bytes match the status 6C 07 and also fill the caller's capacity of 7 exactly.
    const Bytes serial = B("01 23 45 67 89 AB CD");
    // The results in the rows: 0 for 90 00, or for 61 xx in answer to the second command; 5 for
    // another status word; 1 for an answer too short to hold a status word or longer than the 258
    // bytes offered; 3 for a command under four bytes or data that does not fit the caller's
    // buffer.
    return {
        {"DataAnd9000",
         B("00 B0 00 00 00"),
         256,
         {{B("00 04 90 00")}},
         {B("00 B0 00 00 00")},
         0,
         0x9000,
         B("00 04")},
        {"GetResponseWithLargeBuffer",
         B("80 FE 00 00 00"),
         256,
         {{B("61 10")}, {Concat(sixteen, B("90 00"))}},
         {B("80 FE 00 00 00"), B("00 C0 00 00 10")},
         0,
         0x9000,
         sixteen},
        {"GetResponseAsksNoMoreThanTheBuffer",
         B("80 FE 00 00 00"),
         10,
         {{B("61 10")}, {Concat(Repeat(0x5A, 10), B("90 00"))}},
         {B("80 FE 00 00 00"), B("00 C0 00 00 0A")},
         0,
         0x9000,
         Repeat(0x5A, 10)},
        {"GetResponseWithoutBufferAsksSw2",
         B("80 FE 00 00 00"),
         std::nullopt,
         {{B("61 10")}, {Concat(sixteen, B("90 00"))}},
         {B("80 FE 00 00 00"), B("00 C0 00 00 10")},
         0,
         0x9000,
         {}},
        {"WrongLengthRepeatsTheHeader",
         B("80 FE 06 00 00"),
         7,
         {{B("6C 07")}, {Concat(serial, B("90 00"))}},
         {B("80 FE 06 00 00"), B("80 FE 06 00 07")},
         0,
         0x9000,
         serial},
        {"WrongLengthDropsTheDataField",
         B("00 B1 00 00 04 54 02 00 00"),
         256,
         {{B("6C 03")}, {B("53 01 00 90 00")}},
         {B("00 B1 00 00 04 54 02 00 00"), B("00 B1 00 00 03")},
         0,
         0x9000,
         B("53 01 00")},
        {"DataWithRefusalIsNotCopied",
         B("00 B0 00 00 00"),
         256,
         {{B("01 02 6A 82")}},
         {B("00 B0 00 00 00")},
         5,
         0x6A82,
         {}},
        {"RefusalWithoutData",
         B("00 A4 04 0C 02 3F 00"),
         256,
         {{B("6A 82")}},
         {B("00 A4 04 0C 02 3F 00")},
         5,
         0x6A82,
         {}},
        {"SecondMoreDataCountsAsSuccess",
         B("80 FE 00 00 00"),
         256,
         {{B("61 04")}, {B("AA BB CC DD 61 08")}},
         {B("80 FE 00 00 00"), B("00 C0 00 00 04")},
         0,
         0x6108,
         B("AA BB CC DD")},
        {"FollowUpRefused",
         B("80 FE 00 00 00"),
         256,
         {{B("61 04")}, {B("69 85")}},
         {B("80 FE 00 00 00"), B("00 C0 00 00 04")},
         5,
         0x6985,
         {}},
        {"FollowUpWithoutStatusWord",
         B("80 FE 00 00 00"),
         256,
         {{B("61 04")}, {B("AA")}},
         {B("80 FE 00 00 00"), B("00 C0 00 00 04")},
         1,
         0x6104,
         {}},
        {"AnswerLargerThanCallersBuffer",
         B("00 B0 00 00 00"),
         16,
         {{Concat(Repeat(0x11, 20), B("90 00"))}},
         {B("00 B0 00 00 00")},
         3,
         0x9000,
         {}},
        {"AnswerThatJustFits",
         B("00 B0 00 00 00"),
         20,
         {{Concat(Repeat(0x11, 20), B("90 00"))}},
         {B("00 B0 00 00 00")},
         0,
         0x9000,
         Repeat(0x11, 20)},
        {"OneByteAnswer", B("00 B0 00 00 00"), 256, {{B("90")}}, {B("00 B0 00 00 00")}, 1, 0, {}},
        {"EmptyAnswer", B("00 B0 00 00 00"), 256, {{Bytes{}}}, {B("00 B0 00 00 00")}, 1, 0, {}},
        {"AnswerClaimingMoreThanTheCapacity",
         B("00 B0 00 00 00"),
         256,
         {{B("90 00"), 259}},
         {B("00 B0 00 00 00")},
         1,
         0,
         {}},
        {"ShortCommandSendsNothing", B("00 B0 00"), 256, {}, {}, 3, 0, {}},
    };
}

using cardbridge_reader = ReaderTest;

class TransmitTest : public ReaderTest, public ::testing::WithParamInterface<TransmitCase> {};

TEST_P(TransmitTest, SendsAndAnswersExactly) {
    const TransmitCase& c = GetParam();
    // SetUp has already emptied the globals, so the script is put in place here, before the first
    // command.
    g_answers = c.answers;
    unsigned char response[300];
    // The filler makes a stray write visible: after a failure the first byte must still be EE.
    std::fill(std::begin(response), std::end(response), 0xEE);
    // Goes in as the capacity and comes back as the number of data bytes, without the status word.
    uint32_t length = c.capacity.value_or(0);
    const int32_t rc =
        Transmit(c.command.data(), static_cast<uint32_t>(c.command.size()),
                 c.capacity ? response : nullptr, c.capacity ? &length : nullptr, reader_);
    EXPECT_EQ(rc, c.expectedResult);
    EXPECT_EQ(g_sent, c.expectedSent);
    // The layer receives into a buffer of its own: 256 data bytes and 2 for the status word. The
    // callback sees that size even if the caller offers 10 bytes or none.
    for (uint32_t capacity : g_capacities) EXPECT_EQ(capacity, 258u);
    if (!c.expectedSent.empty()) {
        // The status word survives failures. If the follow-up brings no status word, the one from
        // the first answer stays, as 6104 does in FollowUpWithoutStatusWord.
        EXPECT_EQ(GetSW(reader_), c.expectedSw);
    }
    if (rc == 0 && c.capacity) {
        EXPECT_EQ(Bytes(response, response + length), c.expectedData);
    } else if (c.capacity) {
        // A failed exchange leaves the caller's buffer and length alone.
        EXPECT_EQ(length, *c.capacity);
        EXPECT_EQ(response[0], 0xEE);
    }
    // The stored error is set for a failed exchange, result 1. A refusal by the token (5) or a bad
    // argument (3) leaves it at 0.
    EXPECT_EQ(ReaderGetLastError(reader_), rc == 1 ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(cardbridge_reader, TransmitTest, ::testing::ValuesIn(TransmitCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The reader is required even in callback mode, and the check comes before the callback is called.
TEST_F(cardbridge_reader, TransmitWithoutReaderSendsNothing) {
    const Bytes command = B("00 B0 00 00 00");
    EXPECT_EQ(Transmit(command.data(), 5, nullptr, nullptr, nullptr), 3);
    EXPECT_TRUE(g_sent.empty());
}

// In callback mode there is no reader service to talk to, so these calls report success without
// doing anything, and the card handle stays 0.
TEST_F(cardbridge_reader, CallbackModeLeavesTheServiceAlone) {
    ReaderStruct* named = AllocReaderStruct("Some Reader 00 00");
    EXPECT_EQ(OpenReader("Some Reader 00 00", named, 1), 0);
    EXPECT_EQ(named->card, 0);
    EXPECT_EQ(CloseReader(named), 0);
    EXPECT_EQ(ResetReader(named, 2), 0);
    EXPECT_EQ(IsCardPowered(named), 0);
    EXPECT_EQ(IsReaderProtocolT0(named), 0);
    char list[16];
    // The odd start value shows that ListReaders does not touch the length: success here does not
    // mean that a list was written.
    uint32_t length = 12345;
    EXPECT_EQ(ListReaders(list, &length), 0);
    EXPECT_EQ(length, 12345u);
    EXPECT_TRUE(g_sent.empty());
    FreeReaderStruct(named);
}

// Outside callback mode, with no service context open.
class ServiceReaderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Leaves callback mode; whatever context that opens is closed again.
        OpenReaderContext(nullptr, nullptr);
        // The call above may or may not have opened a context, depending on the machine, so both
        // results are ignored. What counts is that none is open afterwards.
        CloseReaderContext();
    }
};
using cardbridge_reader_service = ServiceReaderTest;

// Bad arguments give 3 and a missing context gives 2. The argument check comes first, so these
// results do not depend on whether the machine has a reader service.
TEST_F(cardbridge_reader_service, ChecksArgumentsBeforeTheService) {
    ReaderStruct* unnamed = AllocReaderStruct(nullptr);
    ReaderStruct* named = AllocReaderStruct("Some Reader 00 00");
    // Neither the argument nor the structure supplies a name here; null and empty count the same.
    EXPECT_EQ(OpenReader(nullptr, unnamed, 0), 3);
    EXPECT_EQ(OpenReader("", unnamed, 0), 3);
    EXPECT_EQ(OpenReader(nullptr, nullptr, 0), 3);
    // A stored name is enough to get as far as the missing context.
    EXPECT_EQ(OpenReader(nullptr, named, 0), 2);
    EXPECT_EQ(CloseReader(nullptr), 3);
    // Closing a reader that was not connected succeeds even without a context, so cleanup code may
    // call it regardless.
    EXPECT_EQ(CloseReader(named), 0);  // not connected
    EXPECT_EQ(ResetReader(nullptr, 1), 3);
    EXPECT_EQ(IsCardPowered(nullptr), 3);
    EXPECT_EQ(IsCardPowered(named), 2);
    EXPECT_EQ(BeginReaderTransaction(nullptr), 3);
    EXPECT_EQ(BeginReaderTransaction(named), 2);
    EXPECT_EQ(EndReaderTransaction(nullptr), 3);
    EXPECT_EQ(EndReaderTransaction(named), 2);
    const Bytes command = B("00 B0 00 00 00");
    EXPECT_EQ(Transmit(command.data(), 5, nullptr, nullptr, named), 2);
    char list[16];
    uint32_t length = sizeof list;
    EXPECT_EQ(ListReaders(list, &length), 2);
    EXPECT_EQ(CloseReaderContext(), 1);  // nothing to release
    FreeReaderStruct(unnamed);
    FreeReaderStruct(named);
}

TEST(cardbridge_reader_struct, AllocCopiesTheNameAndComparesIt) {
    char name[] = "Virtual PCD 00 00";
    ReaderStruct* reader = AllocReaderStruct(name);
    ASSERT_NE(reader, nullptr);
    // A different address shows that the structure holds its own copy. Overwriting the caller's
    // array below must not reach it.
    EXPECT_NE(reader->name, name);
    name[0] = 'X';
    EXPECT_STREQ(reader->name, "Virtual PCD 00 00");
    EXPECT_EQ(reader->card, 0);
    EXPECT_EQ(reader->sw, 0);

    EXPECT_EQ(IsCurrentReader(reader, "Virtual PCD 00 00"), 1);
    // The whole name has to match: neither a different last digit nor a shorter name with the same
    // beginning is enough.
    EXPECT_EQ(IsCurrentReader(reader, "Virtual PCD 00 01"), 0);
    EXPECT_EQ(IsCurrentReader(reader, "Virtual PCD 00"), 0);
    EXPECT_EQ(IsCurrentReader(reader, nullptr), 0);
    EXPECT_EQ(IsCurrentReader(nullptr, "Virtual PCD 00 00"), 0);
    ReaderStruct* unnamed = AllocReaderStruct(nullptr);
    EXPECT_EQ(unnamed->name, nullptr);
    // A reader without a name matches no name, and the missing string is not compared.
    EXPECT_EQ(IsCurrentReader(unnamed, "Virtual PCD 00 00"), 0);

    // Both getters answer 0 for a null reader, the same value a fresh structure has as its status
    // word.
    EXPECT_EQ(GetSW(nullptr), 0);
    EXPECT_EQ(ReaderGetLastError(nullptr), 0);
    FreeReaderStruct(reader);
    FreeReaderStruct(unnamed);
    FreeReaderStruct(nullptr);
}

}  // namespace
