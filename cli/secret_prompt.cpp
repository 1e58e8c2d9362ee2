#include "secret_prompt.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>

#include "interrupt_cleanup.h"

namespace cli {
namespace {

constexpr int kNone = -1;
int g_secretsFd = kNone;

// The controlling terminal when standard input is not a terminal; opened
// once, kNone when the process has none.
int controllingTerminal() {
    static const int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    return fd;
}

// The terminal the secrets are asked at, or kNone.
int promptTerminal() {
    if (g_secretsFd != kNone) return kNone;
    if (isatty(STDIN_FILENO)) return STDIN_FILENO;
    return controllingTerminal();
}

// One line from `fd`, read a byte at a time so that nothing after it is
// taken from the descriptor; nullopt at its end before any byte.
std::optional<std::string> readLine(int fd) {
    std::string line;
    // Room for any sensible secret: no reallocation leaves a copy behind.
    line.reserve(1024);
    for (;;) {
        char c = 0;
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (line.empty()) return std::nullopt;
            break;
        }
        if (c == '\n') break;
        line.push_back(c);
    }
    return line;
}

// Standard input goes through std::cin throughout: the questions and the
// message read it there too, after the secrets.
std::optional<std::string> readStdinLine() {
    std::string line;
    line.reserve(1024);
    if (!std::getline(std::cin, line)) return std::nullopt;
    return line;
}

void write(int fd, const std::string& text) {
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

// At a terminal without echo; its settings come back however the read ends.
std::optional<std::string> askAt(int fd, const std::string& prompt) {
    termios saved{};
    const bool quiet = tcgetattr(fd, &saved) == 0;
    if (quiet) {
        restoreOnInterrupt(fd, &saved);
        termios noEcho = saved;
        noEcho.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(fd, TCSAFLUSH, &noEcho);
    }
    // Asked only once nothing typed would show.
    write(fd == STDIN_FILENO ? STDERR_FILENO : fd, prompt + ": ");
    std::optional<std::string> line = fd == STDIN_FILENO ? readStdinLine() : readLine(fd);
    if (quiet) {
        tcsetattr(fd, TCSAFLUSH, &saved);
        restoreOnInterrupt(kNone, nullptr);
    }
    write(fd == STDIN_FILENO ? STDERR_FILENO : fd, "\n");
    return line;
}

}  // namespace

void readSecretsFrom(int fd) {
    g_secretsFd = fd;
}

bool secretsAtTerminal() {
    return promptTerminal() != kNone;
}

std::optional<std::string> readSecret(const std::string& prompt) {
    installInterruptCleanup();
    std::optional<std::string> line;
    if (const int terminal = promptTerminal(); terminal != kNone) {
        line = askAt(terminal, prompt);
    } else if (g_secretsFd != kNone) {
        line = readLine(g_secretsFd);
    } else {
        line = readStdinLine();
    }
    if (line && !line->empty() && line->back() == '\r') line->pop_back();
    return line;
}

}  // namespace cli
