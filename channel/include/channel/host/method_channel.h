// The host's end of a named method channel: it invokes methods in the
// standard method codec and hands each single reply back decoded.
#pragma once

#include <channel/encodable_value.h>
#include <channel/host/binary_messenger.h>
#include <channel/standard_codec.h>

#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace channel::host {

// Runs on the thread that sends the reply: the platform thread when the
// plug-in answers before its handler returns.
using MethodResponseCallback = std::function<void(MethodResponse response)>;

class MethodChannel {
  public:
    MethodChannel(BinaryMessenger& messenger, std::string name)
        : messenger_(messenger), name_(std::move(name)) {}

    // Encodes one call, hands the bytes to the messenger without copying
    // them again, and passes the decoded reply to `onResponse`. After
    // shutdown `onResponse` is destroyed without running. `byteViews` join
    // the argument map (see encodeMethodCall) and are not used once this
    // returns.
    void invokeMethod(std::string_view method, const EncodableValue& arguments,
                      MethodResponseCallback onResponse, std::span<const ByteView> byteViews = {});

  private:
    BinaryMessenger& messenger_;
    std::string name_;
};

}  // namespace channel::host
