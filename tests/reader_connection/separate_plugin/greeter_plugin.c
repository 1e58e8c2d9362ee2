/* A plug-in built apart from the host: one C file against the channel's C
 * headers, linked to nothing of ours. On the plug-in channel it answers
 * "Greet" with a short string argument by "Hello, " and the argument, and
 * every other call as not implemented. It counts its live instances so the
 * host's tests can see the registrar destroy it. */
#include <channel/channel_name.h>
#include <channel/plugin_api.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <string.h>

#define GREETER_EXPORT __attribute__((visibility("default")))

static atomic_int g_liveInstances;

typedef struct Greeter {
    const char* hello;
} Greeter;

/* A string of the standard codec below 254 bytes at *at: type 7, a one-byte
 * size, the bytes. */
static int readShortString(const uint8_t* bytes, size_t size, size_t* at, const uint8_t** text,
                           size_t* length) {
    if (size - *at < 2 || bytes[*at] != 7 || bytes[*at + 1] >= 254) return 0;
    *length = bytes[*at + 1];
    if (size - *at - 2 < *length) return 0;
    *text = bytes + *at + 2;
    *at += 2 + *length;
    return 1;
}

static void handleMessage(void* userData, ChannelMessageRef message, ChannelReplyRef reply) {
    static const char kGreet[] = "Greet";
    const Greeter* greeter = userData;
    const size_t helloLength = strlen(greeter->hello);
    size_t size = 0, at = 0, methodLength = 0, nameLength = 0;
    const uint8_t* bytes = ChannelMessageGetData(message, &size);
    const uint8_t* method = NULL;
    const uint8_t* name = NULL;
    /* Success envelope, string type, size, text. */
    uint8_t answer[3 + 253];
    size_t answerLength = 0;
    if (readShortString(bytes, size, &at, &method, &methodLength) &&
        methodLength == sizeof kGreet - 1 && memcmp(method, kGreet, methodLength) == 0 &&
        readShortString(bytes, size, &at, &name, &nameLength) && at == size &&
        helloLength + nameLength < 254) {
        answer[0] = 0;
        answer[1] = 7;
        answer[2] = (uint8_t)(helloLength + nameLength);
        memcpy(answer + 3, greeter->hello, helloLength);
        memcpy(answer + 3 + helloLength, name, nameLength);
        answerLength = 3 + helloLength + nameLength;
    }
    /* The name points into the message: released only once it is copied. */
    ChannelMessageRelease(message);
    ChannelReplySend(reply, answer, answerLength);
}

static void destroyGreeter(void* greeter) {
    free(greeter);
    atomic_fetch_sub(&g_liveInstances, 1);
}

GREETER_EXPORT void GreeterRegisterWithRegistrar(ChannelRegistrarRef registrar) {
    if (!ChannelRegistrarIsCompatible(registrar)) return;
    Greeter* greeter = malloc(sizeof *greeter);
    if (greeter == NULL) return;
    greeter->hello = "Hello, ";
    atomic_fetch_add(&g_liveInstances, 1);
    ChannelRegistrarAddPlugin(registrar, greeter, destroyGreeter);
    ChannelMessengerSetMessageHandler(ChannelRegistrarGetMessenger(registrar),
                                      CHANNEL_PLUGIN_CHANNEL_NAME, handleMessage, greeter, NULL);
}

GREETER_EXPORT int GreeterLiveInstances(void) {
    return atomic_load(&g_liveInstances);
}
