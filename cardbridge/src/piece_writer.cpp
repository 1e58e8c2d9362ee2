/*
 * Runs posted writes one at a time, in order, on its own thread. One mutex guards the queue, the
 * unfinished count and the first failure, and one condition variable signals both new and
 * completed work. After a failure, queued writes are dropped unrun until finish() collects the
 * code.
 */
#include "piece_writer.h"

#include <utility>

#include "cardbridge/cardbridge.h"

namespace cardbridge {

PieceWriter::PieceWriter() : thread_(&PieceWriter::run, this) {}

PieceWriter::~PieceWriter() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void PieceWriter::post(Write write) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(write));
        ++unfinished_;
    }
    changed_.notify_all();
}

// The count includes the write now running: waitUntil(1) can return while one is in progress.
void PieceWriter::waitUntil(size_t pending) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return unfinished_ <= pending; });
}

int32_t PieceWriter::finish() {
    waitUntil(0);
    std::lock_guard lock(mutex_);
    return std::exchange(failure_, CARDBRIDGE_OK);
}

void PieceWriter::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        // Posted writes are done before the thread ends.
        changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;
        Write write = std::move(queue_.front());
        queue_.pop_front();
        const bool skip = failure_ != CARDBRIDGE_OK;
        lock.unlock();
        const int32_t rc = skip ? CARDBRIDGE_OK : write();
        // Releases what the write captured, outside the lock and before the count drops, so
        // finish() cannot return earlier.
        write = nullptr;
        lock.lock();
        if (failure_ == CARDBRIDGE_OK) failure_ = rc;
        --unfinished_;
        changed_.notify_all();
    }
}

}  // namespace cardbridge
