// A virtual token made the current token through the in-process loopback,
// with the commands it received; each test starts from a fresh one.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cardbridge/cardbridge.h"
#include "token_sim/card.h"
#include "token_sim/loopback.h"

inline constexpr const char* kSelectApplication = "00 A4 04 0C 0A 54 41 4C 55 4E 5F 50 53 43 48";

class TokenTest : public ::testing::Test {
  protected:
    void Connect(const talun_sim::Profile& profile = {}) {
        loopback_.reset();
        card_ = std::make_unique<talun_sim::Card>(profile);
        loopback_ = std::make_unique<talun_sim::Loopback>(*card_);
        ASSERT_EQ(ConnectToTalun(talun_sim::Loopback::transmit, 0), 0);
        loopback_->clearLog();
    }
    void SetUp() override { Connect(); }

    // Commands received since the last call, as hex lines.
    std::vector<std::string> Sent() {
        std::vector<std::string> sent = loopback_->logHex();
        loopback_->clearLog();
        return sent;
    }

    // GetError's text for the last failure.
    static std::string ErrorText() {
        char text[1000];
        uint32_t length = sizeof text;
        EXPECT_EQ(GetError(text, &length), 0);
        return text;
    }

    std::unique_ptr<talun_sim::Card> card_;
    std::unique_ptr<talun_sim::Loopback> loopback_;
};
