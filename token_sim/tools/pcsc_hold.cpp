// pcsc-hold: holds the card in a reader exclusively, as another program
// would, so tests can see what a client gets when it cannot have the card.
#include <PCSC/winscard.h>
#include <PCSC/wintypes.h>

#include <poll.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>

#include "stop_signals.h"

namespace {

const char* kUsage = R"(usage: pcsc-hold READER SECONDS
Connects to the card in READER with exclusive access, prints "held" once it
has it, and keeps it for SECONDS or until SIGTERM / SIGINT. Exit 0 when it
held the card, 1 when it could not connect.
)";

}  // namespace

int main(int argc, char** argv) {
    char* end = nullptr;
    const double seconds = argc == 3 ? std::strtod(argv[2], &end) : -1;
    // The argc test must come first, as end is still null when strtod was not called. The end test
    // refuses trailing text such as "5x".
    if (argc != 3 || *end || seconds < 0) {
        std::cerr << kUsage;
        return 2;
    }
    // Blocked before connecting, so a stop request that arrives during the connect stays pending
    // until ppoll lets it in.
    const sigset_t waitMask = talun_tools::catchStopSignals();

    SCARDCONTEXT ctx = 0;
    LONG rv = SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &ctx);
    SCARDHANDLE card = 0;
    DWORD protocol = 0;
    if (rv == SCARD_S_SUCCESS)
        rv = SCardConnect(ctx, argv[1], SCARD_SHARE_EXCLUSIVE,
                          SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1, &card, &protocol);
    if (rv != SCARD_S_SUCCESS) {
        std::cerr << "pcsc-hold: " << argv[1] << ": " << pcsc_stringify_error(rv) << '\n';
        // The context may exist even though the connect failed; it is still 0 if establishing it
        // failed.
        if (ctx) SCardReleaseContext(ctx);
        return 1;
    }
    // endl flushes, so a program reading this through a pipe learns at once that the card is
    // taken.
    std::cout << "held" << std::endl;

    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (auto now = std::chrono::steady_clock::now(); !talun_tools::stopRequested && now < until;
         now = std::chrono::steady_clock::now()) {
        // Worked out afresh each round because a signal can end the wait early. With 2.5 s left
        // this gives 2 s and 500000000 ns.
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(until - now).count();
        const timespec left{static_cast<time_t>(ns / 1000000000),
                            static_cast<long>(ns % 1000000000)};
        // With no descriptors this only sleeps, letting the stop signals in for just that time.
        ppoll(nullptr, 0, &left, &waitMask);
    }
    // Leaves the card as it is, without a reset or power-down.
    SCardDisconnect(card, SCARD_LEAVE_CARD);
    SCardReleaseContext(ctx);
    return 0;
}
