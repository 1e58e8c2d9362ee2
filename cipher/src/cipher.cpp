// Host-side GOST 28147-89 and CRC-32. See cipher.h for the contract.
//
// The block function uses four 256-entry tables of 32-bit words, one per
// input byte, each already holding two S-box outputs shifted into place and
// rotated left by 11: one lookup per byte and no shift or rotate per round.
// Feedback encryption is a chain, one block at a time. Feedback decryption
// and the code book are parallel (every keystream block is the encryption of
// a known ciphertext block), so they run on a kernel that encrypts many
// blocks at once: vector kernels where the processor has them.
#include <cipher/cipher.h>

#include <libdeflate.h>

#include <atomic>

#include "gost_core.h"
#include "kernels.h"

namespace cipher {
namespace detail {
namespace {

// Scalar blocks run in lockstep. On x86-64 (cipher_bench) 6 lanes decrypt
// about 2.5 times as fast as the serial encryption, 4 lanes 1.7 times; 8
// are slower than 6.
constexpr int kLanes = 6;

// N blocks at `p`; `prev` is the ciphertext block before them when
// decrypting with feedback.
template <int N>
void ScalarStep(const RoundKey& key, uint8_t* p, Block& prev, bool feedback) {
    Block c[N], ks[N];
    for (int l = 0; l < N; ++l) c[l] = Load(p + 8 * l);
    for (int l = 0; l < N; ++l) ks[l] = feedback ? (l == 0 ? prev : c[l - 1]) : c[l];
    EncryptLanes<N>(key, ks);
    for (int l = 0; l < N; ++l) Store(p + 8 * l, feedback ? Xor(c[l], ks[l]) : ks[l]);
    prev = c[N - 1];
}

BlockKernel KernelFunction(Kernel kernel) {
    switch (kernel) {
#ifdef TALUN_CIPHER_X86_KERNELS
        case Kernel::kAvx512:
            return Avx512Blocks;
        case Kernel::kAvx2:
            return Avx2Blocks;
#endif
        default:
            return ScalarBlocks;
    }
}

Kernel BestKernel() {
    for (Kernel k : {Kernel::kAvx512, Kernel::kAvx2}) {
        if (KernelSupported(k)) return k;
    }
    return Kernel::kScalar;
}

std::atomic<Kernel>& Active() {
    static std::atomic<Kernel> active{BestKernel()};
    return active;
}

// All whole blocks: the active kernel's batches, then the scalar rest.
void EncryptBlocks(const GostKey& key, uint8_t* data, size_t blocks, uint8_t* feedback) {
    const size_t done = KernelFunction(ActiveKernel())(key, data, blocks, feedback);
    if (done < blocks) ScalarBlocks(key, data + 8 * done, blocks - done, feedback);
}

// The last, partial block of a chunk (0 < n < 8): the register is encrypted,
// its first n bytes mask the data and are replaced by the ciphertext.
void CfbTail(const GostKey& key, uint8_t reg[8], uint8_t* data, size_t n, bool decrypt) {
    const RoundKey k = MakeRoundKey(key);
    uint8_t ks[8];
    Store(ks, EncryptOne(k, Load(reg)));
    for (size_t i = 0; i < n; ++i) {
        const uint8_t c = decrypt ? data[i] : uint8_t(data[i] ^ ks[i]);
        data[i] ^= ks[i];
        ks[i] = c;
    }
    std::memcpy(reg, ks, 8);
}

}  // namespace

size_t ScalarBlocks(const GostKey& key, uint8_t* data, size_t blocks, uint8_t* feedback) {
    const RoundKey k = MakeRoundKey(key);
    Block prev = feedback != nullptr ? Load(feedback) : Block{};
    size_t i = 0;
    for (; i + kLanes <= blocks; i += kLanes) ScalarStep<kLanes>(k, data + 8 * i, prev, feedback);
    for (; i < blocks; ++i) ScalarStep<1>(k, data + 8 * i, prev, feedback);
    if (feedback != nullptr) Store(feedback, prev);
    return blocks;
}

bool KernelSupported(Kernel kernel) {
    switch (kernel) {
#ifdef TALUN_CIPHER_X86_KERNELS
        case Kernel::kAvx512:
            __builtin_cpu_init();
            return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                   __builtin_cpu_supports("avx512vbmi");
        case Kernel::kAvx2:
            __builtin_cpu_init();
            return __builtin_cpu_supports("avx2");
#endif
        case Kernel::kScalar:
            return true;
        default:
            return false;
    }
}

Kernel ActiveKernel() {
    return Active().load(std::memory_order_relaxed);
}

bool UseKernel(Kernel kernel) {
    if (!KernelSupported(kernel)) return false;
    Active().store(kernel, std::memory_order_relaxed);
    return true;
}

}  // namespace detail

using namespace detail;

void GostExpandKey(const uint8_t key[32], GostKey* out) {
    for (int i = 0; i < 8; ++i) out->k[i] = LoadLe32(key + 4 * i);
}

void GostEncryptBlock(const GostKey& key, uint8_t block[8]) {
    const RoundKey k = MakeRoundKey(key);
    Store(block, EncryptOne(k, Load(block)));
}

void GostEcbEncrypt(const GostKey& key, uint8_t* data, size_t len) {
    EncryptBlocks(key, data, len / 8, nullptr);
}

void GostCfbEncrypt(const GostKey& key, uint8_t reg[8], uint8_t* data, size_t len) {
    const RoundKey k = MakeRoundKey(key);
    Block r = Load(reg);
    size_t off = 0;
    for (; off + 8 <= len; off += 8) {
        r = Xor(EncryptOne(k, r), Load(data + off));
        Store(data + off, r);
    }
    Store(reg, r);
    if (off < len) CfbTail(key, reg, data + off, len - off, false);
}

void GostCfbDecrypt(const GostKey& key, uint8_t reg[8], uint8_t* data, size_t len) {
    const size_t whole = len / 8;
    EncryptBlocks(key, data, whole, reg);
    if (8 * whole < len) CfbTail(key, reg, data + 8 * whole, len - 8 * whole, true);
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
    // Given no buffer, libdeflate (like zlib) answers a fresh checksum
    // instead of the one passed in: an empty update must change nothing.
    if (len == 0) return state;
    // libdeflate's CRC-32 is the same checksum; it folds with carry-less
    // multiplication where the processor has it, 2.5 times as fast as zlib's
    // here (cipher_bench). It takes and gives the finished value, our state
    // is not.
    return libdeflate_crc32(state ^ 0xFFFFFFFFu, data, len) ^ 0xFFFFFFFFu;
}

uint32_t Crc32Finish(uint32_t state) {
    return state ^ 0xFFFFFFFFu;
}

}  // namespace cipher
