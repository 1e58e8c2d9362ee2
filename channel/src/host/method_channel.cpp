/*
 * Encodes a method call, sends it under the channel's name and passes the decoded reply to the
 * caller's callback, which is dropped uncalled if the messenger has shut down.
 */
#include <channel/host/method_channel.h>

#include <utility>

namespace channel::host {

void MethodChannel::invokeMethod(std::string_view method, const EncodableValue& arguments,
                                 MethodResponseCallback onResponse,
                                 std::span<const ByteView> byteViews) {
    messenger_.send(name_, encodeMethodCall(method, arguments, byteViews),
                    [onResponse = std::move(onResponse)](std::span<const uint8_t> reply) {
                        onResponse(decodeEnvelope(reply));
                    });
}

}  // namespace channel::host
