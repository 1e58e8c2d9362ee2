// A plain PC/SC client against the harness: it sees both readers, and the
// application on the virtual tokens in them.
#include <PCSC/winscard.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "harness_client.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Each APDU goes out on a fresh connection that ends with a card reset, so tests treat every
// exchange as the first of a new session.
class PcscChain : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!tokens.available()) GTEST_SKIP() << "needs the PC/SC harness (run through ctest)";
        ASSERT_EQ(SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &ctx),
                  SCARD_S_SUCCESS);
    }
    void TearDown() override {
        // Also runs when SetUp skipped or got no context; ctx is then still 0 and there is nothing
        // to release.
        if (ctx) SCardReleaseContext(ctx);
    }

    std::vector<std::string> readers() {
        DWORD len = 0;
        std::vector<std::string> out;
        // Without a buffer the call gives just the length needed; the second call fills it. Having
        // no readers is an error code here, so it ends as an empty list.
        if (SCardListReaders(ctx, nullptr, nullptr, &len) != SCARD_S_SUCCESS) return out;
        std::vector<char> buf(len);
        if (SCardListReaders(ctx, nullptr, buf.data(), &len) != SCARD_S_SUCCESS) return out;
        // Each name ends in a NUL and the block in one more: names A and B take five bytes, and
        // the loop stops at the fifth.
        for (const char* p = buf.data(); *p; p += std::strlen(p) + 1) out.emplace_back(p);
        return out;
    }

    // Connects to a reader and sends one APDU; returns the response.
    Bytes exchange(const std::string& reader, const Bytes& apdu, DWORD* protocolOut = nullptr) {
        SCARDHANDLE card = 0;
        DWORD protocol = 0;
        LONG rv = SCardConnect(ctx, reader.c_str(), SCARD_SHARE_SHARED,
                               SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &card, &protocol);
        if (rv != SCARD_S_SUCCESS) return {};
        if (protocolOut) *protocolOut = protocol;
        BYTE resp[258];
        DWORD respLen = sizeof resp;
        rv = SCardTransmit(card, protocol == SCARD_PROTOCOL_T0 ? SCARD_PCI_T0 : SCARD_PCI_T1,
                           apdu.data(), static_cast<DWORD>(apdu.size()), nullptr, resp, &respLen);
        // rv keeps the transmit result. An empty return therefore means that connecting or
        // transmitting failed, since a card's answer has at least two status bytes.
        SCardDisconnect(card, SCARD_RESET_CARD);
        return rv == SCARD_S_SUCCESS ? Bytes(resp, resp + respLen) : Bytes{};
    }

    talun_test::HarnessTokens tokens;
    SCARDCONTEXT ctx = 0;
    // 0x0A counts the ten name bytes after it and must change with them.
    const Bytes selectApp{0x00, 0xA4, 0x04, 0x0C, 0x0A, 'T', 'A', 'L',
                          'U',  'N',  '_',  'P',  'S',  'C', 'H'};
    const Bytes ok{0x90, 0x00};
};

TEST_F(PcscChain, BothReadersShowTheApplication) {
    ASSERT_TRUE(tokens.plug(0));
    // Fourteen hex digits are seven bytes, the 07 in the 6C 07 expected below.
    ASSERT_TRUE(tokens.plug(1, {"--t0", "--serial", "0A0B0C0D0E0F10"}));
    auto names = readers();
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], tokens.readerName(0));
    EXPECT_EQ(names[1], tokens.readerName(1));
    DWORD p0 = 0, p1 = 0;
    EXPECT_EQ(exchange(names[0], selectApp, &p0), ok);
    EXPECT_EQ(exchange(names[1], selectApp, &p1), ok);
    EXPECT_EQ(p0, static_cast<DWORD>(SCARD_PROTOCOL_T1));
    EXPECT_EQ(p1, static_cast<DWORD>(SCARD_PROTOCOL_T0));
    // The T=0 token asks for the right length of the serial number.
    EXPECT_EQ(exchange(names[1], {0x80, 0xFE, 0x06, 0x00, 0x00}), (Bytes{0x6C, 0x07}));
}

TEST_F(PcscChain, OtherCardRefusesAndReplugKeepsState) {
    ASSERT_TRUE(tokens.plug(0, {"--other-card"}));
    EXPECT_EQ(exchange(tokens.readerName(0), selectApp), (Bytes{0x6A, 0x82}));

    ASSERT_TRUE(tokens.plug(1, {"--retries", "5"}));
    // A wrong PIN costs one attempt: five become four, the last digit of 63 C4. The later request
    // without PIN digits costs none, so it shows four again.
    const Bytes wrongPin{0x00, 0x20, 0x00, 0x05, 0x04, '9', '9', '9', '9'};
    EXPECT_EQ(exchange(tokens.readerName(1), wrongPin), (Bytes{0x63, 0xC4}));
    ASSERT_TRUE(tokens.pull(1));
    ASSERT_TRUE(tokens.plug(1, {}, /*fresh=*/false));
    // The same token comes back with its counter; a new session, so not verified.
    EXPECT_EQ(exchange(tokens.readerName(1), {0x00, 0x20, 0x00, 0x05, 0x00}), (Bytes{0x63, 0xC4}));
}

}  // namespace
