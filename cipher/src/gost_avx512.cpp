// AVX-512 kernel (F, BW and VBMI): 16 blocks per register pair, six pairs
// in flight (four take a fifth longer, eight no less; cipher_bench). The
// halves are deinterleaved, so each 32-bit lane holds one block's N1 or N2
// and the key addition and rotation are single instructions. The
// substitution is two byte permutes over 64-entry tables: each byte's index
// is one of its nibbles plus its byte position times 16, so one table
// serves the four S-boxes of the low nibbles and another the four of the
// high nibbles.
// GCC 12's intrinsic headers start some results from a deliberately
// undefined register, which its uninitialised-use warning misreads.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#include "gost_core.h"
#include "kernels.h"

#define TALUN_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi")))

namespace cipher::detail {
namespace {

struct alignas(64) NibbleTables {
    uint8_t low[64];   // [16 j + n]: S-box 2j of n
    uint8_t high[64];  // [16 j + n]: S-box 2j+1 of n, in the high nibble
};

constexpr NibbleTables MakeNibbleTables() {
    NibbleTables t{};
    for (int j = 0; j < 4; ++j) {
        for (int n = 0; n < 16; ++n) {
            t.low[16 * j + n] = kSbox[2 * j][n];
            t.high[16 * j + n] = uint8_t(kSbox[2 * j + 1][n] << 4);
        }
    }
    return t;
}

constexpr NibbleTables kNibbles = MakeNibbleTables();

// Blocks per register pair, and pairs per batch.
constexpr size_t kWidth = 16;
constexpr int kGroups = 6;

struct Constants {
    __m512i key[8];
    __m512i low, high;  // the nibble tables
    __m512i nibble;     // 0F in every byte
    __m512i position;   // 16 times the byte's position in its word
};

TALUN_AVX512 inline Constants MakeConstants(const GostKey& key) {
    Constants c;
    for (int i = 0; i < 8; ++i) c.key[i] = _mm512_set1_epi32(int(key.k[i]));
    c.low = _mm512_load_si512(kNibbles.low);
    c.high = _mm512_load_si512(kNibbles.high);
    c.nibble = _mm512_set1_epi8(0x0F);
    c.position = _mm512_set1_epi32(0x30201000);
    return c;
}

// n2 ^ f(n1, k) in every lane.
TALUN_AVX512 inline __m512i Half(const Constants& c, __m512i n2, __m512i n1, __m512i k) {
    // (a & b) | c, as a ternary-logic truth table.
    constexpr int kAndOr = 0xEA;
    const __m512i x = _mm512_add_epi32(n1, k);
    const __m512i lo = _mm512_ternarylogic_epi32(x, c.nibble, c.position, kAndOr);
    const __m512i hi =
        _mm512_ternarylogic_epi32(_mm512_srli_epi32(x, 4), c.nibble, c.position, kAndOr);
    const __m512i s =
        _mm512_or_si512(_mm512_permutexvar_epi8(lo, c.low), _mm512_permutexvar_epi8(hi, c.high));
    return _mm512_xor_si512(n2, _mm512_rol_epi32(s, kRotation));
}

// The 32 rounds on G register pairs, in the steps of EncryptLanes; on
// return a holds the output N2 and b the output N1. The loops here are
// unrolled so the arrays of registers stay in registers.
template <int G>
TALUN_AVX512 inline void Rounds(const Constants& c, __m512i (&a)[G], __m512i (&b)[G]) {
#pragma GCC unroll 16
    for (int r = 0; r < 32; r += 2) {
#pragma GCC unroll 16
        for (int g = 0; g < G; ++g) b[g] = Half(c, b[g], a[g], c.key[kKeyOrder[r]]);
#pragma GCC unroll 16
        for (int g = 0; g < G; ++g) a[g] = Half(c, a[g], b[g], c.key[kKeyOrder[r + 1]]);
    }
}

// G * 16 blocks at `p`. `prev` holds, in its last 64-bit lane, the
// ciphertext block before them when decrypting with feedback.
template <int G>
TALUN_AVX512 inline void Step(const Constants& c, uint8_t* p, __m512i& prev, bool feedback) {
    const __m512i even =
        _mm512_set_epi32(30, 28, 26, 24, 22, 20, 18, 16, 14, 12, 10, 8, 6, 4, 2, 0);
    const __m512i odd = _mm512_add_epi32(even, _mm512_set1_epi32(1));
    const __m512i first = _mm512_set_epi32(23, 7, 22, 6, 21, 5, 20, 4, 19, 3, 18, 2, 17, 1, 16, 0);
    const __m512i second = _mm512_add_epi32(first, _mm512_set1_epi32(8));

    __m512i data[2 * G], a[G], b[G];
#pragma GCC unroll 16
    for (int v = 0; v < 2 * G; ++v) data[v] = _mm512_loadu_si512(p + 64 * v);
#pragma GCC unroll 16
    for (int g = 0; g < G; ++g) {
        __m512i lo = data[2 * g], hi = data[2 * g + 1];
        if (feedback) {
            // The blocks shifted by one: each keystream block encrypts the
            // ciphertext block before it.
            lo = _mm512_alignr_epi64(data[2 * g], g == 0 ? prev : data[2 * g - 1], 7);
            hi = _mm512_alignr_epi64(data[2 * g + 1], data[2 * g], 7);
        }
        a[g] = _mm512_permutex2var_epi32(lo, even, hi);
        b[g] = _mm512_permutex2var_epi32(lo, odd, hi);
    }
    Rounds<G>(c, a, b);
#pragma GCC unroll 16
    for (int g = 0; g < G; ++g) {
        __m512i lo = _mm512_permutex2var_epi32(b[g], first, a[g]);
        __m512i hi = _mm512_permutex2var_epi32(b[g], second, a[g]);
        if (feedback) {
            lo = _mm512_xor_si512(lo, data[2 * g]);
            hi = _mm512_xor_si512(hi, data[2 * g + 1]);
        }
        _mm512_storeu_si512(p + 64 * (2 * g), lo);
        _mm512_storeu_si512(p + 64 * (2 * g + 1), hi);
    }
    prev = data[2 * G - 1];
}

}  // namespace

TALUN_AVX512 size_t Avx512Blocks(const GostKey& key, uint8_t* data, size_t blocks,
                                 uint8_t* feedback) {
    const Constants c = MakeConstants(key);
    const bool chained = feedback != nullptr;
    int64_t reg = 0;
    if (chained) std::memcpy(&reg, feedback, 8);
    __m512i prev = _mm512_set1_epi64(reg);
    size_t i = 0;
    for (; i + kGroups * kWidth <= blocks; i += kGroups * kWidth) {
        Step<kGroups>(c, data + 8 * i, prev, chained);
    }
    for (; i + kWidth <= blocks; i += kWidth) Step<1>(c, data + 8 * i, prev, chained);
    if (chained) {
        alignas(64) uint8_t last[64];
        _mm512_store_si512(last, prev);
        std::memcpy(feedback, last + 56, 8);
    }
    return i;
}

}  // namespace cipher::detail
