/* The handle a host passes to a plug-in's C registration export, such as
 * void CardbridgeRegisterWithRegistrar(ChannelRegistrarRef registrar);
 * Plain C so the plug-in's public C header can use it. */
#ifndef CHANNEL_REGISTRAR_REF_H
#define CHANNEL_REGISTRAR_REF_H

typedef struct ChannelRegistrar* ChannelRegistrarRef;

#endif
