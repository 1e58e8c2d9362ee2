// The plug-in side of the method channel: one `Cardbridge` instance answers
// every call by running one export on the current token.
#pragma once

#include <channel/method_channel.h>
#include <channel/plugin_registrar.h>

namespace cardbridge {

class Cardbridge : public channel::Plugin {
  public:
    // Runs one call to completion and replies exactly once: with a success
    // value (failures travel inside it) or as not implemented.
    void HandleMethodCall(channel::MethodCall call, channel::MethodResult result);
};

void RegisterWithRegistrar(channel::PluginRegistrar& registrar);

}  // namespace cardbridge
