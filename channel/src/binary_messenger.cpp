#include <channel/binary_messenger.h>

#include <cassert>
#include <utility>

namespace channel {

MessageReply::~MessageReply() {
    if (running_) send({});
}

void MessageReply::send(Message reply) {
    assert(running_ && "a message reply was sent twice");
    if (!running_) return;
    const auto running = std::move(running_);
    // The callback is released before returning so whatever it captured does
    // not outlive the reply.
    const auto callback = std::move(callback_);
    if (running->load()) callback(std::move(reply));
}

BinaryMessenger::BinaryMessenger() : thread_(&BinaryMessenger::run, this) {}

BinaryMessenger::~BinaryMessenger() {
    shutdown();
}

void BinaryMessenger::setMessageHandler(const std::string& channel, MessageHandler handler) {
    std::shared_ptr<const MessageHandler> replaced;  // destroyed outside the lock
    auto installed = handler ? std::make_shared<const MessageHandler>(std::move(handler)) : nullptr;
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    if (installed) {
        replaced = std::exchange(handlers_[channel], std::move(installed));
    } else if (auto it = handlers_.find(channel); it != handlers_.end()) {
        replaced = std::move(it->second);
        handlers_.erase(it);
    }
}

void BinaryMessenger::send(std::string channel, Message message, ReplyCallback onReply) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        queue_.push_back({std::move(channel), std::move(message), std::move(onReply)});
    }
    wake_.notify_one();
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
    std::map<std::string, std::shared_ptr<const MessageHandler>> forgotten;
    std::lock_guard lock(mutex_);
    dropped.swap(queue_);
    forgotten.swap(handlers_);
}

void BinaryMessenger::run() {
    for (;;) {
        // Declared before the lock so they are destroyed without it: the
        // callback and the handler may capture anything.
        Pending pending;
        std::shared_ptr<const MessageHandler> handler;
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
        MessageReply reply(std::move(pending.onReply), running_);
        if (handler) {
            (*handler)(std::move(pending.message), std::move(reply));
        } else {
            reply.send({});
        }
    }
}

}  // namespace channel
