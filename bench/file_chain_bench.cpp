// A large file encrypted and decrypted in fast mode through the whole chain
// the application uses: file routine, ReaderConnection, method channel,
// plug-in, destination file; the token is the in-process virtual one. The
// anchors, run in the same process on the same bytes held in memory: the
// plug-in's own feedback-mode cipher with the checksum, in each direction;
// and StoreFile, the bytes written to a new file and synced to the disk, as
// every chain does with its output before it reports success. Where the
// disk is slower than the cipher, StoreFile is the floor of the chain.
//
// Each chain run also reports `peak_over_idle_MiB`: the resident set's peak
// during the run above what the process held when it started, and
// `faults_per_MiB`: first touches of fresh memory, which cost more than the
// cipher on some virtual machines. The file size
// is TALUN_BENCH_FILE_MIB (256 unless set). On a shared machine, compare
// medians of interleaved runs: --benchmark_repetitions=7
// --benchmark_enable_random_interleaving=true.
#include <reader_connection/plugin_host.h>
#include <reader_connection/reader_connection.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "anchor_reporter.h"
#include "cardbridge/cardbridge.h"
#include "core/files/file_procedure.h"
#include "core/files/parse_enc_file.h"
#include "raw_cipher.h"
#include "token_sim/card.h"
#include "token_sim/loopback.h"

namespace {

constexpr qint64 kMiB = 1024 * 1024;
// The key header between the file header and the ciphertext.
constexpr qint64 kKeyHeader = 48;

qint64 fileSize() {
    const char* text = std::getenv("TALUN_BENCH_FILE_MIB");
    const long mib = text ? std::strtol(text, nullptr, 10) : 256;
    return (mib > 0 ? mib : 256) * kMiB;
}

// A field of /proc/self/status in kB ("VmRSS", "VmHWM"), or -1.
long statusKiB(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0)
            return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
    }
    return -1;
}

// Resets the kernel's peak-RSS mark to the current RSS, so a later VmHWM is
// the peak of what ran since. False where the kernel does not allow it.
long minorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

bool resetPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return bool(clear);
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct Setup {
    QTemporaryDir dir;
    QString plain = dir.filePath(QStringLiteral("plain.bin"));
    QString sealed = dir.filePath(QStringLiteral("plain.bin.qrv"));
    QString back = dir.filePath(QStringLiteral("back.bin"));
    qint64 size = fileSize();
    talun_sim::Card card{talun_sim::Profile{}};
    talun_sim::Loopback loopback{card};
    reader_connection::PluginHost host;
    std::unique_ptr<reader_connection::ReaderConnection> connection;
    uint8_t key[32];
    std::string failure;

    Setup() {
        std::mt19937_64 rng(42);
        for (auto& b : key) b = static_cast<uint8_t>(rng());
        QFile file(plain);
        if (!file.open(QIODevice::WriteOnly)) {
            failure = "cannot write the source file";
            return;
        }
        std::vector<uint64_t> block(kMiB / 8);
        for (qint64 done = 0; done < size; done += kMiB) {
            for (auto& w : block) w = rng();
            file.write(reinterpret_cast<const char*>(block.data()), kMiB);
        }
        file.close();
        host.registerPlugin(&CardbridgeRegisterWithRegistrar);
        connection = std::make_unique<reader_connection::ReaderConnection>(host);
        if (ConnectToTalun(talun_sim::Loopback::transmit, 0) != 0 ||
            connection->readerVerifyPin(QStringLiteral("1234")) != 0) {
            failure = "the virtual token did not answer";
        }
    }

    // The encrypted file, made once for whichever benchmark needs it first.
    bool ensureSealed() {
        if (failure.empty() && !QFile::exists(sealed)) {
            try {
                EncryptFile(*connection, job(plain, sealed));
            } catch (const std::exception& e) {
                failure = e.what();
            }
        }
        return failure.empty();
    }

    FileJob job(const QString& from, const QString& to) const {
        FileJob j;
        j.sourcePath = from;
        j.destinationPath = to;
        j.mode = 1;
        j.pasPhr = QStringLiteral("bench pass phrase");
        j.fast = true;
        return j;
    }
};

Setup& S() {
    static Setup s;
    return s;
}

bool ready(benchmark::State& state) {
    if (!S().failure.empty()) state.SkipWithError(S().failure.c_str());
    return S().failure.empty();
}

