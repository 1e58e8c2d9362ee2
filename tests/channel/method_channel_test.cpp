// Method calls end to end: a small plug-in registered through the
// registrar's C handle with the plug-in's wrappers, called by the host's end
// of the channel over the shared channel name.
#include <channel/channel_name.h>
#include <channel/host/binary_messenger.h>
#include <channel/host/method_channel.h>
#include <channel/host/plugin_registrar.h>
#include <channel/method_channel.h>
#include <channel/plugin_registrar.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <memory>
#include <string>
#include <utility>

#include "hex.h"
#include "reply_log.h"

namespace channel {
namespace {

// Answers each method in one of the ways a plug-in can.
class TestPlugin : public Plugin {
  public:
    // The pointer is borrowed. Whatever it points to has to outlive the plug-in, because the
    // destructor writes through it.
    explicit TestPlugin(bool* destroyed) : destroyed_(destroyed) {}
    ~TestPlugin() override { *destroyed_ = true; }

    // Method names match exactly, so "echo" ends in the same branch as an unknown name. The result
    // is taken by value: for "Forget" it goes out of scope here uncompleted, and the caller
    // receives MethodNotImplemented.
    void handleMethodCall(MethodCall call, MethodResult result) {
        if (call.method == "Echo") {
            result.success(call.arguments);
        } else if (call.method == "Fail") {
            // The arguments come back as the details, so a caller that passes 42 can check for 42
            // in the error.
            result.error("E_FAIL", "it failed", std::move(call.arguments));
        } else if (call.method == "FailQuietly") {
            // With just a code given, the caller sees no message (nullopt) and null details.
            result.error("E_QUIET");
        } else if (call.method == "Twice") {
            // The caller gets the first completion, 1. The second one ends a debug build with
            // "sent twice" and has no effect when NDEBUG is defined.
            result.success(int32_t{1});
            result.success(int32_t{2});
        } else if (call.method != "Forget") {
            result.notImplemented();
        }  // "Forget" lets the result go uncompleted.
    }

  private:
    bool* destroyed_;
};

// Kept outside the plug-in so that it can still be read after the plug-in is gone. The fixture's
// constructor clears it for each test.
bool testPluginDestroyed = false;

// Registers the way a plug-in's C registration export does.
void testRegisterWithRegistrar(ChannelRegistrarRef ref) {
    // A fatal assertion returns from this function, which therefore has to be void. On failure
    // nothing has been registered yet, but the fixture's constructor carries on.
    ASSERT_TRUE(ChannelRegistrarIsCompatible(ref));
    PluginRegistrar registrar(ref);
    auto plugin = std::make_unique<TestPlugin>(&testPluginDestroyed);
    MethodChannel methods(registrar.messenger(), kPluginChannelName);
    // The handler holds a bare pointer. Moving the unique_ptr into the registrar below leaves the
    // object at the same address, so the pointer stays good for as long as the registrar keeps the
    // plug-in. The handler also outlives the two local wrappers, which end with this function.
    methods.setMethodCallHandler([instance = plugin.get()](MethodCall call, MethodResult result) {
        instance->handleMethodCall(std::move(call), std::move(result));
    });
    registrar.addPlugin(std::move(plugin));
}

class MethodChannelTest : public testing::Test {
  protected:
    MethodChannelTest() {
        testPluginDestroyed = false;
        testRegisterWithRegistrar(registrar_->ref());
    }

    // Turns the asynchronous call into a blocking one. The callback refers to the local promise,
    // which lives long enough because get() waits until it is set. After the registrar is
    // destroyed no reply comes, so calling this then would wait forever.
    MethodResponse call(std::string_view method, const EncodableValue& arguments = {}) {
        std::promise<MethodResponse> response;
        host_.invokeMethod(method, arguments,
                           [&](MethodResponse r) { response.set_value(std::move(r)); });
        return response.get_future().get();
    }

