// The block function's parts shared by the scalar code and the vector
// kernels: the substitution, block loads and stores, and the scalar rounds.
#pragma once

#include <cipher/cipher.h>

#include <array>
#include <bit>
#include <cstring>

namespace cipher::detail {

// id-tc26-gost-28147-param-Z: S-box i substitutes the i-th 4-bit group of the
// word, counting from the least significant group.
inline constexpr uint8_t kSbox[8][16] = {
    {12, 4, 6, 2, 10, 5, 11, 9, 14, 8, 13, 7, 0, 3, 15, 1},
    {6, 8, 2, 3, 9, 10, 5, 12, 1, 14, 4, 7, 11, 13, 0, 15},
    {11, 3, 5, 8, 2, 15, 10, 13, 14, 1, 7, 4, 12, 9, 6, 0},
    {12, 8, 2, 1, 13, 4, 15, 6, 7, 0, 10, 5, 3, 14, 9, 11},
    {7, 15, 5, 10, 8, 1, 6, 13, 0, 9, 3, 14, 11, 4, 2, 12},
    {5, 13, 15, 6, 9, 2, 12, 10, 11, 7, 8, 1, 4, 3, 14, 0},
    {8, 14, 2, 5, 6, 9, 1, 12, 15, 4, 11, 0, 13, 10, 3, 7},
    {1, 7, 14, 13, 0, 5, 8, 3, 4, 15, 10, 6, 9, 12, 11, 2},
};

// The round function's rotation.
inline constexpr int kRotation = 11;

// kRound[j][b] = substitution of byte j of the word (j = 0 least significant)
// when that byte is b and every other byte is zero, rotated left by 11:
// substitute(x) rotated = kRound[0][x & 255] ^ ... ^ kRound[3][x >> 24].
using RoundTables = std::array<std::array<uint32_t, 256>, 4>;

constexpr RoundTables MakeRoundTables() {
    RoundTables t{};
    for (int j = 0; j < 4; ++j) {
        for (uint32_t b = 0; b < 256; ++b) {
            const uint32_t lo = kSbox[2 * j][b & 15];
            const uint32_t hi = kSbox[2 * j + 1][b >> 4];
            t[j][b] = std::rotl((hi << 4 | lo) << (8 * j), kRotation);
        }
    }
    return t;
}

// Aligned so that the 4 KiB occupy 64 cache lines, not 65.
alignas(64) inline constexpr RoundTables kRound = MakeRoundTables();

// What the rounds need at hand, made once per call into a local, so that
// once the rounds are inlined the compiler keeps it in registers or at least
// out of the way of the blocks' stores: each subkey times four, and the four
// tables' addresses, each hidden from the optimiser so that it stays in a
// register of its own (a load from base and index is a cycle faster than
// one that adds a displacement too, on current x86 cores).
struct RoundKey {
    uint64_t k4[8];
    const uint8_t* table[4];
};

inline RoundKey MakeRoundKey(const GostKey& key) {
    RoundKey r;
    for (int i = 0; i < 8; ++i) r.k4[i] = uint64_t{key.k[i]} << 2;
    for (int j = 0; j < 4; ++j) {
        r.table[j] = reinterpret_cast<const uint8_t*>(kRound[j].data());
        asm("" : "+r"(r.table[j]));
    }
    return r;
}

// One half round: n2 ^ f(n1, k) with the subkey k4 = 4 k. This is the serial
// feedback encryption's critical path, so the form matters. The sum is taken
// four times over in 64 bits, x4 = 4 n1 + 4 k, so each byte's table offset
// is a mask of it (the masks also drop the carry past bit 33): the loads need
// no scaled index, a cycle faster, and byte 0's offset takes one step. The
// xor tree is pinned as (T0 ^ n2 ^ T1) ^ (T2 ^ T3): T0 comes first and n2 is
// ready early, so two levels follow the last loads instead of the chain of
// four that compilers otherwise form.
inline uint32_t Half(const RoundKey& r, uint32_t n2, uint32_t n1, uint64_t k4) {
    const auto entry = [&r](int j, uint64_t offset) {
        uint32_t v;
        std::memcpy(&v, r.table[j] + offset, 4);
        return v;
    };
    const uint64_t x4 = (uint64_t{n1} << 2) + k4;
    uint32_t low = entry(0, x4 & 0x3FC) ^ n2;
    uint32_t mid = entry(1, (x4 >> 8) & 0x3FC);
    uint32_t high = entry(2, (x4 >> 16) & 0x3FC) ^ entry(3, (x4 >> 24) & 0x3FC);
    asm("" : "+r"(low), "+r"(mid), "+r"(high));
    return (low ^ mid) ^ high;
}

inline uint32_t LoadLe32(const uint8_t* p) {
    if constexpr (std::endian::native == std::endian::little) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    } else {
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
}

inline void StoreLe32(uint8_t* p, uint32_t v) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, &v, 4);
    } else {
        p[0] = uint8_t(v);
        p[1] = uint8_t(v >> 8);
        p[2] = uint8_t(v >> 16);
        p[3] = uint8_t(v >> 24);
    }
}

// One block as its two words: n1 = bytes 0-3, n2 = bytes 4-7.
struct Block {
    uint32_t n1, n2;
};

inline Block Load(const uint8_t* p) {
    return {LoadLe32(p), LoadLe32(p + 4)};
}

inline void Store(uint8_t* p, Block b) {
    StoreLe32(p, b.n1);
    StoreLe32(p + 4, b.n2);
}

inline Block Xor(Block a, Block b) {
    return {a.n1 ^ b.n1, a.n2 ^ b.n2};
}

// The subkey of each of the 32 rounds: K0..K7 three times, then K7..K0.
inline constexpr int kKeyOrder[32] = {0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7,
                                      0, 1, 2, 3, 4, 5, 6, 7, 7, 6, 5, 4, 3, 2, 1, 0};

// 32 rounds on N blocks in lockstep. Two rounds per step, each updating one
// half in place, so no swap is needed; the last round leaves N1 as it is.
// Always inlined, so the blocks stay in registers. The vector kernels follow
// the same steps.
template <int N>
[[gnu::always_inline]] inline void EncryptLanes(const RoundKey& k, Block (&b)[N]) {
#pragma GCC unroll 16
    for (int r = 0; r < 32; r += 2) {
        for (int l = 0; l < N; ++l) b[l].n2 = Half(k, b[l].n2, b[l].n1, k.k4[kKeyOrder[r]]);
        for (int l = 0; l < N; ++l) b[l].n1 = Half(k, b[l].n1, b[l].n2, k.k4[kKeyOrder[r + 1]]);
    }
    // After an even number of in-place half rounds the halves sit swapped
    // with respect to the textbook form, whose round 32 does not swap.
    for (int l = 0; l < N; ++l) b[l] = {b[l].n2, b[l].n1};
}

[[gnu::always_inline]] inline Block EncryptOne(const RoundKey& k, Block b) {
    Block lane[1] = {b};
    EncryptLanes<1>(k, lane);
    return lane[0];
}

}  // namespace cipher::detail
