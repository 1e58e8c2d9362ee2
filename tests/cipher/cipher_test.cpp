// Host cipher and checksum: published vectors, a nibble-wise textbook model
// of the block function, libgcrypt's independent GOST 28147 on random data
// through every block kernel the processor runs, zlib's CRC-32, and the
// chunking rules of the feedback mode.
#include <cipher/cipher.h>

#include "kernels.h"

#include <gcrypt.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

// Test names and failure messages name the kernel.
namespace cipher::detail {
// GoogleTest finds this by argument-dependent lookup, so it has to live in the namespace of
// Kernel. The parameterized tests also build their names from its output, which must therefore be
// alphanumeric and different for each kernel in the suite.
void PrintTo(Kernel kernel, std::ostream* os) {
    switch (kernel) {
        case Kernel::kAvx512:
            *os << "Avx512";
            break;
        case Kernel::kAvx2:
            *os << "Avx2";
            break;
        default:
            *os << "Scalar";
    }
}
}  // namespace cipher::detail

namespace {

using Bytes = std::vector<uint8_t>;

// Characters that are not hex digits are skipped, even between the two digits of a byte, and an
// unpaired last digit is dropped: "1 2 3" gives the single byte 0x12.
Bytes FromHex(std::string_view hex) {
    Bytes out;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    // Holds the high digit while its partner is awaited; -1 means that none is pending.
    int hi = -1;
    for (char c : hex) {
        const int v = nibble(c);
        if (v < 0) continue;
        if (hi < 0) {
            hi = v;
        } else {
            out.push_back(uint8_t(hi << 4 | v));
            hi = -1;
        }
    }
    return out;
}

// The tests compare buffers through this so that a failure prints readable hex rather than a list
// of numbers.
std::string ToHex(const Bytes& b) {
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    for (uint8_t x : b) {
        s += digits[x >> 4];
        s += digits[x & 15];
    }
    return s;
}

// Keeps the low byte of each draw. The tests seed their generators with constants, so the data is
// the same on each run, but adding or reordering a call changes everything drawn after it.
Bytes Random(std::mt19937_64& rng, size_t n) {
    Bytes b(n);
    for (auto& x : b) x = uint8_t(rng());
    return b;
}

// The key must hold 32 bytes: the expansion gets a bare pointer and cannot check the length.
cipher::GostKey Expand(const Bytes& key) {
    cipher::GostKey k;
    cipher::GostExpandKey(key.data(), &k);
    return k;
}

// The published test example writes key and blocks as big-endian numbers.
// Our key is eight little-endian words, so each 4-byte group is reversed;
// our block is N1 (the half that enters the first round, the low half of
// the published number) then N2, each little-endian: the whole 8 bytes are
// reversed.
Bytes KeyFromPublished(std::string_view hex) {
    Bytes b = FromHex(hex);
    // "ffeeddcc" becomes CC DD EE FF, which reads back as the little-endian word 0xFFEEDDCC. The
    // length must be a multiple of 4, or the last reversal would run past the end.
    for (size_t i = 0; i < b.size(); i += 4) std::reverse(b.begin() + i, b.begin() + i + 4);
    return b;
}

Bytes BlocksFromPublished(std::string_view hex) {
    Bytes b = FromHex(hex);
    // "fedcba9876543210" becomes 10 32 54 76 98 BA DC FE, so N1 is 0x76543210 and N2 is
    // 0xFEDCBA98. The length must be a multiple of 8.
    for (size_t i = 0; i < b.size(); i += 8) std::reverse(b.begin() + i, b.begin() + i + 8);
    return b;
}

constexpr std::string_view kPublishedKey =
    "ffeeddccbbaa99887766554433221100f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff";

// ---- textbook model: eight 4-bit substitutions per round, explicit swaps ----

constexpr uint8_t kPi[8][16] = {
    {12, 4, 6, 2, 10, 5, 11, 9, 14, 8, 13, 7, 0, 3, 15, 1},
    {6, 8, 2, 3, 9, 10, 5, 12, 1, 14, 4, 7, 11, 13, 0, 15},
    {11, 3, 5, 8, 2, 15, 10, 13, 14, 1, 7, 4, 12, 9, 6, 0},
    {12, 8, 2, 1, 13, 4, 15, 6, 7, 0, 10, 5, 3, 14, 9, 11},
    {7, 15, 5, 10, 8, 1, 6, 13, 0, 9, 3, 14, 11, 4, 2, 12},
    {5, 13, 15, 6, 9, 2, 12, 10, 11, 7, 8, 1, 4, 3, 14, 0},
    {8, 14, 2, 5, 6, 9, 1, 12, 15, 4, 11, 0, 13, 10, 3, 7},
    {1, 7, 14, 13, 0, 5, 8, 3, 4, 15, 10, 6, 9, 12, 11, 2},
};

// The key is added modulo 2^32, row i of kPi replaces the i-th nibble counted from the lowest, and
// the word is rotated left by 11. With x and k both 0, the first column gives 0x1857CB6C, which
// rotates to 0xBE5B60C2.
uint32_t ModelF(uint32_t x, uint32_t k) {
    x += k;
    uint32_t s = 0;
    for (int i = 0; i < 8; ++i) s |= uint32_t(kPi[i][(x >> (4 * i)) & 15]) << (4 * i);
    return s << 11 | s >> 21;
}

// Encrypts 8 bytes in place under a 32-byte key. It shares no code with the cipher under test, so
// an error in one does not carry over to the other.
void ModelEncryptBlock(const Bytes& key, uint8_t* block) {
    uint32_t k[8];
    for (int i = 0; i < 8; ++i)
        k[i] = uint32_t(key[4 * i]) | uint32_t(key[4 * i + 1]) << 8 |
               uint32_t(key[4 * i + 2]) << 16 | uint32_t(key[4 * i + 3]) << 24;
    auto le = [&](int o) {
        return uint32_t(block[o]) | uint32_t(block[o + 1]) << 8 | uint32_t(block[o + 2]) << 16 |
               uint32_t(block[o + 3]) << 24;
    };
    uint32_t n1 = le(0), n2 = le(4);
    for (int round = 0; round < 32; ++round) {
        // Rounds 0 to 23 go through the key words forwards three times, and the last eight go
        // backwards: round 24 uses k[7] and round 31 uses k[0].
        const uint32_t rk = round < 24 ? k[round % 8] : k[7 - round % 8];
        if (round < 31) {
            const uint32_t t = n2 ^ ModelF(n1, rk);
            n2 = n1;
            n1 = t;
        } else {
            // The last round leaves the halves unswapped, so n1 is still the first half when the
            // block is written back.
            n2 ^= ModelF(n1, rk);
        }
    }
    for (int i = 0; i < 4; ++i) {
        block[i] = uint8_t(n1 >> (8 * i));
        block[4 + i] = uint8_t(n2 >> (8 * i));
    }
}

// ---- libgcrypt: GOST 28147 with the same substitution ----

class Gcrypt {
  public:
    // The checks are non-fatal because GoogleTest's fatal assertions return from the function,
    // which a constructor does not allow.
    Gcrypt(const Bytes& key, int mode) {
        // The library must be set up before the first cipher is opened, and just once. The static
        // initializer does that on the first construction, however many objects follow.
        static const bool ready = [] {
            gcry_check_version(nullptr);
            gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
            gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
            return true;
        }();
        (void)ready;
        EXPECT_EQ(gcry_cipher_open(&h_, GCRY_CIPHER_GOST28147, mode, 0), 0u);
        EXPECT_EQ(gcry_cipher_setkey(h_, key.data(), key.size()), 0u);
        // id-tc26-gost-28147-param-Z
        EXPECT_EQ(gcry_cipher_ctl(h_, GCRYCTL_SET_SBOX, (void*)"1.2.643.7.1.2.5.1.1", 0), 0u);
        if (mode == GCRY_CIPHER_MODE_CFB) {
            // Feedback mode starts from a zero register, the same start that Cfb() uses. ECB has
            // no register to set.
            const uint8_t zero[8] = {};
            EXPECT_EQ(gcry_cipher_setiv(h_, zero, 8), 0u);
        }
    }
    ~Gcrypt() { gcry_cipher_close(h_); }
    // The object owns its handle, and a copy would close the same handle a second time.
    Gcrypt(const Gcrypt&) = delete;
    Gcrypt& operator=(const Gcrypt&) = delete;

