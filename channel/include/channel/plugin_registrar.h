// What the host hands a plug-in when it registers it: the messenger to open
// channels on, and a home for the plug-in's objects.
#pragma once

#include <channel/binary_messenger.h>
#include <channel/registrar_ref.h>

#include <memory>
#include <vector>

namespace channel {

class Plugin {
  public:
    virtual ~Plugin() = default;
};

class PluginRegistrar {
  public:
    explicit PluginRegistrar(BinaryMessenger& messenger) : messenger_(messenger) {}
    // Shuts the messenger down before the plug-ins go, so no handler can run
    // against a destroyed plug-in.
    ~PluginRegistrar();
    PluginRegistrar(const PluginRegistrar&) = delete;
    PluginRegistrar& operator=(const PluginRegistrar&) = delete;

    BinaryMessenger& messenger() { return messenger_; }
    // Keeps `plugin` alive until the registrar is destroyed.
    void addPlugin(std::unique_ptr<Plugin> plugin) { plugins_.push_back(std::move(plugin)); }

    // The handle for a C registration export, and the way back from it.
    ChannelRegistrarRef ref() { return reinterpret_cast<ChannelRegistrarRef>(this); }
    static PluginRegistrar& fromRef(ChannelRegistrarRef ref) {
        return *reinterpret_cast<PluginRegistrar*>(ref);
    }

  private:
    BinaryMessenger& messenger_;
    std::vector<std::unique_ptr<Plugin>> plugins_;
};

}  // namespace channel
