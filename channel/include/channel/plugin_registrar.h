// A plug-in's view of the registrar it is registered with, over the C
// interface: the messenger to open channels on, and a home for its objects.
#pragma once

#include <channel/plugin_api.h>

#include <memory>

namespace channel {

class Plugin {
  public:
    virtual ~Plugin() = default;
};

class PluginRegistrar {
  public:
    // `registrar` must be compatible (ChannelRegistrarIsCompatible).
    explicit PluginRegistrar(ChannelRegistrarRef registrar) : registrar_(registrar) {}

    ChannelMessengerRef messenger() const { return ChannelRegistrarGetMessenger(registrar_); }
    // Keeps `plugin` alive until the host destroys the registrar, after its
    // messenger has stopped.
    void addPlugin(std::unique_ptr<Plugin> plugin);

  private:
    ChannelRegistrarRef registrar_;
};

}  // namespace channel
