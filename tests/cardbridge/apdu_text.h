// Commands as the virtual token's log writes them: spaced upper-case hex.
#pragma once

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>

#include "token_sim/card.h"

namespace apdu_text {

inline std::string Hex(std::span<const uint8_t> bytes) {
    return talun_sim::hex(bytes);
}
inline std::string Hex(std::string_view text) {
    return Hex({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}
// A hex text of the library (unspaced) in the log's form.
inline std::string Spaced(const std::string& hexText) {
    talun_sim::Bytes bytes;
    EXPECT_TRUE(talun_sim::parseHex(hexText, bytes));
    return Hex(bytes);
}
// A text in a zero-padded 64-byte field.
inline std::string Field(const std::string& text) {
    std::string field = text;
    field.resize(64, '\0');
    return Hex(field);
}

}  // namespace apdu_text
