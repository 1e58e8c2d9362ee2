// The in-process way to reach a virtual token: a transmit callback of the
// plug-in's shape that forwards every command to one Card and logs it, over
// a link that fails when a test arms a fault.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "token_sim/card.h"
#include "token_sim/faults.h"

namespace talun_sim {

class Loopback {
  public:
    // Makes `card` the token behind Loopback::transmit until destroyed.
    explicit Loopback(Card& card);
    ~Loopback();
    Loopback(const Loopback&) = delete;
    Loopback& operator=(const Loopback&) = delete;

    // The callback: (command, length, response buffer, in/out length).
    // The response length holds the buffer's capacity on entry. A failed
    // exchange answers nothing: the length comes back 0.
    static void transmit(const unsigned char* cmd, uint32_t len, unsigned char* resp,
                         uint32_t* respLen);

    // Faults on the way to the card: faults().arm({.failAt = 3}), ...
    FaultyLink& faults() { return link_; }

    // Every command the callback was given, failed ones included, in order.
    const std::vector<Bytes>& log() const { return log_; }
    // The same as hex lines ("00 A4 04 0C 0A 54 ...").
    std::vector<std::string> logHex() const;
    void clearLog() { log_.clear(); }

  private:
    FaultyLink link_;
    std::vector<Bytes> log_;
};

}  // namespace talun_sim
