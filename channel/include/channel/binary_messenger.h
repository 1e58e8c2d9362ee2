// Carries byte messages between the host and its plug-ins. The messenger owns
// one platform thread: every message is handed to its channel's handler
// there, one at a time, in arrival order, and gets exactly one reply.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace channel {

using Message = std::vector<uint8_t>;
// Receives the reply to one sent message; an empty reply means no handler
// answered it ("not implemented").
using ReplyCallback = std::function<void(Message reply)>;

// The one reply a handler owes for one message. Move-only. Sending calls the
// sender's ReplyCallback at once, on the thread that sends, which is the
// platform thread when the handler replies before it returns. Destroying it
// unsent sends the empty reply. Once the messenger has shut down, replies are
// dropped: the sender hears nothing more.
class MessageReply {
  public:
    MessageReply(MessageReply&&) noexcept = default;
    MessageReply& operator=(MessageReply&&) = delete;
    ~MessageReply();

    // A second send is a programming error: ignored, and asserted in debug.
    void send(Message reply);

  private:
    friend class BinaryMessenger;
    MessageReply(ReplyCallback callback, std::shared_ptr<const std::atomic<bool>> running)
        : callback_(std::move(callback)), running_(std::move(running)) {}

    ReplyCallback callback_;
    // Null once the reply is sent (or moved away).
    std::shared_ptr<const std::atomic<bool>> running_;
};

// The handler owns the message, so a large one can go as soon as it is read.
using MessageHandler = std::function<void(Message message, MessageReply reply)>;

class BinaryMessenger {
  public:
    // Starts the platform thread.
    BinaryMessenger();
    ~BinaryMessenger();
    BinaryMessenger(const BinaryMessenger&) = delete;
    BinaryMessenger& operator=(const BinaryMessenger&) = delete;

    // Replaces the handler of `channel`; an empty handler removes it. Safe from
    // any thread, handlers included; a message already being handled keeps the
    // handler it started with.
    void setMessageHandler(const std::string& channel, MessageHandler handler);

    // Queues `message` for the platform thread. `onReply` runs there with the
    // reply; a channel without a handler gets the empty reply. After shutdown
    // the message is dropped and `onReply` never runs.
    void send(std::string channel, Message message, ReplyCallback onReply);

    // Lets the message being handled finish, drops the queued ones unanswered,
    // joins the platform thread and forgets the handlers. Idempotent; call it
    // from the thread that owns the messenger, never from a handler.
    void shutdown();

  private:
    struct Pending {
        std::string channel;
        Message message;
        ReplyCallback onReply;
    };

    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Pending> queue_;
    std::map<std::string, std::shared_ptr<const MessageHandler>> handlers_;
    bool stopping_ = false;
    // Shared with every MessageReply so a reply outliving the messenger's
    // service is dropped instead of answered.
    std::shared_ptr<std::atomic<bool>> running_ = std::make_shared<std::atomic<bool>>(true);
    std::thread thread_;
};

}  // namespace channel
