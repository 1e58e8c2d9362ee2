// A virtual token whose answers a test can replace: a command that begins
// with a forged prefix gets the forged answer (data and status word), every
// other command the token's own. For answers a sound token never gives.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "cardbridge/cardbridge.h"
#include "token_sim/card.h"

class ForgingToken {
  public:
    // Makes `card` the current token behind the forging callback.
    explicit ForgingToken(talun_sim::Card& card) : card_(card) {
        active_ = this;
        EXPECT_EQ(ConnectToTalun(&ForgingToken::Transmit, 0), 0);
    }
    ~ForgingToken() { active_ = nullptr; }
    ForgingToken(const ForgingToken&) = delete;
    ForgingToken& operator=(const ForgingToken&) = delete;

    void Forge(const std::string& prefixHex, const std::string& answerHex) {
        talun_sim::Bytes prefix, answer;
        ASSERT_TRUE(talun_sim::parseHex(prefixHex, prefix));
        ASSERT_TRUE(talun_sim::parseHex(answerHex, answer));
        forged_.emplace_back(std::move(prefix), std::move(answer));
    }
    // How many commands began with `prefixHex`.
    int Count(const std::string& prefixHex) const {
        talun_sim::Bytes prefix;
        EXPECT_TRUE(talun_sim::parseHex(prefixHex, prefix));
        return static_cast<int>(std::count_if(sent_.begin(), sent_.end(), [&](const auto& c) {
            return c.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), c.begin());
        }));
    }

  private:
    static void Transmit(const unsigned char* command, uint32_t length, unsigned char* response,
                         uint32_t* responseLength) {
        if (active_ == nullptr) {
            *responseLength = 0;
            return;
        }
        ForgingToken& self = *active_;
        const talun_sim::Bytes sent(command, command + length);
        self.sent_.push_back(sent);
        talun_sim::Bytes answer;
        const auto forged = std::find_if(self.forged_.begin(), self.forged_.end(), [&](auto& f) {
            return sent.size() >= f.first.size() &&
                   std::equal(f.first.begin(), f.first.end(), sent.begin());
        });
        answer = forged != self.forged_.end() ? forged->second : self.card_.transmit(sent);
        *responseLength = std::min<uint32_t>(*responseLength, static_cast<uint32_t>(answer.size()));
        std::memcpy(response, answer.data(), *responseLength);
    }

    inline static ForgingToken* active_ = nullptr;
    talun_sim::Card& card_;
    std::vector<std::pair<talun_sim::Bytes, talun_sim::Bytes>> forged_;
    std::vector<talun_sim::Bytes> sent_;
};
