// Token discovery through the real PC/SC service: the harness's pcscd with
// virtual tokens in vpcd readers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cardbridge/cardbridge.h"
#include "commands.h"
#include "connection.h"
#include "harness_client.h"

namespace cardbridge {
namespace {

// Each test gets its own set of tokens through the member below, so a test has to plug in what it
// needs and finds nothing left by another.
class PcscConnectionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Skipping in SetUp keeps the test body from running, so a machine without the harness
        // reports a skip and no failure.
        if (!tokens_.available()) GTEST_SKIP() << "needs the PC/SC harness";
    }
    void Plug(int slot, std::vector<std::string> options = {}) {
        ASSERT_TRUE(tokens_.plug(slot, options)) << "slot " << slot;
    }
    // A missing reader or name gives an empty string, so the comparison with the expected name
    // fails cleanly instead of reading through a null pointer.
    static std::string NameOf(ReaderStruct* reader) {
        return reader != nullptr && reader->name != nullptr ? reader->name : "";
    }
    // The token answers a command on this connection.
    static bool Answers(ReaderStruct* reader) { return SelectApplication(reader) == CARDBRIDGE_OK; }

    talun_test::HarnessTokens tokens_;
};
using cardbridge_pcsc_connection = PcscConnectionTest;

TEST_F(cardbridge_pcsc_connection, OneOnlyRefusesTwoTokens) {
    Plug(0);
    Plug(1);
    // With 1 as the second argument two tokens are an error, 124; with 0 the first one found is
    // taken.
    EXPECT_EQ(ConnectToTalun(nullptr, 1), 124);
    EXPECT_EQ(ConnectToTalun(nullptr, 0), 0);
    EXPECT_EQ(NameOf(CurrentToken()), tokens_.readerName(0));  // the first listed
    EXPECT_TRUE(Answers(CurrentToken()));
}

TEST_F(cardbridge_pcsc_connection, OtherCardDoesNotCount) {
    Plug(0, {"--other-card"});
    // A card is in the reader, but it is not counted as a token, so the result is 123. The same
    // card then does not stand in the way of the real token in slot 1.
    EXPECT_EQ(ConnectToTalun(nullptr, 1), 123);
    Plug(1);
    EXPECT_EQ(ConnectToTalun(nullptr, 1), 0);
    EXPECT_EQ(NameOf(CurrentToken()), tokens_.readerName(1));
    EXPECT_EQ(CheckCurrentReader(), 0);
    EXPECT_EQ(VerifyPIN("1234", 0), 0);
}

TEST_F(cardbridge_pcsc_connection, SecondTokenOnAnotherReader) {
    Plug(0);
    ASSERT_EQ(ConnectToTalun(nullptr, 1), 0);
    EXPECT_EQ(ConnectToSecondTalun(), 123);  // only the current token's reader has one
    Plug(1);
    EXPECT_EQ(ConnectToSecondTalun(), 0);
    EXPECT_EQ(NameOf(SecondToken()), tokens_.readerName(1));
    // Both stay usable whichever of them connected last.
    EXPECT_TRUE(Answers(CurrentToken()));
    EXPECT_TRUE(Answers(SecondToken()));
    ASSERT_EQ(ConnectToTalun(nullptr, 0), 0);
    EXPECT_EQ(NameOf(CurrentToken()), tokens_.readerName(0));
    EXPECT_TRUE(Answers(SecondToken()));
    EXPECT_EQ(ConnectToSecondTalun(), 0);
    EXPECT_TRUE(Answers(CurrentToken()));
}

TEST_F(cardbridge_pcsc_connection, CheckAfterTheTokenWentAway) {
    Plug(1);
    // Connecting repeatedly has to leave one usable connection, which the check and the PIN below
    // then use.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(ConnectToTalun(nullptr, 1), 0);
    EXPECT_EQ(CheckCurrentReader(), 0);
    EXPECT_EQ(VerifyPIN("1234", 0), 0);
    ASSERT_TRUE(tokens_.pull(1));
    const int32_t rc = CheckCurrentReader();
    // The absent state, or the service's own result for a removed card.
    EXPECT_TRUE(rc == 1 || rc < 0) << rc;
    EXPECT_EQ(ConnectToTalun(nullptr, 1), 123);
}

TEST_F(cardbridge_pcsc_connection, ResetEndsTheTokensSession) {
    Plug(0);
    ASSERT_EQ(ConnectToTalun(nullptr, 1), 0);
    ReaderStruct* token = CurrentToken();
    EXPECT_EQ(IsReaderProtocolT0(token), 0);
    EXPECT_EQ(BeginReaderTransaction(token), 0);
    EXPECT_EQ(EndReaderTransaction(token), 0);
    struct Case {
        int32_t mode;
        int32_t stateAfter;  // VERIFY without data: 0 verified, 150 not
    };
    // Mode 0 keeps the verified PIN, while modes 1 and 2 lose it.
    for (const Case c : {Case{0, 0}, Case{1, 150}, Case{2, 150}}) {
        // The PIN is verified again in each turn, since the turn before may have ended the session
        // and the starting state must be the same.
        ASSERT_EQ(VerifyPIN("1234", 0), 0);
        EXPECT_EQ(ResetReader(token, c.mode), 0) << c.mode;
        // A null PIN asks for the state without presenting a value, so the question itself does
        // not change what is measured.
        EXPECT_EQ(VerifyPIN(nullptr, 0), c.stateAfter) << c.mode;
    }
}

TEST_F(cardbridge_pcsc_connection, T0TokenAnswersThroughFollowUps) {
    Plug(0, {"--t0"});
    ASSERT_EQ(ConnectToTalun(nullptr, 1), 0);
    ReaderStruct* token = CurrentToken();
    EXPECT_EQ(IsReaderProtocolT0(token), 1);
    const Apdu serial = CmdReadSerialNumber(true);
    // Exactly as long as the serial number, so the answer must arrive without its status bytes.
    unsigned char answer[7];
    uint32_t length = sizeof answer;
    ASSERT_EQ(Transmit(serial.bytes, serial.length, answer, &length, token), 0);
    EXPECT_EQ(std::vector<uint8_t>(answer, answer + length),
              (std::vector<uint8_t>{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD}));
    EXPECT_EQ(VerifyPIN("1234", 0), 0);
}

}  // namespace
}  // namespace cardbridge
