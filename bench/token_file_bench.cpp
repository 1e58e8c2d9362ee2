// A file in token mode (1,024-byte chunks, every byte enciphered by the
// token) through the chain the application uses: ReaderConnection, method
// channel, plug-in, destination file. The token is the in-process virtual
// one, or with TALUN_BENCH_TRANSPORT=pcscd a virtual token in a reader of
// the harness's pcscd (run under the harness: TALUN_HARNESS_DIR; ctest's
// token_file_bench_pcsc_smoke does). Either way the plug-in reaches it
// through its transmit callback, which records every command.
//
// The anchors, in the same run: the very commands the chain sent, recorded
// once and sent straight to the same token the same way. Between the two,
// to show where the chain's time goes:
//  - Export*: the plug-in's C export per chunk (size query and call, as the
//    dispatcher does), without channel or file;
//  - ChannelRoundTrips: one small call ("GetError") per chunk over the
//    channel;
//  - FileAppends: the plug-in's output handling, one descriptor for the
//    run and an append of 1 KiB per chunk.
// The chain makes one channel call per chunk, as the file routine does; its
// runs report commands_per_chunk (token commands) and token_share (the part
// of the run spent waiting for the token).
//
// The file size is TALUN_BENCH_TOKEN_KIB (1024 unless set; 64 through
// pcscd). On a shared machine compare medians of interleaved runs:
// --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true.
#include <reader_connection/plugin_host.h>
#include <reader_connection/reader_connection.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <PCSC/winscard.h>
#include <PCSC/wintypes.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "anchor_reporter.h"
#include "cardbridge/cardbridge.h"
#include "harness_client.h"
#include "token_sim/card.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr size_t kChunk = 1024;
// What the file routine keeps back from each read for the next piece, so
// that the last piece holds the checksum trailer.
constexpr size_t kCarry = 8;
constexpr int kMode = 1;
const char* const kPassPhrase = "bench pass phrase";

bool throughPcscd() {
    const char* transport = std::getenv("TALUN_BENCH_TRANSPORT");
    return transport && std::strcmp(transport, "pcscd") == 0;
}

size_t fileSize() {
    const char* text = std::getenv("TALUN_BENCH_TOKEN_KIB");
    const long fallback = throughPcscd() ? 64 : 1024;
    const long kib = text ? std::strtol(text, nullptr, 10) : fallback;
    // Not a whole number of chunks, so the last one is short, as most are.
    return size_t(kib > 0 ? kib : fallback) * 1024 + 100;
}

// The token's side of every exchange: in process, or a card in a reader of
// the harness's pcscd.
class TokenLink {
  public:
    virtual ~TokenLink() = default;
    // The answer, or nothing when the exchange failed.
    virtual Bytes exchange(const Bytes& command) = 0;
};

class InProcessLink : public TokenLink {
  public:
    Bytes exchange(const Bytes& command) override { return card_.transmit(command); }

  private:
    talun_sim::Card card_{talun_sim::Profile{}};
};

class PcscdLink : public TokenLink {
  public:
    PcscdLink() {
        // The private pcscd's socket, before any PC/SC call.
        if (const char* dir = std::getenv("TALUN_HARNESS_DIR")) {
            std::ifstream env(std::string(dir) + "/client.env");
            for (std::string line; std::getline(env, line);) {
                const auto eq = line.find('=');
                if (eq != std::string::npos)
                    setenv(line.substr(0, eq).c_str(), line.substr(eq + 1).c_str(), 1);
            }
        }
        DWORD protocol = 0;
        ok_ = tokens_.plug(0) &&
              SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context_) ==
                  SCARD_S_SUCCESS &&
              SCardConnect(context_, tokens_.readerName(0).c_str(), SCARD_SHARE_SHARED,
                           SCARD_PROTOCOL_T1, &card_, &protocol) == SCARD_S_SUCCESS;
    }
    ~PcscdLink() override {
        if (card_) SCardDisconnect(card_, SCARD_LEAVE_CARD);
        if (context_) SCardReleaseContext(context_);
    }
    bool ok() const { return ok_; }

    Bytes exchange(const Bytes& command) override {
        Bytes answer(258);
        DWORD length = DWORD(answer.size());
        if (SCardTransmit(card_, SCARD_PCI_T1, command.data(), DWORD(command.size()), nullptr,
                          answer.data(), &length) != SCARD_S_SUCCESS) {
            return {};
        }
        answer.resize(length);
        return answer;
    }

  private:
    talun_test::HarnessTokens tokens_;
    SCARDCONTEXT context_ = 0;
    SCARDHANDLE card_ = 0;
    bool ok_ = false;
};

TokenLink* g_link = nullptr;
// Every command of the plug-in, in order, and the time spent waiting for
// the token, both kept by the transmit callback on the plug-in's thread.
std::vector<Bytes> g_commands;
std::atomic<int64_t> g_tokenNanos{0};

