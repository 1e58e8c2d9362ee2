// taluncipher-cli as a user runs it: secrets on standard input, replies on
// standard output, the exit status telling success, refusal or misuse.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "harness_client.h"

namespace {

// The result of one client run. A status of -1 means the command could not be started or did not
// exit normally; no test expects that value, so such a run fails its check.
struct CliRun {
    int status = -1;
    std::string out;
};

// Runs the client with `input` on its standard input (a file, so it is not a
// terminal) and collects its standard output.
CliRun RunCli(const std::string& args, const std::string& input = "") {
    // Every call rewrites this one file, so runs through RunCli must follow one another. The
    // stream is an unnamed temporary and closes at the end of its statement, which puts the input
    // on disk before the client opens it. `args` goes to the shell as it is: callers quote their
    // own paths and may add redirections such as 3<'file'.
    const std::string inPath = testing::TempDir() + "cli_input.txt";
    std::ofstream(inPath) << input;
    // Apart from any terminal (setsid): secrets come from standard input.
    std::string cmd =
        "setsid -w " + std::string(CLI_PATH) + " " + args + " < " + inPath + " 2>/dev/null";
    CliRun run;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return run;
    std::array<char, 4096> buf;
    // Reads until end of file before pclose, so a long reply cannot block the client on a full
    // pipe. Appending by length keeps NUL bytes in the output.
    for (size_t n; (n = fread(buf.data(), 1, buf.size(), p)) > 0;) run.out.append(buf.data(), n);
    int st = pclose(p);
    // The exit status is the client's own because setsid -w waits for its child and passes the
    // status on.
    run.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return run;
}

class CliTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // GTEST_SKIP returns from this function only, though the test body is then not run. A
        // derived SetUp has to ask IsSkipped() before it goes on.
        if (!tokens.available()) GTEST_SKIP() << "needs the PC/SC harness (run through ctest)";
    }
    // GoogleTest builds a new fixture for each test, so each test plugs the tokens it needs
    // itself.
    talun_test::HarnessTokens tokens;
};

TEST_F(CliTest, StatusOfTheOneToken) {
    ASSERT_TRUE(tokens.plug(0, {"--serial", "A1B2C3D4E5F607", "--version", "7"}));
    CliRun r = RunCli("status");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "serial number: A1B2C3D4E5F607\nversion: 7\nfactory PUK: yes\n");

    // Two tokens make a well-formed command impossible to answer, which is a refusal (1) and not
    // misuse (2).
    ASSERT_TRUE(tokens.plug(1));
    EXPECT_EQ(RunCli("status").status, 1);  // two tokens: which one?
}

TEST_F(CliTest, RawCallsThroughTheWholeChain) {
    ASSERT_TRUE(tokens.plug(0, {"--retries", "7", "--serial", "00112233445566"}));
    EXPECT_EQ(RunCli("raw Init").out, "0\n");
    EXPECT_EQ(RunCli("raw CheckNFC").out, "false\n");
    EXPECT_EQ(RunCli("raw Connect").out, "0\n");
    EXPECT_EQ(RunCli("raw GetSN").out, "\"00112233445566\"\n");
    // The empty PIN costs no attempt: the token starts with 7 and the reply is still 140 + 7. A
    // wrong PIN does count, as the next test shows.
    EXPECT_EQ(RunCli("raw VerifyPIN pin=s:").out, "147\n");  // 140 + attempts left
    CliRun unknown = RunCli("raw NoSuchMethod");
    EXPECT_EQ(unknown.out, "not implemented\n");
    EXPECT_EQ(unknown.status, 1);
    // Method names are matched by exact case, so this one is as unknown as NoSuchMethod.
    EXPECT_EQ(RunCli("raw verifypin pin=s:").out, "not implemented\n");
    EXPECT_EQ(RunCli("raw VerifyPIN").out, "102\n");  // the argument is missing
    EXPECT_EQ(RunCli("raw GetSN").status, 0);
    EXPECT_EQ(RunCli("status").out,
              "serial number: 00112233445566\nversion: 6\nfactory PUK: yes\n");
}

