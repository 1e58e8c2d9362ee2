// Small helpers for driving a virtual token with readable APDUs.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "token_sim/card.h"

namespace talun_sim::testing {

// A typo in the hex marks the test as failed but does not stop it.
inline Bytes bytes(std::string_view hexText) {
    Bytes b;
    EXPECT_TRUE(parseHex(hexText, b)) << hexText;
    return b;
}

inline Bytes text(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

// A 64-byte field holding `s` and zero bytes.
inline Bytes field(std::string_view s) {
    Bytes f = text(s);
    f.resize(64, 0);
    return f;
}

// Header (4 hex bytes) + Lc + data.
inline Bytes withData(std::string_view header, const Bytes& data) {
    Bytes c = bytes(header);
    c.push_back(static_cast<uint8_t>(data.size()));
    c.insert(c.end(), data.begin(), data.end());
    return c;
}

// An answer 63 C9 gives 0x63C9. 0 means the answer was too short to hold a status word.
inline uint16_t sw(const Bytes& r) {
    return r.size() < 2 ? 0 : static_cast<uint16_t>(r[r.size() - 2] << 8 | r.back());
}

inline Bytes body(const Bytes& r) {
    return r.size() < 2 ? Bytes{} : Bytes(r.begin(), r.end() - 2);
}

// Talks to the card directly, past Loopback, so faults and the log do not apply. It keeps a
// reference: the card must outlive the session.
struct Session {
    Card& card;
    Bytes send(const Bytes& apdu) { return card.transmit(apdu); }
    Bytes send(std::string_view hexApdu) { return card.transmit(bytes(hexApdu)); }
    uint16_t swOf(std::string_view hexApdu) { return sw(send(hexApdu)); }
    uint16_t swOf(const Bytes& apdu) { return sw(send(apdu)); }

    // ASSERT_EQ returns from the function it stands in, so this must be void, and a failure here
    // leaves the helper but not the calling test.
    void selectApp() { ASSERT_EQ(swOf("00 A4 04 0C 0A 54 41 4C 55 4E 5F 50 53 43 48"), 0x9000); }
    uint16_t verify(uint8_t ref, std::string_view value) {
        Bytes h{0x00, 0x20, 0x00, ref};
        return swOf(withData(hex(h), text(value)));
    }
    void login(std::string_view pin = "1234") { ASSERT_EQ(verify(0x05, pin), 0x9000); }
    void loginPuk(std::string_view puk = "12345678") { ASSERT_EQ(verify(0x07, puk), 0x9000); }
};

}  // namespace talun_sim::testing
