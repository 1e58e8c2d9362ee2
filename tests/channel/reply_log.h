// Records replies as they arrive on the platform thread, for the test thread
// to wait on.
#pragma once

#include <channel/host/binary_messenger.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

struct ReceivedReply {
    int id;
    channel::host::Bytes bytes;
    std::thread::id thread;
};

class ReplyLog {
  public:
    channel::host::ReplyCallback record(int id) {
        return [this, id](std::span<const uint8_t> bytes) {
            std::lock_guard lock(mutex_);
            replies_.push_back({id, {bytes.begin(), bytes.end()}, std::this_thread::get_id()});
            arrived_.notify_all();
        };
    }

    // The replies so far, once there are at least `count` (or after a generous
    // wait, so a missing reply fails the test instead of hanging it).
    std::vector<ReceivedReply> waitFor(size_t count) {
        std::unique_lock lock(mutex_);
        arrived_.wait_for(lock, std::chrono::seconds(30), [&] { return replies_.size() >= count; });
        return replies_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<ReceivedReply> replies_;
};
