// The host's side of the C interface's handles: the one function table, and
// the message and reply objects handed to plug-ins. Each frees itself when
// the plug-in releases or sends it.
#pragma once

#include <channel/host/binary_messenger.h>
#include <channel/plugin_api.h>
#include <channel/secure_memory.h>

#include <atomic>
#include <memory>
#include <span>
#include <utility>

namespace channel::host {

extern const ChannelHostFunctions kHostFunctions;

// Wiped when released: a call may carry a PIN, a pass phrase or keys.
struct MessageHandle : ChannelMessage {
    explicit MessageHandle(Bytes message)
        : ChannelMessage{&kHostFunctions}, bytes(std::move(message)) {}
    MessageHandle(const MessageHandle&) = delete;
    MessageHandle& operator=(const MessageHandle&) = delete;
    ~MessageHandle() { wipe(bytes); }
    Bytes bytes;
};

struct ReplyHandle : ChannelReply {
    ReplyHandle(ReplyCallback onReply, std::shared_ptr<const std::atomic<bool>> messengerRunning)
        : ChannelReply{&kHostFunctions},
          callback(std::move(onReply)),
          running(std::move(messengerRunning)) {}

    // Answers the sender unless the messenger has shut down, then frees the
    // handle, and with it whatever the callback captured.
    static void send(ReplyHandle* reply, std::span<const uint8_t> bytes) {
        const std::unique_ptr<ReplyHandle> done(reply);
        if (done->running->load()) done->callback(bytes);
    }

    ReplyCallback callback;
    std::shared_ptr<const std::atomic<bool>> running;
};

}  // namespace channel::host
