// The backup and device commands of taluncipher-cli as its users run them:
// two virtual tokens attached one at a time, secrets on standard input, and
// the copy checked with the client's own other commands (a message for
// oneself, the notepad).
#include "one_token_attached.h"

#include <command_run.h>
#include <harness_client.h>

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Outcome = talun_test::CommandOutcome;
using talun_test::quoted;
using talun_test::readText;

Outcome run(const std::string& command, const std::string& input = "") {
    return talun_test::runCommand(command, input);
}

// The arguments go in as one string, so text with spaces in it must arrive already quoted; paths
// are wrapped in quoted() by the callers.
Outcome cli(const std::string& arguments, const std::string& input = "") {
    return run(std::string(CLI_PATH) + " " + arguments, input);
}

// The client at a terminal (a pseudo-terminal): what it writes is read as
// it comes, and answers are typed as a user would.
class Terminal {
  public:
    // forkpty returns twice. The child gets the new terminal as its standard input, output and
    // error and becomes the client; the parent keeps the child's pid and the controlling end in
    // fd_. When the fork fails, pid_ is -1, which started() reports.
    explicit Terminal(const std::string& arguments) {
        pid_ = forkpty(&fd_, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            const std::string command = std::string(CLI_PATH) + " " + arguments;
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            // Reached only when the shell could not be started. _exit leaves at once, without
            // running the exit handlers and flushing the buffers that the child inherited from the
            // test process; 127 is the shell's own status for a command not found.
            _exit(127);
        }
    }
    ~Terminal() {
        if (fd_ >= 0) close(fd_);
        // status_ is still -1 when finish() has not waited for the client, for instance after a
        // failed assertion. Then the client is killed and reaped here, so that it neither hangs on
        // a prompt nor stays as a zombie. After finish() the pid may belong to another process and
        // must not be signalled.
        if (pid_ > 0 && status_ < 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    // A copy would close the same descriptor and kill the same process a second time.
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    bool started() const { return pid_ > 0; }

    // Reads until `text` comes after what earlier waits consumed; false
    // when the output ends or 30 seconds pass first.
    bool waitFor(const std::string& text) {
        // One deadline covers all the reads of this call, so output that trickles in does not
        // extend the wait. The steady clock keeps a change of the system time out of it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            // The search starts behind the last match, so a text that comes twice, such as the
            // Enter prompt, has to be printed again to be found again. It runs over all unmatched
            // output, so a text split between two reads is found too.
            const size_t found = output_.find(text, consumed_);
            if (found != std::string::npos) {
                consumed_ = found + text.size();
                return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd ready{fd_, POLLIN, 0};
            if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
                return false;
            }
            std::array<char, 1024> buffer;
            const ssize_t n = read(fd_, buffer.data(), buffer.size());
            // On Linux a read from the controlling end fails with an error, and does not return 0,
            // once the client has closed its side. Both count as the end of the output.
            if (n <= 0) return false;
            output_.append(buffer.data(), static_cast<size_t>(n));
        }
    }

    void type(const std::string& line) {
        // A fatal assertion needs a function that returns void, and it leaves only this function.
        // Callers notice a failed write by the next waitFor that finds nothing.
        ASSERT_EQ(write(fd_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    }

    // The exit status once the client ended, after all it wrote was read.
    int finish() {
        // Drains the output: this text never comes.
        waitFor("\x01end\x01");
        // The wait comes after the output was drained: a client blocked on a full terminal buffer
        // would not end, and this call would wait for it without a limit.
        waitpid(pid_, &status_, 0);
        // A client ended by a signal has no exit status; it gives -1, which no real exit status
        // can equal.
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
    }

    const std::string& output() const { return output_; }

  private:
    pid_t pid_ = -1;
    int fd_ = -1;
    int status_ = -1;
    std::string output_;
    // Offset in output_ just behind the last match. The text before it is kept, so that output()
    // still shows everything the client wrote, including a secret it might have echoed.
    size_t consumed_ = 0;
};

// PIN and PUK differ from the 1234 and 12345678 typed for the main token, so a step that reaches
// the wrong token fails on its secrets.
const std::vector<std::string> kBackupToken = {"--serial", "0A0B0C0D0E0F10", "--pin",
                                               "4321",     "--puk",          "87654321"};

class app_backup_cli : public testing::Test {
  protected:
    void SetUp() override {
        if (!tokens.available()) GTEST_SKIP() << "needs the PC/SC harness (run through ctest)";
        // Set before the first attach(1), so that the token comes up with these values. Slot 0
        // keeps its defaults unless a test sets options for it.
        swapper.options[1] = kBackupToken;
    }

    void attach(int slot) { swapper.attach(slot); }

    // A notepad on the main token, imported from a workbook.
    void notepadOnMain() {
        // Needs the main token attached already, since the import types its PIN. A failed
        // assertion in here returns to the test, which then goes on without a notepad.
        const std::string layout = testing::TempDir() + "backup_notepad.json";
        const std::string workbook = testing::TempDir() + "backup_notepad.xlsx";
        // The stream is a temporary: it is destroyed at the end of the statement, so the file is
        // flushed and closed before the script below reads it.
        std::ofstream(layout) << R"({"sheets": [{"name": "Почта", "cells": [
            [0, 0, "Личная"], [1, 0, "Логин"], [1, 1, "Пароль"],
            [2, 0, "Текст"], [2, 1, "Скрытое"], [3, 0, "user@mail.test"], [3, 1, "p@ss"]]}]})";
        const Outcome made =
            run(std::string(TALUN_TEST_PYTHON) + " " NOTEPAD_TEST_DIR "/make_workbook.py " +
                quoted(layout) + " " + quoted(workbook));
        ASSERT_EQ(made.status, 0) << made.err;
        const Outcome imported = cli("notepad import " + quoted(workbook), "1234\n");
        ASSERT_EQ(imported.status, 0) << imported.err;
    }

    talun_test::HarnessTokens tokens;
    // Declared after tokens, which it is built from; members are destroyed in reverse order, so
    // the swapper goes first.
    OneTokenAttached swapper{tokens};
};