    // A null input of length 0 tells libgcrypt to work in place, here on the by-value copy. In
    // feedback mode the handle keeps its register afterwards, so another message needs a new
    // object.
    Bytes Encrypt(Bytes data) {
        EXPECT_EQ(gcry_cipher_encrypt(h_, data.data(), data.size(), nullptr, 0), 0u);
        return data;
    }
    Bytes Decrypt(Bytes data) {
        EXPECT_EQ(gcry_cipher_decrypt(h_, data.data(), data.size(), nullptr, 0), 0u);
        return data;
    }

  private:
    gcry_cipher_hd_t h_ = nullptr;
};

// Our feedback mode over `data`, in chunks of the given lengths (the last
// chunk takes whatever is left), starting from a zero register.
Bytes Cfb(bool decrypt, const Bytes& key, Bytes data, const std::vector<size_t>& chunks = {}) {
    const cipher::GostKey k = Expand(key);
    // One register runs through the whole sequence of calls; this is how a chunk continues from
    // the one before it.
    uint8_t reg[8] = {};
    size_t off = 0;
    for (size_t c : chunks) {
        // Clamping lets a list ask for more than there is: later chunks shrink, down to zero if
        // need be. For 45 bytes and {13, 13} the calls get 13, 13 and, after the loop, 19 bytes.
        c = std::min(c, data.size() - off);
        (decrypt ? cipher::GostCfbDecrypt : cipher::GostCfbEncrypt)(k, reg, data.data() + off, c);
        off += c;
    }
    (decrypt ? cipher::GostCfbDecrypt : cipher::GostCfbEncrypt)(k, reg, data.data() + off,
                                                                data.size() - off);
    return data;
}

// ---------------------------------------------------------------- block ----

struct BlockVector {
    // Both strings are in the published byte order and have to pass through BlocksFromPublished
    // before they meet the cipher.
    const char* plain;
    const char* cipher;
};

// The published single-block example and the four blocks of the published
// electronic code book example, all under kPublishedKey.
constexpr BlockVector kPublishedBlocks[] = {
    {"fedcba9876543210", "4ee901e5c2d8ca3d"}, {"92def06b3c130a59", "2b073f0494f372a0"},
    {"db54c704f8189d20", "de70e715d3556e48"}, {"4a98fb2e67a8024c", "11d8d9e9eacfbc1e"},
    {"8912409b17b57e41", "7c68260996c67efb"},
};

TEST(GostBlock, PublishedExamples) {
    const cipher::GostKey k = Expand(KeyFromPublished(kPublishedKey));
    for (const auto& v : kPublishedBlocks) {
        Bytes block = BlocksFromPublished(v.plain);
        cipher::GostEncryptBlock(k, block.data());
        EXPECT_EQ(ToHex(block), ToHex(BlocksFromPublished(v.cipher))) << v.plain;
    }
}

TEST(GostBlock, EcbOfPublishedBlocks) {
    const cipher::GostKey k = Expand(KeyFromPublished(kPublishedKey));
    std::string plain, expect;
    for (const auto& v : kPublishedBlocks) {
        // The five examples joined make one 40-byte buffer, so a single call has to handle several
        // blocks. Reversal still works on 8 bytes at a time, which keeps the blocks in order.
        plain += v.plain;
        expect += v.cipher;
    }
    Bytes data = BlocksFromPublished(plain);
    cipher::GostEcbEncrypt(k, data.data(), data.size());
    EXPECT_EQ(ToHex(data), ToHex(BlocksFromPublished(expect)));
}

TEST(GostBlock, MatchesTextbookModelOnRandomData) {
    std::mt19937_64 rng(1);
    for (int i = 0; i < 2000; ++i) {
        const Bytes key = Random(rng, 32);
        Bytes ours = Random(rng, 8);
        Bytes model = ours;
        cipher::GostEncryptBlock(Expand(key), ours.data());
        ModelEncryptBlock(key, model.data());
        ASSERT_EQ(ToHex(ours), ToHex(model)) << "key " << ToHex(key);
    }
}

TEST(GostBlock, KeyIsEightLittleEndianWords) {
    Bytes key(32);
    // The values run from 1 to 218 without repeating, so a misplaced byte changes a word.
    for (int i = 0; i < 32; ++i) key[i] = uint8_t(i * 7 + 1);
    const cipher::GostKey k = Expand(key);
    EXPECT_EQ(k.k[0], 0x160F0801u);  // bytes 01 08 0F 16
    EXPECT_EQ(k.k[7], uint32_t(key[28]) | uint32_t(key[29]) << 8 | uint32_t(key[30]) << 16 |
                          uint32_t(key[31]) << 24);
}

TEST(GostEcb, MatchesLibgcryptOnRandomData) {
    std::mt19937_64 rng(2);
    for (size_t blocks : {1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 16u, 33u, 1000u}) {
        const Bytes key = Random(rng, 32);
        Bytes data = Random(rng, 8 * blocks);
        Gcrypt ref(key, GCRY_CIPHER_MODE_ECB);
        const Bytes expect = ref.Encrypt(data);
        cipher::GostEcbEncrypt(Expand(key), data.data(), data.size());
        EXPECT_EQ(ToHex(data), ToHex(expect)) << blocks << " blocks";
    }
}

TEST(GostEcb, SixteenBlocksAreIndependent) {
    std::mt19937_64 rng(3);
    const Bytes key = Random(rng, 32);
    const cipher::GostKey k = Expand(key);
    const Bytes plain = Random(rng, 128);
    Bytes ecb = plain;
    cipher::GostEcbEncrypt(k, ecb.data(), ecb.size());
    // Encrypting each block alone must give the same bytes as the batch did, whatever the block's
    // position or neighbours.
    for (size_t i = 0; i < 128; i += 8) {
        Bytes one(plain.begin() + i, plain.begin() + i + 8);
        cipher::GostEncryptBlock(k, one.data());
        EXPECT_EQ(ToHex(one), ToHex(Bytes(ecb.begin() + i, ecb.begin() + i + 8))) << i;
    }
}

// ------------------------------------------------------------- feedback ----

TEST(GostCfb, MatchesLibgcryptOnRandomData) {
    std::mt19937_64 rng(4);
    // Every length around the multi-block step and a few large ones.
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 80; ++n) lengths.push_back(n);
    for (size_t n : {255u, 256u, 257u, 1024u, 4099u, 65536u + 5}) lengths.push_back(n);
    for (size_t n : lengths) {
        const Bytes key = Random(rng, 32);
        const Bytes plain = Random(rng, n);
        Gcrypt enc(key, GCRY_CIPHER_MODE_CFB);
        const Bytes expect = enc.Encrypt(plain);
        const Bytes ours = Cfb(false, key, plain);
        ASSERT_EQ(ToHex(ours), ToHex(expect)) << n << " bytes";
        EXPECT_EQ(ToHex(Cfb(true, key, ours)), ToHex(plain)) << n << " bytes";
        // A new object is needed because `enc` has moved its register on; decryption has to start
        // from zero again.
        Gcrypt dec(key, GCRY_CIPHER_MODE_CFB);
        EXPECT_EQ(ToHex(dec.Decrypt(ours)), ToHex(plain)) << n << " bytes";
    }
}

