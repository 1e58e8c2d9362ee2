/*
 * Stands in for the real plug-in on the method channel, answering calls from a script that the
 * test fills in by method name. Registration puts a handler on the channel that passes each call
 * to the plugin instance, which records it, looks up its answer and runs it. The test reaches that
 * instance through lastFakePlugin() after registering. The script and the record are shared under
 * one mutex, so a test may read or change them while calls arrive.
 */
#include "fake_plugin.h"

#include <channel/channel_name.h>

#include <gtest/gtest.h>

#include <memory>
#include <utility>

namespace channel {

// Must stay in the value's own namespace, where GoogleTest finds it by argument lookup. Maps
// recurse and keep a trailing separator: key a with 1 prints as {"a": 1, }.
void PrintTo(const EncodableValue& value, std::ostream* os) {
    std::visit(
        [os](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            // bool has to be tested before the arithmetic branch, which would also take it and
            // print 1 or 0.
            if constexpr (std::is_same_v<V, std::monostate>) {
                *os << "null";
            } else if constexpr (std::is_same_v<V, bool>) {
                *os << (v ? "true" : "false");
            } else if constexpr (std::is_same_v<V, std::string>) {
                *os << '"' << v << '"';
            } else if constexpr (std::is_same_v<V, EncodableMap>) {
                *os << '{';
                for (const auto& [key, item] : v) {
                    PrintTo(key, os);
                    *os << ": ";
                    PrintTo(item, os);
                    *os << ", ";
                }
                *os << '}';
            } else if constexpr (std::is_arithmetic_v<V>) {
                *os << v;
            } else {
                *os << ::testing::PrintToString(v);
            }
        },
        value.variant());
}

}  // namespace channel

namespace reader_connection_test {

namespace {

FakePlugin* lastRegistered = nullptr;

// Null arguments give nullopt, while an empty map gives an empty set, so tests can tell them
// apart. Malformed arguments fail the test without stopping it, and the call is still recorded and
// answered.
std::optional<Arguments> argumentsOf(const channel::MethodCall& call) {
    if (call.arguments.isNull()) return std::nullopt;
    Arguments arguments;
    const auto* map = std::get_if<channel::EncodableMap>(&call.arguments);
    if (!map) {
        ADD_FAILURE() << call.method << " was sent arguments that are neither null nor a map";
        return arguments;
    }
    for (const auto& [key, value] : *map) {
        const auto* name = std::get_if<std::string>(&key);
        if (!name || !arguments.emplace(*name, value).second) {
            ADD_FAILURE() << call.method << " was sent a key that is not a string or repeated";
        }
    }
    return arguments;
}

}  // namespace

void FakePlugin::reply(const std::string& method, channel::EncodableValue value) {
    // The value is copied out on each call, so one scripted reply serves repeated calls.
    answer(method,
           [value = std::move(value)](const channel::MethodCall&, channel::MethodResult result) {
               result.success(value);
           });
}

void FakePlugin::replyError(const std::string& method, std::string code,
                            std::optional<std::string> message) {
    answer(method, [code = std::move(code), message = std::move(message)](
                       const channel::MethodCall&, channel::MethodResult result) {
        result.error(code, message);
    });
}

void FakePlugin::answer(const std::string& method, Answer answer) {
    std::lock_guard lock(mutex_);
    script_[method] = std::move(answer);
}

std::vector<RecordedCall> FakePlugin::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<std::string> FakePlugin::methods() const {
    std::vector<std::string> names;
    for (const auto& call : calls()) names.push_back(call.method);
    return names;
}

void FakePlugin::handle(channel::MethodCall call, channel::MethodResult result) {
    // The answer is copied under the lock but run after it is released: an answer may block until
    // the test lets it go, and the test must still be able to read calls or script others
    // meanwhile.
    Answer answer;
    {
        std::lock_guard lock(mutex_);
        calls_.push_back({call.method, argumentsOf(call)});
        if (auto it = script_.find(call.method); it != script_.end()) answer = it->second;
    }
    if (answer) {
        answer(call, std::move(result));
    } else {
        result.notImplemented();
    }
}

void registerFakePlugin(ChannelRegistrarRef ref) {
    // On failure this returns at once, leaving lastRegistered as it was.
    ASSERT_TRUE(ChannelRegistrarIsCompatible(ref));
    channel::PluginRegistrar registrar(ref);
    auto plugin = std::make_unique<FakePlugin>();
    channel::MethodChannel methods(registrar.messenger(), channel::kPluginChannelName);
    methods.setMethodCallHandler(
        [instance = plugin.get()](channel::MethodCall call, channel::MethodResult result) {
            instance->handle(std::move(call), std::move(result));
        });
    // Has to come before the move below, which leaves plugin null. The registrar takes ownership;
    // this pointer just observes.
    lastRegistered = plugin.get();
    registrar.addPlugin(std::move(plugin));
}

FakePlugin* lastFakePlugin() {
    return lastRegistered;
}

}  // namespace reader_connection_test
