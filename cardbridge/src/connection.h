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

// The token an operation addresses, into `token`: the current one, or with
// `second` the one of ConnectToSecondTalun. 101 when there is none, before
// anything is sent; every operation takes its token through here.
int32_t AddressedToken(ReaderStruct*& token, bool second = false);

}  // namespace cardbridge
