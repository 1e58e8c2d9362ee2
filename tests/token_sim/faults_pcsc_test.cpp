// Faults armed on a running talun-sim through its control socket, and the
// service restarted or the card held by another process, as a plain PC/SC
// client sees them through the harness's pcscd.
#include <PCSC/winscard.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "harness_client.h"

namespace {

using Bytes = std::vector<uint8_t>;

const Bytes kSelectApp{0x00, 0xA4, 0x04, 0x0C, 0x0A, 'T', 'A', 'L',
                       'U',  'N',  '_',  'P',  'S',  'C', 'H'};
const Bytes kPinStatus{0x00, 0x20, 0x00, 0x05};
const Bytes kLogin{0x00, 0x20, 0x00, 0x05, 0x04, '1', '2', '3', '4'};
const Bytes kWrongPin{0x00, 0x20, 0x00, 0x05, 0x04, '9', '9', '9', '9'};
const Bytes kOk{0x90, 0x00};

class FaultsPcsc : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!tokens.available()) GTEST_SKIP() << "needs the PC/SC harness (run through ctest)";
        ASSERT_TRUE(tokens.plug(0));
        reader = tokens.readerName(0);
        ASSERT_EQ(SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &ctx),
                  SCARD_S_SUCCESS);
    }
    void TearDown() override {
        if (card) SCardDisconnect(card, SCARD_LEAVE_CARD);
        if (ctx) SCardReleaseContext(ctx);
    }

    LONG connect() {
        DWORD protocol = 0;
        return SCardConnect(ctx, reader.c_str(), SCARD_SHARE_SHARED,
                            SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &card, &protocol);
    }

    // The answer, or nothing with the service's result in *rv.
    Bytes send(const Bytes& apdu, LONG* rv = nullptr) {
        BYTE resp[258];
        DWORD len = sizeof resp;
        LONG r = SCardTransmit(card, SCARD_PCI_T1, apdu.data(), static_cast<DWORD>(apdu.size()),
                               nullptr, resp, &len);
        if (rv) *rv = r;
        return r == SCARD_S_SUCCESS ? Bytes(resp, resp + len) : Bytes{};
    }

    // Waits until the service sees a card in the reader, or none.
    bool waitCard(bool present) {
        SCARD_READERSTATE st{};
        st.szReader = reader.c_str();
        st.dwCurrentState = SCARD_STATE_UNAWARE;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < until) {
            if (SCardGetStatusChange(ctx, 1000, &st, 1) == SCARD_S_SUCCESS) {
                if (((st.dwEventState & SCARD_STATE_PRESENT) != 0) == present) return true;
                st.dwCurrentState = st.dwEventState;
            }
        }
        return false;
    }

    talun_test::HarnessTokens tokens;
    std::string reader;
    SCARDCONTEXT ctx = 0;
    SCARDHANDLE card = 0;
};

TEST_F(FaultsPcsc, LostExchangeFailsOnceAndIsNotApplied) {
    ASSERT_EQ(connect(), SCARD_S_SUCCESS);
    ASSERT_EQ(send(kSelectApp), kOk);
    ASSERT_TRUE(tokens.fault(0, "fail-at 1"));
    LONG rv = 0;
    EXPECT_EQ(send(kWrongPin, &rv), Bytes{});
    // vpcd cannot lose an answer without dropping the link; the token sends
    // one too large for any reader buffer instead.
    EXPECT_EQ(rv, SCARD_E_INSUFFICIENT_BUFFER);
    EXPECT_EQ(send(kPinStatus), (Bytes{0x63, 0xCA}));  // no attempt used, same session
    EXPECT_FALSE(tokens.fault(0, "fail-at x"));
}

TEST_F(FaultsPcsc, DroppedLinkIsAPulledCardUntilCleared) {
    ASSERT_EQ(connect(), SCARD_S_SUCCESS);
    ASSERT_TRUE(tokens.fault(0, "drop-after 2"));
    ASSERT_EQ(send(kSelectApp), kOk);
    ASSERT_EQ(send(kLogin), kOk);  // answered, then the link closes
    // What the next exchange gets depends on how far the service got: vpcd
    // reports the closed link as a successful exchange with no bytes, then as
    // not transacted; once the presence poll sees it, the card is removed.
    LONG rv = 0;
    EXPECT_EQ(send(kPinStatus, &rv), Bytes{});
    EXPECT_TRUE(rv == SCARD_S_SUCCESS || rv == SCARD_E_NOT_TRANSACTED || rv == SCARD_W_REMOVED_CARD)
        << std::hex << rv;
    ASSERT_TRUE(waitCard(false));
    send(kPinStatus, &rv);
    EXPECT_EQ(rv, SCARD_W_REMOVED_CARD);
    SCardDisconnect(card, SCARD_LEAVE_CARD);
    card = 0;
    EXPECT_EQ(connect(), SCARD_E_NO_SMARTCARD);

    ASSERT_TRUE(tokens.fault(0, "clear"));
    ASSERT_TRUE(waitCard(true));
    ASSERT_EQ(connect(), SCARD_S_SUCCESS);
    ASSERT_EQ(send(kSelectApp), kOk);
    EXPECT_EQ(send(kPinStatus), (Bytes{0x63, 0xCA}));  // a new session: not verified
}

TEST_F(FaultsPcsc, SlowAndGarbledAnswers) {
    ASSERT_EQ(connect(), SCARD_S_SUCCESS);
    ASSERT_TRUE(tokens.fault(0, "delay 200"));
    ASSERT_TRUE(tokens.fault(0, "garbage-at 2 status-byte"));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(send(kSelectApp), kOk);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    EXPECT_EQ(send(kWrongPin), Bytes{0x63});  // one byte, and no attempt used
    ASSERT_TRUE(tokens.fault(0, "clear"));
    EXPECT_EQ(send(kPinStatus), (Bytes{0x63, 0xCA}));
}

TEST_F(FaultsPcsc, RestartedServiceFindsTheTokensAgain) {
    ASSERT_EQ(connect(), SCARD_S_SUCCESS);
    ASSERT_EQ(send(kSelectApp), kOk);
    ASSERT_EQ(send(kWrongPin), (Bytes{0x63, 0xC9}));
    ASSERT_TRUE(tokens.restartPcscd());
    LONG rv = 0;
    send(kPinStatus, &rv);
    EXPECT_NE(rv, SCARD_S_SUCCESS);  // the old service's handles are gone
    card = 0;
    SCardReleaseContext(ctx);
    ASSERT_EQ(SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &ctx), SCARD_S_SUCCESS);
    ASSERT_EQ(connect(), SCARD_S_SUCCESS);
    ASSERT_EQ(send(kSelectApp), kOk);
    EXPECT_EQ(send(kPinStatus), (Bytes{0x63, 0xC9}));  // the same token, counter kept
}

TEST_F(FaultsPcsc, CardHeldExclusivelyByAnotherProcess) {
    {
        talun_test::ExclusiveHold hold(reader);
        ASSERT_TRUE(hold.held());
        EXPECT_EQ(connect(), SCARD_E_SHARING_VIOLATION);
        EXPECT_FALSE(talun_test::ExclusiveHold(reader).held());
    }
    ASSERT_EQ(connect(), SCARD_S_SUCCESS);
    EXPECT_EQ(send(kSelectApp), kOk);
}

}  // namespace
