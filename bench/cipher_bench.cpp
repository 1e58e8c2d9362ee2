// Host cipher and checksum over one fast-mode chunk (10 MiB). The anchor is
// libgcrypt's GOST 28147 in cipher feedback with the same substitution, run
// in the same process; every other result is printed as a ratio to it.
#include <cipher/cipher.h>

#include <benchmark/benchmark.h>

#include <gcrypt.h>
#include "anchor_reporter.h"

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr size_t kChunk = 10 * 1024 * 1024;
const char* const kAnchor = "GcryptCfbEncrypt";

struct Data {
    std::vector<uint8_t> key = std::vector<uint8_t>(32);
    std::vector<uint8_t> buf = std::vector<uint8_t>(kChunk);
    std::vector<uint8_t> other = std::vector<uint8_t>(kChunk);
    Data() {
        std::mt19937_64 rng(42);
        for (auto* v : {&key, &buf, &other})
            for (auto& b : *v) b = uint8_t(rng());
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

void GcryptCfbEncrypt(benchmark::State& state) {
    gcry_cipher_hd_t h;
    gcry_cipher_open(&h, GCRY_CIPHER_GOST28147, GCRY_CIPHER_MODE_CFB, 0);
    gcry_cipher_setkey(h, D().key.data(), 32);
    gcry_cipher_ctl(h, GCRYCTL_SET_SBOX, (void*)"1.2.643.7.1.2.5.1.1", 0);
    for (auto _ : state) gcry_cipher_encrypt(h, D().buf.data(), kChunk, nullptr, 0);
    gcry_cipher_close(h);
    Finish(state, kChunk);
}

void CfbEncrypt(benchmark::State& state) {
    cipher::GostKey k;
    cipher::GostExpandKey(D().key.data(), &k);
    uint8_t reg[8] = {};
    for (auto _ : state) cipher::GostCfbEncrypt(k, reg, D().buf.data(), kChunk);
    Finish(state, kChunk);
}

void CfbDecrypt(benchmark::State& state) {
    cipher::GostKey k;
    cipher::GostExpandKey(D().key.data(), &k);
    uint8_t reg[8] = {};
    for (auto _ : state) cipher::GostCfbDecrypt(k, reg, D().buf.data(), kChunk);
    Finish(state, kChunk);
}

void EcbEncrypt(benchmark::State& state) {
    cipher::GostKey k;
    cipher::GostExpandKey(D().key.data(), &k);
    for (auto _ : state) cipher::GostEcbEncrypt(k, D().buf.data(), kChunk);
    Finish(state, kChunk);
}

void Crc32(benchmark::State& state) {
    for (auto _ : state) {
        uint32_t c = cipher::Crc32Update(cipher::Crc32Start(), D().buf.data(), kChunk);
        benchmark::DoNotOptimize(c);
    }
    Finish(state, kChunk);
}

void XorBytes(benchmark::State& state) {
    for (auto _ : state) cipher::XorBytes(D().buf.data(), D().other.data(), kChunk);
    Finish(state, kChunk);
}

}  // namespace

BENCHMARK(GcryptCfbEncrypt)->Unit(benchmark::kMillisecond);
BENCHMARK(CfbEncrypt)->Unit(benchmark::kMillisecond);
BENCHMARK(CfbDecrypt)->Unit(benchmark::kMillisecond);
BENCHMARK(EcbEncrypt)->Unit(benchmark::kMillisecond);
BENCHMARK(Crc32)->Unit(benchmark::kMillisecond);
BENCHMARK(XorBytes)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    gcry_check_version(nullptr);
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    return RunAgainstAnchor(argc, argv, kAnchor);
}
