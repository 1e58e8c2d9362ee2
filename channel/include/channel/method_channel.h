// A plug-in's end of a named method channel, over the C interface: calls
// arrive in the standard method codec and are answered through MethodResult.
#pragma once

#include <channel/encodable_value.h>
#include <channel/message.h>
#include <channel/plugin_api.h>
#include <channel/standard_codec.h>

#include <cstddef>
#include <functional>
#include <limits>
#include <optional>
#include <string>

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

class MethodChannel {
  public:
    // Code of the error reply to a call whose bytes could not be decoded.
    static constexpr char kMalformedCallError[] = "malformed_call";

    MethodChannel(ChannelMessengerRef messenger, std::string name)
        : messenger_(messenger), name_(std::move(name)) {}

    static constexpr size_t kNoByteViews = std::numeric_limits<size_t>::max();

    // Every call on this channel goes to `handler`, on the platform thread,
    // once its bytes are decoded and the message is released. With
    // `viewBytesFrom`, byte lists of that many bytes or more in the argument
    // map stay in the message instead (MethodCall::bytes(), not argument()),
    // which then lives as long as the call. The handler stays registered
    // with the messenger when this object is destroyed; an empty handler
    // unregisters.
    void setMethodCallHandler(MethodCallHandler handler, size_t viewBytesFrom = kNoByteViews);

  private:
    ChannelMessengerRef messenger_;
    std::string name_;
};

}  // namespace channel
