#include <channel/host/binary_messenger.h>
#include <channel/secure_memory.h>

#include <cassert>
#include <utility>

#include "handles.h"

namespace channel::host {

BinaryMessenger::Handler::~Handler() {
    if (release) release(userData);
}

BinaryMessenger::Pending::~Pending() {
    wipe(message);
}

BinaryMessenger::BinaryMessenger()
    : handle_{{&kHostFunctions}, this}, thread_(&BinaryMessenger::run, this) {}

BinaryMessenger::~BinaryMessenger() {
    shutdown();
}

bool BinaryMessenger::setMessageHandler(const std::string& channel, ChannelMessageHandler handler,
                                        void* userData, ChannelReleaseCallback release) {
    // Both destroyed outside the lock: releasing user data may call back in.
    auto installed = std::make_shared<const Handler>(handler, userData, release);
    std::shared_ptr<const Handler> replaced;
    std::lock_guard lock(mutex_);
    if (stopping_) {
        replaced = std::move(installed);
        return false;
    }
    if (handler) {
        replaced = std::exchange(handlers_[channel], std::move(installed));
    } else if (auto it = handlers_.find(channel); it != handlers_.end()) {
        replaced = std::move(it->second);
        handlers_.erase(it);
    }
    return true;
}

bool BinaryMessenger::send(std::string channel, Bytes message, ReplyCallback onReply) {
    {
        std::lock_guard lock(mutex_);
        if (!stopping_) {
            queue_.emplace_back(std::move(channel), std::move(message), std::move(onReply));
            wake_.notify_one();
            return true;
        }
    }
    // Dropped here, outside the lock: the callback may capture anything.
    onReply = nullptr;
    return false;
}

void BinaryMessenger::shutdown() {
    assert(std::this_thread::get_id() != thread_.get_id() && "shutdown from the platform thread");
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
    running_->store(false);
    // Dropped without a reply; destroyed here, outside the lock, because their
    // callbacks and handlers may capture anything.
    std::deque<Pending> dropped;
    std::map<std::string, std::shared_ptr<const Handler>> forgotten;
    std::lock_guard lock(mutex_);
    dropped.swap(queue_);
    forgotten.swap(handlers_);
}

void BinaryMessenger::run() {
    for (;;) {
        // Declared before the lock so they are destroyed without it.
        Pending pending;
        std::shared_ptr<const Handler> handler;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            pending = std::move(queue_.front());
            queue_.pop_front();
            if (auto it = handlers_.find(pending.channel); it != handlers_.end()) {
                handler = it->second;
            }
        }
        auto reply = std::make_unique<ReplyHandle>(std::move(pending.onReply), running_);
        if (!handler) {
            ReplyHandle::send(reply.release(), {});
            continue;
        }
        // From here the plug-in owns both handles and frees them.
        handler->function(handler->userData,
                          std::make_unique<MessageHandle>(std::move(pending.message)).release(),
                          reply.release());
    }
}

}  // namespace channel::host
