// Where secrets live: the PIN cache and the plug-in's file session key in
// locked pages left out of core dumps, and a process that turned core dumps
// off.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cardbridge/cardbridge.h>
#include <channel/secure_memory.h>
#include <gtest/gtest.h>
#include <reader_connection/core_dumps.h>
#include <reader_connection/secret_text.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The VmFlags line of the mapping that holds `address`, from smaps.
std::string mappingFlags(const void* address) {
    const auto at = reinterpret_cast<uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        uintptr_t begin = 0, end = 0;
        char dash = 0;
        std::istringstream range(line);
        if (range >> std::hex >> begin >> dash >> end && dash == '-') {
            inside = begin <= at && at < end;
        } else if (inside && line.rfind("VmFlags:", 0) == 0) {
            return line;
        }
    }
    return {};
}

TEST(reader_connection_secret_memory, TheCacheLivesInLockedPagesLeftOutOfCoreDumps) {
    reader_connection::SecretText pin("80467213");
    const std::string flags = mappingFlags(pin.view().data());
    ASSERT_FALSE(flags.empty());
    EXPECT_NE(flags.find(" dd"), std::string::npos) << flags;
    // Locking is best effort (RLIMIT_MEMLOCK, a sanitizer's runtime): it is
    // expected wherever a page of our own can be locked now.
    void* probe = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(probe, MAP_FAILED);
    // (ThreadSanitizer answers mlock without locking: smaps tells.)
    const bool lockable =
        mlock(probe, 4096) == 0 && mappingFlags(probe).find(" lo") != std::string::npos;
    munmap(probe, 4096);
    if (lockable) {
        EXPECT_NE(flags.find(" lo"), std::string::npos) << flags;
    }
    EXPECT_EQ(pin, QStringLiteral("80467213"));
    EXPECT_EQ(pin.toUtf8(), "80467213");
}

// ---- The plug-in's file session key ---------------------------------------------

constexpr size_t kKeySize = 32;
// A random session key, in a locked page so that the test's own copy is
// never taken for one of the plug-in's.
uint8_t* g_sessionKey = nullptr;

// A token that hands out g_sessionKey with the key block and says 90 00 to
// everything else. The key goes straight into the plug-in's buffer.
void keyToken(const unsigned char* command, uint32_t length, unsigned char* response,
              uint32_t* responseLength) {
    const bool derive = length >= 4 && command[0] == 0x80 && command[1] == 0x36 && command[2] == 1;
    const uint32_t data = derive ? 36 + kKeySize : 0;
    if (*responseLength < data + 2) {
        *responseLength = 0;
        return;
    }
    std::memset(response, 0x11, data);
    if (derive) std::memcpy(response + 36, g_sessionKey, kKeySize);
    response[data] = 0x90;
    response[data + 1] = 0x00;
    *responseLength = data + 2;
}

struct KeyCopies {
    int ordinary = 0;                // in memory that is dumped
    int kept = 0;                    // in pages left out of dumps
    std::vector<std::string> where;  // the ordinary mappings holding one
};

