// The host's messenger: carries byte messages between the host and its
// plug-ins. It owns one platform thread: every message is handed to its
// channel's handler there, one at a time, in arrival order, and gets exactly
// one reply. Plug-ins reach it only through the C interface (ref()); the host
// sends its own messages through send(), which moves them instead of copying.
#pragma once

#include <channel/plugin_api.h>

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
#include <vector>

namespace channel::host {

using Bytes = std::vector<uint8_t>;
// Receives the reply to one sent message, on the thread that sends the reply;
// the bytes are valid during the call only. An empty reply means no handler
// answered ("not implemented").
using ReplyCallback = std::function<void(std::span<const uint8_t> reply)>;

class BinaryMessenger {
  public:
    // Starts the platform thread.
    BinaryMessenger();
    ~BinaryMessenger();
    BinaryMessenger(const BinaryMessenger&) = delete;
    BinaryMessenger& operator=(const BinaryMessenger&) = delete;

    ChannelMessengerRef ref() { return &handle_; }
    static BinaryMessenger& fromRef(ChannelMessengerRef ref) {
        return *static_cast<Handle*>(ref)->self;
    }

    // Queues `message` for the platform thread. `onReply` runs with the reply;
    // a channel without a handler gets the empty reply. After shutdown the
    // message is dropped, `onReply` is destroyed without running, and false
    // is returned.
    bool send(std::string channel, Bytes message, ReplyCallback onReply);

    // Installs a plug-in's handler, with the C interface's contract. Safe
    // from any thread, handlers included; a message already being handled
    // keeps the handler it started with.
    bool setMessageHandler(const std::string& channel, ChannelMessageHandler handler,
                           void* userData, ChannelReleaseCallback release);

    // Lets the message being handled finish, drops the queued ones unanswered,
    // joins the platform thread and releases the handlers. Idempotent; call
    // it from the thread that owns the messenger, never from a handler.
    void shutdown();

  private:
    struct Handle : ChannelMessenger {
        BinaryMessenger* self;
    };
    // A plug-in's handler; releases the plug-in's user data when the last
    // message handled with it is done.
    struct Handler {
        Handler(ChannelMessageHandler f, void* u, ChannelReleaseCallback r)
            : function(f), userData(u), release(r) {}
        Handler(const Handler&) = delete;
        Handler& operator=(const Handler&) = delete;
        ~Handler();

        ChannelMessageHandler function;
        void* userData;
        ChannelReleaseCallback release;
    };
    // A message not handed on (no handler, or dropped at shutdown) is
    // wiped with its entry: it may carry a secret.
    struct Pending {
        Pending() = default;
        Pending(std::string c, Bytes m, ReplyCallback r)
            : channel(std::move(c)), message(std::move(m)), onReply(std::move(r)) {}
        Pending(Pending&&) = default;
        Pending& operator=(Pending&&) = default;
        ~Pending();

        std::string channel;
        Bytes message;
        ReplyCallback onReply;
    };

    void run();

    Handle handle_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Pending> queue_;
    std::map<std::string, std::shared_ptr<const Handler>> handlers_;
    bool stopping_ = false;
    // Shared with every reply handed out, so a reply sent after shutdown is
    // dropped instead of answered.
    std::shared_ptr<std::atomic<bool>> running_ = std::make_shared<std::atomic<bool>>(true);
    std::thread thread_;
};

}  // namespace channel::host
