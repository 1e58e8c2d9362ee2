// How the tools stop: SIGTERM and SIGINT set a flag, and stay blocked except
// while the tool waits in ppoll with the mask returned here, so a stop
// request can never slip in between checking the flag and blocking.
#pragma once

#include <csignal>

namespace talun_tools {

inline volatile std::sig_atomic_t stopRequested = 0;

// Installs the handler and blocks the stop signals; returns the mask to wait with.
inline sigset_t catchStopSignals() {
    struct sigaction sa {};
    sa.sa_handler = [](int) { stopRequested = 1; };
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigset_t stopSignals, waitMask;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigprocmask(SIG_BLOCK, &stopSignals, &waitMask);
    sigdelset(&waitMask, SIGTERM);
    sigdelset(&waitMask, SIGINT);
    return waitMask;
}

}  // namespace talun_tools
