// Note storage: the part of it that device maintenance reuses.
#pragma once

#include <cstdint>

namespace cardbridge {

// Empties the current token's notepad file the way its version allows
// (ClearNote without touching the api error).
int32_t ClearNotepad(int32_t version);

}  // namespace cardbridge