TEST(GostCfb, ThirteenBytesAreOneFullAndOneShortBlock) {
    std::mt19937_64 rng(5);
    const Bytes key = Random(rng, 32);
    const cipher::GostKey k = Expand(key);
    const Bytes plain = Random(rng, 13);

    Bytes data = plain;
    uint8_t reg[8] = {};
    cipher::GostCfbEncrypt(k, reg, data.data(), data.size());

    // By hand: E(0) masks block one; E(block one's ciphertext) masks five bytes.
    uint8_t ks[8] = {};
    // The buffer goes in as the zero register and comes out as the first eight mask bytes.
    cipher::GostEncryptBlock(k, ks);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(data[i], plain[i] ^ ks[i]) << i;
    std::memcpy(ks, data.data(), 8);
    cipher::GostEncryptBlock(k, ks);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(data[8 + i], plain[8 + i] ^ ks[i]) << i;
    // The register: five ciphertext bytes, then the rest of the encrypted value.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(reg[i], data[8 + i]) << i;
    // The three bytes left over from the mask stay in the register, so a call that ends inside a
    // block leaves a different state from one long call passing the same point. This is why chunk
    // boundaries off the multiples of 8 matter.
    for (int i = 5; i < 8; ++i) EXPECT_EQ(reg[i], ks[i]) << i;

    uint8_t fresh[8] = {};
    cipher::GostCfbDecrypt(k, fresh, data.data(), data.size());
    EXPECT_EQ(ToHex(data), ToHex(plain));
    // Both directions feed ciphertext into the register, so they have to end in the same state.
    EXPECT_EQ(0, std::memcmp(fresh, reg, 8));
}