// Every readable mapping of the process, read through /proc/self/mem (which
// answers an error rather than a fault), searched for the session key. The
// read buffer is locked itself. The test's own copies do not count. Mappings over 1 GiB are the
// sanitizers' shadow areas, which hold nothing of ours.
KeyCopies findSessionKey() {
    KeyCopies found;
    constexpr size_t kBlock = 1 << 20;
    auto* buffer = static_cast<uint8_t*>(channel::allocateLocked(kBlock + kKeySize));
    // The test's own key and the buffer, which copies it while it reads it.
    const auto ours = [&](uintptr_t hit) {
        const auto base = reinterpret_cast<uintptr_t>(buffer);
        return hit == reinterpret_cast<uintptr_t>(g_sessionKey) ||
               (base <= hit && hit < base + kBlock + kKeySize);
    };
    const int mem = open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    std::ifstream smaps("/proc/self/smaps");
    std::vector<std::string> lines;
    for (std::string line; std::getline(smaps, line);) lines.push_back(line);
    for (size_t i = 0; i < lines.size(); ++i) {
        uintptr_t begin = 0, end = 0;
        char dash = 0;
        std::string perms;
        std::istringstream range(lines[i]);
        if (!(range >> std::hex >> begin >> dash >> end >> perms) || dash != '-') continue;
        std::string flags;
        for (size_t j = i + 1; j < lines.size() && flags.empty(); ++j) {
            if (lines[j].rfind("VmFlags:", 0) == 0) flags = lines[j];
        }
        if (perms[0] != 'r' || end - begin > (size_t{1} << 30)) continue;
        const bool dontDump = flags.find(" dd") != std::string::npos;
        size_t carried = 0;  // the last block's tail, for a key across two blocks
        for (uintptr_t at = begin; at < end; at += kBlock) {
            const size_t want = std::min<size_t>(kBlock, end - at);
            const ssize_t got = pread(mem, buffer + carried, want, static_cast<off_t>(at));
            if (got <= 0) break;
            const size_t size = carried + static_cast<size_t>(got);
            const uint8_t* stop = buffer + size;
            for (const uint8_t* k = buffer;
                 (k = static_cast<const uint8_t*>(memmem(k, stop - k, g_sessionKey, kKeySize)));
                 ++k) {
                const uintptr_t hit = at - carried + static_cast<uintptr_t>(k - buffer);
                if (ours(hit)) continue;
                ++(dontDump ? found.kept : found.ordinary);
                if (!dontDump) found.where.push_back(lines[i]);
            }
            carried = std::min(size, kKeySize - 1);
            std::memmove(buffer, buffer + size - carried, carried);
        }
    }
    close(mem);
    channel::releaseLocked(buffer, kBlock + kKeySize);
    return found;
}

// A fast-mode file run under the key: kept only in locked, non-dumpable
// memory between chunks, and nowhere once the run ends, by its last chunk
// or by a failure.
TEST(reader_connection_secret_memory, TheFileSessionKeyLivesInLockedPagesAndEndsWithTheRun) {
    g_sessionKey = static_cast<uint8_t*>(channel::allocateLocked(kKeySize));
    ASSERT_NE(g_sessionKey, nullptr);
    ASSERT_EQ(getrandom(g_sessionKey, kKeySize, 0), static_cast<ssize_t>(kKeySize));
    ASSERT_EQ(ConnectToTalun(&keyToken, 0), CARDBRIDGE_OK);

    struct Ending {
        const char* name;
        uint32_t size;  // of the chunk that ends the run
        int32_t flags;
        int32_t rc;
    };
    const Ending endings[] = {
        {"last chunk", 13, CARDBRIDGE_FILE_LAST, CARDBRIDGE_OK},
        // Not a whole number of cipher blocks before the last chunk.
        {"failure", 13, 0, CARDBRIDGE_ERR_BAD_ARGUMENT},
    };
    std::vector<uint8_t> input(4096, 0x5A), output(4096 + 128);
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.name);
        uint32_t length = static_cast<uint32_t>(output.size());
        ASSERT_EQ(EncryptFileData(input.data(), 4096, output.data(), &length, 1, "", nullptr,
                                  CARDBRIDGE_FILE_FIRST | CARDBRIDGE_FILE_HOST),
                  CARDBRIDGE_OK);
        const KeyCopies between = findSessionKey();
        EXPECT_EQ(between.ordinary, 0) << testing::PrintToString(between.where);
        EXPECT_GE(between.kept, 1);  // the search finds the key where it is kept

        length = static_cast<uint32_t>(output.size());
        EXPECT_EQ(EncryptFileData(input.data(), ending.size, output.data(), &length, 1, "", nullptr,
                                  ending.flags),
                  ending.rc);
        const KeyCopies after = findSessionKey();
        EXPECT_EQ(after.ordinary + after.kept, 0) << testing::PrintToString(after.where);
    }
    channel::releaseLocked(g_sessionKey, kKeySize);
}

// In a child of its own, since the change is for good.
void turnCoreDumpsOffAndCheck() {
    const bool done = reader_connection::disableCoreDumps();
    rlimit core{1, 1};
    getrlimit(RLIMIT_CORE, &core);
    const bool off = prctl(PR_GET_DUMPABLE) == 0 && core.rlim_cur == 0 && core.rlim_max == 0;
    std::exit(done && off ? 0 : 1);
}

TEST(reader_connection_secret_memory, CoreDumpsTurnedOffForTheProcess) {
    EXPECT_EXIT(turnCoreDumpsOffAndCheck(), testing::ExitedWithCode(0), "");
}

}  // namespace
