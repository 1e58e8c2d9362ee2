// No secret survives in freed memory. This binary replaces free and realloc:
// while a recording runs, every block given back is copied into a log first,
// and after the calls the log is searched for distinctive secrets. The calls
// go through the whole chain (ReaderConnection, the host, the messenger, the
// dispatcher, the plug-in's exports) to an in-process virtual token. The
// token is a test double and keeps its own copies, so recording pauses while
// it answers. Built without the sanitizers, which replace malloc themselves.
#include <malloc.h>
#include <sys/mman.h>

#include <cardbridge/cardbridge.h>
#include <channel/secure_memory.h>
#include <gtest/gtest.h>
#include <reader_connection/reader_connection.h>

#include <QString>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "token_sim/card.h"
#include "token_sim/loopback.h"

extern "C" {
void* __libc_malloc(size_t size);
void __libc_free(void* memory);
void* __libc_realloc(void* memory, size_t size);
}

namespace {

// The log of freed blocks: one mapping made once, never through malloc.
struct FreedLog {
    static constexpr size_t kCapacity = size_t{256} << 20;
    static constexpr size_t kMaxBlocks = 1 << 20;
    uint8_t* bytes = nullptr;
    size_t used = 0;
    // Where each block starts, so a match never spans two blocks.
    size_t* starts = nullptr;
    size_t blocks = 0;
    bool overflow = false;
};

FreedLog g_log;
std::atomic<bool> g_recording{false};
std::atomic_flag g_lock = ATOMIC_FLAG_INIT;
// Set on the thread that runs the virtual token while it answers.
thread_local bool t_paused = false;

void record(const void* block) {
    const size_t size = malloc_usable_size(const_cast<void*>(block));
    while (g_lock.test_and_set(std::memory_order_acquire)) {
    }
    if (g_log.used + size > FreedLog::kCapacity || g_log.blocks == FreedLog::kMaxBlocks) {
        g_log.overflow = true;
    } else {
        g_log.starts[g_log.blocks++] = g_log.used;
        std::memcpy(g_log.bytes + g_log.used, block, size);
        g_log.used += size;
    }
    g_lock.clear(std::memory_order_release);
}

bool recordingHere() {
    return g_recording.load(std::memory_order_relaxed) && !t_paused;
}

}  // namespace

extern "C" void free(void* memory) {
    if (memory && recordingHere()) record(memory);
    __libc_free(memory);
}

// glibc's realloc gives the old block back without free: recorded here when
// the block moves.
extern "C" void* realloc(void* memory, size_t size) {
    if (!memory || !recordingHere()) return __libc_realloc(memory, size);
    void* moved = __libc_malloc(size == 0 ? 1 : size);
    if (!moved) return nullptr;
    std::memcpy(moved, memory, std::min(size, malloc_usable_size(memory)));
    record(memory);
    __libc_free(memory);
    return moved;
}

