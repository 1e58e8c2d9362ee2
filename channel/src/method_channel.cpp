#include <channel/method_channel.h>
#include <channel/secure_memory.h>

#include <memory>
#include <utility>

namespace channel {

namespace {

// The sender has its copy once send returns; a reply may carry keys.
void sendAndWipe(MessageReply& reply, std::vector<uint8_t> envelope) {
    reply.send(envelope);
    wipe(envelope);
}

}  // namespace

void MethodResult::success(const EncodableValue& value) {
    sendAndWipe(reply_, encodeSuccessEnvelope(value));
}

void MethodResult::error(std::string code, std::optional<std::string> message,
                         EncodableValue details) {
    sendAndWipe(reply_,
                encodeErrorEnvelope({std::move(code), std::move(message), std::move(details)}));
}

void MethodResult::notImplemented() {
    reply_.send({});
}

void MethodChannel::setMethodCallHandler(MethodCallHandler handler, size_t viewBytesFrom) {
    if (!handler) {
        setMessageHandler(messenger_, name_, nullptr);
        return;
    }
    setMessageHandler(
        messenger_, name_,
        [handler = std::move(handler), viewBytesFrom](ReceivedMessage message, MessageReply reply) {
            auto call = decodeMethodCall(message.bytes(), viewBytesFrom);
            // A file chunk stays in the message, which the call keeps; the
            // rest is copied, so a message without views goes at once.
            if (call && !call->byteViews.empty()) {
                call->viewedMessage = std::make_shared<ReceivedMessage>(std::move(message));
            } else {
                message.release();
            }
            if (!call) {
                reply.send(encodeErrorEnvelope({kMalformedCallError, call.error().message, {}}));
                return;
            }
            handler(std::move(*call), MethodResult(std::move(reply)));
        });
}

}  // namespace channel
