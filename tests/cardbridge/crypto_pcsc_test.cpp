// Two virtual tokens through the real PC/SC service: a group created on one
// and joined by the other, then messages and files encrypted in group mode
// on one token and decrypted on the other.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "cardbridge/cardbridge.h"
#include "connection.h"
#include "file_calls.h"
#include "harness_client.h"

namespace {

using namespace file_calls;

class CryptoPcscTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!tokens_.available()) GTEST_SKIP() << "needs the PC/SC harness";
    }
    // Makes the token of `slot` the only one in a reader, and the current
    // token, with its PIN verified. A token pulled out earlier comes back
    // with its state.
    void Use(int slot) {
        const int other = 1 - slot;
        if (plugged_.erase(other) != 0) {
            ASSERT_TRUE(tokens_.pull(other));
        }
        if (plugged_.insert(slot).second) {
            ASSERT_TRUE(tokens_.plug(slot, {}, !seen_.contains(slot)));
        }
        seen_.insert(slot);
        ASSERT_EQ(ConnectToTalun(nullptr, 1), 0);
        ASSERT_NE(cardbridge::CurrentToken(), nullptr);
        ASSERT_EQ(std::string(cardbridge::CurrentToken()->name), tokens_.readerName(slot));
        ASSERT_EQ(VerifyPIN("1234", 0), 0);
    }
    static std::string Text(int32_t (*call)(const char*, char*, uint32_t*), const char* arg) {
        char text[256];
        uint32_t size = sizeof text;
        EXPECT_EQ(call(arg, text, &size), 0);
        return text;
    }

    talun_test::HarnessTokens tokens_;
    std::set<int> plugged_, seen_;
};
using cardbridge_pcsc_crypto = CryptoPcscTest;

TEST_F(cardbridge_pcsc_crypto, GroupSharedBetweenTwoTokens) {
    const int admin = 0, member = 1;
    Use(admin);
    ASSERT_EQ(CreateGroup("team", "group pass"), 0);

    Use(member);
    char request[256];
    uint32_t size = sizeof request;
    ASSERT_EQ(CreateRequestForGroup("group pass", request, &size), 0);

    Use(admin);
    char invitation[256];
    size = sizeof invitation;
    ASSERT_EQ(CreateInviteForGroup("team", request, invitation, &size), 0);

    Use(member);
    ASSERT_EQ(AcceptInviteForGroup(invitation, "team", "group pass"), 0);
    unsigned char list[100];
    size = sizeof list;
    ASSERT_EQ(GetGroupList(list, &size), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(list), size), std::string("\0team\0", 6));

    // The member encrypts, the administrator decrypts.
    const Key key{3, "file phrase", "team"};
    char message[200];
    size = sizeof message;
    ASSERT_EQ(EncryptMes("Привет, группа", message, &size, 3, "file phrase", "team"), 0);
    Bytes plain(3 * kChunk + 100);
    std::mt19937 rng(1);
    for (auto& b : plain) b = static_cast<uint8_t>(rng());
    const FileResult tokenFile = EncryptLikeApp(plain, key, false);
    const FileResult hostFile = EncryptLikeApp(plain, key, true);
    ASSERT_EQ(tokenFile.rc, 0);
    ASSERT_EQ(hostFile.rc, 0);

    Use(admin);
    char text[100];
    size = sizeof text;
    ASSERT_EQ(DecryptMes(message, text, &size, 3, "file phrase", "team"), 0);
    EXPECT_STREQ(text, "Привет, группа");
    for (const FileResult* file : {&tokenFile, &hostFile}) {
        const FileResult decrypted = DecryptLikeApp(file->data, key);
        ASSERT_EQ(decrypted.rc, 0);
        EXPECT_EQ(decrypted.data, plain);
    }
    // Another group of the same name is another key.
    ASSERT_EQ(DeleteGroup("team"), 0);
    ASSERT_EQ(CreateGroup("team", "group pass"), 0);
    EXPECT_EQ(DecryptLikeApp(hostFile.data, key).rc, 113);
}

}  // namespace
