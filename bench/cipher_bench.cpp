// Host cipher and checksum over one fast-mode chunk (10 MiB). The anchors
// are libgcrypt's GOST 28147 in cipher feedback with the same substitution,
// run in the same process: its encryption for our serial encryption, its
// decryption for our block-parallel decryption on every kernel this
// processor runs. The checksums compare the library's CRC-32 (libdeflate's)
// with zlib's, each taken over the whole chunk before decryption and slice by
// slice while the data is in cache for decryption. On a shared machine compare medians of
// interleaved runs: --benchmark_repetitions=9
// --benchmark_enable_random_interleaving=true.
#include <cipher/cipher.h>

#include <benchmark/benchmark.h>

#include <gcrypt.h>
#include <libdeflate.h>
#include <zlib.h>
#include "anchor_reporter.h"
#include "kernels.h"

#include <algorithm>
#include <random>
#include <vector>

namespace {

using cipher::detail::Kernel;

constexpr size_t kChunk = 10 * 1024 * 1024;
// The plug-in's host-mode slice: copied, deciphered and checksummed while it
// stays in the cache.
constexpr size_t kSlice = 64 * 1024;
const char* const kEncryptAnchor = "GcryptCfbEncrypt";
const char* const kDecryptAnchor = "GcryptCfbDecrypt";

struct Data {
    std::vector<uint8_t> key = std::vector<uint8_t>(32);
    std::vector<uint8_t> buf = std::vector<uint8_t>(kChunk);
    std::vector<uint8_t> other = std::vector<uint8_t>(kChunk);
    Data() {
        std::mt19937_64 rng(42);
        for (auto* v : {&key, &buf, &other})
            for (auto& b : *v) b = uint8_t(rng());
    }
    cipher::GostKey expanded() const {
        cipher::GostKey k;
        cipher::GostExpandKey(key.data(), &k);
        return k;
    }
};

Data& D() {
    static Data d;
    return d;
}

void Finish(benchmark::State& state, size_t bytes) {
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    benchmark::DoNotOptimize(D().buf.data());
    benchmark::ClobberMemory();
}

void Gcrypt(benchmark::State& state, bool decrypt) {
    gcry_cipher_hd_t h;
    gcry_cipher_open(&h, GCRY_CIPHER_GOST28147, GCRY_CIPHER_MODE_CFB, 0);
    gcry_cipher_setkey(h, D().key.data(), 32);
    gcry_cipher_ctl(h, GCRYCTL_SET_SBOX, (void*)"1.2.643.7.1.2.5.1.1", 0);
    for (auto _ : state) {
        if (decrypt) {
            gcry_cipher_decrypt(h, D().buf.data(), kChunk, nullptr, 0);
        } else {
            gcry_cipher_encrypt(h, D().buf.data(), kChunk, nullptr, 0);
        }
    }
    gcry_cipher_close(h);
    Finish(state, kChunk);
}

void GcryptCfbEncrypt(benchmark::State& state) {
    Gcrypt(state, false);
}

void GcryptCfbDecrypt(benchmark::State& state) {
    Gcrypt(state, true);
}

void CfbEncrypt(benchmark::State& state) {
    const cipher::GostKey k = D().expanded();
    uint8_t reg[8] = {};
    for (auto _ : state) cipher::GostCfbEncrypt(k, reg, D().buf.data(), kChunk);
    Finish(state, kChunk);
}

// On the kernel the processor's features choose.
void CfbDecrypt(benchmark::State& state) {
    const cipher::GostKey k = D().expanded();
    uint8_t reg[8] = {};
    for (auto _ : state) cipher::GostCfbDecrypt(k, reg, D().buf.data(), kChunk);
    Finish(state, kChunk);
}

// On each kernel in turn.
void CfbDecryptOn(benchmark::State& state, Kernel kernel) {
    const Kernel saved = cipher::detail::ActiveKernel();
    if (!cipher::detail::UseKernel(kernel)) {
        state.SkipWithError("not on this processor");
        return;
    }
    CfbDecrypt(state);
    cipher::detail::UseKernel(saved);
}

void EcbEncrypt(benchmark::State& state) {
    const cipher::GostKey k = D().expanded();
    for (auto _ : state) cipher::GostEcbEncrypt(k, D().buf.data(), kChunk);
    Finish(state, kChunk);
}

// The library's checksum.
void Crc32(benchmark::State& state) {
    for (auto _ : state) {
        uint32_t c = cipher::Crc32Update(cipher::Crc32Start(), D().buf.data(), kChunk);
        benchmark::DoNotOptimize(c);
    }
    Finish(state, kChunk);
}

void Crc32Zlib(benchmark::State& state) {
    for (auto _ : state) {
        uint32_t c = uint32_t(crc32_z(0, D().buf.data(), kChunk));
        benchmark::DoNotOptimize(c);
    }
    Finish(state, kChunk);
}

// Decryption with the checksum of its input: the whole chunk checked, then
// deciphered, as against each slice checked and deciphered while in cache.
template <typename Checksum>
void DecryptChecked(benchmark::State& state, Checksum checksum, size_t slice) {
    const cipher::GostKey k = D().expanded();
    uint8_t reg[8] = {};
    uint8_t* data = D().buf.data();
    for (auto _ : state) {
        uint32_t c = 0;
        for (size_t at = 0; at < kChunk; at += slice) {
            const size_t n = std::min(slice, kChunk - at);
            c = checksum(c, data + at, n);
            cipher::GostCfbDecrypt(k, reg, data + at, n);
        }
        benchmark::DoNotOptimize(c);
    }
    Finish(state, kChunk);
}

uint32_t ZlibCrc(uint32_t c, const uint8_t* p, size_t n) {
    return uint32_t(crc32_z(c, p, n));
}

uint32_t LibdeflateCrc(uint32_t c, const uint8_t* p, size_t n) {
    return libdeflate_crc32(c, p, n);
}

void CfbDecryptCrcZlibWhole(benchmark::State& state) {
    DecryptChecked(state, ZlibCrc, kChunk);
}
void CfbDecryptCrcZlibSliced(benchmark::State& state) {
    DecryptChecked(state, ZlibCrc, kSlice);
}
void CfbDecryptCrcLibdeflateWhole(benchmark::State& state) {
    DecryptChecked(state, LibdeflateCrc, kChunk);
}
void CfbDecryptCrcLibdeflateSliced(benchmark::State& state) {
    DecryptChecked(state, LibdeflateCrc, kSlice);
}

void XorBytes(benchmark::State& state) {
    for (auto _ : state) cipher::XorBytes(D().buf.data(), D().other.data(), kChunk);
    Finish(state, kChunk);
}

}  // namespace

