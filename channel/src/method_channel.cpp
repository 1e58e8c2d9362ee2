#include <channel/method_channel.h>

#include <utility>

namespace channel {

void MethodResult::success(const EncodableValue& value) {
    reply_.send(encodeSuccessEnvelope(value));
}

void MethodResult::error(std::string code, std::optional<std::string> message,
                         EncodableValue details) {
    reply_.send(encodeErrorEnvelope({std::move(code), std::move(message), std::move(details)}));
}

void MethodResult::notImplemented() {
    reply_.send({});
}

void MethodChannel::invokeMethod(std::string_view method, const EncodableValue& arguments,
                                 MethodResponseCallback onResponse) {
    messenger_.send(
        name_, encodeMethodCall(method, arguments),
        [onResponse = std::move(onResponse)](Message reply) { onResponse(decodeEnvelope(reply)); });
}

void MethodChannel::setMethodCallHandler(MethodCallHandler handler) {
    if (!handler) {
        messenger_.setMessageHandler(name_, nullptr);
        return;
    }
    messenger_.setMessageHandler(
        name_, [handler = std::move(handler)](Message message, MessageReply reply) {
            auto call = decodeMethodCall(message);
            // The call holds its own copy of everything: a file chunk is not kept
            // twice while the plug-in works on it.
            Message().swap(message);
            if (!call) {
                reply.send(encodeErrorEnvelope({kMalformedCallError, call.error().message, {}}));
                return;
            }
            handler(std::move(*call), MethodResult(std::move(reply)));
        });
}

}  // namespace channel
