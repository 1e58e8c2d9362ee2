// A named channel of method calls over the messenger, in the standard method
// codec: the host invokes methods, the plug-in answers them.
#pragma once

#include <channel/binary_messenger.h>
#include <channel/encodable_value.h>
#include <channel/standard_codec.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace channel {

// The answer a plug-in owes for one method call; move-only. Complete it
// exactly once. A result destroyed without being completed replies "not
// implemented", the same as notImplemented(). Completing it twice is a
// programming error: the second completion is ignored, and asserted in debug.
class MethodResult {
  public:
    explicit MethodResult(MessageReply reply) : reply_(std::move(reply)) {}

    void success(const EncodableValue& value = EncodableValue());
    void error(std::string code, std::optional<std::string> message = std::nullopt,
               EncodableValue details = EncodableValue());
    void notImplemented();

  private:
    MessageReply reply_;
};

using MethodCallHandler = std::function<void(MethodCall call, MethodResult result)>;
// Runs on the messenger's platform thread; marshal to your own thread there.
using MethodResponseCallback = std::function<void(MethodResponse response)>;

class MethodChannel {
  public:
    // Code of the error reply to a call whose bytes could not be decoded.
    static constexpr char kMalformedCallError[] = "malformed_call";

    MethodChannel(BinaryMessenger& messenger, std::string name)
        : messenger_(messenger), name_(std::move(name)) {}

    // Host side: sends one call; `onResponse` gets its single reply.
    void invokeMethod(std::string_view method, const EncodableValue& arguments,
                      MethodResponseCallback onResponse);

    // Plug-in side: every call on this channel goes to `handler`, on the
    // platform thread. The handler stays registered with the messenger when
    // this object is destroyed; an empty handler unregisters.
    void setMethodCallHandler(MethodCallHandler handler);

  private:
    BinaryMessenger& messenger_;
    std::string name_;
};

}  // namespace channel
