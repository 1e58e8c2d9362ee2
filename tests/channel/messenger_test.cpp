// The host's messenger as plug-ins see it, through the C interface: one
// platform thread, arrival order, exactly one reply per message, handlers and
// user data released exactly once, and a shutdown that answers nothing more.
#include <channel/host/binary_messenger.h>
#include <channel/message.h>
#include <channel/plugin_api.h>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "reply_log.h"

namespace channel {
namespace {

using host::BinaryMessenger;
using host::Bytes;

TEST(channel_messenger, HandlersRunOnOnePlatformThreadInArrivalOrder) {
    constexpr int kMessages = 300;
    BinaryMessenger messenger;
    std::vector<int> handled;  // touched by the platform thread only
    std::vector<std::thread::id> handlerThreads;
    auto handler = [&](ReceivedMessage message, MessageReply reply) {
        const auto bytes = message.bytes();
        handled.push_back(bytes[0] | bytes[1] << 8);
        handlerThreads.push_back(std::this_thread::get_id());
        reply.send(Bytes(bytes.rbegin(), bytes.rend()));
    };
    ASSERT_TRUE(setMessageHandler(messenger.ref(), "a", handler));
    ASSERT_TRUE(setMessageHandler(messenger.ref(), "b", handler));

    ReplyLog log;
    for (int i = 0; i < kMessages; ++i) {
        messenger.send(i % 2 ? "a" : "b", Bytes{uint8_t(i), uint8_t(i >> 8)}, log.record(i));
    }
    log.waitFor(kMessages);
    messenger.shutdown();
    const auto replies = log.waitFor(kMessages);

    ASSERT_EQ(replies.size(), size_t(kMessages));
    ASSERT_EQ(handled.size(), size_t(kMessages));
    const std::thread::id platform = handlerThreads.front();
    EXPECT_NE(platform, std::this_thread::get_id());
    for (int i = 0; i < kMessages; ++i) {
        EXPECT_EQ(handled[i], i);
        EXPECT_EQ(handlerThreads[i], platform);
        EXPECT_EQ(replies[i].id, i);
        EXPECT_EQ(replies[i].bytes, (Bytes{uint8_t(i >> 8), uint8_t(i)}));
        EXPECT_EQ(replies[i].thread, platform);
    }
}

TEST(channel_messenger, UnansweredMessagesGetTheEmptyReply) {
    BinaryMessenger messenger;
    setMessageHandler(messenger.ref(), "silent", [](ReceivedMessage, MessageReply) {});
    setMessageHandler(messenger.ref(), "removed",
                      [](ReceivedMessage, MessageReply reply) { reply.send(Bytes{1}); });
    setMessageHandler(messenger.ref(), "removed", nullptr);

    ReplyLog log;
    messenger.send("nobody", {1, 2}, log.record(0));
    messenger.send("silent", {1, 2}, log.record(1));
    messenger.send("removed", {1, 2}, log.record(2));
    const auto replies = log.waitFor(3);

    ASSERT_EQ(replies.size(), 3u);
    for (const auto& reply : replies) {
        EXPECT_TRUE(reply.bytes.empty()) << reply.id;
        EXPECT_NE(reply.thread, std::this_thread::get_id());
    }
}

// Handlers run without the messenger's lock: they may register and send.
TEST(channel_messenger, HandlersMayRegisterAndSend) {
    BinaryMessenger messenger;
    ReplyLog log;
    setMessageHandler(messenger.ref(), "first", [&](ReceivedMessage, MessageReply reply) {
        setMessageHandler(messenger.ref(), "second",
                          [](ReceivedMessage, MessageReply r) { r.send(Bytes{2}); });
        messenger.send("second", {}, log.record(2));
        reply.send(Bytes{1});
    });
    messenger.send("first", {}, log.record(1));
    const auto replies = log.waitFor(2);

    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0].bytes, Bytes{1});
    EXPECT_EQ(replies[1].bytes, Bytes{2});
}

// Counts the release callbacks the messenger makes for one piece of user data.
struct Released {
    std::atomic<int> count{0};
    static void release(void* self) { ++static_cast<Released*>(self)->count; }
};

// A replaced handler keeps serving the message it started with; its user data
// goes only after that, and the last handler's goes at shutdown.
TEST(channel_messenger, HandlerUserDataIsReleasedOnceNoMessageUsesIt) {
    struct Blocking {
        Released released;
        std::promise<void> entered;
        std::promise<void> finish;
    } first;
    Released second;
    BinaryMessenger messenger;
    const auto blockingHandler = [](void* userData, ChannelMessageRef message,
                                    ChannelReplyRef reply) {
        auto* self = static_cast<Blocking*>(userData);
        self->entered.set_value();
        self->finish.get_future().wait();
        ChannelMessageRelease(message);
        const uint8_t answer = 1;
        ChannelReplySend(reply, &answer, 1);
    };
    ASSERT_EQ(ChannelMessengerSetMessageHandler(
                  messenger.ref(), "c", blockingHandler, &first,
                  [](void* self) { Released::release(&static_cast<Blocking*>(self)->released); }),
              CHANNEL_OK);
    ReplyLog log;
    messenger.send("c", {}, log.record(0));
    first.entered.get_future().wait();

    const auto answerTwo = [](void*, ChannelMessageRef message, ChannelReplyRef reply) {
        ChannelMessageRelease(message);
        const uint8_t answer = 2;
        ChannelReplySend(reply, &answer, 1);
    };
    ASSERT_EQ(ChannelMessengerSetMessageHandler(messenger.ref(), "c", answerTwo, &second,
                                                Released::release),
              CHANNEL_OK);
    EXPECT_EQ(first.released.count, 0);  // still handling its message
    first.finish.set_value();
    messenger.send("c", {}, log.record(1));
    const auto replies = log.waitFor(2);
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0].bytes, Bytes{1});
    EXPECT_EQ(replies[1].bytes, Bytes{2});
    EXPECT_EQ(first.released.count, 1);
    EXPECT_EQ(second.count, 0);

    messenger.shutdown();
    EXPECT_EQ(second.count, 1);
    Released late;
    EXPECT_EQ(ChannelMessengerSetMessageHandler(messenger.ref(), "c", answerTwo, &late,
                                                Released::release),
              CHANNEL_ERR_SHUT_DOWN);
    EXPECT_EQ(late.count, 1);
}

