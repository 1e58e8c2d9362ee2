// A plug-in for the host tests: answers each method from a script and
// records every call it gets, registered through the registrar's C handle
// the way the real plug-in is.
#pragma once

#include <channel/encodable_value.h>
#include <channel/method_channel.h>
#include <channel/plugin_api.h>
#include <channel/plugin_registrar.h>

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace channel {
// Readable values in failure messages.
void PrintTo(const EncodableValue& value, std::ostream* os);
}  // namespace channel

namespace reader_connection_test {

// A call's arguments by key; nullopt when the call carried none (null).
using Arguments = std::map<std::string, channel::EncodableValue>;

struct RecordedCall {
    std::string method;
    std::optional<Arguments> arguments;
};

class FakePlugin : public channel::Plugin {
  public:
    // Runs on the platform thread and must complete `result`.
    using Answer =
        std::function<void(const channel::MethodCall& call, channel::MethodResult result)>;

    // From now on `method` is answered with `value` / the error / `answer`.
    // Methods never scripted get the not-implemented reply.
    void reply(const std::string& method, channel::EncodableValue value);
    void replyError(const std::string& method, std::string code,
                    std::optional<std::string> message);
    void answer(const std::string& method, Answer answer);

    std::vector<RecordedCall> calls() const;
    std::vector<std::string> methods() const;

    void handle(channel::MethodCall call, channel::MethodResult result);

  private:
    mutable std::mutex mutex_;
    std::map<std::string, Answer> script_;
    std::vector<RecordedCall> calls_;
};

// The registration function handed to PluginHost::registerPlugin.
void registerFakePlugin(ChannelRegistrarRef registrar);
// The plug-in the last registerFakePlugin created (owned by its registrar).
FakePlugin* lastFakePlugin();

}  // namespace reader_connection_test
