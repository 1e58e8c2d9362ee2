#include <reader_connection/plugin_host.h>

#include <channel/secure_memory.h>

#include <exception>
#include <memory>
#include <utility>
#include <variant>

#include "completion_latch.h"

namespace reader_connection {

namespace {

struct PendingReply {
    CompletionLatch latch;
    std::optional<channel::MethodResponse> response;  // written before the latch opens
};

// Opens the latch when the last copy of the reply callback goes, called or
// not: a call the messenger drops at shutdown must not leave its caller
// waiting for ever.
struct OpenOnRelease {
    explicit OpenOnRelease(std::shared_ptr<PendingReply> p) : pending(std::move(p)) {}
    std::shared_ptr<PendingReply> pending;
    ~OpenOnRelease() { pending->latch.open(); }
};

}  // namespace

ChannelCallError::ChannelCallError(std::string_view method, channel::MethodError error)
    : std::runtime_error(std::string(method) + " answered with the error " + error.code +
                         (error.message ? ": " + *error.message : std::string())),
      code_(std::move(error.code)),
      message_(error.message ? std::move(*error.message) : code_) {}

channel::MethodResponse PluginHost::invokeMethod(std::string_view method,
                                                 channel::EncodableValue arguments,
                                                 const Meanwhile& meanwhile,
                                                 std::span<const channel::ByteView> byteViews) {
    auto pending = std::make_shared<PendingReply>();
    auto release = std::make_shared<OpenOnRelease>(pending);
    methods_.invokeMethod(
        method, arguments,
        [release](channel::MethodResponse response) {
            release->pending->response = std::move(response);
            release->pending->latch.open();
        },
        byteViews);
    release.reset();
    // Secrets among the arguments are in the encoded call now, which the
    // messenger wipes once the plug-in has decoded it.
    channel::wipe(arguments);
    arguments = channel::EncodableValue();
    std::exception_ptr failure;
    if (meanwhile) {
        try {
            meanwhile();
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // Even a failed `meanwhile` waits: the plug-in may still be using what
    // the caller would clean up next.
    pending->latch.wait();
    if (failure) std::rethrow_exception(failure);
    if (!pending->response) {
        throw ChannelUsageError("the channel shut down before " + std::string(method) +
                                " was answered");
    }
    return std::move(*pending->response);
}

channel::EncodableValue PluginHost::call(std::string_view method, channel::EncodableValue arguments,
                                         const Meanwhile& meanwhile,
                                         std::span<const channel::ByteView> byteViews) {
    auto response = invokeMethod(method, std::move(arguments), meanwhile, byteViews);
    if (auto* value = std::get_if<channel::EncodableValue>(&response)) return std::move(*value);
    if (auto* error = std::get_if<channel::MethodError>(&response)) {
        throw ChannelCallError(method, std::move(*error));
    }
    if (std::holds_alternative<channel::MethodNotImplemented>(response)) {
        throw ChannelUsageError("no plug-in implements " + std::string(method) + " on " +
                                channel::kPluginChannelName);
    }
    const auto& malformed = std::get<channel::DecodeError>(response);
    throw ChannelUsageError("the reply to " + std::string(method) + " is malformed at byte " +
                            std::to_string(malformed.offset) + ": " + malformed.message);
}

}  // namespace reader_connection