TEST(GostCfb, EightAndSixteenEqualTwentyFour) {
    std::mt19937_64 rng(6);
    const Bytes key = Random(rng, 32);
    const Bytes plain = Random(rng, 24);
    const Bytes whole = Cfb(false, key, plain);
    // The list names just the leading chunks; Cfb() handles the remaining 16 bytes in its final
    // call.
    EXPECT_EQ(ToHex(Cfb(false, key, plain, {8})), ToHex(whole));
    EXPECT_EQ(ToHex(Cfb(true, key, whole, {8})), ToHex(plain));
    EXPECT_EQ(ToHex(Cfb(true, key, whole, {16})), ToHex(plain));
}

// Each list gives the leading chunk lengths, and the rest of the data goes in one last call.
struct ChunkCase {
    size_t size;
    std::vector<size_t> encryptChunks;
    // Boundaries are running sums, not the lengths themselves: {8, 16, 24, 32, 40} cuts at 8, 24,
    // 48, 80 and 120, and the other 880 of 1000 bytes follow in one piece.
    std::vector<size_t> decryptChunks;
    bool restores = true;
};

// Decryption restores the plaintext when its chunk boundaries are the
// encryption's or fall at multiples of 8 from the start.
const ChunkCase kChunkCases[] = {
    {1024 * 3 + 5, {1024, 1024, 1024}, {1024, 1024, 1024}},
    {1024 * 3 + 5, {1024, 1024, 1024}, {3072}},
    {1000, {1000}, {8, 16, 24, 32, 40}},
    {1003, {32, 96, 8}, {40, 8, 800}},
    {45, {13}, {13}},
    {45, {13, 13}, {13, 13}},
    {77, {5, 1, 7}, {5, 1, 7}},
    // Short decryption chunks elsewhere than in encryption do not restore it.
    {4099, {}, {1, 2, 3, 4, 5, 6}, false},
};

