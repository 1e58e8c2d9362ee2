// The channel on a fast-mode file chunk (10 MiB in "enc_buf"): encoding and
// decoding a call, and whole calls through the messenger. The anchor is one
// plain copy of the chunk into a fresh buffer, run in the same process; every
// time is also printed as a ratio to it. "payload_copies" counts allocations
// of chunk size per iteration: each copy of the chunk needs one.
#include <channel/host/binary_messenger.h>
#include <channel/host/method_channel.h>
#include <channel/method_channel.h>
#include <channel/standard_codec.h>

#include <benchmark/benchmark.h>

#include "anchor_reporter.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <map>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr size_t kChunk = 10 * 1024 * 1024;
const char* const kAnchor = "CopyChunk";

std::atomic<size_t> chunkAllocations{0};

}  // namespace

// Not inlined, so the compiler does not see malloc() and free() meet
// operator new and delete.
[[gnu::noinline]] void* operator new(size_t size) {
    if (size >= kChunk) chunkAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept {
    std::free(p);
}
[[gnu::noinline]] void operator delete(void* p, size_t) noexcept {
    std::free(p);
}

namespace {

using namespace channel;

EncodableValue encryptFileArguments() {
    return EncodableMap{{"enc_buf", std::vector<uint8_t>(kChunk, 0xA5)},
                        {"dst_file", "/tmp/out.enc"},
                        {"mode", int32_t{1}},
                        {"pas_phr", ""},
                        {"group_name", ""},
                        {"flag", int32_t{0x101}},
                        {"file_header", std::vector<uint8_t>(64)}};
}

// Runs `body` per iteration and reports the chunk copies it made.
template <class Body>
void measure(benchmark::State& state, Body body) {
    size_t allocations = 0;
    for (auto _ : state) {
        const size_t before = chunkAllocations.load();
        body();
        allocations += chunkAllocations.load() - before;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kChunk));
    state.counters["payload_copies"] = double(allocations) / double(state.iterations());
}

void CopyChunk(benchmark::State& state) {
    const std::vector<uint8_t> chunk(kChunk, 0xA5);
    measure(state, [&] {
        std::vector<uint8_t> copy(chunk.begin(), chunk.end());
        benchmark::DoNotOptimize(copy.data());
    });
}

void EncodeCall(benchmark::State& state) {
    const EncodableValue arguments = encryptFileArguments();
    measure(state, [&] {
        auto message = encodeMethodCall("EncryptFile", arguments);
        benchmark::DoNotOptimize(message.data());
    });
}

void DecodeCall(benchmark::State& state) {
    const auto message = encodeMethodCall("EncryptFile", encryptFileArguments());
    measure(state, [&] {
        auto call = decodeMethodCall(message);
        benchmark::DoNotOptimize(call->arguments);
    });
}

// One call through messenger and method channel, as the application makes
// it: the host waits for the reply the platform thread delivers.
void roundTrip(benchmark::State& state, bool echo) {
    host::BinaryMessenger messenger;
    MethodChannel plugin(messenger.ref(), "bench/plugin");
    plugin.setMethodCallHandler([echo](MethodCall call, MethodResult result) {
        const EncodableValue* chunk = call.argument("enc_buf");
        if (echo) {
            result.success(*chunk);
        } else {
            result.success(
                int32_t(std::get<std::vector<uint8_t>>(*chunk).size() == kChunk ? 0 : 1));
        }
    });
    host::MethodChannel host(messenger, "bench/plugin");
    const EncodableValue arguments = encryptFileArguments();
    measure(state, [&] {
        std::promise<MethodResponse> response;
        host.invokeMethod("EncryptFile", arguments,
                          [&](MethodResponse r) { response.set_value(std::move(r)); });
        auto reply = response.get_future().get();
        benchmark::DoNotOptimize(reply);
    });
}

void CallWithCodeReply(benchmark::State& state) {
    roundTrip(state, false);
}
void CallWithChunkReply(benchmark::State& state) {
    roundTrip(state, true);
}

}  // namespace

BENCHMARK(CopyChunk)->Unit(benchmark::kMillisecond);
BENCHMARK(EncodeCall)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeCall)->Unit(benchmark::kMillisecond);
BENCHMARK(CallWithCodeReply)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CallWithChunkReply)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    return RunAgainstAnchor(argc, argv, kAnchor);
}
