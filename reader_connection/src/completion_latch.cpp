#include "completion_latch.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace reader_connection {

namespace {

bool onApplicationThread() {
    const auto* app = QCoreApplication::instance();
    return app && app->thread() == QThread::currentThread();
}

}  // namespace

void CompletionLatch::open() {
    std::lock_guard lock(mutex_);
    if (open_) return;
    open_ = true;
    opened_.notify_all();
    // Queued, because quitting a loop belongs to its own thread; posted under
    // the mutex, while the waiter still holds the loop. By name, so the queued
    // call lives inside Qt alone: a functor's slot object would be freed by
    // whichever thread drops it last, through Qt's reference count, which
    // ThreadSanitizer cannot see.
    if (loop_) QMetaObject::invokeMethod(loop_, "quit", Qt::QueuedConnection);
}

bool CompletionLatch::wait(std::optional<Clock::time_point> deadline) {
    if (onApplicationThread()) waitInEventLoop(deadline);
    // Also the way out when the local loop ended early because the whole
    // application is quitting: the caller still gets its answer.
    std::unique_lock lock(mutex_);
    const auto isOpen = [this] { return open_; };
    if (deadline) return opened_.wait_until(lock, *deadline, isOpen);
    opened_.wait(lock, isOpen);
    return true;
}

void CompletionLatch::waitInEventLoop(std::optional<Clock::time_point> deadline) {
    QEventLoop loop;
    {
        std::lock_guard lock(mutex_);
        if (open_) return;  // answered before we got here: no loop to leave behind
        loop_ = &loop;
    }
    QTimer timer;
    if (deadline) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        timer.start(std::max(left, std::chrono::milliseconds::zero()));
    }
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    std::lock_guard lock(mutex_);
    loop_ = nullptr;
}

void pause(std::chrono::milliseconds duration) {
    CompletionLatch never;
    never.wait(CompletionLatch::Clock::now() + duration);
}

}  // namespace reader_connection
