// A plug-in's C++ view of the messages of the C interface: owned handles
// that release what they hold, and handlers as std::function.
#pragma once

#include <channel/plugin_api.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>

namespace channel {

// One received message. Move-only; its bytes stay readable until release()
// or destruction, so a large message can go as soon as it is decoded.
class ReceivedMessage {
  public:
    explicit ReceivedMessage(ChannelMessageRef message) : message_(message) {}
    ReceivedMessage(ReceivedMessage&& other) noexcept
        : message_(std::exchange(other.message_, nullptr)) {}
    ReceivedMessage& operator=(ReceivedMessage&&) = delete;
    ~ReceivedMessage() { release(); }

    // Empty once released.
    std::span<const uint8_t> bytes() const;
    void release();

  private:
    ChannelMessageRef message_;
};

// The one reply owed for one message. Move-only. Sending answers the sender
// at once, on the thread that sends. Destroying it unsent sends the empty
// reply ("not implemented").
class MessageReply {
  public:
    explicit MessageReply(ChannelReplyRef reply) : reply_(reply) {}
    MessageReply(MessageReply&& other) noexcept : reply_(std::exchange(other.reply_, nullptr)) {}
    MessageReply& operator=(MessageReply&&) = delete;
    ~MessageReply();

    // A second send is a programming error: ignored, and asserted in debug.
    void send(std::span<const uint8_t> reply);

  private:
    ChannelReplyRef reply_;  // null once sent (or moved away)
};

// Runs on the messenger's platform thread.
using MessageHandler = std::function<void(ReceivedMessage message, MessageReply reply)>;

// Installs `handler` for `channel`; an empty handler removes the one there.
// False when the messenger has shut down.
bool setMessageHandler(ChannelMessengerRef messenger, const std::string& channel,
                       MessageHandler handler);

}  // namespace channel