// Runs `body` once per iteration and records the resident peak above the
// footprint the process had before it.
template <typename Body>
void measureChain(benchmark::State& state, Body body) {
    double worstMiB = -1;
    long faults = 0;
    for (auto _ : state) {
        // The idle footprint without heap memory earlier runs left free.
        malloc_trim(0);
        const bool peakKnown = resetPeak();
        const long idle = statusKiB("VmRSS");
        const long faultsBefore = minorFaults();
        try {
            body();
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            return;
        }
        faults += minorFaults() - faultsBefore;
        if (peakKnown && idle > 0)
            worstMiB = std::max(worstMiB, (statusKiB("VmHWM") - idle) / 1024.0);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * S().size);
    if (worstMiB >= 0) state.counters["peak_over_idle_MiB"] = worstMiB;
    state.counters["faults_per_MiB"] =
        double(faults) / double(state.iterations()) / (double(S().size) / double(kMiB));
}

void ChainEncrypt(benchmark::State& state) {
    if (!ready(state)) return;
    measureChain(state, [] { EncryptFile(*S().connection, S().job(S().plain, S().sealed)); });
}

void ChainDecrypt(benchmark::State& state) {
    Setup& s = S();
    s.ensureSealed();
    if (!ready(state)) return;
    measureChain(state, [&] { DecryptFile(*s.connection, s.job(s.sealed, s.back)); });
    // A figure for output that is not the input would be worthless.
    if (!state.error_occurred() && readAll(s.back) != readAll(s.plain))
        state.SkipWithError("the round trip changed the file");
}

// The anchors: the same cipher and checksum over the file's bytes in memory,
// in one pass with no channel, no chunking and no files.
void rawCipher(benchmark::State& state, const QString& path, qint64 skip,
               uint32_t (RawCipher::*pass)(uint8_t*, size_t)) {
    if (!ready(state)) return;
    const QByteArray file = readAll(path);
    std::vector<uint8_t> data(file.begin(), file.end());
    const size_t length = size_t(S().size);
    if (skip < 0 || data.size() < size_t(skip) + length) {
        state.SkipWithError("no data");
        return;
    }
    RawCipher raw(S().key);
    uint8_t* begin = data.data() + skip;
    for (auto _ : state) benchmark::DoNotOptimize((raw.*pass)(begin, length));
    state.SetBytesProcessed(int64_t(state.iterations()) * S().size);
}

// The file's bytes from memory to a new file in 1 MiB writes, each 8 MiB
// handed to the disk as soon as written, then fsync: the least a durable
// copy costs.
void StoreFile(benchmark::State& state) {
    if (!ready(state)) return;
    const QByteArray data = readAll(S().plain);
    const std::string path = S().dir.filePath(QStringLiteral("stored.bin")).toStdString();
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        bool written = fd >= 0;
        for (qsizetype at = 0, flushed = 0; written && at < data.size(); at += kMiB) {
            const auto n = std::min<qsizetype>(kMiB, data.size() - at);
            written = ::write(fd, data.constData() + at, size_t(n)) == n;
            if (at + n - flushed >= 8 * kMiB) {
                ::sync_file_range(fd, flushed, at + n - flushed, SYNC_FILE_RANGE_WRITE);
                flushed = at + n;
            }
        }
        written = written && ::fsync(fd) == 0;
        if (fd >= 0) ::close(fd);
        if (!written) {
            state.SkipWithError("cannot write the stored file");
            break;
        }
    }
    ::unlink(path.c_str());
    state.SetBytesProcessed(int64_t(state.iterations()) * S().size);
}

void RawCfbEncrypt(benchmark::State& state) {
    rawCipher(state, S().plain, 0, &RawCipher::encrypt);
}

void RawCfbDecrypt(benchmark::State& state) {
    S().ensureSealed();
    // Past the file header and the key header: the ciphertext itself.
    QFile sealed(S().sealed);
    const auto header =
        sealed.open(QIODevice::ReadOnly) ? ParseFileHeader(sealed.read(1024)) : std::nullopt;
    const qint64 skip = header ? kFileHeaderPrefixLength + 2 + header->dataLength + kKeyHeader : -1;
    rawCipher(state, S().sealed, skip, &RawCipher::decrypt);
}

}  // namespace

BENCHMARK(RawCfbEncrypt)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ChainEncrypt)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RawCfbDecrypt)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ChainDecrypt)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(StoreFile)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    // The application's waits run a local event loop on this thread.
    QCoreApplication app(argc, argv);
    return RunAgainstAnchors(argc, argv,
                             {{"ChainEncrypt", "RawCfbEncrypt"},
                              {"ChainDecrypt", "RawCfbDecrypt"},
                              {"ChainEncrypt", "StoreFile"},
                              {"ChainDecrypt", "StoreFile"}});
}
