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