TEST(GostCfb, ChunkBoundaries) {
    std::mt19937_64 rng(7);
    for (const auto& c : kChunkCases) {
        const Bytes key = Random(rng, 32);
        const Bytes plain = Random(rng, c.size);
        const Bytes cipherText = Cfb(false, key, plain, c.encryptChunks);
        // Chunks of whole blocks must not show in the ciphertext. A length such as 13 does change
        // what follows it, so those cases are left out of this comparison.
        if (std::all_of(c.encryptChunks.begin(), c.encryptChunks.end(),
                        [](size_t n) { return n % 8 == 0; })) {
            EXPECT_EQ(ToHex(cipherText), ToHex(Cfb(false, key, plain))) << c.size;
        }
        // Compared as a bool so that a case can also require the plaintext not to come back.
        EXPECT_EQ(Cfb(true, key, cipherText, c.decryptChunks) == plain, c.restores) << c.size;
    }
}

TEST(GostCfb, UnalignedBuffers) {
    std::mt19937_64 rng(8);
    const Bytes key = Random(rng, 32);
    const Bytes plain = Random(rng, 301);
    const Bytes expect = Cfb(false, key, plain);
    for (size_t shift = 1; shift < 8; ++shift) {
        Bytes buf(shift, 0xAA);
        buf.insert(buf.end(), plain.begin(), plain.end());
        const cipher::GostKey k = Expand(key);
        uint8_t reg[8] = {};
        cipher::GostCfbEncrypt(k, reg, buf.data() + shift, plain.size());
        EXPECT_EQ(ToHex(Bytes(buf.begin() + shift, buf.end())), ToHex(expect)) << shift;
        uint8_t reg2[8] = {};
        cipher::GostCfbDecrypt(k, reg2, buf.data() + shift, plain.size());
        EXPECT_EQ(ToHex(Bytes(buf.begin() + shift, buf.end())), ToHex(plain)) << shift;
        // The byte just before the data must still hold the filler after both calls.
        EXPECT_EQ(buf[shift - 1], 0xAA);
    }
}

