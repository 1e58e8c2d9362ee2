// The host side of the plug-in channel: the messenger with its platform
// thread, the registrar the plug-in registers with, and the method channel
// the application calls it on. One host per process in the application.
#pragma once

#include <channel/channel_name.h>
#include <channel/encodable_value.h>
#include <channel/host/binary_messenger.h>
#include <channel/host/method_channel.h>
#include <channel/host/plugin_registrar.h>
#include <channel/plugin_api.h>
#include <channel/standard_codec.h>

#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace reader_connection {

// The plug-in answered a call with an error reply.
class ChannelCallError : public std::runtime_error {
  public:
    ChannelCallError(std::string_view method, channel::MethodError error);

    const std::string& code() const { return code_; }
    // The reply's message; its code when the reply carried none.
    const std::string& replyMessage() const { return message_; }

  private:
    std::string code_;
    std::string message_;
};

// The channel was not used as agreed: no plug-in implements the method, the
// reply could not be decoded or has another type than the method's, or the
// host shut down before answering. A fault of the build, not of the token.
class ChannelUsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Work for the calling thread while the plug-in handles a call.
using Meanwhile = std::function<void()>;

class PluginHost {
  public:
    // A plug-in's registration export: all it gets is the registrar's C
    // handle.
    using RegisterFunction = void (*)(ChannelRegistrarRef registrar);

    PluginHost() = default;
    // The registrar shuts the platform thread down before the plug-ins go.
    ~PluginHost() = default;

    void registerPlugin(RegisterFunction registerWithRegistrar) {
        registerWithRegistrar(registrar_.ref());
    }

    // Sends one call and waits for its reply, keeping a running Qt
    // application's windows alive meanwhile (user input waits). Throws
    // ChannelUsageError only when the host shut down before the reply. The
    // arguments are wiped and released once encoded, so a file chunk is not
    // held twice while the plug-in works on it and no secret outlives the
    // call. `meanwhile` runs on this thread once the
    // call is on its way; what it throws is rethrown after the reply came.
    // `byteViews` join the argument map: they are copied into the call
    // before `meanwhile` runs, so it may refill the caller's buffer, and they
    // are the caller's to wipe.
    channel::MethodResponse invokeMethod(std::string_view method,
                                         channel::EncodableValue arguments = {},
                                         const Meanwhile& meanwhile = {},
                                         std::span<const channel::ByteView> byteViews = {});

    // The success value of one call; ChannelCallError for an error reply,
    // ChannelUsageError for anything else.
    channel::EncodableValue call(std::string_view method, channel::EncodableValue arguments = {},
                                 const Meanwhile& meanwhile = {},
                                 std::span<const channel::ByteView> byteViews = {});

  private:
    channel::host::BinaryMessenger messenger_;
    channel::host::PluginRegistrar registrar_{messenger_};
    channel::host::MethodChannel methods_{messenger_, channel::kPluginChannelName};
};

}  // namespace reader_connection