TEST_F(CliTest, RawCallsWithSecretsFromStandardInput) {
    ASSERT_TRUE(tokens.plug(0, {"--retries", "5"}));
    // Each run is a new process: it connects to the token, then calls.
    CliRun wrong = RunCli("raw VerifyPIN pin=?", "9999\n");
    EXPECT_EQ(wrong.status, 1);  // the token's refusal
    // One of the 5 attempts is spent by the wrong PIN: 140 + 4.
    EXPECT_EQ(wrong.out, "144\n");
    EXPECT_EQ(RunCli("raw VerifyPIN pin=?", "1234\n").out, "0\n");
    // Empty input is misuse (2), kept apart from a PIN that the token turned down (1).
    EXPECT_EQ(RunCli("raw VerifyPIN pin=?", "").status, 2);  // the secret never came
    EXPECT_EQ(RunCli("raw GetCardVer").out, "6\n");
    EXPECT_EQ(RunCli("raw --no-connect GetCardVer").out, "0\n");  // no current token
    EXPECT_EQ(RunCli("raw GetNoteInf ver=i:6 is_second=b:false").out, "[12448,1]\n");
    // Bytes are printed as a string with the prefix x:, so this reply holds no data. The PIN
    // accepted a few lines above belonged to another process and does not carry over.
    EXPECT_EQ(RunCli("raw ReadNote off=i:0 size=i:4").out, "\"x:\"\n");  // PIN not verified here
    EXPECT_EQ(RunCli("raw").status, 2);
    EXPECT_EQ(RunCli("raw VerifyPIN pin=1234").status, 2);  // untyped: refused
    EXPECT_EQ(RunCli("raw Init x=i:notanumber").status, 2);
    // One argument of each type, b, x, i and s, in the form name=type:value. Init answers 0 just
    // as it does without arguments.
    EXPECT_EQ(RunCli("raw Init flag=b:true data=x:0A1B n=i:42 s=s:text").out, "0\n");
    EXPECT_EQ(RunCli("frobnicate").status, 2);
    tokens.pull(0);
    EXPECT_EQ(RunCli("raw GetCardVer").status, 1);  // no token to connect to
}

// ---- Encryption commands ----

