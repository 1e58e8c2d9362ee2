// The binary messenger: one platform thread, arrival order, exactly one reply
// per message, and a shutdown that answers nothing more.
#include <channel/binary_messenger.h>

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "reply_log.h"

namespace channel {
namespace {

TEST(channel_messenger, HandlersRunOnOnePlatformThreadInArrivalOrder) {
    constexpr int kMessages = 300;
    BinaryMessenger messenger;
    std::vector<int> handled;  // touched by the platform thread only
    std::vector<std::thread::id> handlerThreads;
    auto handler = [&](std::span<const uint8_t> message, MessageReply reply) {
        handled.push_back(message[0] | message[1] << 8);
        handlerThreads.push_back(std::this_thread::get_id());
        reply.send(Message(message.rbegin(), message.rend()));
    };
    messenger.setMessageHandler("a", handler);
    messenger.setMessageHandler("b", handler);

    ReplyLog log;
    for (int i = 0; i < kMessages; ++i) {
        const Message message{uint8_t(i), uint8_t(i >> 8)};
        messenger.send(i % 2 ? "a" : "b", message, log.record(i));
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
        EXPECT_EQ(replies[i].bytes, (Message{uint8_t(i >> 8), uint8_t(i)}));
        EXPECT_EQ(replies[i].thread, platform);
    }
}

TEST(channel_messenger, UnansweredMessagesGetTheEmptyReply) {
    BinaryMessenger messenger;
    messenger.setMessageHandler("silent", [](std::span<const uint8_t>, MessageReply) {});
    messenger.setMessageHandler(
        "removed", [](std::span<const uint8_t>, MessageReply reply) { reply.send({1}); });
    messenger.setMessageHandler("removed", nullptr);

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
    messenger.setMessageHandler("first", [&](std::span<const uint8_t>, MessageReply reply) {
        messenger.setMessageHandler("second",
                                    [](std::span<const uint8_t>, MessageReply r) { r.send({2}); });
        messenger.send("second", {}, log.record(2));
        reply.send({1});
    });
    messenger.send("first", {}, log.record(1));
    const auto replies = log.waitFor(2);

    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0].bytes, Message{1});
    EXPECT_EQ(replies[1].bytes, Message{2});
}

TEST(channel_messenger, ShutdownDropsQueuedMessagesAndAnswersNothingAfterwards) {
    BinaryMessenger messenger;
    std::promise<void> entered;
    std::promise<void> release;
    int calls = 0;
    messenger.setMessageHandler("slow", [&](std::span<const uint8_t>, MessageReply reply) {
        if (calls++ == 0) entered.set_value();
        release.get_future().wait();
        reply.send({1});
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
        messenger.send("slow", {}, [token, record = log.record(i)](Message m) { record(m); });
    }

    std::thread stopper([&] { messenger.shutdown(); });
    // Once shutdown has begun, send() drops its message at once.
    for (;;) {
        auto token = std::make_shared<int>(0);
        const std::weak_ptr<int> probe = token;
        messenger.send("probe", {}, [token](Message) { ADD_FAILURE() << "probe answered"; });
        token.reset();
        if (probe.expired()) break;
        std::this_thread::yield();
    }
    release.set_value();
    stopper.join();

    const auto replies = log.waitFor(1);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].id, 0);  // the message being handled still finishes
    EXPECT_EQ(replies[0].bytes, Message{1});
    EXPECT_EQ(calls, 1);
    for (const auto& callback : queued) EXPECT_TRUE(callback.expired());

    messenger.send("slow", {}, log.record(9));
    messenger.shutdown();
    EXPECT_EQ(log.waitFor(1).size(), 1u);
}

TEST(channel_messenger, KeptRepliesAreAnsweredOnlyWhileRunning) {
    BinaryMessenger messenger;
    std::vector<MessageReply> kept;  // filled on the platform thread
    std::promise<void> bothKept;
    messenger.setMessageHandler("keep", [&](std::span<const uint8_t>, MessageReply reply) {
        kept.push_back(std::move(reply));
        if (kept.size() == 2) bothKept.set_value();
    });
    ReplyLog log;
    messenger.send("keep", {}, log.record(0));
    messenger.send("keep", {}, log.record(1));
    bothKept.get_future().wait();

    kept[0].send({7});  // from the test thread: a late answer still arrives
    EXPECT_EQ(log.waitFor(1).size(), 1u);
    messenger.shutdown();
    kept[1].send({8});
    kept.clear();

    const auto replies = log.waitFor(1);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].id, 0);
    EXPECT_EQ(replies[0].bytes, Message{7});
}

}  // namespace
}  // namespace channel
