// A stateful virtual Talun token: it takes command APDUs and answers them
// the way the real token does, from its own files, secrets and keys.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "token_sim/profile.h"

namespace talun_sim {

using Bytes = std::vector<uint8_t>;

class Card {
  public:
    explicit Card(const Profile& profile);
    ~Card();
    // A copy is a second token in the same state and session: a snapshot a
    // test can go back to.
    Card(const Card& other);
    Card& operator=(const Card& other);
    Card(Card&&) noexcept;
    Card& operator=(Card&&) noexcept;

    // Answer to reset: announces T=0 or T=1 as the profile says.
    Bytes atr() const;
    // Power and reset end the card session: verified secrets, the selected
    // file, pending responses and command chains are forgotten.
    void powerOff();
    void powerOn();
    void reset();

    // One command APDU in, one response APDU (data and status word) out.
    // Never throws: malformed input gets an ISO status word.
    Bytes transmit(std::span<const uint8_t> apdu);

    // Persistent state (files, secrets, counters, keys, groups), as text.
    std::string saveState() const;
    // Replaces the persistent state; false when the text is not a state.
    bool loadState(std::string_view text);
    // True when a command changed the persistent state since the last call.
    bool takeDirty();

    // Introspection for tests.
    int retriesLeft(uint8_t ref) const;
    void setRetriesLeft(uint8_t ref, int left);
    bool isVerified(uint8_t ref) const;
    uint16_t version() const;
    Bytes notepad() const;
    uint8_t notepadPolicy() const;
    std::vector<std::string> groupNames() const;
    const Profile& profile() const;

    // Defined by the implementation; public only so its helpers can name it.
    struct State;

  private:
    std::unique_ptr<State> s_;
};

// Upper-case hex of bytes, space-separated ("00 A4 04 0C"), for logs and tests.
std::string hex(std::span<const uint8_t> bytes);
// Parses hex digits, blanks allowed between them; false on any other
// character or an odd number of digits.
bool parseHex(std::string_view text, Bytes& out);

}  // namespace talun_sim
