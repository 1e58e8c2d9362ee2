// Runs a command line as a user would from a script: standard input from a
// file (never a terminal), standard output and standard error kept apart.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace talun_test {

struct CommandOutcome {
    int status = -1;
    std::string out;
    std::string err;
};

inline std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::string quoted(const std::string& path) {
    return "'" + path + "'";
}

// `command` with `input` on standard input; its exit status (-1 when it did
// not exit), what it wrote to standard output and to standard error.
inline CommandOutcome runCommand(const std::string& command, const std::string& input = "") {
    const std::string in = testing::TempDir() + "command_run_in.txt";
    const std::string err = testing::TempDir() + "command_run_err.txt";
    std::ofstream(in) << input;
    CommandOutcome result;
    FILE* pipe = popen((command + " < " + quoted(in) + " 2> " + quoted(err)).c_str(), "r");
    if (!pipe) return result;
    std::array<char, 4096> buffer;
    for (size_t n; (n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) {
        result.out.append(buffer.data(), n);
    }
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.err = readText(err);
    return result;
}

}  // namespace talun_test