BENCHMARK(GcryptCfbEncrypt)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CfbEncrypt)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(GcryptCfbDecrypt)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CfbDecrypt)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(CfbDecryptOn, Scalar, Kernel::kScalar)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(CfbDecryptOn, Avx2, Kernel::kAvx2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(CfbDecryptOn, Avx512, Kernel::kAvx512)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(EcbEncrypt)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Crc32)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Crc32Zlib)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CfbDecryptCrcZlibWhole)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CfbDecryptCrcZlibSliced)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CfbDecryptCrcLibdeflateWhole)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CfbDecryptCrcLibdeflateSliced)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(XorBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    gcry_check_version(nullptr);
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    D();  // the data are made before the first benchmark times anything
    // Decryption against libgcrypt's decryption, the rest against its
    // encryption.
    AnchorReporter::Pairs pairs = {{"", kEncryptAnchor}};
    for (const char* name :
         {"CfbDecrypt", "CfbDecryptOn/Scalar", "CfbDecryptOn/Avx2", "CfbDecryptOn/Avx512",
          "EcbEncrypt", "CfbDecryptCrcZlibWhole", "CfbDecryptCrcZlibSliced",
          "CfbDecryptCrcLibdeflateWhole", "CfbDecryptCrcLibdeflateSliced", kDecryptAnchor}) {
        pairs.emplace_back(name, kDecryptAnchor);
    }
    return RunAgainstAnchors(argc, argv, std::move(pairs));
}
