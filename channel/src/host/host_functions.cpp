// The function table behind every handle the host hands a plug-in.
#include <channel/host/binary_messenger.h>
#include <channel/host/plugin_registrar.h>
#include <channel/plugin_api.h>

#include <memory>
#include <string>

#include "handles.h"

namespace channel::host {
namespace {

ChannelMessengerRef registrarGetMessenger(ChannelRegistrarRef registrar) {
    return PluginRegistrar::fromRef(registrar).messenger().ref();
}

void registrarAddPlugin(ChannelRegistrarRef registrar, void* plugin,
                        ChannelReleaseCallback destroy) {
    PluginRegistrar::fromRef(registrar).addPlugin(plugin, destroy);
}

int messengerSetMessageHandler(ChannelMessengerRef messenger, const char* channel,
                               ChannelMessageHandler handler, void* userData,
                               ChannelReleaseCallback release) {
    // A null handler takes this path too and removes the channel's handler. Either way the user
    // data is the messenger's from here: release runs when the handler is replaced, removed or
    // refused, so a caller told CHANNEL_ERR_SHUT_DOWN must not free it again.
    const bool installed =
        BinaryMessenger::fromRef(messenger).setMessageHandler(channel, handler, userData, release);
    return installed ? CHANNEL_OK : CHANNEL_ERR_SHUT_DOWN;
}

// The plug-in's user data for one reply callback, released with the last
// copy of the callback: after the reply, or when the message is dropped.
struct SentUserData {
    SentUserData(void* u, ChannelReleaseCallback r) : userData(u), release(r) {}
    // Not copyable, since each copy would run release on the same user data.
    SentUserData(const SentUserData&) = delete;
    SentUserData& operator=(const SentUserData&) = delete;
    ~SentUserData() {
        if (release) release(userData);
    }

    void* userData;
    ChannelReleaseCallback release;
};

int messengerSend(ChannelMessengerRef messenger, const char* channel, const uint8_t* message,
                  size_t size, ChannelReplyCallback onReply, void* userData,
                  ChannelReleaseCallback release) {
    // Held before sending, so a refused send still runs release before this returns.
    auto held = std::make_shared<const SentUserData>(userData, release);
    // The bytes are copied: the sender's buffer is its own once this returns.
    const bool queued = BinaryMessenger::fromRef(messenger).send(
        channel, Bytes(message, message + size),
        [onReply, held = std::move(held)](std::span<const uint8_t> reply) {
            // A channel with no handler answers with an empty reply: the data is null and the size
            // is 0.
            if (onReply) onReply(held->userData, reply.data(), reply.size());
        });
    return queued ? CHANNEL_OK : CHANNEL_ERR_SHUT_DOWN;
}

// The pointer leads into the handle's own buffer, so it must not be used after messageRelease.
const uint8_t* messageGetData(ChannelMessageRef message, size_t* size) {
    const auto& bytes = static_cast<MessageHandle*>(message)->bytes;
    if (size) *size = bytes.size();
    return bytes.data();
}

void messageRelease(ChannelMessageRef message) {
    delete static_cast<MessageHandle*>(message);
}

// Runs the sender's callback on the calling thread unless the messenger has shut down, and frees
// the handle either way, so `reply` must not be used again.
void replySend(ChannelReplyRef reply, const uint8_t* data, size_t size) {
    ReplyHandle::send(static_cast<ReplyHandle*>(reply), {data, size});
}

}  // namespace

// Filled by position: the entries must keep the order of the fields in ChannelHostFunctions.
const ChannelHostFunctions kHostFunctions = {
    sizeof(ChannelHostFunctions),
    registrarGetMessenger,
    registrarAddPlugin,
    messengerSetMessageHandler,
    messengerSend,
    messageGetData,
    messageRelease,
    replySend,
};

}  // namespace channel::host