TEST_F(app_backup_cli, RequestCreateRestoreThenTheBackupTokenReadsWhatTheMainOneWrote) {
    const std::string file = testing::TempDir() + "token.backup";
    // The path is the same in every run, and a file left by an earlier one would satisfy the size
    // check further down.
    std::remove(file.c_str());

    attach(1);
    const Outcome request = cli("backup request --yes", "4321\nbackup phrase\n");
    ASSERT_EQ(request.status, 0) << request.err;
    ASSERT_GT(request.out.size(), 1u);
    // Drops the newline at the end, so that the request can stand as one word on the command line
    // of backup create. The size check above guarantees at least one character before it.
    const std::string requestText = request.out.substr(0, request.out.size() - 1);
    EXPECT_EQ(requestText.find_first_not_of("0123456789ABCDEF"), std::string::npos) << request.out;
    EXPECT_NE(request.err.find("Подключите только резервное устройство ТАЛУН"), std::string::npos);

    attach(0);
    // The notepad has to be on the main token before backup create reads it, and the message is
    // sealed with the keys that are about to be copied.
    notepadOnMain();
    const Outcome sealed = cli("encrypt-message --text 'для себя'", "1234\nphrase\n");
    ASSERT_EQ(sealed.status, 0) << sealed.err;
    const Outcome mainNotepad = cli("notepad show --reveal", "1234\n");
    ASSERT_EQ(mainNotepad.status, 0) << mainNotepad.err;
    EXPECT_NE(mainNotepad.out.find("p@ss"), std::string::npos);
    // Standard input is read in order: PIN, PUK, then the phrase, which is the one given when the
    // request was made.
    const Outcome created = cli("backup create --yes " + requestText + " " + quoted(file),
                                "1234\n12345678\nbackup phrase\n");
    ASSERT_EQ(created.status, 0) << created.err;
    // The last 36 bytes of a backup file are the invitation, so only a longer file holds any
    // encrypted content.
    EXPECT_GT(readText(file).size(), 36u);

    attach(1);
    const Outcome restored =
        cli("backup restore --yes " + quoted(file), "4321\n87654321\nbackup phrase\n");
    ASSERT_EQ(restored.status, 0) << restored.err;
    EXPECT_NE(restored.err.find("Резервирование ТАЛУН успешно завершено"), std::string::npos);

    // The sealed text follows the two secrets on the same input. The PIN is now the backup
    // token's, while the phrase is still the one the message was sealed with on the main token.
    const Outcome opened = cli("decrypt-message", "4321\nphrase\n" + sealed.out);
    EXPECT_EQ(opened.status, 0) << opened.err;
    EXPECT_EQ(opened.out, "для себя\n");
    const Outcome backupNotepad = cli("notepad show --reveal", "4321\n");
    EXPECT_EQ(backupNotepad.status, 0) << backupNotepad.err;
    // The whole output is compared with what the main token showed, hidden cells included, so a
    // lost cell or a changed order fails as well.
    EXPECT_EQ(backupNotepad.out, mainNotepad.out);
}

