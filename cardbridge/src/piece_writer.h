// Large file chunks are enciphered and written piece by piece: each piece is
// written on a thread of its own while the cipher works on the next, so the
// page-cache copy runs beside the cipher instead of after it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace cardbridge {

// Memory for large outputs, mapped with transparent huge pages where the
// system allows: first touching 4 KiB pages one fault at a time costs more
// than the cipher here. Wiped before it is unmapped.
class OutputBuffer {
  public:
    explicit OutputBuffer(size_t size);
    ~OutputBuffer();
    OutputBuffer(const OutputBuffer&) = delete;
    OutputBuffer& operator=(const OutputBuffer&) = delete;

    // nullptr when no memory was left.
    uint8_t* data() const { return data_; }
    size_t size() const { return size_; }

  private:
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

// Runs writes on its own thread, one at a time, in the order posted. After a
// write fails, the later ones are skipped.
class PieceWriter {
  public:
    // A write: CARDBRIDGE_OK or the code of its failure.
    using Write = std::function<int32_t()>;

    PieceWriter();
    // Lets the posted writes finish.
    ~PieceWriter();
    PieceWriter(const PieceWriter&) = delete;
    PieceWriter& operator=(const PieceWriter&) = delete;

    void post(Write write);
    // Returns once no more than `pending` posted writes are unfinished.
    void waitUntil(size_t pending);
    // Waits for every posted write; the first failure's code, else
    // CARDBRIDGE_OK. The failure is forgotten then.
    int32_t finish();

  private:
    void run();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Write> queue_;
    // Posted and not finished: those queued and the one running.
    size_t unfinished_ = 0;
    int32_t failure_ = 0;
    bool stopping_ = false;
    std::thread thread_;  // started last, once the state above exists
};

}  // namespace cardbridge
