// taluncipher-cli as a user runs it: secrets on standard input, replies on
// standard output, the exit status telling success, refusal or misuse.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "harness_client.h"

namespace {

struct CliRun {
    int status = -1;
    std::string out;
};

// Runs the client with `input` on its standard input (a file, so it is not a
// terminal) and collects its standard output.
CliRun RunCli(const std::string& args, const std::string& input = "") {
    const std::string inPath = testing::TempDir() + "cli_input.txt";
    std::ofstream(inPath) << input;
    std::string cmd = std::string(CLI_PATH) + " " + args + " < " + inPath + " 2>/dev/null";
    CliRun run;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return run;
    std::array<char, 4096> buf;
    for (size_t n; (n = fread(buf.data(), 1, buf.size(), p)) > 0;) run.out.append(buf.data(), n);
    int st = pclose(p);
    run.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return run;
}

class CliTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!tokens.available()) GTEST_SKIP() << "needs the PC/SC harness (run through ctest)";
    }
    talun_test::HarnessTokens tokens;
};

TEST_F(CliTest, StatusOfTheOneToken) {
    ASSERT_TRUE(tokens.plug(0, {"--serial", "A1B2C3D4E5F607", "--version", "7"}));
    CliRun r = RunCli("status");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "serial number: A1B2C3D4E5F607\nversion: 7\nfactory PUK: yes\n");

    ASSERT_TRUE(tokens.plug(1));
    EXPECT_EQ(RunCli("status").status, 1);  // two tokens: which one?
}

TEST_F(CliTest, RawCallsThroughTheWholeChain) {
    ASSERT_TRUE(tokens.plug(0, {"--retries", "7", "--serial", "00112233445566"}));
    EXPECT_EQ(RunCli("raw Init").out, "0\n");
    EXPECT_EQ(RunCli("raw CheckNFC").out, "false\n");
    EXPECT_EQ(RunCli("raw Connect").out, "0\n");
    EXPECT_EQ(RunCli("raw GetSN").out, "\"00112233445566\"\n");
    EXPECT_EQ(RunCli("raw VerifyPIN pin=s:").out, "147\n");  // 140 + attempts left
    CliRun unknown = RunCli("raw NoSuchMethod");
    EXPECT_EQ(unknown.out, "not implemented\n");
    EXPECT_EQ(unknown.status, 1);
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
    EXPECT_EQ(wrong.status, 0);
    EXPECT_EQ(wrong.out, "144\n");
    EXPECT_EQ(RunCli("raw VerifyPIN pin=?", "1234\n").out, "0\n");
    EXPECT_EQ(RunCli("raw VerifyPIN pin=?", "").status, 2);  // the secret never came
    EXPECT_EQ(RunCli("raw GetCardVer").out, "6\n");
    EXPECT_EQ(RunCli("raw --no-connect GetCardVer").out, "0\n");  // no current token
    EXPECT_EQ(RunCli("raw GetNoteInf ver=i:6 is_second=b:false").out, "[12448,1]\n");
    EXPECT_EQ(RunCli("raw ReadNote off=i:0 size=i:4").out, "\"x:\"\n");  // PIN not verified here
    EXPECT_EQ(RunCli("raw").status, 2);
    EXPECT_EQ(RunCli("raw VerifyPIN pin=1234").status, 2);  // untyped: refused
    EXPECT_EQ(RunCli("raw Init x=i:notanumber").status, 2);
    EXPECT_EQ(RunCli("raw Init flag=b:true data=x:0A1B n=i:42 s=s:text").out, "0\n");
    EXPECT_EQ(RunCli("frobnicate").status, 2);
    tokens.pull(0);
    EXPECT_EQ(RunCli("raw GetCardVer").status, 1);  // no token to connect to
}

// ---- Encryption commands ----

std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool exists(const std::string& path) {
    return std::ifstream(path).good();
}

TEST_F(CliTest, MessagesRoundTripForOneselfAndPointToPoint) {
    ASSERT_TRUE(tokens.plug(0));
    for (const std::string mode : {"ds", "tt"}) {
        SCOPED_TRACE(mode);
        CliRun sealed =
            RunCli("encrypt-message --mode " + mode + " --text 'привет, мир'", "1234\nphrase\n");
        ASSERT_EQ(sealed.status, 0);
        ASSERT_GT(sealed.out.size(), 1u);
        EXPECT_EQ(sealed.out.find_first_not_of("0123456789ABCDEF"), sealed.out.size() - 1);
        // The encrypted text after the secrets on standard input.
        CliRun opened = RunCli("decrypt-message --mode " + mode, "1234\nphrase\n" + sealed.out);
        EXPECT_EQ(opened.status, 0);
        EXPECT_EQ(opened.out, "привет, мир\n");
        CliRun wrong = RunCli("decrypt-message --mode " + mode, "1234\nother\n" + sealed.out);
        EXPECT_EQ(wrong.status, 1);
        EXPECT_EQ(wrong.out, "");
    }
    // Standard input: one final line break is not part of the message.
    CliRun sealed = RunCli("encrypt-message", "1234\nphrase\nline one\nline two\n");
    ASSERT_EQ(sealed.status, 0);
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
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + 3);
    std::ofstream(plain, std::ios::binary) << content;
    struct Case {
        std::string options;
        std::string decryptOptions;
    };
    const Case cases[] = {{"", ""}, {"--fast", ""}, {"--mode tt --fast", "--mode tt"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        const std::string sealed = dir + "cli sealed.qrv", back = dir + "cli back.txt";
        std::remove(back.c_str());
        EXPECT_EQ(RunCli("encrypt-file " + c.options + " '" + plain + "' '" + sealed + "'",
                         "1234\nphrase\n")
                      .status,
                  0);
        const std::string bytes = readBytes(sealed);
        // Our header, naming the source file without its folder.
        EXPECT_EQ(bytes.substr(4, 9), "QUORVINXg");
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
    ASSERT_TRUE(tokens.pull(0));
    ASSERT_TRUE(tokens.plug(0, {"--pairing", "our pair", "--serial", "0A0B0C0D0E0F10"}));
    EXPECT_EQ(
        RunCli("decrypt-file '" + dir + "cli self.qrv' '" + dir + "cli self.out'", "1234\np\n")
            .status,
        1);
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
        EXPECT_EQ(RunCli(args).status, 2) << args;
    }
}

}  // namespace