TEST(GostCfb, EmptyChunkChangesNothing) {
    std::mt19937_64 rng(9);
    const cipher::GostKey k = Expand(Random(rng, 32));
    uint8_t reg[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // A null pointer is accepted when the length is 0, and the register must come through both
    // calls unchanged.
    cipher::GostCfbEncrypt(k, reg, nullptr, 0);
    cipher::GostCfbDecrypt(k, reg, nullptr, 0);
    const uint8_t same[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(0, std::memcmp(reg, same, 8));
}

// -------------------------------------------------------------- kernels ----

using cipher::detail::Kernel;

// Every test here runs once per kernel; a kernel this processor cannot run
// is skipped.
class Kernels : public ::testing::TestWithParam<Kernel> {
  protected:
    void SetUp() override {
        // The choice of kernel outlasts the test, hence the restore in TearDown, which GoogleTest
        // also runs after a skip here.
        if (!cipher::detail::UseKernel(GetParam())) GTEST_SKIP() << "not on this processor";
    }
    void TearDown() override { cipher::detail::UseKernel(saved_); }

  private:
    // Initialized when the fixture is constructed, so before SetUp switches kernels.
    const Kernel saved_ = cipher::detail::ActiveKernel();
};

INSTANTIATE_TEST_SUITE_P(All, Kernels,
                         ::testing::Values(Kernel::kScalar, Kernel::kAvx2, Kernel::kAvx512),
                         [](const ::testing::TestParamInfo<Kernel>& info) {
                             return ::testing::PrintToString(info.param);
                         });

// Every block count up to 140, past the largest batch (96 blocks) with its
// smaller groups and scalar rest, each with a different tail; and a few up
// to 4 KiB.
std::vector<size_t> KernelLengths() {
    std::vector<size_t> lengths;
    // The tail is blocks % 8 bytes: 13 blocks give 8 * 13 + 5 = 109 bytes, while 16 blocks give
    // 128 with no tail.
    for (size_t blocks = 0; blocks <= 140; ++blocks) lengths.push_back(8 * blocks + blocks % 8);
    for (size_t n : {1023u, 1024u, 2047u, 3001u, 4089u, 4095u, 4096u}) lengths.push_back(n);
    return lengths;
}

// `data` copied to an offset 0-7 past an aligned start, between guard bytes.
class Unaligned {
  public:
    // The buffer is filled with the guard value first and the data copied over the middle. There
    // are `offset` guard bytes in front, so none at offset 0, and 16 behind.
    Unaligned(const Bytes& data, size_t offset)
        : offset_(offset), buf_(offset + data.size() + kGuard, kFill) {
        std::copy(data.begin(), data.end(), buf_.begin() + offset);
    }
    uint8_t* data() { return buf_.data() + offset_; }
    Bytes contents() const { return Bytes(buf_.begin() + offset_, buf_.end() - kGuard); }
    bool guardsIntact() const {
        return std::all_of(buf_.begin(), buf_.begin() + offset_,
                           [](uint8_t b) { return b == kFill; }) &&
               std::all_of(buf_.end() - kGuard, buf_.end(), [](uint8_t b) { return b == kFill; });
    }

  private:
    static constexpr size_t kGuard = 16;
    static constexpr uint8_t kFill = 0xAA;
    size_t offset_;
    Bytes buf_;
};

TEST_P(Kernels, CfbDecryptMatchesLibgcrypt) {
    std::mt19937_64 rng(20);
    const std::vector<size_t> lengths = KernelLengths();
    for (size_t i = 0; i < lengths.size(); ++i) {
        const size_t n = lengths[i];
        const Bytes key = Random(rng, 32);
        const Bytes plain = Random(rng, n);
        Gcrypt ref(key, GCRY_CIPHER_MODE_CFB);
        // The ciphertext comes from libgcrypt, so decryption is not merely checked against our own
        // encryption.
        const Bytes cipherText = ref.Encrypt(plain);
        // The register encryption leaves is the one decryption must leave.
        Bytes expectReg(8, 0);
        // This copy is encrypted just for the register it leaves in expectReg; its bytes are not
        // looked at again.
        Bytes again = plain;
        cipher::GostCfbEncrypt(Expand(key), expectReg.data(), again.data(), n);

        // The offset steps through 0 to 7 along with the lengths: entry 13 is 109 bytes starting
        // at offset 5.
        Unaligned buf(cipherText, i % 8);
        Bytes reg(8, 0);
        cipher::GostCfbDecrypt(Expand(key), reg.data(), buf.data(), n);
        ASSERT_EQ(ToHex(buf.contents()), ToHex(plain)) << n << " bytes at offset " << i % 8;
        EXPECT_EQ(ToHex(reg), ToHex(expectReg)) << n << " bytes";
        EXPECT_TRUE(buf.guardsIntact()) << n << " bytes at offset " << i % 8;
    }
}

TEST_P(Kernels, CfbDecryptCarriesTheRegisterAcrossCalls) {
    std::mt19937_64 rng(21);
    for (int round = 0; round < 20; ++round) {
        const Bytes key = Random(rng, 32);
        const Bytes plain = Random(rng, 1 + rng() % 4096);
        Gcrypt ref(key, GCRY_CIPHER_MODE_CFB);
        const Bytes cipherText = ref.Encrypt(plain);
        // Chunks of whole blocks, as many as 120 (past the largest batch),
        // the last chunk taking the rest.
        std::vector<size_t> chunks;
        for (size_t at = 0; at < plain.size();) {
            // Draws 0 to 120 blocks, so empty chunks occur too. The lengths must be multiples of 8
            // because the ciphertext was made in one piece. The last one may overshoot the data,
            // which Cfb() clamps.
            chunks.push_back(8 * (rng() % 121));
            at += chunks.back();
        }
        EXPECT_EQ(ToHex(Cfb(true, key, cipherText, chunks)), ToHex(plain))
            << plain.size() << " bytes in " << chunks.size() << " chunks";
    }
}

TEST_P(Kernels, EcbMatchesLibgcrypt) {
    std::mt19937_64 rng(22);
    const std::vector<size_t> lengths = KernelLengths();
    for (size_t i = 0; i < lengths.size(); ++i) {
        // ECB works on whole blocks, so the tail is cut off: 109 bytes become 104.
        const size_t n = lengths[i] / 8 * 8;
        const Bytes key = Random(rng, 32);
        const Bytes plain = Random(rng, n);
        Gcrypt ref(key, GCRY_CIPHER_MODE_ECB);
        Unaligned buf(plain, i % 8);
        cipher::GostEcbEncrypt(Expand(key), buf.data(), n);
        ASSERT_EQ(ToHex(buf.contents()), ToHex(ref.Encrypt(plain))) << n << " bytes";
        EXPECT_TRUE(buf.guardsIntact()) << n << " bytes at offset " << i % 8;
    }
}

TEST(KernelChoice, BestSupportedKernelIsTheDefault) {
    using cipher::detail::KernelSupported;
    const Kernel best = KernelSupported(Kernel::kAvx512) ? Kernel::kAvx512
                        : KernelSupported(Kernel::kAvx2) ? Kernel::kAvx2
                                                         : Kernel::kScalar;
    // This holds whatever order the tests run in because the Kernels fixture puts back the kernel
    // it found.
    EXPECT_EQ(cipher::detail::ActiveKernel(), best);
    EXPECT_TRUE(KernelSupported(Kernel::kScalar));
}

// ------------------------------------------------------------------ xor ----

TEST(XorBytes, AllLengthsAndOffsets) {
    std::mt19937_64 rng(10);
    for (size_t len = 0; len <= 200; ++len) {
        for (size_t off : {0u, 1u, 3u}) {
            const Bytes a = Random(rng, len + off), b = Random(rng, len + off);
            Bytes d = a;
            cipher::XorBytes(d.data() + off, b.data() + off, len);
            // The loop starts before the range handed to XorBytes, so it also shows that the `off`
            // bytes in front were left alone.
            for (size_t i = 0; i < len + off; ++i)
                ASSERT_EQ(d[i], i < off ? a[i] : uint8_t(a[i] ^ b[i])) << len << " " << i;
        }
    }
}

TEST(XorBytes, OverlappingRangesGoByteByByteInOrder) {
    std::mt19937_64 rng(11);
    for (size_t len : {9u, 64u, 65u, 130u}) {
        for (int shift : {-9, -1, 0, 1, 8, 63}) {
            Bytes buf = Random(rng, 300);
            Bytes expect = buf;
            // This loop defines the expected result. With shift 1 each step reads the byte that
            // the step before has just changed, and with shift 0 every byte cancels to zero.
            // Starting at 100 keeps the accesses between 91 and 292, inside the 300 bytes.
            for (size_t i = 0; i < len; ++i) expect[100 + shift + i] ^= expect[100 + i];
            cipher::XorBytes(buf.data() + 100 + shift, buf.data() + 100, len);
            EXPECT_EQ(ToHex(buf), ToHex(expect)) << len << " " << shift;
        }
    }
}

// ------------------------------------------------------------- checksum ----

uint32_t Crc(const Bytes& b) {
    return cipher::Crc32Finish(cipher::Crc32Update(cipher::Crc32Start(), b.data(), b.size()));
}

struct CrcVector {
    // The input bytes in hex; `crc` is the finished checksum as a number, not in stored byte
    // order.
    const char* hex;
    uint32_t crc;
};

const CrcVector kCrcVectors[] = {
    {"", 0x00000000},
    {"313233343536373839", 0xCBF43926},  // "123456789"
    {"00", 0xD202EF8D},
    {"FFFFFFFF", 0xFFFFFFFF},
    // Notepad headers: copy area 1 and copy area 2 active, S = 8192.
    {"01001E100F", 0x37875F17},
    {"02001E100F", 0x702725C7},
};

TEST(Crc32, KnownValues) {
    for (const auto& v : kCrcVectors) EXPECT_EQ(Crc(FromHex(v.hex)), v.crc) << v.hex;
}

TEST(Crc32, StoredLittleEndian) {
    const uint32_t c = Crc(FromHex("313233343536373839"));
    // The lowest byte goes first, so 0xCBF43926 is stored as 26 39 F4 CB.
    const Bytes stored = {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), uint8_t(c >> 24)};
    EXPECT_EQ(ToHex(stored), "2639F4CB");
}

TEST(Crc32, EmptyUpdateKeepsTheState) {
    const uint32_t state = cipher::Crc32Update(cipher::Crc32Start(), FromHex("313233").data(), 3);
    // Length 0 must leave a running state as it is, with a null pointer here and a real one below.
    EXPECT_EQ(cipher::Crc32Update(state, nullptr, 0), state);
    const Bytes some = FromHex("00");
    EXPECT_EQ(cipher::Crc32Update(state, some.data(), 0), state);
}

TEST(Crc32, SpansManyCallsAndMatchesZlib) {
    std::mt19937_64 rng(12);
    for (size_t n : {1u, 7u, 100u, 4096u, 1000003u}) {
        const Bytes data = Random(rng, n);
        // zlib's function takes 0 as its starting value and returns a finished checksum, so it is
        // compared with the result of Crc32Finish and not with a running state.
        const uint32_t z = uint32_t(crc32(0L, data.data(), uInt(data.size())));
        EXPECT_EQ(Crc(data), z) << n;
        uint32_t state = cipher::Crc32Start();
        for (size_t off = 0; off < n;) {
            // Steps are 1 to 5000 bytes, cut to what is left. The state passes from call to call
            // unfinished; Crc32Finish is applied once, after the last step.
            const size_t step = std::min<size_t>(n - off, 1 + rng() % 5000);
            state = cipher::Crc32Update(state, data.data() + off, step);
            off += step;
        }
        EXPECT_EQ(cipher::Crc32Finish(state), z) << n;
    }
}

}  // namespace
