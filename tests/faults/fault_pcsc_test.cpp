// Faults through the whole chain (the real plug-in on the channel, pcscd and
// virtual tokens in the harness's readers): a token pulled in the middle of
// a file in either mode, the service restarted during an operation, another
// program holding the token, a slow token and a garbled answer, against the
// core's flows and the command-line client. Every call returns, says what
// happened, leaves no partial output (and the client an existing destination
// as it was), and the next operation works without a restart. Each case
// prints what was tried and what happened.
#include "core/files/file_procedure.h"
#include "core/session/app_session.h"
#include "core/session/start_up.h"
#include "scripted_screen_context.h"

#include <cardbridge/cardbridge.h>
#include <reader_connection/reader_connection.h>

#include <harness_client.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using reader_connection::ReaderConnection;

// What one faulted operation gave: whether it succeeded and the text the
// user would see.
struct Outcome {
    bool succeeded = false;
    QString message;
};

class faults_chain : public testing::Test {
  protected:
    void SetUp() override {
        if (!tokens.available()) GTEST_SKIP() << "needs the PC/SC harness (run through ctest)";
        host.registerPlugin(&CardbridgeRegisterWithRegistrar);
        connection.connect_failure_pause = std::chrono::milliseconds(0);
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(tokens.plug(0, {"--puk-marker", "01"}));
    }

    // Starts on the token in slot 0 with the PIN, as the start screen does.
    StartOutcome start(QString* cause = nullptr) {
        connection.Init();
        screen.passwordEntries = {"1234"};
        return startAppl(screen, screen, session, {}, cause);
    }

    QString path(const QString& name) const { return folder.filePath(name); }

    static bool write(const QString& name, const QByteArray& bytes) {
        QFile file(name);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }
    static QByteArray read(const QString& name) {
        QFile file(name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Encrypts `size` random bytes, running `fault` once after chunk
    // `faultAfter`. The application always writes to a name not taken yet.
    Outcome encryptWithFault(qint64 size, bool fast, int faultAfter,
                             const std::function<void()>& fault) {
        QByteArray data(size, Qt::Uninitialized);
        QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(data.data()), size / 4);
        EXPECT_TRUE(write(path("source"), data));
        FileJob job{path("source"), path("destination"), 1, {}, {}, fast};
        int chunks = 0;
        try {
            const bool done = EncryptFile(connection, job, [&](qint64, qint64) {
                if (++chunks == faultAfter) fault();
                return true;
            });
            return {done, {}};
        } catch (const std::exception& failure) {
            return {false, QString::fromUtf8(failure.what())};
        }
    }

    // The next operations work on the same session: start, a file both ways.
    void expectRecovered() {
        ASSERT_EQ(start(), StartOutcome::Started) << screen.texts().join(" | ").toStdString();
        const QByteArray data(3000, 'r');
        ASSERT_TRUE(write(path("again"), data));
        EXPECT_TRUE(
            EncryptFile(connection, FileJob{path("again"), path("again.enc"), 1, {}, {}, false}));
        EXPECT_TRUE(
            DecryptFile(connection, FileJob{path("again.enc"), path("again.out"), 1, {}, {}}));
        EXPECT_EQ(read(path("again.out")), data);
        for (const char* name : {"again", "again.enc", "again.out"}) QFile::remove(path(name));
    }

    // A failed file operation says why and leaves nothing behind; one that
    // completed (the host cipher needs the token only for the key) wrote the
    // whole file, which decrypts to the source.
    void expectWholeOrNothing(const Outcome& outcome) {
        const QStringList left = QDir(folder.path()).entryList(QDir::Files);
        if (!outcome.succeeded) {
            EXPECT_FALSE(outcome.message.trimmed().isEmpty());
            EXPECT_EQ(left, QStringList{"source"});
            return;
        }
        ASSERT_EQ(start(), StartOutcome::Started);
        EXPECT_TRUE(
            DecryptFile(connection, FileJob{path("destination"), path("plain"), 1, {}, {}}));
        EXPECT_EQ(read(path("plain")), read(path("source")));
        QFile::remove(path("plain"));
    }

    // The client run as a user runs it, apart from any terminal, secrets on
    // standard input; its exit status and what it wrote to standard error.
    std::pair<int, QString> runClient(const QString& args, const QByteArray& input) {
        write(path("input"), input);
        const QString command = QStringLiteral("setsid -w '%1' %2 < '%3' 2> '%4' > /dev/null")
                                    .arg(CLI_PATH, args, path("input"), path("errors"));
        const int status = std::system(command.toLocal8Bit().constData());
        const QString errors = QString::fromUtf8(read(path("errors")));
        QFile::remove(path("input"));
        QFile::remove(path("errors"));
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, errors.trimmed()};
    }

    static void report(const char* tried, const Outcome& outcome) {
        std::printf("| %s | %s | %s |\n", tried, outcome.succeeded ? "completed" : "failed",
                    outcome.message.toStdString().c_str());
    }

    talun_test::HarnessTokens tokens;
    reader_connection::PluginHost host;
    AppSession session{host};
    ReaderConnection& connection = session.readerConnection();
    ScriptedScreenContext screen;
    QTemporaryDir folder;
};

