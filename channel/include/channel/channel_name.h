// The one method channel between the application and the card plug-in. Both
// sides include this header so the name cannot drift apart.
#pragma once

namespace channel {

inline constexpr char kPluginChannelName[] = "org.taluncipher.cardbridge/plugin";

}  // namespace channel
