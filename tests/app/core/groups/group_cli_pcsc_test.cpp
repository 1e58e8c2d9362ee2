// The group commands of taluncipher-cli as two users run them, each on their
// own token, attached one at a time: the request, the invitation and the
// acceptance carried between them, then a group-mode file crossing over.
#include <harness_client.h>

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A run that times out or crashes keeps status -1, so it can't be mistaken for the exit codes 0, 1
// and 2 the tests expect. After a timeout both texts stay empty as well.
struct CliRun {
    int status = -1;
    QString out;
    QString err;
};

// Runs the client with `input` on its standard input, which is then not a
// terminal: the secrets are read one per line.
CliRun runCli(const QStringList& args, const QString& input = {}) {
    QProcess cli;
    cli.start(QStringLiteral(CLI_PATH), args);
    cli.write(input.toUtf8());
    // Closing the channel gives the client an end of input after the last secret, so a command
    // that wants one more line than `input` holds fails instead of waiting.
    cli.closeWriteChannel();
    CliRun run;
    // One minute at most; leaving here destroys the QProcess, which kills a client that is still
    // running.
    if (!cli.waitForFinished(60000)) return run;
    run.status = cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1;
    run.out = QString::fromUtf8(cli.readAllStandardOutput());
    run.err = QString::fromUtf8(cli.readAllStandardError());
    return run;
}

CliRun group(const QStringList& args, const QString& input = {}) {
    return runCli(QStringList{"group"} + args, input);
}

class app_group_cli : public testing::Test {
  protected:
    void SetUp() override {
        if (!tokens.available()) GTEST_SKIP() << "needs the PC/SC harness (run through ctest)";
    }

    // Token A in reader 0, token B in reader 1; only one is attached at a
    // time, and each keeps what it holds while it is out.
    void attach(int slot) {
        if (attached_ >= 0) {
            ASSERT_TRUE(tokens.pull(attached_));
        }
        // True on the first attachment of each slot only: attach(0), attach(1), attach(0) pass
        // true, true, false, so the token that comes back is the one that already holds the group.
        const bool fresh = !used_[slot];
        used_[slot] = true;
        attached_ = slot;
        ASSERT_TRUE(tokens.plug(
            slot,
            {"--serial", slot == 0 ? "A0A1A2A3A4A5A6" : "B0B1B2B3B4B5B6", "--puk-marker", "01"},
            fresh));
    }

    talun_test::HarnessTokens tokens;
    QTemporaryDir dir;
    int attached_ = -1;
    bool used_[2] = {false, false};
};

TEST_F(app_group_cli, TheWholeExchangeThenAGroupFileCrossesOver) {
    attach(0);
    // The PIN is the first line of input for each command; commands that need a pass phrase read
    // it from the second.
    EXPECT_EQ(group({"list"}, "1234\n").out, "[]\n");
    ASSERT_EQ(group({"create", "Отдел"}, "1234\nфраза группы\n").status, 0);
    EXPECT_EQ(group({"list"}, "1234\n").out, "[{\"name\": \"Отдел\", \"admin\": true}]\n");

    attach(1);
    const CliRun request = group({"request"}, "1234\nфраза группы\n");
    ASSERT_EQ(request.status, 0);
    ASSERT_TRUE(request.out.endsWith('\n'));
    // Just the final newline goes, so any other stray character would stay in the text and be
    // passed on to the invitation.
    const QString requestText = request.out.chopped(1);
    ASSERT_FALSE(requestText.isEmpty());
    EXPECT_EQ(requestText.toUpper(), requestText);
    EXPECT_FALSE(QByteArray::fromHex(requestText.toLatin1()).isEmpty());

    attach(0);
    const CliRun invite = group({"invite", "Отдел", requestText}, "1234\n");
    ASSERT_EQ(invite.status, 0);
    const QString invitation = invite.out.trimmed();
    ASSERT_FALSE(invitation.isEmpty());

    attach(1);
    ASSERT_EQ(group({"accept", "Отдел", invitation}, "1234\nфраза группы\n").status, 0);
    EXPECT_EQ(group({"list"}, "1234\n").out, "[{\"name\": \"Отдел\", \"admin\": false}]\n");
    // Only the administrator invites.
    const CliRun refused = group({"invite", "Отдел", requestText}, "1234\n");
    // The refusal leaves standard output empty, so a script reading the invitation from there gets
    // nothing; the reason goes to standard error.
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_TRUE(refused.err.contains(
        "Ошибка: Только Администратор группы может совершать данное действие."));

    attach(0);
    const QString plain = dir.filePath("plain.txt");
    const QString sealed = dir.filePath("sealed.qrv");
    const QString opened = dir.filePath("opened.txt");
    QByteArray content(3000, Qt::Uninitialized);
    // The values wrap at 256: i = 19 gives 252 and i = 20 gives 265, stored as 9. As 13 is odd,
    // 256 bytes in a row hold every byte value, zero and line ends included, which a text-mode
    // slip would damage.
    for (int i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 13 + 5);
    {
        // The block closes the file, and so flushes it, before the client opens it by name.
        QFile file(plain);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    ASSERT_EQ(runCli({"encrypt-file", "--mode", "gr", "--group", "Отдел", plain, sealed}, "1234\n")
                  .status,
              0);

    attach(1);
    ASSERT_EQ(runCli({"decrypt-file", "--mode", "gr", "--group", "Отдел", sealed, opened}, "1234\n")
                  .status,
              0);
    QFile result(opened);
    ASSERT_TRUE(result.open(QIODevice::ReadOnly));
    EXPECT_EQ(result.readAll(), content);
}

TEST_F(app_group_cli, RenameNewPassPhraseDeleteAndTheirRefusals) {
    attach(0);
    ASSERT_EQ(group({"create", "a"}, "1234\nфраза\n").status, 0);
    ASSERT_EQ(group({"create", "b"}, "1234\nфраза\n").status, 0);
    const CliRun taken = group({"create", "a"}, "1234\nфраза\n");
    EXPECT_EQ(taken.status, 1);
    EXPECT_TRUE(taken.err.contains("Ошибка: Группа с данным именем уже существует."));

    // The steps build on each other: "a" becomes "c", the new pass phrase is then set under the
    // new name, and deleting "b" leaves "c" alone in the list.
    EXPECT_EQ(group({"rename", "a", "c"}, "1234\n").status, 0);
    EXPECT_EQ(group({"passphrase", "c"}, "1234\nновая\n").status, 0);
    EXPECT_EQ(group({"delete", "b"}, "1234\n").status, 0);
    EXPECT_EQ(group({"list"}, "1234\n").out, "[{\"name\": \"c\", \"admin\": true}]\n");

    const CliRun missing = group({"delete", "b"}, "1234\n");
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(missing.err.contains("no group 'b'"));
    EXPECT_EQ(group({"list"}, "9999\n").status, 1);         // wrong PIN
    // Status 2 marks a command that can't be carried out as given (a secret, an argument or a
    // known subcommand is lacking, or the name is too long), while 1 marks a refusal such as a
    // wrong PIN or an absent group.
    EXPECT_EQ(group({"create", "d"}, "1234\n").status, 2);  // no pass phrase
    EXPECT_EQ(group({"create", QString(31, 'x')}, "1234\nфраза\n").status, 2);
    EXPECT_EQ(group({"rename", "c"}).status, 2);
    EXPECT_EQ(group({"frobnicate"}).status, 2);
    EXPECT_EQ(group({}).status, 2);
}

}  // namespace
