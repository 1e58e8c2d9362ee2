// taluncipher-cli as a user runs it: secrets on standard input, replies on
// standard output, the exit status telling success, refusal or misuse.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>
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
    EXPECT_EQ(RunCli("status").out, "serial number: 00112233445566\nversion: 6\nfactory PUK: yes\n");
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

}  // namespace