// A plug-in's own send: the bytes are the host's copy, the reply comes to the
// C callback, and the user data is released once, answered or dropped.
TEST(channel_messenger, PluginSendsGetOneReplyAndReleaseTheirUserData) {
    struct Sent {
        Released released;
        Bytes reply;
        std::promise<void> answered;
    } sent;
    const auto onReply = [](void* self, const uint8_t* reply, size_t size) {
        auto* s = static_cast<Sent*>(self);
        s->reply.assign(reply, reply + size);
        s->answered.set_value();
    };
    const auto release = [](void* self) { Released::release(&static_cast<Sent*>(self)->released); };

    BinaryMessenger messenger;
    setMessageHandler(messenger.ref(), "echo", [](ReceivedMessage message, MessageReply reply) {
        reply.send(message.bytes());
    });
    Bytes message{4, 5, 6};
    ASSERT_EQ(ChannelMessengerSend(messenger.ref(), "echo", message.data(), message.size(), onReply,
                                   &sent, release),
              CHANNEL_OK);
    message.assign(3, 0);  // the host has its own copy
    sent.answered.get_future().wait();
    EXPECT_EQ(sent.reply, (Bytes{4, 5, 6}));
    // Released after the callback, on the platform thread, which shutdown joins.
    messenger.shutdown();
    EXPECT_EQ(sent.released.count, 1);

    Released dropped;
    EXPECT_EQ(ChannelMessengerSend(
                  messenger.ref(), "echo", nullptr, 0,
                  [](void*, const uint8_t*, size_t) { ADD_FAILURE() << "answered after shutdown"; },
                  &dropped, Released::release),
              CHANNEL_ERR_SHUT_DOWN);
    EXPECT_EQ(dropped.count, 1);
}

TEST(channel_messenger, ShutdownDropsQueuedMessagesAndAnswersNothingAfterwards) {
    BinaryMessenger messenger;
    std::promise<void> entered;
    std::promise<void> release;
    int calls = 0;
    setMessageHandler(messenger.ref(), "slow", [&](ReceivedMessage, MessageReply reply) {
        if (calls++ == 0) entered.set_value();
        release.get_future().wait();
        reply.send(Bytes{1});
    });

    ReplyLog log;
    messenger.send("slow", {}, log.record(0));
    entered.get_future().wait();
    // Queued behind the slow message; each callback holds a token so the test
    // can see it destroyed without having run.
    std::vector<std::weak_ptr<int>> queued;
    for (int i = 1; i <= 3; ++i) {
        auto token = std::make_shared<int>(i);
        queued.push_back(token);
        messenger.send("slow", {},
                       [token, record = log.record(i)](std::span<const uint8_t> m) { record(m); });
    }

    std::thread stopper([&] { messenger.shutdown(); });
    // Once shutdown has begun, send() drops its message at once.
    for (;;) {
        auto token = std::make_shared<int>(0);
        const std::weak_ptr<int> probe = token;
        const bool queuedProbe = messenger.send(
            "probe", {}, [token](std::span<const uint8_t>) { ADD_FAILURE() << "probe answered"; });
        token.reset();
        if (probe.expired()) {
            EXPECT_FALSE(queuedProbe);
            break;
        }
        std::this_thread::yield();
    }
    release.set_value();
    stopper.join();

    const auto replies = log.waitFor(1);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].id, 0);  // the message being handled still finishes
    EXPECT_EQ(replies[0].bytes, Bytes{1});
    EXPECT_EQ(calls, 1);
    for (const auto& callback : queued) EXPECT_TRUE(callback.expired());

    EXPECT_FALSE(messenger.send("slow", {}, log.record(9)));
    messenger.shutdown();
    EXPECT_EQ(log.waitFor(1).size(), 1u);
}

TEST(channel_messenger, KeptRepliesAreAnsweredOnlyWhileRunning) {
    BinaryMessenger messenger;
    std::vector<MessageReply> kept;  // filled on the platform thread
    std::promise<void> bothKept;
    setMessageHandler(messenger.ref(), "keep", [&](ReceivedMessage, MessageReply reply) {
        kept.push_back(std::move(reply));
        if (kept.size() == 2) bothKept.set_value();
    });
    ReplyLog log;
    messenger.send("keep", {}, log.record(0));
    messenger.send("keep", {}, log.record(1));
    bothKept.get_future().wait();

    kept[0].send(Bytes{7});  // from the test thread: a late answer still arrives
    EXPECT_EQ(log.waitFor(1).size(), 1u);
    messenger.shutdown();
    kept[1].send(Bytes{8});
    kept.clear();

    const auto replies = log.waitFor(1);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].id, 0);
    EXPECT_EQ(replies[0].bytes, Bytes{7});
}

}  // namespace
}  // namespace channel
