/*
 * Runs the harness script and a card-holding helper as child processes and turns their results
 * into plain booleans. Token operations build an argument list, pass it to `run` and wait for the
 * exit status; `plugged_` remembers which slots the destructor must empty. The hold instead keeps
 * its child running and learns through a pipe whether it got the card.
 */
#include "harness_client.h"

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>

namespace talun_test {

HarnessTokens::HarnessTokens() : script_(TALUN_HARNESS_SCRIPT) {
    if (const char* d = std::getenv("TALUN_HARNESS_DIR")) dir_ = d;
}

HarnessTokens::~HarnessTokens() {
    // Walks a copy, because `pull` erases from `plugged_` and would invalidate the iterator.
    for (int slot : std::set<int>(plugged_)) pull(slot);
}

bool HarnessTokens::run(const std::vector<std::string>& args) const {
    // fork/exec rather than a shell, so options are passed exactly as given.
    std::vector<std::string> all{script_};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers lead into the strings of `all`, which must stay unchanged until the exec.
    for (auto& a : all) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        execv(argv[0], argv.data());
        // `_exit` keeps a failed child from running the test process's exit handlers or flushing
        // its copied buffers.
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) < 0) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool HarnessTokens::plug(int slot, const std::vector<std::string>& simOptions, bool fresh) {
    if (!available()) return false;
    std::vector<std::string> args{
        "plug",         "--dir",       dir_,           "--sim",
        TALUN_SIM_PATH, "--wait-tool", PCSC_WAIT_PATH, std::to_string(slot)};
    if (fresh) args.insert(args.begin() + 1, "--fresh");
    args.push_back("--");
    args.insert(args.end(), simOptions.begin(), simOptions.end());
    if (!run(args)) return false;
    plugged_.insert(slot);
    return true;
}

bool HarnessTokens::pull(int slot) {
    if (!available()) return false;
    // Forgotten even if the script then fails, so the destructor does not try this slot again.
    plugged_.erase(slot);
    return run({"pull", "--dir", dir_, "--wait-tool", PCSC_WAIT_PATH, std::to_string(slot)});
}

bool HarnessTokens::fault(int slot, const std::string& command) {
    if (!available()) return false;
    return run({"fault", "--dir", dir_, std::to_string(slot), "--", command});
}

bool HarnessTokens::restartPcscd() {
    if (!available()) return false;
    return run({"restart-pcscd", "--dir", dir_, "--wait-tool", PCSC_WAIT_PATH});
}

std::string HarnessTokens::readerName(int slot) const {
    std::ifstream in(dir_ + "/readers/" + std::to_string(slot));
    std::string name;
    std::getline(in, name);
    return name;
}

ExclusiveHold::ExclusiveHold(const std::string& reader) {
    int out[2];
    if (pipe(out) != 0) return;
    // Longer than any test; the destructor ends it.
    const char* kSeconds = "600";
    pid_ = fork();
    if (pid_ == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        execl(PCSC_HOLD_PATH, PCSC_HOLD_PATH, reader.c_str(), kSeconds, nullptr);
        _exit(127);
    }
    // With this copy of the write end open, `read` would never see end of file.
    close(out[1]);
    // "held" once it has the card; end of file when it gave up.
    char text[8] = {};
    size_t got = 0;
    // A pipe may deliver the five bytes in pieces.
    for (ssize_t r; got < 5 && (r = read(out[0], text + got, 5 - got)) > 0;) got += r;
    close(out[0]);
    held_ = std::string(text, got) == "held\n";
}

ExclusiveHold::~ExclusiveHold() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
}

}  // namespace talun_test
