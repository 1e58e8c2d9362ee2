/* The one method channel between the application and the card plug-in. Both
 * sides include this header so the name cannot drift apart; plain C, so a
 * plug-in written in C can include it beside plugin_api.h. */
#ifndef CHANNEL_CHANNEL_NAME_H
#define CHANNEL_CHANNEL_NAME_H

#define CHANNEL_PLUGIN_CHANNEL_NAME "org.taluncipher.cardbridge/plugin"

#ifdef __cplusplus
namespace channel {

inline constexpr char kPluginChannelName[] = CHANNEL_PLUGIN_CHANNEL_NAME;

}  // namespace channel
#endif

#endif /* CHANNEL_CHANNEL_NAME_H */
