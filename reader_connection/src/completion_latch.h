// Waiting for work that finishes on another thread, without freezing the
// application's windows while the UI thread waits.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

class QEventLoop;

namespace reader_connection {

// Opened once, from any thread; waited on by the thread that started the
// work. On the thread of a Qt application the wait runs a local event loop
// that excludes user input, so windows repaint and timers fire while clicks
// wait; on any other thread it blocks on a condition variable.
class CompletionLatch {
  public:
    using Clock = std::chrono::steady_clock;

    // Later calls do nothing.
    void open();
    // Returns once the latch is open, or at `deadline`; true when it is open.
    bool wait(std::optional<Clock::time_point> deadline = std::nullopt);

  private:
    void waitInEventLoop(std::optional<Clock::time_point> deadline);

    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
    // The local loop of a waiting UI thread, registered and forgotten under
    // the mutex so open() never posts to a loop that is gone.
    QEventLoop* loop_ = nullptr;
};

// Lets `duration` pass the way CompletionLatch waits.
void pause(std::chrono::milliseconds duration);

}  // namespace reader_connection
