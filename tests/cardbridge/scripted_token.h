// A current token whose answers the test writes: for exact answer sizes and
// answers the virtual token never gives. Every command is logged.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cardbridge/cardbridge.h"
#include "token_sim/card.h"

using Bytes = std::vector<uint8_t>;
// Command in, response (data and status word) out.
using Answer = std::function<Bytes(const Bytes& command)>;

// Data followed by 90 00, or a bare status word.
inline Bytes Ok(Bytes data = {}) {
    data.insert(data.end(), {0x90, 0x00});
    return data;
}
inline Bytes Status(uint16_t sw) {
    return {static_cast<uint8_t>(sw >> 8), static_cast<uint8_t>(sw & 0xFF)};
}
// True when the command starts with the given header bytes.
inline bool Starts(const Bytes& command, const Bytes& header) {
    return command.size() >= header.size() &&
           std::equal(header.begin(), header.end(), command.begin());
}

// GetError's text for the last failure.
inline std::string LastErrorText() {
    char text[1000];
    uint32_t length = sizeof text;
    EXPECT_EQ(GetError(text, &length), 0);
    return text;
}

// The current token behind a callback: every command is logged and answered
// by `answer`.
namespace scripted_token {

inline Answer answer;
inline std::vector<Bytes> log;

inline void Transmit(const unsigned char* command, uint32_t length, unsigned char* response,
                     uint32_t* responseLength) {
    log.emplace_back(command, command + length);
    const Bytes reply = answer ? answer(log.back()) : Bytes{};
    // An answer larger than the buffer reaches the library as no answer.
    const uint32_t size = reply.size() <= *responseLength ? reply.size() : 0;
    if (size != 0) std::memcpy(response, reply.data(), size);
    *responseLength = size;
}

// Makes a token answering `with` the current one, with an empty log.
inline void Connect(Answer with) {
    answer = std::move(with);
    EXPECT_EQ(ConnectToTalun(&Transmit, 0), 0);
    log.clear();
}

}  // namespace scripted_token

class ScriptedTest : public ::testing::Test {
  protected:
    // Makes a token answering `answer` the current one.
    void Script(Answer answer) { scripted_token::Connect(std::move(answer)); }
    void SetUp() override {
        Script([](const Bytes&) { return Ok(); });
    }

    static std::vector<std::string> Sent() {
        std::vector<std::string> sent;
        for (const Bytes& command : scripted_token::log) sent.push_back(talun_sim::hex(command));
        scripted_token::log.clear();
        return sent;
    }
};
