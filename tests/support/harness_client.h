// Drives scripts/harness from a test: the harness's pcscd is already up (the
// "pcsc" ctest fixture); a test plugs the virtual tokens it needs into
// readers and pulls them out again when it ends.
#pragma once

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

    // PC/SC name of the reader behind a slot.
    std::string readerName(int slot) const;

private:
    bool run(const std::vector<std::string>& args) const;

    std::string script_;
    std::string dir_;
    std::set<int> plugged_;
};

}  // namespace talun_test
