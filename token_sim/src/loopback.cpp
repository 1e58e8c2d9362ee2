/*
 * Passes a C-style transmit callback on to the fault link of the most recently constructed
 * Loopback, logging each command it forwards.
 */
#include "token_sim/loopback.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace talun_sim {
namespace {

// The callback carries no user pointer, so the active loopback is global.
Loopback* active = nullptr;

}  // namespace

Loopback::Loopback(Card& card) : link_(card) {
    active = this;
}

Loopback::~Loopback() {
    // A newer Loopback may have taken over, and must stay active when an older one goes.
    if (active == this) active = nullptr;
}

void Loopback::transmit(const unsigned char* cmd, uint32_t len, unsigned char* resp,
                        uint32_t* respLen) {
    if (!respLen) return;
    if (!active || !cmd) {
        *respLen = 0;
        return;
    }
    Bytes command(cmd, cmd + len);
    std::this_thread::sleep_for(active->link_.plan().delay);
    const std::optional<Bytes> answer = active->link_.exchange(command);
    // Logged before the answer is checked, so unanswered commands appear too.
    active->log_.push_back(std::move(command));
    if (!answer) {
        *respLen = 0;
        return;
    }
    // On entry respLen is the buffer's capacity, on return the length delivered: a 10-byte answer
    // with room for 4 gives 4.
    uint32_t n = std::min<uint32_t>(*respLen, static_cast<uint32_t>(answer->size()));
    if (resp) std::memcpy(resp, answer->data(), n);
    *respLen = n;
}

std::vector<std::string> Loopback::logHex() const {
    std::vector<std::string> out;
    for (const auto& c : log_) out.push_back(hex(c));
    return out;
}

}  // namespace talun_sim
