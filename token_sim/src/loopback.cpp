#include "token_sim/loopback.h"

#include <algorithm>
#include <cstring>

namespace talun_sim {
namespace {

// The callback carries no user pointer, so the active loopback is global.
Loopback* active = nullptr;

}  // namespace

Loopback::Loopback(Card& card) : card_(card) { active = this; }

Loopback::~Loopback() {
    if (active == this) active = nullptr;
}

void Loopback::transmit(const unsigned char* cmd, uint32_t len, unsigned char* resp, uint32_t* respLen) {
    if (!respLen) return;
    if (!active || !cmd) {
        *respLen = 0;
        return;
    }
    Bytes command(cmd, cmd + len);
    Bytes answer = active->card_.transmit(command);
    active->log_.push_back(std::move(command));
    uint32_t n = std::min<uint32_t>(*respLen, static_cast<uint32_t>(answer.size()));
    if (resp) std::memcpy(resp, answer.data(), n);
    *respLen = n;
}

std::vector<std::string> Loopback::logHex() const {
    std::vector<std::string> out;
    for (const auto& c : log_) out.push_back(hex(c));
    return out;
}

}  // namespace talun_sim
