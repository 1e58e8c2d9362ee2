#include "interrupt_cleanup.h"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace cli {
namespace {

// Read by the handler, which may run on any thread at any moment: each
// item is written while its flag is down and published by raising it.
char g_path[PATH_MAX];
std::atomic<bool> g_hasPath{false};
termios g_terminal;
int g_terminalFd = -1;
std::atomic<bool> g_hasTerminal{false};

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

void onInterrupt(int signal) {
    // Only async-signal-safe calls here.
    if (g_hasPath.load()) ::unlink(g_path);
    if (g_hasTerminal.load()) ::tcsetattr(g_terminalFd, TCSAFLUSH, &g_terminal);
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    ::sigaction(signal, &standard, nullptr);
    ::raise(signal);
}

}  // namespace

void installInterruptCleanup() {
    static const bool installed = [] {
        struct sigaction action {};
        action.sa_handler = onInterrupt;
        sigemptyset(&action.sa_mask);
        for (const int signal : kSignals) sigaddset(&action.sa_mask, signal);
        for (const int signal : kSignals) ::sigaction(signal, &action, nullptr);
        ::signal(SIGXFSZ, SIG_IGN);
        ::signal(SIGPIPE, SIG_IGN);
        return true;
    }();
    (void)installed;
}

void removeOnInterrupt(const char* path) {
    g_hasPath = false;
    if (path == nullptr || std::strlen(path) >= sizeof g_path) return;
    std::strcpy(g_path, path);
    g_hasPath = true;
}

void restoreOnInterrupt(int fd, const termios* settings) {
    g_hasTerminal = false;
    if (settings == nullptr) return;
    g_terminal = *settings;
    g_terminalFd = fd;
    g_hasTerminal = true;
}

}  // namespace cli
