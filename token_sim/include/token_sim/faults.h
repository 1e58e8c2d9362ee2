// Faults on the link between a reader and a virtual token, for tests of how
// the chain survives them: a lost exchange, a pulled card, a slow token and
// garbled answers. Faults are counted in command APDUs from the moment they
// are armed: 1 is the next command.
#pragma once

#include <chrono>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>

#include "token_sim/card.h"

namespace talun_sim {

// What a garbled answer looks like. The card never sees the command; the
// garbage is made from the answer a copy of the card gives.
enum class GarbageMode {
    Random,      // 2 to 64 random bytes, never ending in 90 00
    Truncated,   // the first half of the answer
    StatusByte,  // the first byte of the answer's status word, alone
};

struct FaultPlan {
    // This command gets no answer, and the card never sees it. 0: none.
    int failAt = 0;
    // This command is answered, then the card is pulled: its session ends
    // (verified secrets are lost) and every later command fails until the
    // link is armed again or cleared. 0: none.
    int dropAfter = 0;
    // Every command takes this long.
    std::chrono::milliseconds delay{0};
    // This command gets a malformed answer, and the card never sees it. 0: none.
    int garbageAt = 0;
    GarbageMode garbage = GarbageMode::Random;
};

// A card behind a link that fails as its plan says. When two faults fall on
// one command, failAt wins over garbageAt; dropAfter still pulls the card
// after it.
class FaultyLink {
  public:
    explicit FaultyLink(Card& card) : card_(card) {}

    // Replaces the plan, counting from the next command; a pulled card is
    // plugged back in (its session starts afresh).
    void arm(const FaultPlan& plan);
    void clear() { arm({}); }
    // The faults still to come, counted from the next command.
    const FaultPlan& plan() const { return plan_; }
    bool pulled() const { return pulled_; }

    // One command: the answer, or nullopt when the exchange fails. The delay
    // is the caller's to wait out, the way its world waits.
    std::optional<Bytes> exchange(std::span<const uint8_t> command);

  private:
    Bytes garbage(std::span<const uint8_t> command);

    Card& card_;
    FaultPlan plan_;
    bool pulled_ = false;
    // A fixed seed: a test sees the same garbage on every run.
    std::minstd_rand noise_;
};

// Applies one line of the control language to a link:
//   fail-at K | drop-after N | delay MS | garbage-at K [random|truncated|status-byte] | clear
// Each line replaces one fault and leaves the others as they are (0 cancels
// it). Returns an empty string when done, otherwise what is wrong.
std::string applyFaultCommand(FaultyLink& link, std::string_view line);

}  // namespace talun_sim