TEST_F(faults_chain, FilesSurviveAPulledTokenAndARestartedService) {
    struct Row {
        const char* tried;
        qint64 size;
        bool fast;
        int faultAfter;
        std::function<void(talun_test::HarnessTokens&)> fault;
        // Whether the token is taken out and put back afterwards, as a user
        // does with a token that stopped answering.
        bool replug;
    };
    const std::vector<Row> rows = {
        {"fast mode, 3 chunks of 10 MiB: token pulled after the first", 25 << 20, true, 1,
         [](auto& t) { EXPECT_TRUE(t.pull(0)); }, true},
        {"token mode, 1 KiB chunks: token pulled after the fifth", 20 << 10, false, 5,
         [](auto& t) { EXPECT_TRUE(t.pull(0)); }, true},
        {"token mode: the link drops after the next command", 20 << 10, false, 3,
         [](auto& t) { EXPECT_TRUE(t.fault(0, "drop-after 1")); }, true},
        {"token mode: pcscd stopped and started again after the third chunk", 20 << 10, false, 3,
         [](auto& t) { EXPECT_TRUE(t.restartPcscd()); }, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.tried);
        ASSERT_EQ(start(), StartOutcome::Started) << screen.texts().join(" | ").toStdString();
        const Outcome outcome =
            encryptWithFault(row.size, row.fast, row.faultAfter, [&] { row.fault(tokens); });
        report(row.tried, outcome);
        if (row.replug) {
            tokens.pull(0);
            ASSERT_TRUE(tokens.plug(0, {}, false));
        }
        expectWholeOrNothing(outcome);
        expectRecovered();
        QFile::remove(path("source"));
        QFile::remove(path("destination"));
    }
}

TEST_F(faults_chain, AnotherProgramHoldingTheTokenIsReportedAndLetGo) {
    QString cause;
    StartOutcome outcome;
    {
        talun_test::ExclusiveHold hold(tokens.readerName(0));
        ASSERT_TRUE(hold.held());
        // Without the readers' snapshot the start asks for exactly one token.
        screen.messageAnswers = {"Cancel"};
        outcome = start(&cause);
    }
    const QString message = cause.isEmpty() ? screen.messageTexts().join(" | ") : cause;
    report("another program holds the token exclusively at the start",
           {outcome == StartOutcome::Started, message});
    EXPECT_NE(outcome, StartOutcome::Started);
    EXPECT_FALSE(message.trimmed().isEmpty());
    expectRecovered();
}

TEST_F(faults_chain, ASlowTokenStillAnswersAndAGarbledAnswerIsAnError) {
    ASSERT_EQ(start(), StartOutcome::Started);
    ASSERT_TRUE(tokens.fault(0, "delay 150"));
    const QString encrypted = connection.readerEncryptMes("slow", 1, "phrase", {});
    report("every command answered after 150 ms: a message encrypted",
           {!encrypted.isEmpty(), encrypted.isEmpty() ? connection.readerGetError() : QString()});
    EXPECT_FALSE(encrypted.isEmpty());
    ASSERT_TRUE(tokens.fault(0, "delay 0"));

    for (const char* garbage :
         {"garbage-at 1 random", "garbage-at 1 truncated", "garbage-at 1 status-byte"}) {
        SCOPED_TRACE(garbage);
        ASSERT_TRUE(tokens.fault(0, garbage));
        const int code = connection.readerVerifyPin("1234");
        const QString message = connection.readerGetError();
        report(garbage, {code == 0, message});
        EXPECT_NE(code, 0);
        EXPECT_FALSE(message.trimmed().isEmpty());
        ASSERT_TRUE(tokens.fault(0, "clear"));
        EXPECT_EQ(connection.readerVerifyPin("1234"), 0);
    }
    expectRecovered();
}

// The client writes over an existing destination only once the whole file
// is done: the link drops in the middle of the file (the client's connect
// and PIN come first), and the destination is as it was.
TEST_F(faults_chain, ClientLeavesAnExistingDestinationAsItWas) {
    const QByteArray existing = "an existing destination, not to be touched";
    ASSERT_TRUE(write(path("source"), QByteArray(20 << 10, 's')));
    ASSERT_TRUE(write(path("destination"), existing));
    const QString args =
        QStringLiteral("encrypt-file '%1' '%2'").arg(path("source"), path("destination"));

    ASSERT_TRUE(tokens.fault(0, "drop-after 30"));
    const auto [status, errors] = runClient(args, "1234\nphrase\n");
    report("client, token mode over an existing file: the link drops at command 30",
           {status == 0, errors});
    EXPECT_EQ(status, 1);
    EXPECT_FALSE(errors.isEmpty());
    EXPECT_EQ(read(path("destination")), existing);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), (QStringList{"destination", "source"}));

    tokens.pull(0);
    ASSERT_TRUE(tokens.plug(0, {}, false));
    EXPECT_EQ(runClient(args, "1234\nphrase\n").first, 0);
    EXPECT_NE(read(path("destination")), existing);
}

}  // namespace
