// talun-sim's event loop: a card in a vpcd virtual reader, reached over the
// reader's TCP port, and a control socket on which tests arm faults while
// it runs.
#pragma once

#include <csignal>
#include <string>

#include "token_sim/card.h"
#include "token_sim/faults.h"

namespace talun_sim {

struct ServerOptions {
    std::string host = "127.0.0.1";
    int port = 35963;
    // Where the state is kept after every change; empty: nowhere.
    std::string stateFile;
    // Unix socket for control lines; empty: no control.
    std::string controlPath;
};

// Serves `card` until *stop is set, writing its state after every change
// and when it stops. Signals that set it must be blocked on
// entry; they are let in only while the loop waits, listed out of waitMask.
// Returns false when the control socket cannot be opened.
bool serveCard(Card& card, FaultyLink& link, const ServerOptions& options,
               const volatile std::sig_atomic_t* stop, const sigset_t* waitMask);

// Writes the card's state to `file` (beside it first, then renamed).
bool writeStateFile(const Card& card, const std::string& file);

// Sends one control line to a running talun-sim and prints its answer.
// Returns 0 when the answer is "ok", 1 otherwise.
int sendControl(const std::string& controlPath, const std::string& line);

}  // namespace talun_sim
