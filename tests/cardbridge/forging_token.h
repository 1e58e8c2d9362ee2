// A virtual token whose answers a test can replace: a command that begins
// with a forged prefix gets the forged answer (data and status word), every
// other command the token's own. For answers a sound token never gives.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "scripted_token.h"

class ForgingToken {
  public:
    // Makes `card` the current token behind the forging callback.
    explicit ForgingToken(talun_sim::Card& card) : card_(card) {
        scripted_token::Connect([this](const Bytes& command) { return Reply(command); });
    }
    // Later commands get no answer, as from a token that is gone.
    ~ForgingToken() { scripted_token::answer = nullptr; }
    ForgingToken(const ForgingToken&) = delete;
    ForgingToken& operator=(const ForgingToken&) = delete;

    void Forge(const std::string& prefixHex, const std::string& answerHex) {
        Bytes prefix, answer;
        ASSERT_TRUE(talun_sim::parseHex(prefixHex, prefix));
        ASSERT_TRUE(talun_sim::parseHex(answerHex, answer));
        forged_.emplace_back(std::move(prefix), std::move(answer));
    }
    // How many commands began with `prefixHex`.
    int Count(const std::string& prefixHex) const {
        Bytes prefix;
        EXPECT_TRUE(talun_sim::parseHex(prefixHex, prefix));
        return static_cast<int>(std::count_if(scripted_token::log.begin(),
                                              scripted_token::log.end(),
                                              [&](const Bytes& c) { return Starts(c, prefix); }));
    }

  private:
    Bytes Reply(const Bytes& command) {
        const auto forged = std::find_if(forged_.begin(), forged_.end(),
                                         [&](const auto& f) { return Starts(command, f.first); });
        return forged != forged_.end() ? forged->second : card_.transmit(command);
    }

    talun_sim::Card& card_;
    std::vector<std::pair<Bytes, Bytes>> forged_;
};
