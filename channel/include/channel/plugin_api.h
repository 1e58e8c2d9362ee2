/* The C interface between the host and its plug-ins: everything a plug-in
 * binary sees of the host. A plug-in needs this header alone and links
 * nothing of ours, so it may be built apart from the host, with other flags
 * or another C++ standard library.
 *
 * Every handle begins with a pointer to the host's table of functions; the
 * functions below are inline calls through it. The table starts with its
 * size, and a later host only appends to it, so a plug-in checks once, at
 * registration, that the host provides what it was built against.
 *
 * Threading. The messenger owns one platform thread. Every message is handed
 * to its channel's handler there, one at a time, in arrival order. The
 * handler owns the message and the reply it is given: it must release the
 * message once and send the reply exactly once (an empty reply means "not
 * implemented"), each from any thread and at any time, before or after it
 * returns. Every other function may be called from any thread. */
#ifndef CHANNEL_PLUGIN_API_H
#define CHANNEL_PLUGIN_API_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ChannelHostFunctions ChannelHostFunctions;

/* The registrar a plug-in is registered with; it lives until the host shuts
 * its plug-ins down. */
typedef struct ChannelRegistrar {
    const ChannelHostFunctions* functions;
} ChannelRegistrar;
/* The messenger of a registrar; it lives as long as the registrar. */
typedef struct ChannelMessenger {
    const ChannelHostFunctions* functions;
} ChannelMessenger;
/* One received message; it lives until it is released. */
typedef struct ChannelMessage {
    const ChannelHostFunctions* functions;
} ChannelMessage;
/* The reply owed for one received message; it lives until it is sent. */
typedef struct ChannelReply {
    const ChannelHostFunctions* functions;
} ChannelReply;

typedef ChannelRegistrar* ChannelRegistrarRef;
typedef ChannelMessenger* ChannelMessengerRef;
typedef ChannelMessage* ChannelMessageRef;
typedef ChannelReply* ChannelReplyRef;

/* Releases what a plug-in handed the host: a plug-in object, or the user
 * data of a handler or of a reply callback. Called once, on any thread. */
typedef void (*ChannelReleaseCallback)(void* userData);
/* Runs on the platform thread for every message of its channel. */
typedef void (*ChannelMessageHandler)(void* userData, ChannelMessageRef message,
                                      ChannelReplyRef reply);
/* Gets the reply to a sent message, on the thread that sends the reply; the
 * bytes are valid during the call only. An empty reply means no handler
 * answered. */
typedef void (*ChannelReplyCallback)(void* userData, const uint8_t* reply, size_t size);

/* Return values of the functions that report one. */
#define CHANNEL_OK 0
/* The messenger has shut down: nothing more is handled or answered. */
#define CHANNEL_ERR_SHUT_DOWN 1

struct ChannelHostFunctions {
    /* sizeof the host's table. */
    size_t size;
    ChannelMessengerRef (*registrarGetMessenger)(ChannelRegistrarRef registrar);
    void (*registrarAddPlugin)(ChannelRegistrarRef registrar, void* plugin,
                               ChannelReleaseCallback destroy);
    int (*messengerSetMessageHandler)(ChannelMessengerRef messenger, const char* channel,
                                      ChannelMessageHandler handler, void* userData,
                                      ChannelReleaseCallback release);
    int (*messengerSend)(ChannelMessengerRef messenger, const char* channel, const uint8_t* message,
                         size_t size, ChannelReplyCallback onReply, void* userData,
                         ChannelReleaseCallback release);
    const uint8_t* (*messageGetData)(ChannelMessageRef message, size_t* size);
    void (*messageRelease)(ChannelMessageRef message);
    void (*replySend)(ChannelReplyRef reply, const uint8_t* data, size_t size);
};

/* The table of the first version of this interface: everything above. */
#define CHANNEL_HOST_FUNCTIONS_V1_SIZE \
    (offsetof(ChannelHostFunctions, replySend) + sizeof(((ChannelHostFunctions*)0)->replySend))

/* Whether the host behind `registrar` provides the first version's table.
 * A registration function checks this before anything else. */
static inline int ChannelRegistrarIsCompatible(ChannelRegistrarRef registrar) {
    return registrar && registrar->functions &&
           registrar->functions->size >= CHANNEL_HOST_FUNCTIONS_V1_SIZE;
}

static inline ChannelMessengerRef ChannelRegistrarGetMessenger(ChannelRegistrarRef registrar) {
    return registrar->functions->registrarGetMessenger(registrar);
}

/* Keeps `plugin` until the registrar goes: once the messenger has stopped
 * (no handler runs any more), `destroy(plugin)` is called. */
static inline void ChannelRegistrarAddPlugin(ChannelRegistrarRef registrar, void* plugin,
                                             ChannelReleaseCallback destroy) {
    registrar->functions->registrarAddPlugin(registrar, plugin, destroy);
}

/* Installs `handler` for `channel`, replacing the one before; a NULL handler
 * removes it. `release(userData)` is called once the handler is replaced,
 * removed or the messenger has shut down, and no message is being handled
 * with it any more; at once when this returns CHANNEL_ERR_SHUT_DOWN. */
static inline int ChannelMessengerSetMessageHandler(ChannelMessengerRef messenger,
                                                    const char* channel,
                                                    ChannelMessageHandler handler, void* userData,
                                                    ChannelReleaseCallback release) {
    return messenger->functions->messengerSetMessageHandler(messenger, channel, handler, userData,
                                                            release);
}

/* Queues a copy of `message` for `channel`. `onReply` runs once with the
 * reply, unless the messenger shuts down first; `release(userData)` is called
 * once either way, after `onReply` if it ran. */
static inline int ChannelMessengerSend(ChannelMessengerRef messenger, const char* channel,
                                       const uint8_t* message, size_t size,
                                       ChannelReplyCallback onReply, void* userData,
                                       ChannelReleaseCallback release) {
    return messenger->functions->messengerSend(messenger, channel, message, size, onReply, userData,
                                               release);
}

/* The message's bytes, valid until it is released. */
static inline const uint8_t* ChannelMessageGetData(ChannelMessageRef message, size_t* size) {
    return message->functions->messageGetData(message, size);
}

/* Frees the message and its bytes; the handle is gone afterwards. */
static inline void ChannelMessageRelease(ChannelMessageRef message) {
    message->functions->messageRelease(message);
}

/* Sends the one reply (the bytes are copied or consumed before this
 * returns) and frees the handle. A reply sent after the messenger shut down
 * is dropped. */
static inline void ChannelReplySend(ChannelReplyRef reply, const uint8_t* data, size_t size) {
    reply->functions->replySend(reply, data, size);
}

#ifdef __cplusplus
}
#endif

#endif /* CHANNEL_PLUGIN_API_H */
