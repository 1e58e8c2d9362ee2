// Command APDU parsing: header, optional Lc and data, optional Le.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace talun_sim {

struct Apdu {
    uint8_t cla = 0, ins = 0, p1 = 0, p2 = 0;
    // A 5-byte command carries a lone P3: Lc 0 for commands that take data,
    // Le for commands that only answer. The handler knows which.
    std::optional<uint8_t> p3;
    std::vector<uint8_t> data;
    std::optional<uint8_t> le;

    uint16_t p1p2() const { return static_cast<uint16_t>(p1 << 8 | p2); }
    // Expected answer length of a command that only answers: 0 means 256.
    size_t expected() const {
        uint8_t v = le ? *le : (p3 ? *p3 : 0);
        return v == 0 ? 256 : v;
    }
};

// Parses short APDUs. nullopt when the length is inconsistent with Lc.
std::optional<Apdu> parseApdu(std::span<const uint8_t> bytes);

}  // namespace talun_sim
