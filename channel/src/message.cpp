/*
 * Wraps the C interface's message and reply handles in owning C++ objects, and installs C++
 * handlers behind a C callback. An arriving message goes to handleMessage, which gives both
 * handles to their wrappers and calls the handler stored as user data.
 */
#include <channel/message.h>

#include <cassert>

namespace channel {

std::span<const uint8_t> ReceivedMessage::bytes() const {
    // After release there is no message, so the span is empty; earlier spans point into the
    // message and end with it.
    if (!message_) return {};
    size_t size = 0;
    const uint8_t* data = ChannelMessageGetData(message_, &size);
    return {data, size};
}

void ReceivedMessage::release() {
    if (message_) ChannelMessageRelease(std::exchange(message_, nullptr));
}

MessageReply::~MessageReply() {
    // An unanswered reply goes out empty, which decodeEnvelope reads as not implemented, so the
    // sender is not left waiting.
    if (reply_) send({});
}

void MessageReply::send(std::span<const uint8_t> reply) {
    assert(reply_ && "a message reply was sent twice");
    if (reply_) ChannelReplySend(std::exchange(reply_, nullptr), reply.data(), reply.size());
}

namespace {

// Nothing may unwind into the host: an escaping exception ends the process.
void handleMessage(void* userData, ChannelMessageRef message, ChannelReplyRef reply) noexcept {
    (*static_cast<const MessageHandler*>(userData))(ReceivedMessage(message), MessageReply(reply));
}

void releaseHandler(void* userData) {
    delete static_cast<const MessageHandler*>(userData);
}

}  // namespace

bool setMessageHandler(ChannelMessengerRef messenger, const std::string& channel,
                       MessageHandler handler) {
    if (!handler) {
        return ChannelMessengerSetMessageHandler(messenger, channel.c_str(), nullptr, nullptr,
                                                 nullptr) == CHANNEL_OK;
    }
    // The messenger owns the copy from here and releases it through
    // releaseHandler, whatever the answer.
    auto* owned = new MessageHandler(std::move(handler));
    return ChannelMessengerSetMessageHandler(messenger, channel.c_str(), handleMessage, owned,
                                             releaseHandler) == CHANNEL_OK;
}

}  // namespace channel
