// Two virtual tokens of the harness attached one at a time, as a user swaps
// them; each keeps what it holds while it is out.
#pragma once

#include <harness_client.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

class OneTokenAttached {
  public:
    explicit OneTokenAttached(talun_test::HarnessTokens& tokens) : tokens_(tokens) {}

    // The talun-sim options of each slot's token, for when it is first plugged.
    std::vector<std::string> options[2];

    // Makes the token in `slot` the only one attached.
    void attach(int slot) {
        if (plugged_[1 - slot]) {
            ASSERT_TRUE(tokens_.pull(1 - slot));
            plugged_[1 - slot] = false;
        }
        if (!plugged_[slot]) {
            ASSERT_TRUE(tokens_.plug(slot, options[slot], !made_[slot]));
            plugged_[slot] = made_[slot] = true;
        }
    }

  private:
    talun_test::HarnessTokens& tokens_;
    bool plugged_[2] = {false, false};
    bool made_[2] = {false, false};
};