void timedTransmit(const unsigned char* command, uint32_t length, unsigned char* response,
                   uint32_t* responseLength) {
    const auto start = Clock::now();
    Bytes sent(command, command + length);
    const Bytes answer = g_link->exchange(sent);
    g_commands.push_back(std::move(sent));
    const bool fits = !answer.empty() && answer.size() <= *responseLength;
    if (fits) std::memcpy(response, answer.data(), answer.size());
    *responseLength = fits ? uint32_t(answer.size()) : 0;
    g_tokenNanos +=
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
}

// One call's data and its chunk flags.
struct Piece {
    Bytes data;
    int flags;
};

// The encryption's chunks as the file routine cuts them.
std::vector<Piece> encryptionPieces(const Bytes& plain) {
    std::vector<Piece> pieces;
    for (size_t at = 0;; at += kChunk) {
        const size_t n = std::min(kChunk, plain.size() - at);
        const int flags =
            (at == 0 ? CARDBRIDGE_FILE_FIRST : 0) | (n < kChunk ? CARDBRIDGE_FILE_LAST : 0);
        pieces.push_back({Bytes(plain.begin() + at, plain.begin() + at + n), flags});
        if (n < kChunk) return pieces;
    }
}

// The decryption's pieces: reads of a chunk and the carry, each piece the
// carry of the read before and the chunk of this one.
std::vector<Piece> decryptionPieces(const Bytes& sealed) {
    std::vector<Piece> pieces;
    Bytes carry;
    for (size_t at = 0;; at += kChunk + kCarry) {
        const size_t n = std::min(kChunk + kCarry, sealed.size() - at);
        const bool last = n < kChunk + kCarry;
        Bytes data = carry;
        const auto read = sealed.begin() + at;
        data.insert(data.end(), read, read + (last ? n : kChunk));
        if (!last) carry.assign(read + kChunk, read + n);
        pieces.push_back({std::move(data), (at == 0 ? CARDBRIDGE_FILE_FIRST : 0) |
                                               (last ? CARDBRIDGE_FILE_LAST : 0)});
        if (last) return pieces;
    }
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct Setup {
    QTemporaryDir dir;
    QString sealedPath = dir.filePath(QStringLiteral("sealed.bin"));
    QString backPath = dir.filePath(QStringLiteral("back.bin"));
    QString appendPath = dir.filePath(QStringLiteral("append.bin"));
    std::unique_ptr<TokenLink> link;
    reader_connection::PluginHost host;
    std::unique_ptr<reader_connection::ReaderConnection> connection;
    Bytes plain = Bytes(fileSize());
    std::vector<Piece> encryption, decryption;
    // The token commands of one run through the chain, in order.
    std::vector<Bytes> encryptCommands, decryptCommands;
    std::string failure;

    Setup() {
        std::mt19937_64 rng(42);
        for (auto& b : plain) b = static_cast<uint8_t>(rng());
        encryption = encryptionPieces(plain);
        if (throughPcscd()) {
            auto pcscd = std::make_unique<PcscdLink>();
            if (!pcscd->ok()) {
                failure = "no token in the harness's reader (run under the harness)";
                return;
            }
            link = std::move(pcscd);
        } else {
            link = std::make_unique<InProcessLink>();
        }
        g_link = link.get();
        host.registerPlugin(&CardbridgeRegisterWithRegistrar);
        connection = std::make_unique<reader_connection::ReaderConnection>(host);
        if (ConnectToTalun(timedTransmit, 0) != 0 ||
            connection->readerVerifyPin(QStringLiteral("1234")) != 0) {
            failure = "the virtual token did not answer";
            return;
        }
        // One run each way through the chain makes the encrypted file and
        // the command records, and shows the chain works at all.
        g_commands.clear();
        if (!chain(true)) return;
        encryptCommands = g_commands;
        const QByteArray sealed = readAll(sealedPath);
        decryption = decryptionPieces(Bytes(sealed.begin(), sealed.end()));
        g_commands.clear();
        if (!chain(false)) return;
        decryptCommands = g_commands;
        const QByteArray back = readAll(backPath);
        if (Bytes(back.begin(), back.end()) != plain) failure = "the round trip changed the file";
    }

    // The file through ReaderConnection, channel, plug-in and file.
    bool chain(bool encrypt) {
        for (const Piece& p : encrypt ? encryption : decryption) {
            const int rc = encrypt ? connection->readerEncryptFile(p.data, sealedPath, kMode,
                                                                   kPassPhrase, {}, p.flags)
                                   : connection->readerDecryptFile(p.data, backPath, kMode,
                                                                   kPassPhrase, {}, p.flags);
            if (rc != 0) {
                failure = "the plug-in refused a chunk: " + std::to_string(rc);
                return false;
            }
        }
        return true;
    }

    // The same pieces through the plug-in's C export, output discarded.
    bool exports(bool encrypt) {
        Bytes out;
        for (const Piece& p : encrypt ? encryption : decryption) {
            const auto call = [&](uint8_t* output, uint32_t* length) {
                const auto size = static_cast<uint32_t>(p.data.size());
                return encrypt ? EncryptFileData(p.data.data(), size, output, length, kMode,
                                                 kPassPhrase, "", p.flags)
                               : DecryptFileData(p.data.data(), size, output, length, kMode,
                                                 kPassPhrase, "", p.flags);
            };
            uint32_t length = 0;
            int32_t rc = call(nullptr, &length);
            out.resize(length);
            if (rc == 0) rc = call(out.data(), &length);
            if (rc != 0) {
                failure = "the export refused a chunk: " + std::to_string(rc);
                return false;
            }
        }
        return true;
    }

    // Recorded commands straight to the token; every one must succeed.
    bool replay(const std::vector<Bytes>& commands) {
        for (const Bytes& command : commands) {
            const Bytes answer = link->exchange(command);
            if (answer.size() < 2 || answer[answer.size() - 2] != 0x90 || answer.back() != 0) {
                failure = "the token refused a recorded command";
                return false;
            }
        }
        return true;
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

void finish(benchmark::State& state, size_t chunks) {
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(S().plain.size()));
    state.counters["chunks"] = double(chunks);
}

void Token(benchmark::State& state, bool encrypt) {
    if (!ready(state)) return;
    Setup& s = S();
    for (auto _ : state) {
        if (!s.replay(encrypt ? s.encryptCommands : s.decryptCommands)) {
            state.SkipWithError(s.failure.c_str());
            return;
        }
    }
    finish(state, (encrypt ? s.encryption : s.decryption).size());
}

void Chain(benchmark::State& state, bool encrypt) {
    if (!ready(state)) return;
    Setup& s = S();
    const auto& pieces = encrypt ? s.encryption : s.decryption;
    int64_t tokenNanos = 0, totalNanos = 0;
    size_t commands = 0;
    for (auto _ : state) {
        g_commands.clear();
        g_tokenNanos = 0;
        const auto start = Clock::now();
        if (!s.chain(encrypt)) {
            state.SkipWithError(s.failure.c_str());
            return;
        }
        totalNanos +=
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
        tokenNanos += g_tokenNanos;
        commands += g_commands.size();
    }
    finish(state, pieces.size());
    const double runs = double(state.iterations()) * double(pieces.size());
    state.counters["commands_per_chunk"] = double(commands) / runs;
    state.counters["token_share"] = totalNanos > 0 ? double(tokenNanos) / double(totalNanos) : 0;
}

void Export(benchmark::State& state, bool encrypt) {
    if (!ready(state)) return;
    Setup& s = S();
    for (auto _ : state) {
        if (!s.exports(encrypt)) {
            state.SkipWithError(s.failure.c_str());
            return;
        }
    }
    finish(state, (encrypt ? s.encryption : s.decryption).size());
}

void TokenEncrypt(benchmark::State& state) {
    Token(state, true);
}
void ExportEncrypt(benchmark::State& state) {
    Export(state, true);
}
void ChainEncrypt(benchmark::State& state) {
    Chain(state, true);
}
void TokenDecrypt(benchmark::State& state) {
    Token(state, false);
}
void ExportDecrypt(benchmark::State& state) {
    Export(state, false);
}
void ChainDecrypt(benchmark::State& state) {
    Chain(state, false);
}

void ChannelRoundTrips(benchmark::State& state) {
    if (!ready(state)) return;
    Setup& s = S();
    for (auto _ : state) {
        for (size_t i = 0; i < s.encryption.size(); ++i) {
            benchmark::DoNotOptimize(s.connection->readerGetError());
        }
    }
    finish(state, s.encryption.size());
}

void FileAppends(benchmark::State& state) {
    if (!ready(state)) return;
    Setup& s = S();
    const std::string path = s.appendPath.toStdString();
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_TRUNC, 0600);
        bool ok = fd >= 0;
        for (size_t i = 0; ok && i < s.encryption.size(); ++i) {
            const Bytes& data = s.encryption[i].data;
            ok = ::write(fd, data.data(), data.size()) == ssize_t(data.size());
        }
        if (fd >= 0) ::close(fd);
        if (!ok) {
            state.SkipWithError("cannot write the append file");
            return;
        }
    }
    finish(state, s.encryption.size());
}

}  // namespace

BENCHMARK(TokenEncrypt)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ExportEncrypt)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ChainEncrypt)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(TokenDecrypt)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ExportDecrypt)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ChainDecrypt)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ChannelRoundTrips)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(FileAppends)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    // The application's waits run a local event loop on this thread.
    QCoreApplication app(argc, argv);
    return RunAgainstAnchors(argc, argv,
                             {{"ExportEncrypt", "TokenEncrypt"},
                              {"ChainEncrypt", "TokenEncrypt"},
                              {"ChannelRoundTrips", "TokenEncrypt"},
                              {"FileAppends", "TokenEncrypt"},
                              {"ExportDecrypt", "TokenDecrypt"},
                              {"ChainDecrypt", "TokenDecrypt"}});
}