    // Declaration order matters: the registrar and the host's channel are built on the messenger,
    // so it is constructed before them and destroyed after them.
    host::BinaryMessenger messenger_;
    std::unique_ptr<host::PluginRegistrar> registrar_ =
        std::make_unique<host::PluginRegistrar>(messenger_);
    host::MethodChannel host_{messenger_, kPluginChannelName};
};

using channel_method_channel = MethodChannelTest;

TEST_F(channel_method_channel, SuccessCarriesTheValue) {
    // One map covers a list of 1048576 bytes, a non-ASCII path, both integer widths, a bool, a
    // double and nested lists, so the equality check below compares types as well as values.
    const EncodableValue arguments = EncodableMap{
        {"enc_buf", std::vector<uint8_t>(1 << 20, 0x5A)},
        {"dst_file", "/tmp/\xd1\x84.enc"},
        {"mode", int32_t{1}},
        {"is_second", false},
        {"list", EncodableList{"a", int64_t{-1}, 2.5, std::vector<int32_t>{1, 2}}},
    };
    const auto response = call("Echo", arguments);
    ASSERT_TRUE(std::holds_alternative<EncodableValue>(response));
    EXPECT_EQ(std::get<EncodableValue>(response), arguments);
    EXPECT_EQ(std::get<EncodableValue>(call("Echo")), EncodableValue());
}

// A handler that views large byte lists reads them in the message, which
// stays valid for as long as the call lives, beyond the handler's return.
TEST_F(channel_method_channel, ViewedByteListsLiveWithTheCall) {
    // Moving the call and its result in here lets both outlive the handler that received them.
    struct Held {
        MethodCall call;
        MethodResult result;
    };
    std::promise<std::shared_ptr<Held>> received;
    MethodChannel viewing(messenger_.ref(), "org.taluncipher.test/viewing");
    // With 1000 as the last argument, the 1048576-byte "enc_buf" arrives as a view and the
    // one-byte "small" as an ordinary value.
    viewing.setMethodCallHandler(
        [&](MethodCall call, MethodResult result) {
            received.set_value(std::make_shared<Held>(Held{std::move(call), std::move(result)}));
        },
        1000);
    host::MethodChannel caller(messenger_, "org.taluncipher.test/viewing");
    const std::vector<uint8_t> chunk(1 << 20, 0xA5);
    std::promise<MethodResponse> response;
    caller.invokeMethod("Take",
                        EncodableMap{{"enc_buf", chunk}, {"small", std::vector<uint8_t>{1}}},
                        [&](MethodResponse r) { response.set_value(std::move(r)); });

    std::shared_ptr<Held> held = received.get_future().get();
    const auto view = held->call.bytes("enc_buf");
    ASSERT_TRUE(view);
    EXPECT_TRUE(std::equal(view->begin(), view->end(), chunk.begin(), chunk.end()));
    // A viewed list is not stored among the decoded arguments: argument() finds nothing, and
    // bytes() is the way to reach it.
    EXPECT_EQ(held->call.argument("enc_buf"), nullptr);
    EXPECT_EQ(*held->call.argument("small"), EncodableValue(std::vector<uint8_t>{1}));
    held->result.success(static_cast<int64_t>(view->size()));
    // The view points into the message that the call keeps alive, so it must not be used from here
    // on. The check below takes the size from the sender's own chunk instead.
    held.reset();
    EXPECT_EQ(std::get<EncodableValue>(response.get_future().get()),
              EncodableValue(static_cast<int64_t>(chunk.size())));
}

TEST_F(channel_method_channel, ErrorCarriesCodeMessageAndDetails) {
    const auto failed = call("Fail", int32_t{42});
    ASSERT_TRUE(std::holds_alternative<MethodError>(failed));
    const auto& error = std::get<MethodError>(failed);
    EXPECT_EQ(error.code, "E_FAIL");
    EXPECT_EQ(error.message, "it failed");
    EXPECT_EQ(error.details, EncodableValue(int32_t{42}));

    const auto quiet = call("FailQuietly");
    ASSERT_TRUE(std::holds_alternative<MethodError>(quiet));
    EXPECT_EQ(std::get<MethodError>(quiet).message, std::nullopt);
    EXPECT_TRUE(std::get<MethodError>(quiet).details.isNull());
}

TEST_F(channel_method_channel, UnknownAndUncompletedCallsAreNotImplemented) {
    EXPECT_TRUE(std::holds_alternative<MethodNotImplemented>(call("NoSuchMethod")));
    EXPECT_TRUE(std::holds_alternative<MethodNotImplemented>(call("echo")));
    EXPECT_TRUE(std::holds_alternative<MethodNotImplemented>(call("Forget")));

    // Nobody handles this channel, so the messenger gives its empty reply, which the caller's end
    // also reports as not implemented.
    host::MethodChannel elsewhere(messenger_, "org.taluncipher.other/plugin");
    std::promise<MethodResponse> response;
    elsewhere.invokeMethod("Echo", {}, [&](MethodResponse r) { response.set_value(std::move(r)); });
    EXPECT_TRUE(std::holds_alternative<MethodNotImplemented>(response.get_future().get()));
}

TEST_F(channel_method_channel, MalformedBytesFailCleanlyOnBothSides) {
    // A call that does not decode is answered with an error, not dropped.
    ReplyLog log;
    // Sent through the messenger directly, since host_ would encode a well-formed call. The raw
    // reply is therefore decoded by hand below.
    messenger_.send(kPluginChannelName, fromHex("07 05 41"), log.record(0));
    const auto replies = log.waitFor(1);
    ASSERT_EQ(replies.size(), 1u);
    const auto response = decodeEnvelope(replies[0].bytes);
    ASSERT_TRUE(std::holds_alternative<MethodError>(response));
    EXPECT_EQ(std::get<MethodError>(response).code, MethodChannel::kMalformedCallError);
    EXPECT_TRUE(std::get<MethodError>(response).message.has_value());

    // A reply that does not decode reaches the caller as a DecodeError.
    setMessageHandler(messenger_.ref(), "garbage",
                      [](ReceivedMessage, MessageReply reply) { reply.send(fromHex("00 07 09")); });
    host::MethodChannel garbage(messenger_, "garbage");
    std::promise<MethodResponse> garbled;
    garbage.invokeMethod("Any", {}, [&](MethodResponse r) { garbled.set_value(std::move(r)); });
    EXPECT_TRUE(std::holds_alternative<DecodeError>(garbled.get_future().get()));
}

// Destroying the registrar stops the messenger before the plug-in goes, so
// no call can reach a destroyed plug-in.
TEST_F(channel_method_channel, RegistrarOwnsThePlugin) {
    EXPECT_TRUE(std::holds_alternative<EncodableValue>(call("Echo")));
    EXPECT_FALSE(testPluginDestroyed);
    registrar_.reset();
    EXPECT_TRUE(testPluginDestroyed);

    bool answered = false;
    // The flag can be read without waiting: the messenger has already shut down, so the callback
    // is dropped without being run.
    host_.invokeMethod("Echo", {}, [&](MethodResponse) { answered = true; });
    EXPECT_FALSE(answered);
}

TEST_F(channel_method_channel, SecondCompletionIsIgnored) {
    // The messenger's thread is already running, and a plain fork would not carry it into the
    // child. This style runs the test binary again for the death check instead.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Declared outside the macro because a release build runs the statement in this process and
    // checks both values afterwards. A debug build runs it in the child, so here they would stay
    // unset.
    MethodResponse first;
    MethodResponse next;
    // The next call is handled only after "Twice" has returned, so the second
    // completion has happened by the time it is answered.
    EXPECT_DEBUG_DEATH(
        {
            first = call("Twice");
            next = call("Echo", "next");
        },
        "sent twice");
#ifdef NDEBUG
    ASSERT_TRUE(std::holds_alternative<EncodableValue>(first));
    EXPECT_EQ(std::get<EncodableValue>(first), EncodableValue(int32_t{1}));
    ASSERT_TRUE(std::holds_alternative<EncodableValue>(next));
    EXPECT_EQ(std::get<EncodableValue>(next), EncodableValue("next"));
#endif
}

}  // namespace
}  // namespace channel
