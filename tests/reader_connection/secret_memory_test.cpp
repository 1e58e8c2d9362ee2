// Where secrets live: the PIN cache in locked pages left out of core dumps,
// and a process that turned core dumps off.
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#include <gtest/gtest.h>
#include <reader_connection/core_dumps.h>
#include <reader_connection/secret_text.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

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
