// Host-side GOST 28147-89 and CRC-32. See cipher.h for the contract.
//
// The block function uses four 256-entry tables of 32-bit words, one per
// input byte, each already holding two S-box outputs shifted into place and
// rotated left by 11: one lookup per byte and no shift or rotate per round.
// Feedback decryption is parallel (every keystream block is the encryption
// of a known ciphertext block), so it runs several blocks in lockstep to keep
// the table loads of independent blocks in flight together.
#include <cipher/cipher.h>

#include <zlib.h>

#include <array>
#include <bit>
#include <cstring>

namespace cipher {
namespace {

// id-tc26-gost-28147-param-Z: S-box i substitutes the i-th 4-bit group of the
// word, counting from the least significant group.
constexpr uint8_t kSbox[8][16] = {
    {12, 4, 6, 2, 10, 5, 11, 9, 14, 8, 13, 7, 0, 3, 15, 1},
    {6, 8, 2, 3, 9, 10, 5, 12, 1, 14, 4, 7, 11, 13, 0, 15},
    {11, 3, 5, 8, 2, 15, 10, 13, 14, 1, 7, 4, 12, 9, 6, 0},
    {12, 8, 2, 1, 13, 4, 15, 6, 7, 0, 10, 5, 3, 14, 9, 11},
    {7, 15, 5, 10, 8, 1, 6, 13, 0, 9, 3, 14, 11, 4, 2, 12},
    {5, 13, 15, 6, 9, 2, 12, 10, 11, 7, 8, 1, 4, 3, 14, 0},
    {8, 14, 2, 5, 6, 9, 1, 12, 15, 4, 11, 0, 13, 10, 3, 7},
    {1, 7, 14, 13, 0, 5, 8, 3, 4, 15, 10, 6, 9, 12, 11, 2},
};

// kRound[j][b] = substitution of byte j of the word (j = 0 least significant)
// when that byte is b and every other byte is zero, rotated left by 11.
// substitute(x) rotated = kRound[0][x & 255] ^ ... ^ kRound[3][x >> 24].
using RoundTables = std::array<std::array<uint32_t, 256>, 4>;

constexpr RoundTables MakeRoundTables() {
    RoundTables t{};
    for (int j = 0; j < 4; ++j) {
        for (uint32_t b = 0; b < 256; ++b) {
            const uint32_t lo = kSbox[2 * j][b & 15];
            const uint32_t hi = kSbox[2 * j + 1][b >> 4];
            t[j][b] = std::rotl((hi << 4 | lo) << (8 * j), 11);
        }
    }
    return t;
}

constexpr RoundTables kRound = MakeRoundTables();

inline uint32_t F(uint32_t x) {
    return kRound[0][x & 0xFF] ^ kRound[1][(x >> 8) & 0xFF] ^ kRound[2][(x >> 16) & 0xFF] ^
           kRound[3][x >> 24];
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

// 32 rounds on N blocks in lockstep. Two rounds per step, each updating one
// half in place, so no swap is needed: rounds 1-24 use K0..K7 three times,
// rounds 25-32 use K7..K0, and the last round leaves N1 as it is.
template <int N>
inline void EncryptLanes(const GostKey& key, Block (&b)[N]) {
    const uint32_t* k = key.k;
    for (int pass = 0; pass < 3; ++pass) {
        for (int i = 0; i < 8; i += 2) {
            for (int l = 0; l < N; ++l) b[l].n2 ^= F(b[l].n1 + k[i]);
            for (int l = 0; l < N; ++l) b[l].n1 ^= F(b[l].n2 + k[i + 1]);
        }
    }
    for (int i = 7; i > 0; i -= 2) {
        for (int l = 0; l < N; ++l) b[l].n2 ^= F(b[l].n1 + k[i]);
        for (int l = 0; l < N; ++l) b[l].n1 ^= F(b[l].n2 + k[i - 1]);
    }
    // After an even number of in-place half rounds the halves sit swapped
    // with respect to the textbook form, whose round 32 does not swap.
    for (int l = 0; l < N; ++l) b[l] = {b[l].n2, b[l].n1};
}

inline Block EncryptOne(const GostKey& key, Block b) {
    Block lane[1] = {b};
    EncryptLanes<1>(key, lane);
    return lane[0];
}

inline Block Xor(Block a, Block b) {
    return {a.n1 ^ b.n1, a.n2 ^ b.n2};
}

// The last, partial block of a chunk (0 < n < 8): the register is encrypted,
// its first n bytes mask the data and are replaced by the ciphertext.
void CfbTail(const GostKey& key, uint8_t reg[8], uint8_t* data, size_t n, bool decrypt) {
    uint8_t ks[8];
    Store(ks, EncryptOne(key, Load(reg)));
    for (size_t i = 0; i < n; ++i) {
        const uint8_t c = decrypt ? data[i] : uint8_t(data[i] ^ ks[i]);
        data[i] ^= ks[i];
        ks[i] = c;
    }
    std::memcpy(reg, ks, 8);
}

// Blocks run in lockstep. On x86-64 (cipher_bench) 6 lanes decrypt about 3 times
// as fast as the serial encryption, 4 lanes 2.3 times; 8 are no better than 6.
constexpr int kLanes = 6;

}  // namespace

void GostExpandKey(const uint8_t key[32], GostKey* out) {
    for (int i = 0; i < 8; ++i) out->k[i] = LoadLe32(key + 4 * i);
}

void GostEncryptBlock(const GostKey& key, uint8_t block[8]) {
    Store(block, EncryptOne(key, Load(block)));
}

void GostEcbEncrypt(const GostKey& key, uint8_t* data, size_t len) {
    size_t off = 0;
    for (; off + 8 * kLanes <= len; off += 8 * kLanes) {
        Block b[kLanes];
        for (int l = 0; l < kLanes; ++l) b[l] = Load(data + off + 8 * l);
        EncryptLanes<kLanes>(key, b);
        for (int l = 0; l < kLanes; ++l) Store(data + off + 8 * l, b[l]);
    }
    for (; off + 8 <= len; off += 8) GostEncryptBlock(key, data + off);
}

void GostCfbEncrypt(const GostKey& key, uint8_t reg[8], uint8_t* data, size_t len) {
    Block r = Load(reg);
    size_t off = 0;
    for (; off + 8 <= len; off += 8) {
        r = Xor(EncryptOne(key, r), Load(data + off));
        Store(data + off, r);
    }
    Store(reg, r);
    if (off < len) CfbTail(key, reg, data + off, len - off, false);
}

void GostCfbDecrypt(const GostKey& key, uint8_t reg[8], uint8_t* data, size_t len) {
    Block r = Load(reg);
    size_t off = 0;
    for (; off + 8 * kLanes <= len; off += 8 * kLanes) {
        Block c[kLanes], ks[kLanes];
        ks[0] = r;
        for (int l = 0; l < kLanes; ++l) c[l] = Load(data + off + 8 * l);
        for (int l = 1; l < kLanes; ++l) ks[l] = c[l - 1];
        EncryptLanes<kLanes>(key, ks);
        for (int l = 0; l < kLanes; ++l) Store(data + off + 8 * l, Xor(c[l], ks[l]));
        r = c[kLanes - 1];
    }
    for (; off + 8 <= len; off += 8) {
        const Block c = Load(data + off);
        Store(data + off, Xor(c, EncryptOne(key, r)));
        r = c;
    }
    Store(reg, r);
    if (off < len) CfbTail(key, reg, data + off, len - off, true);
}

void XorBytes(uint8_t* dst, const uint8_t* src, size_t len) {
    // Byte by byte, in order, when the ranges overlap; otherwise 64-byte runs
    // that the compiler turns into vector loads.
    const bool apart = dst + len <= src || src + len <= dst;
    size_t i = 0;
    if (apart) {
        for (; i + 64 <= len; i += 64) {
            uint64_t d[8], s[8];
            std::memcpy(d, dst + i, 64);
            std::memcpy(s, src + i, 64);
            for (int w = 0; w < 8; ++w) d[w] ^= s[w];
            std::memcpy(dst + i, d, 64);
        }
    }
    for (; i < len; ++i) dst[i] ^= src[i];
}

uint32_t Crc32Start() {
    return 0xFFFFFFFFu;
}

uint32_t Crc32Update(uint32_t state, const uint8_t* data, size_t len) {
    // zlib's CRC-32 is the same checksum, several times faster than a byte
    // table; it takes and gives the finished value, our state is not.
    return static_cast<uint32_t>(crc32_z(state ^ 0xFFFFFFFFu, data, len)) ^ 0xFFFFFFFFu;
}

uint32_t Crc32Finish(uint32_t state) {
    return state ^ 0xFFFFFFFFu;
}

}  // namespace cipher