TEST_F(app_backup_cli, FailuresEndWithTheProceduresTextAndStatusOne) {
    attach(1);
    const Outcome request = cli("backup request --yes", "4321\nbackup phrase\n");
    ASSERT_EQ(request.status, 0) << request.err;
    const std::string requestText = request.out.substr(0, request.out.size() - 1);
    const std::string file = testing::TempDir() + "refused.backup";
    std::remove(file.c_str());

    attach(0);
    // A wrong PUK of the main token: no file.
    const Outcome wrongPuk = cli("backup create --yes " + requestText + " " + quoted(file),
                                 "1234\n00000000\nbackup phrase\n");
    EXPECT_EQ(wrongPuk.status, 1);
    EXPECT_NE(wrongPuk.err.find("taluncipher-cli: Не удалось сформировать резервную информацию! "),
              std::string::npos)
        << wrongPuk.err;
    EXPECT_FALSE(std::ifstream(file).good());

    // Without a terminal and without --yes the prompt is declined.
    const Outcome declined =
        cli("backup create " + requestText + " " + quoted(file), "1234\n12345678\nphrase\n");
    // PIN and PUK are the right ones here, so the refusal comes from the unanswered prompt and not
    // from the token.
    EXPECT_EQ(declined.status, 1);
    EXPECT_NE(declined.err.find("taluncipher-cli: Действие отменено"), std::string::npos)
        << declined.err;

    // A file cut short.
    std::ofstream(file) << "short";
    // The 5 bytes of "short" are fewer than the 36 of an invitation, so the file is refused
    // whatever secrets are given.
    const Outcome cut = cli("backup restore --yes " + quoted(file), "1234\n12345678\nphrase\n");
    EXPECT_EQ(cut.status, 1);
    EXPECT_NE(cut.err.find("taluncipher-cli: Некорректный файл с резервной копией"),
              std::string::npos)
        << cut.err;

    // Secrets missing on standard input, or a malformed command line.
    EXPECT_EQ(cli("backup restore --yes " + quoted(file), "1234\n").status, 2);
    // Status 2 is for a call that lacks something it needs, here the name of the file; status 1
    // above is for a procedure that was started and failed.
    EXPECT_EQ(cli("backup create --yes " + requestText).status, 2);
    EXPECT_EQ(cli("backup frobnicate").status, 2);
    EXPECT_EQ(cli("duplicate --yes").status, 2);
}

TEST_F(app_backup_cli, DuplicateAtATerminalWaitsForEachTokenInTurn) {
    attach(0);
    const Outcome sealed = cli("encrypt-message --text 'для дубля'", "1234\nphrase\n");
    ASSERT_EQ(sealed.status, 0) << sealed.err;

    Terminal terminal("duplicate");
    ASSERT_TRUE(terminal.started());
    // The secrets in the order of the page's fields, each without echo.
    for (const auto& [prompt, secret] : {std::pair{"PUK of the main token: ", "12345678"},
                                         {"PIN of the main token: ", "1234"},
                                         {"PUK of the duplicate: ", "87654321"},
                                         {"PIN of the duplicate: ", "4321"}}) {
        // The secret is typed only after its prompt has come. Typed earlier, it could be echoed by
        // a terminal whose echo is still on, and the search for secrets below would find it.
        ASSERT_TRUE(terminal.waitFor(prompt)) << terminal.output();
        terminal.type(std::string(secret) + "\n");
    }
    ASSERT_TRUE(terminal.waitFor("Подключите только основное устройство ТАЛУН"))
        << terminal.output();
    ASSERT_TRUE(terminal.waitFor("[Enter: ОК, n: Отмена]")) << terminal.output();
    terminal.type("\n");
    ASSERT_TRUE(terminal.waitFor("которое будет дублем основного")) << terminal.output();
    // The same words as at the first prompt; the wait passes only on a second printing, because
    // the first one is already consumed.
    ASSERT_TRUE(terminal.waitFor("[Enter: ОК, n: Отмена]")) << terminal.output();
    // Only now is the main token taken out and the duplicate attached.
    attach(1);
    terminal.type("\n");
    EXPECT_EQ(terminal.finish(), 0) << terminal.output();
    EXPECT_NE(terminal.output().find("Дублирование ТАЛУН успешно завершено"), std::string::npos);
    for (const char* secret : {"12345678", "87654321", "4321"}) {
        EXPECT_EQ(terminal.output().find(secret), std::string::npos) << "echoed: " << secret;
    }

    // The message was sealed on the main token before the run, so opening it with the duplicate's
    // PIN shows that the keys were copied.
    const Outcome opened = cli("decrypt-message", "4321\nphrase\n" + sealed.out);
    EXPECT_EQ(opened.status, 0) << opened.err;
    EXPECT_EQ(opened.out, "для дубля\n");
}

