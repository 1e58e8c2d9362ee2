// The tokens the operations work on, kept by ConnectToTalun and
// ConnectToSecondTalun for the life of the process.
#pragma once

#include "cardbridge/cardbridge.h"

namespace cardbridge {

// The connected token every operation addresses; null before the first
// successful ConnectToTalun.
ReaderStruct* CurrentToken();
// The token on another reader (duplication, a second token's notepad);
// null before the first successful ConnectToSecondTalun.
ReaderStruct* SecondToken();

}  // namespace cardbridge
