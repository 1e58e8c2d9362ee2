// pcsc-wait: waits until the PC/SC service lists the given readers with a
// card present (or absent), or lists the readers and their states.
#include <PCSC/winscard.h>
#include <PCSC/wintypes.h>

#include <chrono>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {

const char* kUsage =
    R"(usage: pcsc-wait [--timeout SEC] [--present READER]... [--absent READER]... [--list]
Waits until every --present reader holds a card and every --absent reader
holds none (a reader that is not listed counts as absent). --list prints each
reader and whether a card is present. Exit 0 when satisfied, 1 on time-out.
)";

struct Reader {
    std::string name;
    bool present;
};

// Takes one snapshot through a context of its own. A failure at any step gives an empty list, so a
// service that is not running looks like one without readers, and the caller can simply poll
// again.
std::vector<Reader> readers() {
    std::vector<Reader> out;
    SCARDCONTEXT ctx = 0;
    if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &ctx) != SCARD_S_SUCCESS)
        return out;
    DWORD len = 0;
    // The first call asks only for the buffer size, the second fills the buffer. If the second
    // fails, this round reports no readers.
    if (SCardListReaders(ctx, nullptr, nullptr, &len) == SCARD_S_SUCCESS && len > 0) {
        std::vector<char> buf(len);
        if (SCardListReaders(ctx, nullptr, buf.data(), &len) == SCARD_S_SUCCESS) {
            std::vector<SCARD_READERSTATE> states;
            // The names lie one after another, each ended by a zero byte, with an empty name
            // closing the list: "A", "B", "" is two readers.
            for (const char* p = buf.data(); *p; p += std::strlen(p) + 1) {
                SCARD_READERSTATE st{};
                // Points into buf, which must therefore outlive states.
                st.szReader = p;
                st.dwCurrentState = SCARD_STATE_UNAWARE;
                states.push_back(st);
            }
            // A zero time-out with the state given as unaware returns the current states at once
            // instead of waiting for a change.
            if (SCardGetStatusChange(ctx, 0, states.data(), static_cast<DWORD>(states.size())) ==
                SCARD_S_SUCCESS) {
                for (const auto& st : states)
                    out.push_back({st.szReader, (st.dwEventState & SCARD_STATE_PRESENT) != 0});
            }
        }
    }
    SCardReleaseContext(ctx);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    double timeout = 20;
    bool list = false;
    std::vector<std::string> present, absent;
    for (int i = 1; i < argc; ++i) {
        std::string opt = argv[i];
        // The options below need a following word; one given last without it falls through to the
        // usage text.
        if (opt == "--list") {
            list = true;
        } else if (i + 1 < argc && opt == "--timeout") {
            timeout = std::stod(argv[++i]);
        } else if (i + 1 < argc && opt == "--present") {
            present.push_back(argv[++i]);
        } else if (i + 1 < argc && opt == "--absent") {
            absent.push_back(argv[++i]);
        } else {
            std::cerr << kUsage;
            return 2;
        }
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
    for (;;) {
        auto rs = readers();
        auto state = [&](const std::string& name) {
            for (const auto& r : rs)
                if (r.name == name) return r.present;
            return false;
        };
        // With no conditions this stays true, so a plain --list prints on the first round and
        // exits 0.
        bool ok = true;
        for (const auto& n : present) ok = ok && state(n);
        for (const auto& n : absent) ok = ok && !state(n);
        // The deadline is looked at only after a snapshot has been judged, so even a zero time-out
        // gets one full check, and success on a late round still counts.
        if (ok || std::chrono::steady_clock::now() > deadline) {
            if (list)
                for (const auto& r : rs)
                    std::cout << r.name << '\t' << (r.present ? "card" : "empty") << '\n';
            if (!ok) std::cerr << "pcsc-wait: timed out\n";
            return ok ? 0 : 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}
