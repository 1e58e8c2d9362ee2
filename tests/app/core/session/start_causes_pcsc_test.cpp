// The causes of a failed start through the whole chain (plug-in, pcscd,
// virtual tokens): readers without a token and a token another program
// holds exclusively, on the start screen's flow and from the client; and the
// reader watch following tokens as they come and go.
#include "core/session/app_session.h"
#include "core/session/reader_causes.h"
#include "core/session/start_up.h"
#include "platform/pcsc_readers.h"
#include "scripted_screen_context.h"

#include <cardbridge/cardbridge.h>
#include <reader_connection/reader_connection.h>

#include <harness_client.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

const std::vector<std::string> kChangedPuk = {"--puk-marker", "01"};

// The watch's reports arrive through the event loop.
QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "start_causes_pcsc_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// Runs the event loop until `done`, for at most a generous while.
bool waitFor(const std::function<bool()>& done) {
    QDeadlineTimer deadline(30000);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    }
    return done();
}

struct CliRun {
    int status = -1;
    QString err;
};

CliRun cliStatus() {
    QProcess cli;
    cli.start(QStringLiteral(CLI_PATH), {QStringLiteral("status")});
    CliRun run;
    if (!cli.waitForFinished(60000)) return run;
    run.status = cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1;
    run.err = QString::fromUtf8(cli.readAllStandardError());
    return run;
}

class app_start_causes_chain : public testing::Test {
  protected:
    void SetUp() override {
        application();
        if (!tokens.available()) GTEST_SKIP() << "needs the PC/SC harness (run through ctest)";
        host.registerPlugin(&CardbridgeRegisterWithRegistrar);
        session.readerConnection().connect_failure_pause = std::chrono::milliseconds(0);
    }

    StartOutcome start(QString& cause) {
        session.readerConnection().Init();
        screen.passwordEntries = {"1234"};
        return startAppl(screen, screen, session, readReaderSnapshot, &cause);
    }

    talun_test::HarnessTokens tokens;
    reader_connection::PluginHost host;
    AppSession session{host};
    ScriptedScreenContext screen;
};

TEST_F(app_start_causes_chain, ReadersWithoutAToken) {
    QString cause;
    EXPECT_EQ(start(cause), StartOutcome::Unavailable);
    EXPECT_EQ(cause, causeText(StartCause::NoToken));
    EXPECT_TRUE(screen.messages.empty());

    const CliRun run = cliStatus();
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.contains(causeLine(StartCause::NoToken))) << run.err.toStdString();
}

TEST_F(app_start_causes_chain, ATokenHeldByAnotherProgram) {
    ASSERT_TRUE(tokens.plug(0, kChangedPuk));
    {
        const talun_test::ExclusiveHold hold(tokens.readerName(0));
        ASSERT_TRUE(hold.held());
        QString cause;
        EXPECT_EQ(start(cause), StartOutcome::Unavailable);
        EXPECT_EQ(cause, causeText(StartCause::HeldExclusively));

        const CliRun run = cliStatus();
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(run.err.contains(causeLine(StartCause::HeldExclusively)))
            << run.err.toStdString();
    }
    // Once the other program lets go, the same start goes through.
    QString cause;
    EXPECT_EQ(start(cause), StartOutcome::Started);
    EXPECT_TRUE(cause.isEmpty());
}

TEST_F(app_start_causes_chain, TheWatchFollowsTokensAsTheyComeAndGo) {
    QObject receiver;
    std::vector<ReaderSnapshot> seen;
    ReaderWatch watch(&receiver, [&seen](const ReaderSnapshot& s) { seen.push_back(s); });
    const auto presence = [&seen] { return seen.empty() ? QString() : presenceText(seen.back()); };
    ASSERT_TRUE(waitFor([&] { return presence() == "Устройство не подключено"; }))
        << presence().toStdString();
    EXPECT_EQ(seen.back().readers.size(), 2u);  // the harness's two readers

    ASSERT_TRUE(tokens.plug(1, kChangedPuk));
    ASSERT_TRUE(waitFor([&] { return presence() == "Устройство подключено"; }))
        << presence().toStdString();
    ASSERT_TRUE(tokens.pull(1));
    EXPECT_TRUE(waitFor([&] { return presence() == "Устройство не подключено"; }))
        << presence().toStdString();
    EXPECT_TRUE(watch.running());
}

}  // namespace
