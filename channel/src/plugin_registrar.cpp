/*
 * Hands a plug-in to the host together with the function that later deletes it.
 */
#include <channel/plugin_registrar.h>

namespace channel {

namespace {

void destroyPlugin(void* plugin) {
    delete static_cast<Plugin*>(plugin);
}

}  // namespace

void PluginRegistrar::addPlugin(std::unique_ptr<Plugin> plugin) {
    ChannelRegistrarAddPlugin(registrar_, plugin.release(), destroyPlugin);
}

}  // namespace channel