std::string readBytes(const std::string& path) {
    // A file that cannot be opened reads as an empty string, so comparing with "" does not tell a
    // missing file from an empty one.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Tests by opening for reading, so a file without read permission counts as absent.
bool exists(const std::string& path) {
    return std::ifstream(path).good();
}

TEST_F(CliTest, MessagesRoundTripForOneselfAndPointToPoint) {
    ASSERT_TRUE(tokens.plug(0));
    for (const std::string mode : {"ds", "tt"}) {
        SCOPED_TRACE(mode);
        // The PIN comes first and the phrase second, one per line. With --text nothing else is
        // expected on standard input.
        CliRun sealed =
            RunCli("encrypt-message --mode " + mode + " --text 'привет, мир'", "1234\nphrase\n");
        ASSERT_EQ(sealed.status, 0);
        ASSERT_GT(sealed.out.size(), 1u);
        // The first character that is not an upper-case hex digit must be the last one, so the
        // output is one run of hex and a single line break. The size check before it rules out a
        // lone line break.
        EXPECT_EQ(sealed.out.find_first_not_of("0123456789ABCDEF"), sealed.out.size() - 1);
        // The encrypted text after the secrets on standard input.
        CliRun opened = RunCli("decrypt-message --mode " + mode, "1234\nphrase\n" + sealed.out);
        EXPECT_EQ(opened.status, 0);
        EXPECT_EQ(opened.out, "привет, мир\n");
        CliRun wrong = RunCli("decrypt-message --mode " + mode, "1234\nother\n" + sealed.out);
        EXPECT_EQ(wrong.status, 1);
        // With the wrong phrase nothing reaches standard output, not even a part of the message.
        EXPECT_EQ(wrong.out, "");
    }
    // Standard input: one final line break is not part of the message.
    CliRun sealed = RunCli("encrypt-message", "1234\nphrase\nline one\nline two\n");
    ASSERT_EQ(sealed.status, 0);
    // Drops the line break that ends the output, since the hex now goes on the command line. The
    // final break of the input is removed when sealing and one is added when printing, so "line
    // one\nline two\n" comes back looking unchanged.
    const std::string hex = sealed.out.substr(0, sealed.out.size() - 1);
    EXPECT_EQ(RunCli("decrypt-message --text " + hex, "1234\nphrase\n").out,
              "line one\nline two\n");
    EXPECT_EQ(RunCli("encrypt-message", "9999\nphrase\n").status, 1);  // wrong PIN
}

TEST_F(CliTest, FilesRoundTripInTheApplicationsFormat) {
    ASSERT_TRUE(tokens.plug(0));
    const std::string dir = testing::TempDir();
    const std::string plain = dir + "cli plain.txt";
    std::string content(5000, '\0');
    // The bytes run 3, 10, 17 and so on, modulo 256. As 7 is odd, all 256 values occur before the
    // pattern repeats, including NUL and line breaks, which would show any text conversion.
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + 3);
    std::ofstream(plain, std::ios::binary) << content;
    // Decryption has options of its own because it rejects --fast as misuse, while the mode has to
    // be given again.
    struct Case {
        std::string options;
        std::string decryptOptions;
    };
    const Case cases[] = {{"", ""}, {"--fast", ""}, {"--mode tt --fast", "--mode tt"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        const std::string sealed = dir + "cli sealed.qrv", back = dir + "cli back.txt";
        // Removes the result of the previous pass, so that a match below can only come from this
        // run.
        std::remove(back.c_str());
        EXPECT_EQ(RunCli("encrypt-file " + c.options + " '" + plain + "' '" + sealed + "'",
                         "1234\nphrase\n")
                      .status,
                  0);
        const std::string bytes = readBytes(sealed);
        // Our header, naming the source file without its folder.
        EXPECT_EQ(bytes.substr(4, 9), "QUORVINXg");
        // The source name can be found in the sealed bytes as plain text.
        EXPECT_NE(bytes.find("cli plain.txt"), std::string::npos);
        EXPECT_EQ(RunCli("decrypt-file " + c.decryptOptions + " '" + sealed + "' '" + back + "'",
                         "1234\nphrase\n")
                      .status,
                  0);
        EXPECT_EQ(readBytes(back), content);
        EXPECT_FALSE(exists(sealed + ".part"));
    }

    // A failure leaves DEST as it was.
    const std::string sealed = dir + "cli sealed.qrv", back = dir + "cli back.txt";
    std::ofstream(back) << "older file";
    EXPECT_EQ(RunCli("decrypt-file '" + sealed + "' '" + back + "'", "1234\nwrong\n").status, 1);
    EXPECT_EQ(readBytes(back), "older file");
    EXPECT_FALSE(exists(back + ".part"));
    // An empty source is refused with 1, as a failure and not as misuse.
    std::ofstream(dir + "cli empty") << "";
    EXPECT_EQ(
        RunCli("encrypt-file '" + dir + "cli empty' '" + dir + "cli out'", "1234\np\n").status, 1);
}

TEST_F(CliTest, AFileForOneselfStaysWithItsTokenPointToPointCrossesToThePairedOne) {
    const std::string dir = testing::TempDir();
    std::ofstream(dir + "cli pair.txt") << "shared between the pair";
    ASSERT_TRUE(tokens.plug(0, {"--pairing", "our pair"}));
    const std::string in = "'" + dir + "cli pair.txt' ";
    ASSERT_EQ(RunCli("encrypt-file " + in + "'" + dir + "cli self.qrv'", "1234\np\n").status, 0);
    ASSERT_EQ(
        RunCli("encrypt-file --mode tt " + in + "'" + dir + "cli pair.qrv'", "1234\np\n").status,
        0);
    // The second token shares the pairing and differs in serial number. The PIN and phrase stay
    // the same, so the different results below come from the token and the mode alone.
    ASSERT_TRUE(tokens.pull(0));
    ASSERT_TRUE(tokens.plug(0, {"--pairing", "our pair", "--serial", "0A0B0C0D0E0F10"}));
    EXPECT_EQ(
        RunCli("decrypt-file '" + dir + "cli self.qrv' '" + dir + "cli self.out'", "1234\np\n")
            .status,
        1);
    // A failed decryption must not create the destination either.
    EXPECT_FALSE(exists(dir + "cli self.out"));
    EXPECT_EQ(RunCli("decrypt-file --mode tt '" + dir + "cli pair.qrv' '" + dir + "cli pair.out'",
                     "1234\np\n")
                  .status,
              0);
    EXPECT_EQ(readBytes(dir + "cli pair.out"), "shared between the pair");
}

TEST_F(CliTest, EncryptionCommandsRefuseMisuse) {
    for (const char* args :
         {"encrypt-message --mode xx --text a", "encrypt-message --mode gr --text a",
          "encrypt-message --group g --text a", "encrypt-file only-source",
          "decrypt-file --fast a b", "encrypt-message stray"}) {
        // No token is plugged and no secrets are given, yet the status is 2: the arguments are
        // judged before either is needed.
        EXPECT_EQ(RunCli(args).status, 2) << args;
    }
}

// ---- Output files ----

namespace fs = std::filesystem;

// The client's temporary files left in `dir`.
int Temporaries(const fs::path& dir) {
    int count = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        // rfind with position 0 matches only at the start of the name, and the comparison adds 1
        // or 0 to the count.
        count += entry.path().filename().string().rfind(".taluncipher-", 0) == 0;
    }
    return count;
}

