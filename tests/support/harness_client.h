// Drives scripts/harness from a test: the harness's pcscd is already up (the
// "pcsc" ctest fixture); a test plugs the virtual tokens it needs into
// readers and pulls them out again when it ends, arms faults on their links,
// restarts the service, or holds a card from another process.
#pragma once

#include <sys/types.h>

#include <set>
#include <string>
#include <vector>

namespace talun_test {

class HarnessTokens {
  public:
    HarnessTokens();
    // Pulls every token this object plugged.
    ~HarnessTokens();
    HarnessTokens(const HarnessTokens&) = delete;
    HarnessTokens& operator=(const HarnessTokens&) = delete;

    // False when the test runs without the harness (no TALUN_HARNESS_DIR).
    bool available() const { return !dir_.empty(); }

    // Starts a virtual token in reader slot `slot` with talun-sim options.
    // With fresh, a new token; otherwise the one that was in the slot before,
    // with the state it had.
    bool plug(int slot, const std::vector<std::string>& simOptions = {}, bool fresh = true);
    // Stops the token in `slot`: the reader sees the card removed.
    bool pull(int slot);
    // Sends a fault control line to the token in `slot` ("fail-at 3",
    // "drop-after 1", "delay 200", "garbage-at 1 truncated", "clear"; see
    // talun-sim --help); true when the token took it.
    bool fault(int slot, const std::string& command);
    // Stops the service and starts it again while the tokens keep running;
    // returns once the running tokens' cards are seen again.
    bool restartPcscd();

    // PC/SC name of the reader behind a slot.
    std::string readerName(int slot) const;

  private:
    bool run(const std::vector<std::string>& args) const;

    std::string script_;
    std::string dir_;
    std::set<int> plugged_;
};

// Another process (pcsc-hold) holding the card in a reader exclusively,
// until this object is destroyed.
class ExclusiveHold {
  public:
    // Returns once the card is held, or the hold failed (held() is false).
    explicit ExclusiveHold(const std::string& reader);
    ~ExclusiveHold();
    ExclusiveHold(const ExclusiveHold&) = delete;
    ExclusiveHold& operator=(const ExclusiveHold&) = delete;

    bool held() const { return held_; }

  private:
    pid_t pid_ = -1;
    bool held_ = false;
};

}  // namespace talun_test
