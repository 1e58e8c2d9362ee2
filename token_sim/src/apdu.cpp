/*
 * Sorts a short command APDU into header, P3, data and Le by its total length alone.
 */
#include "apdu.h"

namespace talun_sim {

std::optional<Apdu> parseApdu(std::span<const uint8_t> b) {
    if (b.size() < 4) return std::nullopt;
    Apdu a;
    a.cla = b[0];
    a.ins = b[1];
    a.p1 = b[2];
    a.p2 = b[3];
    if (b.size() == 4) return a;
    if (b.size() == 5) {
        a.p3 = b[4];
        return a;
    }
    size_t lc = b[4];
    if (lc == 0) return std::nullopt;  // extended lengths are not spoken
    // With Lc 2, a 7-byte command has no Le and an 8-byte one ends in Le.
    if (b.size() == 5 + lc) {
        a.data.assign(b.begin() + 5, b.end());
    } else if (b.size() == 6 + lc) {
        a.data.assign(b.begin() + 5, b.end() - 1);
        a.le = b.back();
    } else {
        return std::nullopt;
    }
    return a;
}

}  // namespace talun_sim
