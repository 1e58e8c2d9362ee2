/*
 * Keeps the plug-ins' objects and destroys them, newest first, when the host is done.
 */
#include <channel/host/plugin_registrar.h>

#include "handles.h"

namespace channel::host {

PluginRegistrar::PluginRegistrar(BinaryMessenger& messenger)
    : handle_{{&kHostFunctions}, this}, messenger_(messenger) {}

PluginRegistrar::~PluginRegistrar() {
    // Joins the platform thread and drops the handlers first, so none runs against a destroyed
    // plug-in.
    messenger_.shutdown();
    for (auto it = plugins_.rbegin(); it != plugins_.rend(); ++it) {
        if (it->second) it->second(it->first);
    }
}

void PluginRegistrar::addPlugin(void* plugin, ChannelReleaseCallback destroy) {
    std::lock_guard lock(mutex_);
    plugins_.emplace_back(plugin, destroy);
}

}  // namespace channel::host
