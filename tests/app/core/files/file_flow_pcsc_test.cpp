// The file routines through the whole chain: the real plug-in on the
// channel, pcscd and virtual tokens in the harness's readers.
#include "core/files/file_procedure.h"
#include "core/session/app_session.h"
#include "core/session/start_up.h"
#include "file_round_trips.h"
#include "scripted_screen_context.h"

#include <cardbridge/cardbridge.h>
#include <reader_connection/reader_connection.h>

#include <harness_client.h>

#include <QFile>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using file_test::randomBytes;
using reader_connection::ReaderConnection;

const std::vector<std::string> kChangedPuk = {"--puk-marker", "01"};

// Built before the round trips, which keep the session's connection.
struct ChainSession {
    talun_test::HarnessTokens tokens;
    reader_connection::PluginHost host;
    AppSession session{host};
    ReaderConnection& connection = session.readerConnection();
};

class app_file_chain : public testing::Test, protected ChainSession, public file_test::RoundTrips {
  protected:
    app_file_chain() : RoundTrips(connection) {}

    void SetUp() override {
        if (!tokens.available()) GTEST_SKIP() << "needs the PC/SC harness (run through ctest)";
        host.registerPlugin(&CardbridgeRegisterWithRegistrar);
        connection.connect_failure_pause = std::chrono::milliseconds(0);
    }

    // Plugs a token into slot 0 (in place of the one there) and starts on it
    // with the PIN 1234, as the start screen does.
    void startOn(std::vector<std::string> simOptions = {}) {
        if (plugged_) {
            ASSERT_TRUE(tokens.pull(0));
        }
        plugged_ = true;
        simOptions.insert(simOptions.end(), kChangedPuk.begin(), kChangedPuk.end());
        ASSERT_TRUE(tokens.plug(0, simOptions));
        connection.Init();
        screen.passwordEntries = {"1234"};
        ASSERT_EQ(startAppl(screen, screen, session), StartOutcome::Started);
    }

    ScriptedScreenContext screen;
    bool plugged_ = false;
};

TEST_F(app_file_chain, RoundTripsAroundTheChunkSizeInEveryMode) {
    startOn();
    ASSERT_EQ(connection.readerCreateGroup("team", "group phrase"), 0);
    roundTripsInEveryMode({1, 1023, 1024, 1025});
}

TEST_F(app_file_chain, TenMebibyteRoundTrips) {
    startOn();
    ASSERT_EQ(connection.readerCreateGroup("team", "group phrase"), 0);
    constexpr qsizetype kTen = 10 * 1024 * 1024;
    // One token-mode case: over 10,000 chunks through pcscd (about 20 s here).
    timedRoundTrips({{kTen, 1, true}, {kTen + 1, 3, true}, {kTen + 1, 2, false}});
}

TEST_F(app_file_chain, AnotherTokenRefusesTheFileAPairedOneReadsPointToPoint) {
    startOn({"--pairing", "our pair"});
    const QByteArray data = randomBytes(3000);
    file_test::writeFile(dir.filePath("plain.bin"), data);
    ASSERT_TRUE(EncryptFile(connection, job("plain.bin", "self.qrv", 1)));
    ASSERT_TRUE(EncryptFile(connection, job("plain.bin", "pair.qrv", 2, true)));

    startOn({"--pairing", "our pair", "--serial", "0A0B0C0D0E0F10"});
    const std::string failure = decryptFailure(job("self.qrv", "back.bin", 1));
    connection.result = 0;
    const QString tokenText = connection.readerGetError();
    EXPECT_FALSE(tokenText.isEmpty());
    EXPECT_EQ(failure, "Ошибка при расшифровании файла. " + tokenText.toStdString());
    EXPECT_FALSE(QFile::exists(dir.filePath("back.bin")));
    EXPECT_TRUE(DecryptFile(connection, job("pair.qrv", "back.bin", 2)));
    EXPECT_EQ(file_test::readAll(dir.filePath("back.bin")), data);
}

}  // namespace
