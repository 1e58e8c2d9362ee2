// Connecting the current token through a transmit callback.
#include <string>
#include <vector>

#include "token_fixture.h"

namespace {

using Lines = std::vector<std::string>;

using cardbridge_connection = TokenTest;

TEST_F(cardbridge_connection, SelectsTheApplicationThroughTheCallback) {
    EXPECT_EQ(ConnectToTalun(talun_sim::Loopback::transmit, 1), 0);
    EXPECT_EQ(Sent(), (Lines{kSelectApplication}));
    EXPECT_EQ(CheckCurrentReader(), 0);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(cardbridge_connection, CardWithoutTheApplicationIsNoToken) {
    talun_sim::Profile other;
    other.otherCard = true;
    talun_sim::Card otherCard(other);
    loopback_.reset();
    {
        talun_sim::Loopback toOther(otherCard);
        EXPECT_EQ(ConnectToTalun(talun_sim::Loopback::transmit, 0), 123);
        EXPECT_EQ(toOther.logHex(), (Lines{kSelectApplication}));
    }
    // Nothing answers at all.
    EXPECT_EQ(ConnectToTalun(talun_sim::Loopback::transmit, 0), 123);
    // The earlier token is still the current one.
    loopback_ = std::make_unique<talun_sim::Loopback>(*card_);
    EXPECT_EQ(CheckCurrentReader(), 0);
    EXPECT_EQ(VerifyPIN("1234", 0), 0);
}

TEST_F(cardbridge_connection, ReconnectingReplacesTheCurrentToken) {
    // Each replaced token is released; the leak checker of the sanitizer
    // build would report the ones that are not.
    for (int i = 0; i < 5; ++i) ASSERT_EQ(ConnectToTalun(talun_sim::Loopback::transmit, 1), 0);
    EXPECT_EQ(Sent().size(), 5u);
    EXPECT_EQ(VerifyPIN("1234", 0), 0);
}

}  // namespace