namespace {

using Bytes = std::vector<uint8_t>;

constexpr char kPin[] = "80467213";
constexpr char kNewPin[] = "31572904";
constexpr char kNotePassword[] = "90817263";
constexpr char kKeyChangePassword[] = "kc-canary-5521";
constexpr char kPassPhrase[] = "canary pass phrase 4d1f9e7b";

// The token's transmit callback, with recording paused while it answers.
void pausedTransmit(const unsigned char* command, uint32_t length, unsigned char* answer,
                    uint32_t* answerLength) {
    t_paused = true;
    talun_sim::Loopback::transmit(command, length, answer, answerLength);
    t_paused = false;
}

struct Finding {
    std::string what;
    size_t blockSize;
};

class SecretCanary : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        void* bytes = ::mmap(nullptr, FreedLog::kCapacity, PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        void* starts =
            ::mmap(nullptr, FreedLog::kMaxBlocks * sizeof(size_t), PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        ASSERT_NE(bytes, MAP_FAILED);
        ASSERT_NE(starts, MAP_FAILED);
        g_log.bytes = static_cast<uint8_t*>(bytes);
        g_log.starts = static_cast<size_t*>(starts);
    }

    void SetUp() override {
        talun_sim::Profile profile;
        profile.pin = kPin;
        profile.notePassword = kNotePassword;
        profile.keyChangePassword = kKeyChangePassword;
        card_ = std::make_unique<talun_sim::Card>(profile);
        loopback_ = std::make_unique<talun_sim::Loopback>(*card_);
        host_.registerPlugin(CardbridgeRegisterWithRegistrar);
        ASSERT_EQ(ConnectToTalun(pausedTransmit, 0), 0);
    }

    static void startRecording() {
        g_log.used = 0;
        g_log.blocks = 0;
        g_log.overflow = false;
        g_recording = true;
    }

    // Stops recording and names every secret found in a freed block: each
    // text as UTF-8 and as UTF-16 (a QString's copy), each key as bytes.
    static std::vector<Finding> stopAndSearch(const std::vector<std::string>& texts,
                                              std::span<const uint8_t> keys = {}) {
        g_recording = false;
        std::vector<std::pair<std::string, Bytes>> needles;
        for (const auto& text : texts) {
            needles.emplace_back("\"" + text + "\" (UTF-8)", Bytes(text.begin(), text.end()));
            Bytes utf16;
            for (char c : text) utf16.insert(utf16.end(), {static_cast<uint8_t>(c), 0});
            needles.emplace_back("\"" + text + "\" (UTF-16)", utf16);
        }
        // Any 16-byte piece of the key material.
        for (size_t at = 0; at + 16 <= keys.size(); at += 16) {
            needles.emplace_back("key bytes " + std::to_string(at) + "..",
                                 Bytes(keys.begin() + at, keys.begin() + at + 16));
        }
        std::vector<Finding> found;
        for (size_t b = 0; b < g_log.blocks; ++b) {
            const size_t begin = g_log.starts[b];
            const size_t end = b + 1 < g_log.blocks ? g_log.starts[b + 1] : g_log.used;
            const auto* first = g_log.bytes + begin;
            const auto* last = g_log.bytes + end;
            for (const auto& [what, needle] : needles) {
                if (std::search(first, last, needle.begin(), needle.end()) != last) {
                    found.push_back({what, end - begin});
                }
            }
        }
        if (g_log.overflow) found.push_back({"(the log overflowed)", 0});
        return found;
    }

    static std::string describe(const std::vector<Finding>& found) {
        std::string text;
        for (const auto& f : found) {
            text += f.what + " in a freed block of " + std::to_string(f.blockSize) + " bytes\n";
        }
        return text;
    }

    std::unique_ptr<talun_sim::Card> card_;
    std::unique_ptr<talun_sim::Loopback> loopback_;
    reader_connection::PluginHost host_;
    reader_connection::ReaderConnection connection_{host_};
};

// The recorder itself: a secret freed without a wipe is found, a wiped one
// is not. Without this the other tests could pass on a hook that sees nothing.
TEST_F(SecretCanary, TheLogSeesAnUnwipedBlockAndNotAWipedOne) {
    const std::string secret = kPassPhrase;
    startRecording();
    { const std::string copy = secret; }
    const auto leaked = stopAndSearch({secret});
    EXPECT_FALSE(leaked.empty());

    startRecording();
    {
        std::string copy = secret;
        channel::wipe(copy);
    }
    EXPECT_EQ(describe(stopAndSearch({secret})), "");
}

TEST_F(SecretCanary, PasswordCallsLeaveNoCopy) {
    const QString pin = kPin, newPin = kNewPin, notePassword = kNotePassword;
    int verified = -1, changed = -1, reverified = -1, noteVerified = -1;
    startRecording();
    verified = connection_.readerVerifyPin(pin);
    changed = connection_.readerChangePin(pin, newPin);
    reverified = connection_.readerVerifyPin({}, true);
    noteVerified = connection_.readerVerifyNotePas(notePassword);
    const auto found = stopAndSearch({kPin, kNewPin, kNotePassword});

    EXPECT_EQ(verified, 0);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(reverified, 0);
    EXPECT_EQ(noteVerified, 0);
    EXPECT_EQ(describe(found), "");
}

TEST_F(SecretCanary, MessageWithAPassPhraseLeavesNoCopy) {
    const QString pin = kPin, passPhrase = kPassPhrase;
    ASSERT_EQ(connection_.readerVerifyPin(pin), 0);
    QString encrypted;
    startRecording();
    encrypted = connection_.readerEncryptMes(QStringLiteral("hello"), 1, passPhrase, {});
    const auto found = stopAndSearch({kPassPhrase});

    EXPECT_FALSE(encrypted.isEmpty()) << connection_.readerGetError().toStdString();
    EXPECT_EQ(describe(found), "");
}

TEST_F(SecretCanary, KeyMaterialLeavesNoCopy) {
    const QString pin = kPin;
    ASSERT_EQ(connection_.readerVerifyPin(pin), 0);

    // The keys are known only once GetKeys answers: the log is searched
    // afterwards, and the test's own copy lives outside the heap.
    auto* keys = static_cast<uint8_t*>(channel::allocateLocked(160));
    size_t keyCount = 0;
    startRecording();
    {
        auto reply = host_.call("GetKeys", channel::EncodableMap{});
        if (const auto* got = std::get_if<Bytes>(&reply); got && got->size() == 160) {
            std::copy(got->begin(), got->end(), keys);
            keyCount = got->size();
        }
        channel::wipe(reply);
    }
    const auto afterGet = stopAndSearch({}, {keys, keyCount});
    ASSERT_EQ(keyCount, 160u);
    EXPECT_EQ(describe(afterGet), "");

    channel::EncodableValue changed;
    startRecording();
    {
        channel::EncodableMap arguments;
        arguments.emplace_back(std::string("data"), Bytes(keys, keys + keyCount));
        arguments.emplace_back(std::string("pas"), std::string(kKeyChangePassword));
        changed = host_.call("ChangeKeys", std::move(arguments));
    }
    const auto afterChange = stopAndSearch({kKeyChangePassword}, {keys, keyCount});
    channel::releaseLocked(keys, 160);

    const auto* code = std::get_if<int32_t>(&changed);
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(*code, 0);
    EXPECT_EQ(describe(afterChange), "");
}

}  // namespace
