// AVX2 kernel: 8 blocks per register pair, four pairs in flight (two pairs
// take 1.7 times as long, six or eight no less; cipher_bench). The halves
// are deinterleaved, so each 32-bit lane holds one block's N1 or N2. A byte
// shuffle looks up 16 entries, the same for every byte, while each byte
// position of the word has its own S-boxes; so each of the eight S-boxes is
// one shuffle over all bytes, and blends keep each byte's own position.
#include <immintrin.h>

#include "gost_core.h"
#include "kernels.h"

#define TALUN_AVX2 __attribute__((target("avx2")))

namespace cipher::detail {
namespace {

// S-box i of every nibble, in the low nibble for even i and the high nibble
// for odd i, repeated in both 16-byte halves (a shuffle looks up within its
// half).
struct alignas(32) SboxTables {
    uint8_t table[8][32];
};

constexpr SboxTables MakeSboxTables() {
    SboxTables t{};
    for (int i = 0; i < 8; ++i) {
        for (int n = 0; n < 32; ++n) t.table[i][n] = uint8_t(kSbox[i][n % 16] << (4 * (i % 2)));
    }
    return t;
}

constexpr SboxTables kTables = MakeSboxTables();

// Blocks per register pair, and pairs per batch.
constexpr size_t kWidth = 8;
constexpr int kGroups = 4;

struct Constants {
    __m256i key[8];
    __m256i sbox[8];
    __m256i nibble;  // 0F in every byte
    __m256i odd;     // 80 in the bytes at positions 1 and 3 of their word
};

TALUN_AVX2 inline Constants MakeConstants(const GostKey& key) {
    Constants c;
    for (int i = 0; i < 8; ++i) {
        c.key[i] = _mm256_set1_epi32(int(key.k[i]));
        c.sbox[i] = _mm256_load_si256(reinterpret_cast<const __m256i*>(kTables.table[i]));
    }
    c.nibble = _mm256_set1_epi8(0x0F);
    c.odd = _mm256_set1_epi32(int(0x80008000u));
    return c;
}

// n2 ^ f(n1, k) in every lane.
TALUN_AVX2 inline __m256i Half(const Constants& c, __m256i n2, __m256i n1, __m256i k) {
    const __m256i x = _mm256_add_epi32(n1, k);
    const __m256i lo = _mm256_and_si256(x, c.nibble);
    const __m256i hi = _mm256_and_si256(_mm256_srli_epi32(x, 4), c.nibble);
    // Each position's two S-boxes over all bytes, then the right position
    // of each kept: bytes, then 16-bit halves of the word.
    __m256i part[4];
#pragma GCC unroll 16
    for (int j = 0; j < 4; ++j) {
        part[j] = _mm256_or_si256(_mm256_shuffle_epi8(c.sbox[2 * j], lo),
                                  _mm256_shuffle_epi8(c.sbox[2 * j + 1], hi));
    }
    const __m256i s = _mm256_blend_epi16(_mm256_blendv_epi8(part[0], part[1], c.odd),
                                         _mm256_blendv_epi8(part[2], part[3], c.odd), 0xAA);
    const __m256i r =
        _mm256_or_si256(_mm256_slli_epi32(s, kRotation), _mm256_srli_epi32(s, 32 - kRotation));
    return _mm256_xor_si256(n2, r);
}

// The 32 rounds on G register pairs, in the steps of EncryptLanes; on
// return a holds the output N2 and b the output N1. The loops here are
// unrolled so the arrays of registers stay in registers.
template <int G>
TALUN_AVX2 inline void Rounds(const Constants& c, __m256i (&a)[G], __m256i (&b)[G]) {
#pragma GCC unroll 16
    for (int r = 0; r < 32; r += 2) {
#pragma GCC unroll 16
        for (int g = 0; g < G; ++g) b[g] = Half(c, b[g], a[g], c.key[kKeyOrder[r]]);
#pragma GCC unroll 16
        for (int g = 0; g < G; ++g) a[g] = Half(c, a[g], b[g], c.key[kKeyOrder[r + 1]]);
    }
}

// Each 64-bit lane moved up by one, the top one to the bottom.
TALUN_AVX2 inline __m256i RotateBlocks(__m256i v) {
    return _mm256_permute4x64_epi64(v, _MM_SHUFFLE(2, 1, 0, 3));
}

// G * 8 blocks at `p`. `prev` holds, in its lowest 64-bit lane, the
// ciphertext block before them when decrypting with feedback.
template <int G>
TALUN_AVX2 inline void Step(const Constants& c, uint8_t* p, __m256i& prev, bool feedback) {
    __m256i data[2 * G], in[2 * G], a[G], b[G];
#pragma GCC unroll 16
    for (int v = 0; v < 2 * G; ++v) {
        data[v] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * v));
        in[v] = data[v];
        if (feedback) {
            // The blocks shifted by one: each keystream block encrypts the
            // ciphertext block before it.
            const __m256i rotated = RotateBlocks(data[v]);
            in[v] = _mm256_blend_epi32(rotated, prev, 0x03);
            prev = rotated;
        }
    }
#pragma GCC unroll 16
    for (int g = 0; g < G; ++g) {
        const __m256 lo = _mm256_castsi256_ps(in[2 * g]), hi = _mm256_castsi256_ps(in[2 * g + 1]);
        // Lanes hold blocks 0 1 4 5 | 2 3 6 7; the unpacks below undo it.
        a[g] = _mm256_castps_si256(_mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0)));
        b[g] = _mm256_castps_si256(_mm256_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1)));
    }
    Rounds<G>(c, a, b);
#pragma GCC unroll 16
    for (int g = 0; g < G; ++g) {
        __m256i lo = _mm256_unpacklo_epi32(b[g], a[g]);
        __m256i hi = _mm256_unpackhi_epi32(b[g], a[g]);
        if (feedback) {
            lo = _mm256_xor_si256(lo, data[2 * g]);
            hi = _mm256_xor_si256(hi, data[2 * g + 1]);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 32 * (2 * g)), lo);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 32 * (2 * g + 1)), hi);
    }
}

}  // namespace

TALUN_AVX2 size_t Avx2Blocks(const GostKey& key, uint8_t* data, size_t blocks, uint8_t* feedback) {
    const Constants c = MakeConstants(key);
    const bool chained = feedback != nullptr;
    int64_t reg = 0;
    if (chained) std::memcpy(&reg, feedback, 8);
    __m256i prev = _mm256_set1_epi64x(reg);
    size_t i = 0;
    for (; i + kGroups * kWidth <= blocks; i += kGroups * kWidth) {
        Step<kGroups>(c, data + 8 * i, prev, chained);
    }
    for (; i + kWidth <= blocks; i += kWidth) Step<1>(c, data + 8 * i, prev, chained);
    if (chained) std::memcpy(feedback, &prev, 8);
    return i;
}

}  // namespace cipher::detail
