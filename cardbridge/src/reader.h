// Reader session layer, internal side: the module state shared with the
// connection layer. Its result codes are the public header's
// CARDBRIDGE_ERR_READER_*.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cardbridge/cardbridge.h"

namespace cardbridge {

// Command and response buffers of one exchange: 256 data bytes and SW1 SW2.
inline constexpr uint32_t kResponseBufferSize = 258;

bool InCallbackMode();
SCARDCONTEXT ServiceContext();

// A context stays open while anything needs it: the module's slot and each
// token the connection layer keeps hold one reference. HoldContext adds a
// reference; DropContext removes one and releases the context with the
// last, returning the release's result. Context 0 is ignored by both.
void HoldContext(SCARDCONTEXT context);
LONG DropContext(SCARDCONTEXT context);

// Service result to reader-layer code: the codes that name a result, else
// CARDBRIDGE_ERR_READER_SERVICE.
int32_t MapServiceResult(LONG result);

// Overwrites bytes that held a secret in a way the compiler keeps.
void WipeBytes(void* data, size_t size);

}  // namespace cardbridge
