#include <channel/plugin_registrar.h>

namespace channel {

PluginRegistrar::~PluginRegistrar() {
    messenger_.shutdown();
}

}  // namespace channel
