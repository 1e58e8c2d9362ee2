/*
 * Turns bytes into spaced upper-case hex and back, the way back also taking lower case and
 * unspaced digits.
 */
#include <cctype>

#include "token_sim/card.h"

namespace talun_sim {

std::string hex(std::span<const uint8_t> bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (uint8_t b : bytes) {
        if (!out.empty()) out += ' ';
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

bool parseHex(std::string_view text, Bytes& out) {
    out.clear();
    // The first digit of a pair waits here, -1 meaning none: for 9F it is 9, then 9 << 4 | 15
    // gives 0x9F. A digit still waiting at the end makes the text invalid.
    int high = -1;
    for (char c : text) {
        if (c == ' ' || c == '\t') continue;
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
        int v =
            std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::toupper(c) - 'A' + 10);
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<uint8_t>(high << 4 | v));
            high = -1;
        }
    }
    return high < 0;
}

}  // namespace talun_sim
