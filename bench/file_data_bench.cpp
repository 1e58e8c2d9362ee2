// Host-mode file data through the library on a fast-mode chunk (10 MiB),
// with the in-process virtual token as the current token. The anchors, run
// in the same process: a plain copy of the chunk, and the raw host cipher
// with the checksum on it in place, which is the least the library can do.
// Every result is printed as a ratio to the raw cipher of its direction.
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "anchor_reporter.h"

#include "cardbridge/cardbridge.h"
#include "raw_cipher.h"
#include "token_sim/card.h"
#include "token_sim/loopback.h"

namespace {

constexpr size_t kChunk = 10 * 1024 * 1024;
constexpr int32_t kHost = CARDBRIDGE_FILE_HOST;
constexpr int32_t kFirst = CARDBRIDGE_FILE_FIRST;

struct Setup {
    talun_sim::Card card{talun_sim::Profile{}};
    talun_sim::Loopback loopback{card};
    std::vector<uint8_t> in = std::vector<uint8_t>(kChunk);
    std::vector<uint8_t> out = std::vector<uint8_t>(kChunk + 128);
    uint8_t key[32];
    Setup() {
        std::mt19937_64 rng(42);
        for (auto& b : in) b = static_cast<uint8_t>(rng());
        for (auto& b : key) b = static_cast<uint8_t>(rng());
        if (ConnectToTalun(talun_sim::Loopback::transmit, 0) != 0 || VerifyPIN("1234", 0) != 0) {
            std::fprintf(stderr, "the virtual token did not answer\n");
        }
    }
};

Setup& S() {
    static Setup s;
    return s;
}

void Finish(benchmark::State& state) {
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kChunk));
    benchmark::DoNotOptimize(S().out.data());
    benchmark::ClobberMemory();
}

void Memcpy(benchmark::State& state) {
    for (auto _ : state) std::memcpy(S().out.data(), S().in.data(), kChunk);
    Finish(state);
}

void RawCfbEncrypt(benchmark::State& state) {
    RawCipher raw(S().key);
    for (auto _ : state) benchmark::DoNotOptimize(raw.encrypt(S().out.data(), kChunk));
    Finish(state);
}

void RawCfbDecrypt(benchmark::State& state) {
    RawCipher raw(S().key);
    for (auto _ : state) benchmark::DoNotOptimize(raw.decrypt(S().out.data(), kChunk));
    Finish(state);
}

// A chunk in the middle of a file: the run is opened once by a first chunk,
// so every iteration is the host's work alone.
void EncryptFileDataHost(benchmark::State& state) {
    Setup& s = S();
    uint32_t size = static_cast<uint32_t>(s.out.size());
    if (EncryptFileData(nullptr, 0, s.out.data(), &size, 1, "pp", "", kHost | kFirst) != 0) {
        state.SkipWithError("first chunk refused");
        return;
    }
    for (auto _ : state) {
        size = static_cast<uint32_t>(s.out.size());
        if (EncryptFileData(s.in.data(), kChunk, s.out.data(), &size, 1, "pp", "", kHost) != 0) {
            state.SkipWithError("chunk refused");
            return;
        }
    }
    Finish(state);
}

void DecryptFileDataHost(benchmark::State& state) {
    Setup& s = S();
    uint8_t header[48];
    uint32_t size = sizeof header;
    const int32_t rc = EncryptFileData(nullptr, 0, header, &size, 1, "pp", "", kHost | kFirst);
    size = static_cast<uint32_t>(s.out.size());
    if (rc != 0 || DecryptFileData(header, 48, s.out.data(), &size, 1, "pp", "", kFirst) != 0) {
        state.SkipWithError("first chunk refused");
        return;
    }
    for (auto _ : state) {
        size = static_cast<uint32_t>(s.out.size());
        if (DecryptFileData(s.in.data(), kChunk, s.out.data(), &size, 1, "pp", "", 0) != 0) {
            state.SkipWithError("chunk refused");
            return;
        }
    }
    Finish(state);
}

}  // namespace

BENCHMARK(Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(RawCfbEncrypt)->Unit(benchmark::kMillisecond);
BENCHMARK(EncryptFileDataHost)->Unit(benchmark::kMillisecond);
BENCHMARK(RawCfbDecrypt)->Unit(benchmark::kMillisecond);
BENCHMARK(DecryptFileDataHost)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return RunAgainstAnchors(argc, argv,
                             {{"EncryptFileDataHost", "RawCfbEncrypt"},
                              {"DecryptFileDataHost", "RawCfbDecrypt"},
                              {"Memcpy", "RawCfbEncrypt"}});
}
