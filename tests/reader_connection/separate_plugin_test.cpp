// A plug-in built as a shared object of its own, from one C file and the
// channel's C headers and linked to none of our libraries, loaded the way a
// host loads plug-ins: it registers with a PluginHost and answers calls.
#include <dlfcn.h>
#include <reader_connection/plugin_host.h>

#include <gtest/gtest.h>

#include <variant>

namespace {

using channel::EncodableValue;
using channel::MethodNotImplemented;
using reader_connection::PluginHost;

TEST(reader_connection_separate_plugin, RegistersAndAnswersThroughTheCInterface) {
    void* library = dlopen(GREETER_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    const auto registerGreeter = reinterpret_cast<PluginHost::RegisterFunction>(
        dlsym(library, "GreeterRegisterWithRegistrar"));
    const auto liveInstances = reinterpret_cast<int (*)()>(dlsym(library, "GreeterLiveInstances"));
    ASSERT_NE(registerGreeter, nullptr);
    ASSERT_NE(liveInstances, nullptr);
    {
        PluginHost host;
        host.registerPlugin(registerGreeter);
        EXPECT_EQ(liveInstances(), 1);
        EXPECT_EQ(host.call("Greet", "Талун"), EncodableValue("Hello, Талун"));
        EXPECT_TRUE(std::holds_alternative<MethodNotImplemented>(host.invokeMethod("Wave")));
        EXPECT_TRUE(
            std::holds_alternative<MethodNotImplemented>(host.invokeMethod("Greet", int32_t{5})));
    }
    // The registrar went with the host and destroyed the plug-in's object.
    EXPECT_EQ(liveInstances(), 0);
    dlclose(library);
}

}  // namespace
