// ReaderConnection through the whole chain: the real plug-in on the channel,
// libpcsclite, the harness's pcscd and virtual tokens in its readers.
#include <cardbridge/cardbridge.h>
#include <gtest/gtest.h>
#include <reader_connection/reader_connection.h>

#include "harness_client.h"

namespace {

using reader_connection::ReaderConnection;

class ChainTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!tokens.available()) GTEST_SKIP() << "needs the PC/SC harness (run through ctest)";
        host.registerPlugin(CardbridgeRegisterWithRegistrar);
        reader.connect_failure_pause = std::chrono::milliseconds(0);
    }
    talun_test::HarnessTokens tokens;
    reader_connection::PluginHost host;
    ReaderConnection reader{host};
};

TEST_F(ChainTest, ConnectReadsSerialAndVersionAndCachesThePin) {
    ASSERT_TRUE(tokens.plug(0, {"--serial", "11111111111111", "--version", "9", "--retries", "6"}));
    EXPECT_TRUE(reader.readerCheckOneTalun());
    ASSERT_EQ(reader.readerConnect(), 0);
    EXPECT_EQ(reader.current_card_sn, "11111111111111");
    EXPECT_EQ(reader.current_card_ver, 9);

    EXPECT_EQ(reader.readerVerifyPin(""), 146);  // asks, uses no attempt
    EXPECT_TRUE(reader.cached_pas.isEmpty());
    ASSERT_EQ(reader.readerVerifyPin("1234"), 0);
    EXPECT_TRUE(reader.isPinCached());
    EXPECT_EQ(reader.readerVerifyPin(""), 0);  // still verified in this session
    EXPECT_EQ(reader.cached_pas, "1234");
    EXPECT_EQ(reader.readerCheck(), 0);

    // Another token in the reader: the cache belongs to the first one.
    ASSERT_TRUE(tokens.pull(0));
    EXPECT_NE(reader.readerCheck(), 0);
    ASSERT_TRUE(tokens.plug(0, {"--serial", "22222222222222"}));
    EXPECT_EQ(reader.readerConnect({.cachedReader = true}), ReaderConnection::kOtherToken);
    EXPECT_EQ(reader.current_card_sn, "22222222222222");
    EXPECT_FALSE(reader.isPinCached());

    // No token at all: the failure, after the (shortened) pause.
    ASSERT_TRUE(tokens.pull(0));
    EXPECT_NE(reader.readerConnect(), 0);
    EXPECT_FALSE(reader.readerCheckOneTalun());
}

TEST_F(ChainTest, CreateNoteMakesTheTokenVersionFour) {
    ASSERT_TRUE(tokens.plug(0, {"--no-notepad", "--version", "3"}));
    ASSERT_EQ(reader.readerConnect(), 0);
    EXPECT_EQ(reader.current_card_ver, 3);
    ASSERT_EQ(reader.readerVerifyPin("1234"), 0);
    ASSERT_EQ(reader.readerCreateNote(), 0);
    EXPECT_EQ(reader.current_card_ver, 4);
    EXPECT_EQ(reader.readerGetNoteInf(), (std::vector<int32_t>{12448, 1}));
    EXPECT_EQ(reader.readerGetCardVer(), 4);
    EXPECT_EQ(reader.readerCreateNote(), 120);  // it exists now
    EXPECT_FALSE(reader.readerGetError().isEmpty());
}

}  // namespace
