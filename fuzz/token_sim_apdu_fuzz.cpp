// Feeds the virtual token a session of arbitrary APDUs: each input byte
// string is split at length prefixes into commands. Every answer must carry a
// status word; nothing may crash.
#include <cstdint>
#include <cstdlib>

#include "token_sim/card.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    talun_sim::Profile profile;
    profile.seed = 1;
    profile.protocol = size % 2 ? talun_sim::Protocol::T0 : talun_sim::Protocol::T1;
    talun_sim::Card card(profile);
    // Open the doors first so the fuzzer reaches the guarded commands.
    for (const char* v : {"\x00\x20\x00\x05\x04"
                          "1234",
                          "\x00\x20\x00\x07\x08"
                          "12345678"}) {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(v);
        card.transmit(std::span(p, p + (p[4] + 5)));
    }
    size_t i = 0;
    while (i < size) {
        size_t n = std::min<size_t>(data[i], size - i - 1);
        auto answer = card.transmit(std::span(data + i + 1, n));
        if (answer.size() < 2) std::abort();
        i += n + 1;
    }
    return 0;
}
