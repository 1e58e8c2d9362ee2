// main() of the PC/SC tests: before any PC/SC call, take the client
// environment (the private pcscd's socket, the service access code) from the
// harness named by TALUN_HARNESS_DIR.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include <unistd.h>

int main(int argc, char** argv) {
    // No controlling terminal: the clients these tests start take their
    // secrets from the data they are given, never from a prompt at a
    // terminal someone ran the tests from (which would wait for ever).
    // Fails harmlessly when already a session leader.
    setsid();
    if (const char* dir = std::getenv("TALUN_HARNESS_DIR")) {
        std::ifstream env(std::string(dir) + "/client.env");
        for (std::string line; std::getline(env, line);) {
            auto eq = line.find('=');
            if (eq != std::string::npos)
                setenv(line.substr(0, eq).c_str(), line.substr(eq + 1).c_str(), 1);
        }
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
