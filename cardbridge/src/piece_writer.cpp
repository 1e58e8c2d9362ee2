#include "piece_writer.h"

#include <sys/mman.h>

#include <utility>

#include "cardbridge/cardbridge.h"
#include "reader.h"

namespace cardbridge {

OutputBuffer::OutputBuffer(size_t size) {
    void* memory =
        ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return;
    // Advice only: without huge pages the buffer still works, slower.
    ::madvise(memory, size, MADV_HUGEPAGE);
    data_ = static_cast<uint8_t*>(memory);
    size_ = size;
}

OutputBuffer::~OutputBuffer() {
    if (!data_) return;
    // Decrypted output is plaintext.
    WipeBytes(data_, size_);
    ::munmap(data_, size_);
}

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
        write = nullptr;
        lock.lock();
        if (failure_ == CARDBRIDGE_OK) failure_ = rc;
        --unfinished_;
        changed_.notify_all();
    }
}

}  // namespace cardbridge
