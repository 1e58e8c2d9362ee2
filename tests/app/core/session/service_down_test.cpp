// Without the smart-card service (the client's socket names no running
// pcscd): the start ends with the service's cause, the snapshot and the watch
// say so, and the client exits with status 1 and the same cause.
#include "core/session/app_session.h"
#include "core/session/reader_causes.h"
#include "core/session/start_up.h"
#include "platform/pcsc_readers.h"
#include "scripted_screen_context.h"

#include <cardbridge/cardbridge.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

const QByteArray kNoService = QDir::tempPath().toUtf8() + "/taluncipher-no-pcscd/pcscd.comm";

class app_service_down : public testing::Test {
  protected:
    app_service_down() {
        // Before the first PC/SC call of the process, which reads it once.
        setenv("PCSCLITE_CSOCK_NAME", kNoService.constData(), 1);
        host.registerPlugin(&CardbridgeRegisterWithRegistrar);
    }

    // This machine's answer: the daemon is or is not installed.
    static StartCause expectedCause() {
        return QStandardPaths::findExecutable("pcscd", {"/usr/sbin", "/sbin", "/usr/local/sbin"})
                       .isEmpty()
                   ? StartCause::ServiceNotInstalled
                   : StartCause::ServiceNotRunning;
    }

    reader_connection::PluginHost host;
    AppSession session{host};
    ScriptedScreenContext screen;
};

TEST_F(app_service_down, TheStartNamesTheService) {
    const ReaderSnapshot snapshot = readReaderSnapshot();
    EXPECT_NE(snapshot.service, ReaderSnapshot::Service::Running);
    EXPECT_TRUE(snapshot.readers.empty());

    QString cause;
    EXPECT_EQ(startAppl(screen, screen, session, readReaderSnapshot, &cause),
              StartOutcome::Unavailable);
    EXPECT_EQ(cause, causeText(expectedCause()));
    EXPECT_TRUE(screen.messages.empty());
    EXPECT_FALSE(screen.progressOpen);
}

TEST_F(app_service_down, TheWatchSaysSoAndEnds) {
    QObject receiver;
    std::optional<ReaderSnapshot> seen;
    ReaderWatch watch(&receiver, [&seen](const ReaderSnapshot& s) { seen = s; });
    QDeadlineTimer deadline(30000);
    while ((!seen || watch.running()) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(presenceText(*seen), expectedCause() == StartCause::ServiceNotRunning
                                       ? "Служба смарт-карт не запущена"
                                       : "Служба смарт-карт не установлена");
    EXPECT_FALSE(watch.running());
}

TEST_F(app_service_down, TheClientNamesTheService) {
    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PCSCLITE_CSOCK_NAME", QString::fromUtf8(kNoService));
    cli.setProcessEnvironment(env);
    cli.start(QStringLiteral(CLI_PATH), {QStringLiteral("status")});
    ASSERT_TRUE(cli.waitForFinished(60000));
    EXPECT_EQ(cli.exitCode(), 1);
    const QString err = QString::fromUtf8(cli.readAllStandardError());
    EXPECT_TRUE(err.contains(causeLine(expectedCause()))) << err.toStdString();
}

}  // namespace
