// Two virtual tokens through the real PC/SC service: duplication from the
// current token onto the second, the second token's notepad, and a T=0
// token's identity and notepad.
#include <gtest/gtest.h>

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cardbridge/cardbridge.h"
#include "commands.h"
#include "connection.h"
#include "harness_client.h"

namespace cardbridge {
namespace {

using Bytes = std::vector<uint8_t>;

std::span<const uint8_t> BytesOf(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

class TwoTokensTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!tokens_.available()) GTEST_SKIP() << "needs the PC/SC harness";
    }
    void Plug(int slot, std::vector<std::string> options = {}) {
        ASSERT_TRUE(tokens_.plug(slot, options)) << "slot " << slot;
    }
    // The current token in slot 0 and the second in slot 1.
    void ConnectBoth() {
        ASSERT_EQ(ConnectToTalun(nullptr, 0), 0);
        ASSERT_EQ(ConnectToSecondTalun(), 0);
    }
    static int32_t Verify(ReaderStruct* token, uint8_t ref, std::string_view value) {
        if (const int32_t rc = SelectApplication(token); rc != CARDBRIDGE_OK) return rc;
        Apdu command = CmdVerify(ref, BytesOf(value));
        return SendSecret(token, command, kVerifyStatus);
    }

    talun_test::HarnessTokens tokens_;
};

// A mode-1 key block made by one token, and whether another token opens it:
// only a token holding the same key does.
Bytes DeriveModeOneKeyBlock(ReaderStruct* token, std::string_view passPhrase) {
    EXPECT_EQ(SendCommand(token, CmdMseSetKey(KeyRefForMode(1))), CARDBRIDGE_OK);
    unsigned char block[kKeyBlockSize];
    uint32_t length = sizeof block;
    EXPECT_EQ(SendCommand(token, CmdDeriveKeyBlock(0x01, BytesOf(passPhrase)), {}, block, &length),
              CARDBRIDGE_OK);
    EXPECT_EQ(length, kKeyBlockSize);
    return Bytes(block, block + kKeyBlockSize);
}

int32_t RecoverModeOneKey(ReaderStruct* token, std::string_view passPhrase, const Bytes& block) {
    if (const int32_t rc = SendCommand(token, CmdMseSetKey(KeyRefForMode(1)));
        rc != CARDBRIDGE_OK) {
        return rc;
    }
    return SendCommand(token, CmdRecoverKey(0x01, BytesOf(passPhrase),
                                            std::span<const uint8_t, kKeyBlockSize>(block)));
}

using cardbridge_pcsc_dupl = TwoTokensTest;

// A message encrypted in mode 1 on the current token, as hex text.
std::string EncryptForOneself(const char* message, const char* passPhrase) {
    uint32_t length = 0;
    EXPECT_EQ(EncryptMes(message, nullptr, &length, 1, passPhrase, ""), 0);
    std::string text(length, '\0');
    EXPECT_EQ(EncryptMes(message, text.data(), &length, 1, passPhrase, ""), 0);
    return text.c_str();
}

// The plaintext, or the result code when decryption fails.
std::string DecryptForOneself(const std::string& text, const char* passPhrase) {
    uint32_t length = 0;
    if (const int32_t rc = DecryptMes(text.c_str(), nullptr, &length, 1, passPhrase, "")) {
        return std::to_string(rc);
    }
    std::string message(length, '\0');
    if (const int32_t rc = DecryptMes(text.c_str(), message.data(), &length, 1, passPhrase, "")) {
        return std::to_string(rc);
    }
    return message.c_str();
}

TEST_F(cardbridge_pcsc_dupl, MakeDublCardCopiesTheKeysToTheSecondToken) {
    Plug(0);
    Plug(1, {"--puk", "87654321"});
    ConnectBoth();
    ReaderStruct* source = CurrentToken();
    ReaderStruct* copy = SecondToken();
    ASSERT_EQ(VerifyPIN("1234", 0), 0);
    ASSERT_EQ(Verify(copy, kRefPin, "1234"), CARDBRIDGE_OK);
    const std::string message = "Сообщение для себя";
    const std::string text = EncryptForOneself(message.c_str(), "phrase");
    ASSERT_FALSE(text.empty());
    const Bytes block = DeriveModeOneKeyBlock(source, "phrase");
    EXPECT_EQ(RecoverModeOneKey(copy, "phrase", block), CARDBRIDGE_ERR_CANNOT_DECRYPT);

    // Each token's own PUK.
    EXPECT_EQ(MakeDublCard("12345678", "12345678"), 149);
    EXPECT_EQ(MakeDublCard("87654321", "87654321"), 149);
    ASSERT_EQ(MakeDublCard("12345678", "87654321"), 0);

    EXPECT_EQ(RecoverModeOneKey(copy, "phrase", block), CARDBRIDGE_OK);
    EXPECT_EQ(RecoverModeOneKey(source, "phrase", block), CARDBRIDGE_OK);

    // The copy, made the current token, decrypts what the source encrypted.
    ASSERT_TRUE(tokens_.pull(0));
    ASSERT_EQ(ConnectToTalun(nullptr, 1), 0);
    ASSERT_EQ(VerifyPIN("1234", 0), 0);
    EXPECT_EQ(DecryptForOneself(text, "phrase"), message);
    EXPECT_EQ(DecryptForOneself(text, "other phrase"), "113");
}

