// The smart-card service's readers, straight from PC/SC: a snapshot on
// request, and a watch that reports every change (readers coming and going,
// cards inserted and removed, a card taken exclusively) as it happens.
#pragma once

#include "core/session/reader_causes.h"

#include <winscard.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class QObject;

// A snapshot now, through a context of its own.
ReaderSnapshot readReaderSnapshot();

// Waits in SCardGetStatusChange, with the service's reader-change
// notification among the readers, on a thread of its own; each change is
// handed to `changed` on the thread of `receiver` (queued). Ends by itself
// when the service goes away (after one last report saying so); destroying
// the watch cancels the wait and joins the thread. `receiver` must outlive
// the watch (its owner, typically).
class ReaderWatch {
  public:
    ReaderWatch(QObject* receiver, std::function<void(const ReaderSnapshot&)> changed);
    ~ReaderWatch();
    ReaderWatch(const ReaderWatch&) = delete;
    ReaderWatch& operator=(const ReaderWatch&) = delete;

    // False once the thread has ended (the service went away).
    bool running() const { return !finished_.load(); }

  private:
    void run();
    void report(const ReaderSnapshot& snapshot);

    // Fixed before the thread starts; only read afterwards.
    QObject* const receiver_;
    const std::function<void(const ReaderSnapshot&)> changed_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> finished_{false};
    // The thread's context while it has one, for the destructor to cancel;
    // both under mutex_.
    SCARDCONTEXT context_ = 0;
    bool hasContext_ = false;
    std::mutex mutex_;
    std::condition_variable done_;
    std::thread thread_;
};