TEST_F(app_backup_cli, DuplicateWithoutATerminalIsDeclinedAtTheFirstPrompt) {
    attach(0);
    // The four secrets come in the order in which the terminal prompts ask for them: PUK and PIN
    // of the main token, then PUK and PIN of the duplicate.
    const Outcome declined = cli("duplicate", "12345678\n1234\n87654321\n4321\n");
    EXPECT_EQ(declined.status, 1);
    EXPECT_NE(declined.err.find("Подключите только основное устройство ТАЛУН"), std::string::npos)
        << declined.err;
    EXPECT_NE(declined.err.find("taluncipher-cli: Действие отменено"), std::string::npos);
}

TEST_F(app_backup_cli, DeviceCommands) {
    swapper.options[0] = {"--version", "18"};
    attach(0);
    // The lambdas use EXPECT, since a fatal assertion cannot stand in a function that returns a
    // value.
    const auto sealedNow = [&](const std::string& text) {
        const Outcome sealed = cli("encrypt-message --text '" + text + "'", "1234\nphrase\n");
        EXPECT_EQ(sealed.status, 0) << sealed.err;
        return sealed.out;
    };
    const auto opens = [&](const std::string& sealed) {
        return cli("decrypt-message", "1234\nphrase\n" + sealed).status == 0;
    };

    // A wrong PUK stops at the entry; the right one changes the key.
    const std::string beforeChange = sealedNow("до смены");
    // Shows that the message opens before the change; without this, the later check that it stays
    // closed would prove nothing.
    ASSERT_TRUE(opens(beforeChange));
    const Outcome wrong = cli("device new-ds-key --yes", "00000000\n");
    EXPECT_EQ(wrong.status, 1);
    EXPECT_TRUE(opens(beforeChange));
    const Outcome changed = cli("device new-ds-key --yes", "12345678\n");
    EXPECT_EQ(changed.status, 0) << changed.err;
    EXPECT_NE(changed.err.find("Ключ ДС сменён"), std::string::npos) << changed.err;
    // A message sealed with the old key no longer opens, although PIN and phrase are unchanged.
    EXPECT_FALSE(opens(beforeChange));

    // Clearing takes the erase password; what the keys sealed stays closed.
    const std::string beforeClean = sealedNow("до очистки");
    EXPECT_EQ(cli("device clean", "0000\n").status, 1);  // no terminal, no --yes: declined
    EXPECT_TRUE(opens(beforeClean));
    const Outcome cleared = cli("device clean --yes", "0000\n");
    EXPECT_EQ(cleared.status, 0) << cleared.err;
    EXPECT_NE(cleared.err.find("Все данные с ТАЛУН удалены"), std::string::npos) << cleared.err;
    EXPECT_FALSE(opens(beforeClean));

    // A token before version 18 has no key change.
    swapper.options[1] = {"--version", "17"};
    attach(1);
    // The options of slot 1 were replaced as a whole, PUK included, which is why 12345678 is typed
    // here and not 87654321.
    const Outcome old = cli("device new-ds-key --yes", "12345678\n");
    EXPECT_EQ(old.status, 1);
    EXPECT_NE(old.err.find("version 17"), std::string::npos) << old.err;
}

}  // namespace