TEST_F(cardbridge_pcsc_dupl, SecondTokensNotepadWithItsOwnVersion) {
    Plug(0);
    Plug(1, {"--version", "5", "--notepad-size", "20000"});
    ConnectBoth();
    int32_t size = 0, policy = 0;
    // Given version 6, a version-5 second token would be asked for a policy
    // it cannot tell (120).
    ASSERT_EQ(GetNoteInf(&size, &policy, 6, 1), 0);
    EXPECT_EQ(size, 20000);
    EXPECT_EQ(policy, 1);
    ASSERT_EQ(GetNoteInf(&size, &policy, 6, 0), 0);
    EXPECT_EQ(size, 12448);

    ASSERT_TRUE(tokens_.pull(1));
    Plug(1, {"--version", "6", "--notepad-policy", "password"});
    ASSERT_EQ(ConnectToSecondTalun(), 0);
    ASSERT_EQ(GetNoteInf(&size, &policy, 0, 1), 0);
    EXPECT_EQ(policy, 2);

    // A write with the flag lands on the second token only.
    ASSERT_EQ(Verify(SecondToken(), kRefNotePassword, "5555"), CARDBRIDGE_OK);
    Bytes data(300);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 3 + 1);
    ASSERT_EQ(WriteNote(data.data(), 300, 10, 1), 0);
    EXPECT_EQ(WriteNote(data.data(), 300, 10, 0), 104);  // the current token's PIN is not verified

    ASSERT_EQ(VerifyPIN("1234", 0), 0);
    Bytes read(310);
    uint32_t count = 310;
    ASSERT_EQ(ReadNote(read.data(), &count, 0), 0);
    EXPECT_EQ(read, Bytes(310, 0));

    // Made the current token, the second one shows what was written.
    ASSERT_TRUE(tokens_.pull(0));
    ASSERT_EQ(ConnectToTalun(nullptr, 1), 0);
    ASSERT_EQ(VerifyNotePas("5555", 0), 0);
    count = 310;
    ASSERT_EQ(ReadNote(read.data(), &count, 0), 0);
    EXPECT_EQ(Bytes(read.begin(), read.begin() + 10), Bytes(10, 0));
    EXPECT_EQ(Bytes(read.begin() + 10, read.end()), data);
}

TEST_F(cardbridge_pcsc_dupl, T0TokenIdentityAndNotepad) {
    Plug(0, {"--t0", "--serial", "0A0B0C0D0E0F10", "--notepad-policy", "password", "--raw-reads"});
    ASSERT_EQ(ConnectToTalun(nullptr, 1), 0);
    ASSERT_EQ(IsReaderProtocolT0(CurrentToken()), 1);
    // Read with Le 00, completed through the 6C 07 follow-up.
    char serial[15];
    ASSERT_EQ(GetSN(serial), 0);
    EXPECT_EQ(std::string(serial), "0A0B0C0D0E0F10");

    int32_t version = 0, size = 0, policy = 0;
    ASSERT_EQ(GetCardVer(&version), 0);
    EXPECT_EQ(version, 6);
    ASSERT_EQ(GetNoteInf(&size, &policy, version, 0), 0);
    EXPECT_EQ(size, 12448);
    EXPECT_EQ(policy, 2);

    ASSERT_EQ(VerifyNotePas("5555", 0), 0);
    Bytes data(600);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 5 + 2);
    ASSERT_EQ(WriteNote(data.data(), 600, 12448 - 600, 0), 0);
    Bytes read(1000);
    uint32_t count = 1000;
    ASSERT_EQ(ReadNote(read.data(), &count, 12448 - 600), 0);
    ASSERT_EQ(count, 600u);
    read.resize(count);
    EXPECT_EQ(read, data);
}

TEST_F(cardbridge_pcsc_dupl, T1SerialNumber) {
    Plug(1, {"--serial", "FFEEDDCCBBAA99"});
    ASSERT_EQ(ConnectToTalun(nullptr, 1), 0);
    ASSERT_EQ(IsReaderProtocolT0(CurrentToken()), 0);
    char serial[15];
    ASSERT_EQ(GetSN(serial), 0);
    EXPECT_EQ(std::string(serial), "FFEEDDCCBBAA99");
}

}  // namespace
}  // namespace cardbridge
