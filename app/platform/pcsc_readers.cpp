#include "platform/pcsc_readers.h"

#include <QMetaObject>
#include <QObject>
#include <QStandardPaths>

#include <chrono>
#include <string>
#include <vector>

namespace {

constexpr char kPnpNotification[] = "\\\\?PnP?\\Notification";

ReaderSnapshot::Service serviceGone() {
    // Without the daemon on the system the fix is another one than starting it.
    const bool installed =
        !QStandardPaths::findExecutable(QStringLiteral("pcscd"),
                                        {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"),
                                         QStringLiteral("/usr/local/sbin")})
             .isEmpty() ||
        !QStandardPaths::findExecutable(QStringLiteral("pcscd")).isEmpty();
    return installed ? ReaderSnapshot::Service::NotRunning : ReaderSnapshot::Service::NotInstalled;
}

bool serviceError(LONG rv) {
    return rv == SCARD_E_NO_SERVICE || rv == SCARD_E_SERVICE_STOPPED || rv == SCARD_F_COMM_ERROR ||
           rv == SCARD_E_INVALID_HANDLE;
}

// The reader names, or nullopt when the service is gone; none when it has no reader.
std::optional<std::vector<std::string>> listReaders(SCARDCONTEXT context) {
    DWORD size = 0;
    LONG rv = SCardListReaders(context, nullptr, nullptr, &size);
    std::vector<char> buffer;
    if (rv == SCARD_S_SUCCESS) {
        buffer.resize(size);
        rv = SCardListReaders(context, nullptr, buffer.data(), &size);
    }
    if (rv == SCARD_E_NO_READERS_AVAILABLE) return std::vector<std::string>{};
    if (rv != SCARD_S_SUCCESS) return std::nullopt;
    std::vector<std::string> names;
    for (const char* name = buffer.data(); name < buffer.data() + size && *name != '\0';
         name += names.back().size() + 1) {
        names.emplace_back(name);
    }
    return names;
}

// Fresh entries for the service's answer: nothing known yet.
std::vector<SCARD_READERSTATE> statesFor(const std::vector<std::string>& names) {
    std::vector<SCARD_READERSTATE> states(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        states[i].szReader = names[i].c_str();
        states[i].dwCurrentState = SCARD_STATE_UNAWARE;
    }
    return states;
}

ReaderSnapshot snapshotOf(const SCARD_READERSTATE* states, size_t count) {
    ReaderSnapshot snapshot;
    for (size_t i = 0; i < count; ++i) {
        const DWORD state = states[i].dwEventState;
        if (state & (SCARD_STATE_UNKNOWN | SCARD_STATE_IGNORE)) continue;
        snapshot.readers.push_back({QString::fromUtf8(states[i].szReader),
                                    (state & SCARD_STATE_PRESENT) != 0,
                                    (state & SCARD_STATE_EXCLUSIVE) != 0});
    }
    return snapshot;
}

ReaderSnapshot serviceGoneSnapshot() {
    ReaderSnapshot snapshot;
    snapshot.service = serviceGone();
    return snapshot;
}

}  // namespace

ReaderSnapshot readReaderSnapshot() {
    SCARDCONTEXT context = 0;
    if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context) != SCARD_S_SUCCESS)
        return serviceGoneSnapshot();
    ReaderSnapshot snapshot;
    if (const auto names = listReaders(context); !names) {
        snapshot = serviceGoneSnapshot();
    } else if (!names->empty()) {
        std::vector<SCARD_READERSTATE> states = statesFor(*names);
        // Unaware of every state, the service answers at once.
        const LONG rv = SCardGetStatusChange(context, 0, states.data(), states.size());
        snapshot =
            serviceError(rv) ? serviceGoneSnapshot() : snapshotOf(states.data(), states.size());
    }
    SCardReleaseContext(context);
    return snapshot;
}

ReaderWatch::ReaderWatch(QObject* receiver, std::function<void(const ReaderSnapshot&)> changed)
    : receiver_(receiver), changed_(std::move(changed)), thread_([this] { run(); }) {}

ReaderWatch::~ReaderWatch() {
    stop_ = true;
    {
        std::unique_lock lock(mutex_);
        // A cancel that arrives before the thread is back in its wait is
        // lost (nothing to cancel yet), so it is sent until the thread ends.
        while (!finished_) {
            if (hasContext_) SCardCancel(context_);
            done_.wait_for(lock, std::chrono::milliseconds(20));
        }
    }
    thread_.join();
}

void ReaderWatch::report(const ReaderSnapshot& snapshot) {
    QMetaObject::invokeMethod(
        receiver_, [changed = changed_, snapshot] { changed(snapshot); }, Qt::QueuedConnection);
}

void ReaderWatch::run() {
    SCARDCONTEXT context = 0;
    if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, nullptr, nullptr, &context) == SCARD_S_SUCCESS) {
        {
            const std::lock_guard lock(mutex_);
            context_ = context;
            hasContext_ = true;
        }
        // Entry 0 is the service's notification of readers coming and going.
        std::vector<std::string> names{kPnpNotification};
        std::vector<SCARD_READERSTATE> states = statesFor(names);
        bool relist = true;
        while (!stop_) {
            if (relist) {
                const auto readers = listReaders(context);
                if (!readers) {
                    report(serviceGoneSnapshot());
                    break;
                }
                const DWORD pnpState = states[0].dwCurrentState;
                names.resize(1);
                names.insert(names.end(), readers->begin(), readers->end());
                states = statesFor(names);
                states[0].dwCurrentState = pnpState;
                // Readers unaware of their state answer at once; with none
                // the wait only ends at the next reader, so tell it now.
                if (readers->empty()) report(ReaderSnapshot{});
            }
            const LONG rv = SCardGetStatusChange(context, INFINITE, states.data(), states.size());
            if (rv == SCARD_E_CANCELLED || stop_) break;
            // A reader that went between the list and the wait: list again.
            if (rv == SCARD_E_UNKNOWN_READER || rv == SCARD_E_READER_UNAVAILABLE) {
                relist = true;
                continue;
            }
            if (rv != SCARD_S_SUCCESS) {
                report(serviceGoneSnapshot());
                break;
            }
            for (SCARD_READERSTATE& state : states)
                state.dwCurrentState = state.dwEventState & ~SCARD_STATE_CHANGED;
            // A new reader list is listed and looked at before it is told.
            relist = (states[0].dwEventState & SCARD_STATE_CHANGED) != 0;
            if (!relist) report(snapshotOf(states.data() + 1, states.size() - 1));
        }
        {
            const std::lock_guard lock(mutex_);
            hasContext_ = false;
        }
        SCardReleaseContext(context);
    } else {
        report(serviceGoneSnapshot());
    }
    {
        const std::lock_guard lock(mutex_);
        finished_ = true;
    }
    done_.notify_all();
}
