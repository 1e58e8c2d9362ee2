// What the host hands a plug-in when it registers it: the messenger to open
// channels on, and a home for the plug-in's objects. Plug-ins see it only as
// the C interface's registrar handle (ref()).
#pragma once

#include <channel/host/binary_messenger.h>
#include <channel/plugin_api.h>

#include <mutex>
#include <utility>
#include <vector>

namespace channel::host {

class PluginRegistrar {
  public:
    explicit PluginRegistrar(BinaryMessenger& messenger);
    // Shuts the messenger down before the plug-ins go, so no handler can run
    // against a destroyed plug-in; then destroys them, the newest first.
    ~PluginRegistrar();
    PluginRegistrar(const PluginRegistrar&) = delete;
    PluginRegistrar& operator=(const PluginRegistrar&) = delete;

    ChannelRegistrarRef ref() { return &handle_; }
    static PluginRegistrar& fromRef(ChannelRegistrarRef ref) {
        return *static_cast<Handle*>(ref)->self;
    }

    BinaryMessenger& messenger() { return messenger_; }
    // Keeps `plugin` until the registrar is destroyed, then calls
    // `destroy(plugin)`.
    void addPlugin(void* plugin, ChannelReleaseCallback destroy);

  private:
    struct Handle : ChannelRegistrar {
        PluginRegistrar* self;
    };

    Handle handle_;
    BinaryMessenger& messenger_;
    std::mutex mutex_;
    std::vector<std::pair<void*, ChannelReleaseCallback>> plugins_;
};

}  // namespace channel::host