std::string Quoted(const fs::path& path) {
    // Enough for a shell as long as the path itself has no single quote.
    return "'" + path.string() + "'";
}

class CliOutputTest : public CliTest {
  protected:
    void SetUp() override {
        CliTest::SetUp();
        // Without this the skipped test would go on to plug a token that the harness cannot
        // provide.
        if (IsSkipped()) return;
        ASSERT_TRUE(tokens.plug(0));
        // Clears what an aborted earlier run may have left, since the tests count the files found
        // here.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // The client in the background, apart from any terminal, its input from
    // `input`, its errors into errors().
    pid_t Start(const std::vector<std::string>& args, const std::string& input) {
        const std::string inPath = (dir / "input.txt").string();
        std::ofstream(inPath) << input;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, inPath.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, errorsPath().c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        // A new session has no controlling terminal, so the client takes its secrets from standard
        // input, as setsid does for RunCli.
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
        std::vector<char*> argv{const_cast<char*>(CLI_PATH)};
        // argv borrows the characters of `args`. That is enough, because posix_spawn is done with
        // them when it returns.
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        pid_t pid = -1;
        // posix_spawn returns the error number itself, so 0 is the success value. EXPECT is used
        // because ASSERT cannot stand in a function that returns a value.
        EXPECT_EQ(posix_spawn(&pid, CLI_PATH, &actions, &attributes, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        return pid;
    }
    static int Wait(pid_t pid) {
        int status = 0;
        waitpid(pid, &status, 0);
        // Death by a signal is reported the way a shell does it: SIGINT, number 2, gives 130.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // Waits until the client's temporary file has its first data.
    bool TemporaryAppears() {
        // Up to 2000 rounds of 5 ms, so it gives up after roughly ten seconds.
        for (int i = 0; i < 2000; ++i) {
            for (const auto& entry : fs::directory_iterator(dir)) {
                // A file may vanish between the listing and the size query. The error code avoids
                // an exception, and it must be checked because a failed query returns the largest
                // possible size, which would pass as data.
                std::error_code gone;
                const auto size = fs::file_size(entry.path(), gone);
                if (entry.path().filename().string().rfind(".taluncipher-", 0) == 0 && !gone &&
                    size > 0) {
                    return true;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    std::string errorsPath() const { return (dir / "errors.txt").string(); }
    std::string errors() const { return readBytes(errorsPath()); }

    fs::path dir = fs::path(testing::TempDir()) / "cli output";
    // A token taking its time, and a file in token mode: many round trips,
    // time to interfere.
    void PlugSlowToken() {
        // SetUp has already plugged a token into slot 0, so that one has to leave first.
        ASSERT_TRUE(tokens.pull(0));
        ASSERT_TRUE(tokens.plug(0, {"--delay", "2"}));
    }
    std::string slowContent = std::string(48 * 1024, 'z');
};

TEST_F(CliOutputTest, SourceNamedLikeTheOldPartialAndAnUnrelatedPartialStayIntact) {
    const std::string content(5000, 'c');
    // The source is named as the destination plus ".part". A client that wrote its partial result
    // under that name would destroy its own input.
    std::ofstream(dir / "data.part") << content;
    std::ofstream(dir / "report.part") << "someone else's";
    std::ofstream(dir / "report") << "older report";
    EXPECT_EQ(
        RunCli("encrypt-file --fast " + Quoted(dir / "data.part") + " " + Quoted(dir / "data"),
               "1234\np\n")
            .status,
        0);
    EXPECT_EQ(readBytes((dir / "data.part").string()), content);
    EXPECT_EQ(
        RunCli("decrypt-file " + Quoted(dir / "data") + " " + Quoted(dir / "report"), "1234\np\n")
            .status,
        0);
    EXPECT_EQ(readBytes((dir / "report").string()), content);
    // A failure: DEST as it was, the unrelated file untouched.
    std::ofstream(dir / "report") << "older report";
    EXPECT_EQ(RunCli("decrypt-file " + Quoted(dir / "data") + " " + Quoted(dir / "report"),
                     "1234\nwrong\n")
                  .status,
              1);
    EXPECT_EQ(readBytes((dir / "report").string()), "older report");
    EXPECT_EQ(readBytes((dir / "report.part").string()), "someone else's");
    EXPECT_EQ(Temporaries(dir), 0);
}

TEST_F(CliOutputTest, DestinationsThatAreNotAFileOfOursAreRefusedBeforeAnyWork) {
    std::ofstream(dir / "source") << "plain";
    std::ofstream(dir / "elsewhere") << "keep";
    fs::create_directory(dir / "folder");
    fs::create_symlink(dir / "elsewhere", dir / "link");
    // In order: the source itself, a directory, a symbolic link, a device, and a path whose folder
    // does not exist.
    const std::string cases[] = {"source", "folder", "link", "/dev/null", "missing/out"};
    for (const std::string& dest : cases) {
        SCOPED_TRACE(dest);
        const fs::path path = dest[0] == '/' ? fs::path(dest) : dir / dest;
        // No secrets given: a refusal before the PIN is asked.
        const CliRun run = RunCli("encrypt-file " + Quoted(dir / "source") + " " + Quoted(path));
        EXPECT_EQ(run.status, 1);
    }
    EXPECT_EQ(readBytes((dir / "source").string()), "plain");
    // The link's target is checked as well as the link, since writing through it would change a
    // file that was not named.
    EXPECT_EQ(readBytes((dir / "elsewhere").string()), "keep");
    EXPECT_TRUE(fs::is_symlink(dir / "link"));
    EXPECT_TRUE(fs::is_directory(dir / "folder"));
    EXPECT_EQ(Temporaries(dir), 0);

    // Standard output is named by "-".
    ASSERT_EQ(
        RunCli("encrypt-file " + Quoted(dir / "source") + " " + Quoted(dir / "sealed"), "1234\np\n")
            .status,
        0);
    const CliRun shown = RunCli("decrypt-file " + Quoted(dir / "sealed") + " -", "1234\np\n");
    EXPECT_EQ(shown.status, 0);
    // The content is exact: no line break is added here, unlike in decrypt-message.
    EXPECT_EQ(shown.out, "plain");
}

TEST_F(CliOutputTest, TwoWritersIntoOneDestinationLeaveOneWholeResult) {
    // The two contents differ in both byte and length, so a mixture or a cut result equals
    // neither.
    const std::string first(300 * 1024, '1'), second(200 * 1024, '2');
    std::ofstream(dir / "first") << first;
    std::ofstream(dir / "second") << second;
    const fs::path dest = dir / "dest.qrv";
    const pid_t a =
        Start({"encrypt-file", "--fast", (dir / "first").string(), dest.string()}, "1234\np\n");
    const pid_t b =
        Start({"encrypt-file", "--fast", (dir / "second").string(), dest.string()}, "1234\np\n");
    const int statusA = Wait(a), statusB = Wait(b);
    // The writer that loses may be refused with 1. Misuse (2) or death by a signal (above 128) is
    // not acceptable, and at least one of the two must succeed.
    EXPECT_TRUE(statusA <= 1 && statusB <= 1) << statusA << " " << statusB;
    ASSERT_TRUE(statusA == 0 || statusB == 0) << errors();
    const CliRun back = RunCli("decrypt-file " + Quoted(dest) + " -", "1234\np\n");
    EXPECT_EQ(back.status, 0);
    EXPECT_TRUE(back.out == first || back.out == second) << back.out.size();
    EXPECT_EQ(Temporaries(dir), 0);
}

TEST_F(CliOutputTest, ATemporaryFileRemovedMidRunFailsTheRun) {
    PlugSlowToken();
    std::ofstream(dir / "big") << slowContent;
    std::ofstream(dir / "dest") << "older";
    const pid_t pid =
        Start({"encrypt-file", (dir / "big").string(), (dir / "dest").string()}, "1234\np\n");
    // Waiting for data makes sure that the client is in the middle of writing. Removing earlier
    // would find nothing to remove.
    ASSERT_TRUE(TemporaryAppears());
    // A cleanup job removes what looks stale.
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().filename().string().rfind(".taluncipher-", 0) == 0) {
            fs::remove(entry.path());
        }
    }
    EXPECT_EQ(Wait(pid), 1);
    // Matches the client's Russian message word for word, so a change of its wording has to be
    // repeated here.
    EXPECT_NE(errors().find("файл удалён во время записи"), std::string::npos) << errors();
    EXPECT_EQ(readBytes((dir / "dest").string()), "older");
    EXPECT_EQ(Temporaries(dir), 0);
}

TEST_F(CliOutputTest, AnInterruptedRunLeavesNothing) {
    PlugSlowToken();
    std::ofstream(dir / "big") << slowContent;
    std::ofstream(dir / "dest") << "older";
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        const pid_t pid =
            Start({"encrypt-file", (dir / "big").string(), (dir / "dest").string()}, "1234\np\n");
        // A temporary file left by the first pass would satisfy this wait too early, so the zero
        // count at the end of each pass also protects the next one.
        ASSERT_TRUE(TemporaryAppears());
        kill(pid, signal);
        // 130 for SIGINT and 143 for SIGTERM. Wait gives the same number for a death by the signal
        // and for an exit with that status, so both are accepted.
        EXPECT_EQ(Wait(pid), 128 + signal);
        EXPECT_EQ(readBytes((dir / "dest").string()), "older");
        EXPECT_EQ(Temporaries(dir), 0);
    }
}

// A full disk: a small tmpfs of a user namespace of our own, where the
// client decrypts into it (skipped where such namespaces are not allowed).
TEST_F(CliOutputTest, AFullDiskNamesItsCauseAndLeavesNothing) {
    // 256 KiB of content has to fit into a 64 KiB file system, so the write must fail partway.
    const std::string content(256 * 1024, 'f');
    std::ofstream(dir / "plain") << content;
    ASSERT_EQ(RunCli("encrypt-file --fast " + Quoted(dir / "plain") + " " + Quoted(dir / "sealed"),
                     "1234\np\n")
                  .status,
              0);
    // Tries the same namespace options with a command that does nothing, so that a system
    // forbidding them skips the test instead of failing it.
    if (std::system("unshare -Urm true 2>/dev/null") != 0) GTEST_SKIP() << "no user namespaces";
    fs::create_directory(dir / "small");
    std::ofstream(dir / "secrets") << "1234\np\n";
    // The script stands inside double quotes, so the dollar sign is escaped to keep the outer
    // shell from expanding it; the inner shell then records the client's status. The listing has
    // to run inside the namespace, because the small file system is mounted only there.
    const std::string script =
        "mount -t tmpfs -o size=64k tmpfs " + Quoted(dir / "small") + " && " + CLI_PATH +
        " decrypt-file " + Quoted(dir / "sealed") + " " + Quoted(dir / "small" / "back") + " < " +
        Quoted(dir / "secrets") + " 2> " + Quoted(errorsPath()) + "; echo \\$? > " +
        Quoted(dir / "status") + "; ls -A " + Quoted(dir / "small") + " > " + Quoted(dir / "left");
    const std::string command = "setsid -w unshare -Urm sh -c \"" + script + "\"";
    // This is the status of the final ls and not of the client, so it is 0 even though decryption
    // fails.
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(readBytes((dir / "status").string()), "1\n")
        << errors() << readBytes((dir / "left").string());
    EXPECT_NE(errors().find("Причина: нет места на диске."), std::string::npos) << errors();
    // ls -A also lists names that begin with a dot, as the temporary files do.
    EXPECT_EQ(readBytes((dir / "left").string()), "");  // neither result nor temporary file
}

// ---- Secrets and messages ----

TEST_F(CliTest, MessagesAreRefusedRatherThanChanged) {
    ASSERT_TRUE(tokens.plug(0));
    // A NUL inside the text, whose length of 7 must be given or the string would end at "abc";
    // then two byte sequences that are not valid UTF-8, a lone 0xE9 and an overlong form of the
    // slash.
    const std::string refused[] = {std::string("abc\0def", 7), "caf\xE9", "\xC0\xAF"};
    for (const std::string& message : refused) {
        EXPECT_EQ(RunCli("encrypt-message", "1234\np\n" + message).status, 1);
    }
    // The secrets from a descriptor of their own, the message on standard input.
    const std::string secrets = testing::TempDir() + "cli_secrets.txt";
    std::ofstream(secrets) << "1234\np\n";
    const CliRun sealed =
        RunCli("--secrets-fd 3 encrypt-message 3<'" + secrets + "'", "Встреча в 10:00\n");
    ASSERT_EQ(sealed.status, 0);
    // The sealed text goes in with its final line break, which decryption accepts.
    EXPECT_EQ(RunCli("--secrets-fd 3 decrypt-message 3<'" + secrets + "'", sealed.out).out,
              "Встреча в 10:00\n");
    // status is run without secrets elsewhere, yet a descriptor that is not open is still refused
    // as misuse.
    EXPECT_EQ(RunCli("--secrets-fd 9 status").status, 2);  // not open
}

// Secrets go to the controlling terminal while standard input carries the
// message; Ctrl-C at the prompt gives the terminal its echo back.
TEST_F(CliTest, ASecretPromptOnTheTerminalSurvivesCtrlC) {
    ASSERT_TRUE(tokens.plug(0));
    const std::string message = testing::TempDir() + "cli_message.txt";
    std::ofstream(message) << "a message, not a PIN\n";
    int terminal = -1;
    // The child gets the new terminal as its controlling terminal and as descriptors 0, 1 and 2.
    // Only 0 is then replaced by the message file, so the prompt has to find the terminal by
    // another way than standard input.
    const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const int in = open(message.c_str(), O_RDONLY);
        dup2(in, 0);
        execl(CLI_PATH, CLI_PATH, "encrypt-message", static_cast<char*>(nullptr));
        // Reached only if execl fails. _exit ends the child without running the exit handlers and
        // buffers copied from the test process.
        _exit(127);
    }
    std::string shown;
    char buffer[256];
    // The prompt may arrive in pieces, so the text is gathered until it is complete. A client that
    // ends early makes read fail or return 0, which stops the loop.
    while (shown.find("PIN: ") == std::string::npos) {
        const ssize_t n = read(terminal, buffer, sizeof buffer);
        if (n <= 0) break;
        shown.append(buffer, static_cast<size_t>(n));
    }
    ASSERT_NE(shown.find("PIN: "), std::string::npos) << shown;
    termios asking{};
    ASSERT_EQ(tcgetattr(terminal, &asking), 0);
    // Checked as soon as the prompt is seen, so the client has to turn echo off before it prints
    // the prompt.
    EXPECT_EQ(asking.c_lflag & ECHO, 0u);  // the PIN is not shown
    // Byte 3 is Ctrl-C. The terminal turns it into SIGINT for the foreground process, which works
    // only while the client leaves signal keys enabled.
    ASSERT_EQ(write(terminal, "\x03", 1), 1);
    int status = 0;
    waitpid(pid, &status, 0);
    // The client must really die of SIGINT after restoring the terminal; an ordinary exit with 130
    // would not pass here.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT);
    termios after{};
    // The terminal outlives the client because this side is still open, so its final settings can
    // be read.
    ASSERT_EQ(tcgetattr(terminal, &after), 0);
    EXPECT_NE(after.c_lflag & ECHO, 0u);
    close(terminal);
}

}  // namespace
